// A file's identity: the volume's serial number and the file index on that volume.
#include <windows.h>

#include "text/file_identity.h"

namespace orvex {

FileIdentity fileIdentity(const std::filesystem::path& path) {
    FileIdentity identity;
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
        identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
    CloseHandle(handle);
    return identity;
}

}  // namespace orvex
