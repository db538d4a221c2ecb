// The line cutter's threads, like every worker, wait on condition variables for batches or for
// room, and a stop request must end such a wait every time: the import is stopped by it and
// the cutter's reader is joined after it. A stop request runs the waiting thread's wake-up on
// the thread that makes it, and the waiting thread, once woken, waits for that wake-up to
// return; a standard library that loses that last wake-up leaves it waiting forever, rarely.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

TEST(StopRequest, EndsTheWaitOfAnotherThreadEveryTime) {
    // Rare: thousands of rounds, each a fresh stop request to one waiting thread.
    constexpr int kRounds = 4000;
    struct Shared {
        std::mutex mutex;
        std::condition_variable_any stopWait;  // what the waiting thread waits on
        std::condition_variable_any turns;     // the rounds' hand-over
        std::stop_token token;
        int handedOut = 0;  // the round whose token is in `token`
        int waiting = 0;    // the round the waiting thread has begun to wait in
        // The last round whose wait has ended: watched without the mutex, which a thread
        // stuck in its wait holds.
        std::atomic<int> ended = 0;
    };
    auto shared = std::make_shared<Shared>();  // outlives the test if the thread is left behind
    std::thread waiter([shared] {
        for (int round = 1; round <= kRounds; ++round) {
            std::unique_lock lock(shared->mutex);
            shared->turns.wait(lock, [&] { return shared->handedOut == round; });
            const std::stop_token token = shared->token;
            shared->waiting = round;
            shared->turns.notify_all();
            shared->stopWait.wait(lock, token, [] { return false; });
            shared->ended.store(round);
        }
    });
    int stuck = 0;
    for (int round = 1; round <= kRounds && stuck == 0; ++round) {
        std::stop_source source;
        std::unique_lock lock(shared->mutex);
        shared->token = source.get_token();
        shared->handedOut = round;
        shared->turns.notify_all();
        shared->turns.wait(lock, [&] { return shared->waiting == round; });
        lock.unlock();
        source.request_stop();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (shared->ended.load() != round) {
            if (std::chrono::steady_clock::now() > deadline) {
                stuck = round;
                break;
            }
            std::this_thread::yield();
        }
    }
    if (stuck != 0) {
        waiter.detach();  // it cannot be joined: the process ends with it
        FAIL() << "the waiting thread did not wake from stop request " << stuck;
    }
    waiter.join();
}

}  // namespace
