// A file's identity on Windows: the volume's serial number and the file index on that volume.
#include <windows.h>

#include "text/file_identity.h"

namespace orvex {

namespace {

// 100 ns steps from 1601 to 1970.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

}  // namespace

LogFileIdentity identifyLogFile(const std::filesystem::path& path) {
    LogFileIdentity identity;
    identity.path = path;
    // No access rights are asked for, so a file that others hold open can be examined too.
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info)) {
        identity.known = true;
        identity.device = info.dwVolumeSerialNumber;
        identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        identity.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) |
                                                  info.nFileSizeLow);
        const auto ticks =
            static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                      info.ftLastWriteTime.dwLowDateTime);
        identity.modified = (ticks - kUnixEpochTicks) * 100;
    }
    CloseHandle(handle);
    return identity;
}

LogFileIdentity identifyOpenFile(std::FILE* file, const std::filesystem::path& path) {
    return file != nullptr ? identifyLogFile(path) : LogFileIdentity{path};
}

bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode &&
           sameCompressedState(a, b);
}

}  // namespace orvex
