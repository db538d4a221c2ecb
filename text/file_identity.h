// The identity of a file on disk, so that a byte offset recorded for one file is never used
// on another (a rotated or replaced log).
#pragma once

#include <cstdint>
#include <filesystem>

namespace orvex {

// Path, and device and inode where the platform has them; `known` is false when the file
// cannot be examined.
struct LogFileIdentity {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
};

LogFileIdentity identifyLogFile(const std::filesystem::path& path);
// False when either identity is not known.
bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b);

}  // namespace orvex
