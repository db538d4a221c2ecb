/*
 * Tells whether two looks at a file saw the same one: stat or fstat results go through one helper
 * into an identity, and the comparison rests on device and inode, never on the path.
 */
#include <sys/stat.h>

#include "text/file_identity.h"

namespace orvex {

namespace {

LogFileIdentity identityOf(const std::filesystem::path& path, bool found, const struct stat& info) {
    LogFileIdentity identity;
    identity.path = path;
    if (found) {
        identity.device = static_cast<std::uint64_t>(info.st_dev);
        identity.inode = static_cast<std::uint64_t>(info.st_ino);
        identity.known = true;
        identity.size = static_cast<std::int64_t>(info.st_size);
        // Seconds are scaled before the nanoseconds are added: 2 s and 5 ns give 2000000005.
        identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                            static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    }
    return identity;
}

}  // namespace

LogFileIdentity identifyLogFile(const std::filesystem::path& path) {
    struct stat info {};
    const bool found = ::stat(path.c_str(), &info) == 0;
    return identityOf(path, found, info);
}

LogFileIdentity identifyOpenFile(std::FILE* file, const std::filesystem::path& path) {
    struct stat info {};
    // The null test must come first, since fileno needs a valid stream.
    const bool found = file != nullptr && ::fstat(fileno(file), &info) == 0;
    return identityOf(path, found, info);
}

bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode &&
           sameCompressedState(a, b);
}

}  // namespace orvex
