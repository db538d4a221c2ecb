// Opening files for reading by their UTF-16 path. Other programs may read, write, rename
// and delete the file meanwhile, so a web server goes on writing the log while it is read.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "text/line_reader.h"

namespace orvex {

std::FILE* openFileForReading(const std::filesystem::path& path) {
    const HANDLE handle = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD cause = GetLastError();
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            errno = EISDIR;
        } else if (cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND) {
            errno = ENOENT;
        } else if (cause == ERROR_ACCESS_DENIED || cause == ERROR_SHARING_VIOLATION) {
            errno = EACCES;
        } else {
            errno = EIO;
        }
        return nullptr;
    }
    // Folders, pipes and devices are not files to read.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        errno = EINVAL;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) {
        _close(fd);  // closes the handle too
    }
    return file;
}

std::int64_t openFileLength(std::FILE* file) {
    if (file == nullptr) {
        return -1;
    }
    return _filelengthi64(_fileno(file));
}

bool seekOpenFile(std::FILE* file, std::int64_t offset) {
    return _fseeki64(file, offset, SEEK_SET) == 0;
}

void forgetEndOfFile(std::FILE* file) {
    std::clearerr(file);
    // The C library also marks the descriptor itself at the end; only a seek clears that.
    const std::int64_t position = _ftelli64(file);
    if (position >= 0) {
        _fseeki64(file, position, SEEK_SET);
    }
}

std::int64_t readOpenFileAt(std::FILE*, std::int64_t, char*, std::size_t) {
    return -1;  // a long line is then read without measuring it first
}

}  // namespace orvex
