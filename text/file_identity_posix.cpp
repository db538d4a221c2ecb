#include <sys/stat.h>

#include "text/file_identity.h"

namespace orvex {

LogFileIdentity identifyLogFile(const std::filesystem::path& path) {
    LogFileIdentity identity;
    identity.path = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        identity.device = static_cast<std::uint64_t>(info.st_dev);
        identity.inode = static_cast<std::uint64_t>(info.st_ino);
        identity.known = true;
    }
    return identity;
}

bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

}  // namespace orvex
