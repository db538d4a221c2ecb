/*
 * Runs one routine at a time on a std::jthread; a heap-held flag shared with the thread reports
 * whether the routine is still going.
 */
#include "state/worker_slot.h"

#include <system_error>

namespace orvex {

bool WorkerSlot::start(WorkerRoutine routine) {
    stop();
    auto running = std::make_shared<std::atomic<bool>>(true);
    try {
        thread_ = std::jthread([routine = std::move(routine), running](std::stop_token token) {
            routine(token);
            running->store(false);
        });
    } catch (const std::system_error&) {
        running_.reset();
        return false;
    }
    running_ = std::move(running);
    return true;
}

// Signals without joining, so stopWorkers can ask all slots before it blocks on the first.
void WorkerSlot::requestStop() {
    if (thread_.joinable()) {
        thread_.request_stop();
    }
}

void WorkerSlot::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void WorkerSlot::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool WorkerSlot::isRunning() const {
    return running_ && running_->load();
}

}  // namespace orvex
