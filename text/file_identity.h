// The identity of a file on disk, so that a byte offset recorded for one file is never used
// on another (a rotated or replaced log).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace orvex {

// Path, and device and inode where the platform has them; `known` is false when the file
// cannot be examined. `compressed` is set by the caller that read the file: a compressed log
// (whose offsets count decompressed bytes) is the same file only while its size and
// modification time are unchanged too.
struct LogFileIdentity {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
    bool compressed = false;
    std::int64_t size = -1;
    std::int64_t modified = 0;  // nanoseconds since the epoch
};

LogFileIdentity identifyLogFile(const std::filesystem::path& path);
// The identity of an open file (which `path` named when it was opened), whatever the path
// leads to by now.
LogFileIdentity identifyOpenFile(std::FILE* file, const std::filesystem::path& path);
// False when either identity is not known, and for compressed logs that differ in size or
// modification time.
bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b);

// The part of isSameLogFile that does not depend on the platform.
inline bool sameCompressedState(const LogFileIdentity& a, const LogFileIdentity& b) {
    return a.compressed == b.compressed &&
           (!a.compressed || (a.size == b.size && a.modified == b.modified));
}

}  // namespace orvex
