// A slot for one background worker thread. Workers stop cooperatively: `stop` asks the
// worker to stop through its std::stop_token and waits until the thread has ended, so when it
// returns the worker changes nothing any more and has closed its files. Long waits inside a
// worker (network requests) watch the same token and end early.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace orvex {

using WorkerRoutine = std::function<void(std::stop_token)>;

class WorkerSlot {
  public:
    WorkerSlot() = default;
    ~WorkerSlot() { stop(); }
    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;

    // Starts `routine` on a new thread. A worker of this slot that is still running is stopped
    // first, so a slot never has two. False when no thread could be made.
    bool start(WorkerRoutine routine);

    // Asks the worker to stop and waits for it. Nothing happens for an empty slot or a worker
    // that has ended.
    void requestStop();
    void stop();

    // Waits until the worker has ended by itself.
    void wait();

    // True from `start` until the routine has returned.
    bool isRunning() const;

  private:
    std::jthread thread_;
    std::shared_ptr<std::atomic<bool>> running_;
};

}  // namespace orvex
