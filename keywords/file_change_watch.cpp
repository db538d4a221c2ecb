#include "keywords/file_change_watch.h"

#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvex {

FileChangeWatch::FileChangeWatch(std::filesystem::path file, Mode mode)
    : file_(std::move(file)), lastSignature_(signatureOf(file_)) {
    if (mode == Mode::Notify) {
        notifier_ = startFileChangeNotifier(file_, changes_, lost_);
    }
}

FileChangeWatch::~FileChangeWatch() = default;

FileChangeWatch::Signature FileChangeWatch::signatureOf(const std::filesystem::path& file) {
    Signature signature;
#ifndef _WIN32
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return signature;
    }
    signature.exists = true;
    signature.device = static_cast<std::uint64_t>(info.st_dev);
    signature.inode = static_cast<std::uint64_t>(info.st_ino);
    signature.size = static_cast<std::uint64_t>(info.st_size);
    signature.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    signature.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    signature.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    signature.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    signature.permissions = static_cast<std::uint32_t>(info.st_mode);
#else
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status)) {
        return signature;
    }
    signature.exists = true;
    signature.size = static_cast<std::uint64_t>(std::filesystem::file_size(file, error));
    signature.modifiedNanoseconds = static_cast<std::int64_t>(
        std::filesystem::last_write_time(file, error).time_since_epoch().count());
    signature.permissions = static_cast<std::uint32_t>(status.permissions());
#endif
    return signature;
}

std::uint64_t FileChangeWatch::statStamp() const {
    const Signature now = signatureOf(file_);
    std::lock_guard lock(statMutex_);
    if (!(now == lastSignature_)) {
        lastSignature_ = now;
        changes_.fetch_add(1, std::memory_order_acq_rel);
    }
    return changes_.load(std::memory_order_acquire);
}

}  // namespace orvex
