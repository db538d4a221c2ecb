// How long a cache line takes to go from one processor to another and back: two threads, each
// pinned to one processor, pass a counter to and fro through one cache line, ROUNDS times. On
// the virtual machines the benchmarks run on, the host places the virtual processors where it
// likes and moves them: a pair close together answers in about 100 ns, a pair far apart (other
// core complexes of the host) in 400 to 600 ns, and which pairs are close changes from minute
// to minute. A two-thread import pays for every cache line that passes between its threads at
// the price of the pair it runs on.
//
//   core_latency [ROUNDS]            every pair, as a matrix (rows: the first thread's)
//   core_latency ROUNDS A B [A B...] the given pairs, one line each
//
// Prints nanoseconds per round trip. Linux only (thread affinity).
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

bool pinTo(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// Nanoseconds per round trip between processors a and b, or a negative number when either
// cannot be used.
double roundTrip(int a, int b, long rounds) {
    if (!pinTo(a)) {
        return -1;
    }
    std::atomic<int> ready{0};  // 1 once the other thread runs on b, -1 when it cannot
    alignas(128) std::atomic<long> turn{0};
    std::thread other([&] {
        ready.store(pinTo(b) ? 1 : -1, std::memory_order_release);
        if (ready.load(std::memory_order_relaxed) < 0) {
            return;
        }
        for (long i = 0; i < rounds; ++i) {
            while (turn.load(std::memory_order_acquire) != 2 * i + 1) {
            }
            turn.store(2 * i + 2, std::memory_order_release);
        }
    });
    while (ready.load(std::memory_order_acquire) == 0) {
    }
    if (ready.load(std::memory_order_relaxed) < 0) {
        other.join();
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < rounds; ++i) {
        turn.store(2 * i + 1, std::memory_order_release);
        while (turn.load(std::memory_order_acquire) != 2 * i + 2) {
        }
    }
    const auto end = std::chrono::steady_clock::now();
    other.join();
    return std::chrono::duration<double, std::nano>(end - start).count() /
           static_cast<double>(rounds);
}

}  // namespace

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::atol(argv[1]) : 200000;
    if (rounds <= 0 || argc == 3 || (argc > 2 && argc % 2 != 0)) {
        std::fprintf(stderr, "usage: core_latency [ROUNDS [A B]...]\n");
        return 2;
    }
    if (argc > 2) {
        for (int i = 2; i + 1 < argc; i += 2) {
            const int a = std::atoi(argv[i]);
            const int b = std::atoi(argv[i + 1]);
            std::printf("%d-%d %.0f ns\n", a, b, roundTrip(a, b, rounds));
        }
        return 0;
    }
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    std::printf("ns per round trip, %d processors, %ld rounds a pair\n   ", processors, rounds);
    for (int b = 0; b < processors; ++b) {
        std::printf(" %4d", b);
    }
    std::printf("\n");
    for (int a = 0; a < processors; ++a) {
        std::printf("%3d", a);
        for (int b = 0; b < processors; ++b) {
            if (a == b) {
                std::printf("    -");
            } else {
                std::printf(" %4.0f", roundTrip(a, b, rounds));
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
