// What the change watch compares without notifications: the file's size, its write and
// creation times (100 ns steps) and its attributes, read by name. The file is not opened: a
// handle held open, even briefly and over and over, would keep others from replacing the file.
#include <windows.h>

#include "keywords/file_change_watch.h"

namespace orvex {

namespace {

std::int64_t ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) |
                                     time.dwLowDateTime);
}

}  // namespace

FileChangeWatch::Signature FileChangeWatch::signatureOf(const std::filesystem::path& file) {
    Signature signature;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        signature.exists = true;
        signature.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        signature.modifiedNanoseconds = ticks(data.ftLastWriteTime);
        signature.changedNanoseconds = ticks(data.ftCreationTime);
        signature.permissions = data.dwFileAttributes;
    }
    return signature;
}

}  // namespace orvex
