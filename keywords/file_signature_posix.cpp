// What the change watch compares when it has no notifications: stat's view of the file.
#include <sys/stat.h>

#include "keywords/file_change_watch.h"

namespace orvex {

FileChangeWatch::Signature FileChangeWatch::signatureOf(const std::filesystem::path& file) {
    Signature signature;
    struct stat info {};
    // Any stat failure gives the default signature, exists false, so a file that stays missing
    // compares equal and raises no count.
    if (::stat(file.c_str(), &info) != 0) {
        return signature;
    }
    signature.exists = true;
    signature.device = static_cast<std::uint64_t>(info.st_dev);
    // Renaming another file onto this name shows here even when size and modification time match.
    signature.inode = static_cast<std::uint64_t>(info.st_ino);
    signature.size = static_cast<std::uint64_t>(info.st_size);
    signature.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    signature.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    // The change time moves even when a tool sets the modification time back after an edit.
    signature.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    signature.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    signature.permissions = static_cast<std::uint32_t>(info.st_mode);
    return signature;
}

}  // namespace orvex
