// A file's identity: device and inode number.
#include <sys/stat.h>

#include "text/file_identity.h"

namespace orvex {

FileIdentity fileIdentity(const std::filesystem::path& path) {
    FileIdentity identity;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        identity.known = true;
        identity.device = static_cast<std::uint64_t>(info.st_dev);
        identity.index = static_cast<std::uint64_t>(info.st_ino);
    }
    return identity;
}

}  // namespace orvex
