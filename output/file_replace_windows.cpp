// New files with CreateFileW(CREATE_NEW) and FlushFileBuffers; replacement with MoveFileExW,
// which swaps the name over in one step and returns once the move is on disk.
#include <windows.h>

#include "output/file_replace.h"

namespace orvex {

namespace {

// Whether a folder on the way to `path` is a file, which the system reports as a path
// not found.
bool parentIsAFile(const std::filesystem::path& path) {
    for (std::filesystem::path parent = path.parent_path();
         !parent.empty() && parent != parent.root_path(); parent = parent.parent_path()) {
        const DWORD attributes = GetFileAttributesW(parent.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        }
    }
    return false;
}

// The system's error as the portable condition, so that messages read the same everywhere.
std::error_code lastError(const std::filesystem::path& path) {
    const DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND && parentIsAFile(path)) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::make_error_code(std::errc::file_exists);
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return std::make_error_code(std::errc::permission_denied);
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::make_error_code(std::errc::device_or_resource_busy);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::make_error_code(std::errc::no_space_on_device);
        case ERROR_FILENAME_EXCED_RANGE:
            return std::make_error_code(std::errc::filename_too_long);
        case ERROR_INVALID_NAME:
            return std::make_error_code(std::errc::invalid_argument);
        default:
            return std::make_error_code(std::errc::io_error);
    }
}

}  // namespace

std::error_code writeNewFile(const std::filesystem::path& temporary, const std::filesystem::path&,
                             std::string_view bytes) {
    // Nothing to carry over from a target: a read-only one refuses the replacement anyway.
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return lastError(temporary);
    }
    std::error_code error;
    while (!bytes.empty() && !error) {
        const DWORD chunk =
            bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            error = lastError(temporary);
        } else {
            bytes.remove_prefix(written);
        }
    }
    if (!error && !FlushFileBuffers(file)) {
        error = lastError(temporary);
    }
    if (!CloseHandle(file) && !error) {
        error = lastError(temporary);
    }
    return error;
}

std::error_code replaceFile(const std::filesystem::path& temporary,
                            const std::filesystem::path& target) {
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return lastError(target);
    }
    return {};
}

}  // namespace orvex
