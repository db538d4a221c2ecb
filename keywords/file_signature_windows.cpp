// What the change watch compares: the file's volume and index (so a file renamed onto the
// name shows), its size, its write and creation times (100 ns steps) and its attributes.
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
    const HANDLE handle =
        CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle != INVALID_HANDLE_VALUE) {
        const bool known = GetFileInformationByHandle(handle, &info) != FALSE;
        CloseHandle(handle);
        if (known) {
            signature.exists = true;
            signature.device = info.dwVolumeSerialNumber;
            signature.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
            signature.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
            signature.modifiedNanoseconds = ticks(info.ftLastWriteTime);
            signature.changedNanoseconds = ticks(info.ftCreationTime);
            signature.permissions = info.dwFileAttributes;
            return signature;
        }
    }
    // A file that cannot be opened even for its attributes (about to be deleted, say).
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
