/*
 * Both ways of noticing a change raise the same counter, so stamps keep growing when a lost watch
 * falls back to comparing attributes.
 */
#include "keywords/file_change_watch.h"

#include <utility>

namespace orvex {

FileChangeWatch::FileChangeWatch(std::filesystem::path file, Mode mode)
    : file_(std::move(file)), lastSignature_(signatureOf(file_)) {
    if (mode == Mode::Notify) {
        notifier_ = startFileChangeNotifier(file_, changes_, lost_);
    }
}

FileChangeWatch::~FileChangeWatch() = default;

std::uint64_t FileChangeWatch::statStamp() const {
    const Signature now = signatureOf(file_);
    std::lock_guard lock(statMutex_);
    if (!(now == lastSignature_)) {
        lastSignature_ = now;
        // Counting up keeps stamps distinct: a deletion and a restoration, each seen by a call,
        // take 0 to 2.
        changes_.fetch_add(1, std::memory_order_acq_rel);
    }
    return changes_.load(std::memory_order_acquire);
}

}  // namespace orvex
