// Opening files for reading with the C library; other programs may read and write them
// meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "text/line_reader.h"

namespace orvex {

std::FILE* openFileForReading(const std::filesystem::path& path) {
    // Opened without waiting, so that a FIFO or a device under the name can never block the
    // caller, and read only when it turns out to be a regular file (symlinks followed).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int cause = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = cause;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
    }
    return file;
}

std::int64_t openFileLength(std::FILE* file) {
    if (file == nullptr) {
        return -1;
    }
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

bool seekOpenFile(std::FILE* file, std::int64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

void forgetEndOfFile(std::FILE* file) {
    std::clearerr(file);
}

std::int64_t readOpenFileAt(std::FILE* file, std::int64_t offset, char* out, std::size_t size) {
    const ssize_t got = ::pread(fileno(file), out, size, static_cast<off_t>(offset));
    return got < 0 ? -1 : static_cast<std::int64_t>(got);
}

}  // namespace orvex
