#include "text/file_identity.h"

#include <chrono>

namespace orvex {

LogFileIdentity identifyLogFile(const std::filesystem::path& path) {
    LogFileIdentity identity;
    identity.path = path;
    std::error_code error;
    identity.known = std::filesystem::exists(path, error);
    if (identity.known) {
        const auto size = std::filesystem::file_size(path, error);
        identity.size = error ? -1 : static_cast<std::int64_t>(size);
        const auto time = std::filesystem::last_write_time(path, error);
        identity.modified =
            error ? 0
                  : static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  time.time_since_epoch())
                                                  .count());
    }
    return identity;
}

LogFileIdentity identifyOpenFile(std::FILE* file, const std::filesystem::path& path) {
    return file != nullptr ? identifyLogFile(path) : LogFileIdentity{path};
}

bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b) {
    if (!a.known || !b.known || !sameCompressedState(a, b)) {
        return false;
    }
    std::error_code error;
    return std::filesystem::equivalent(a.path, b.path, error);
}

}  // namespace orvex
