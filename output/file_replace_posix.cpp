// New files with open(O_EXCL) and fsync; replacement with rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "output/file_replace.h"

namespace orvex {

namespace {

// Writes bytes to a fresh file, then renames it over another; failures come back as error codes,
// mostly taken from errno before a later call can change it. replaceFile belongs after a
// successful writeNewFile, since it checks no contents.
std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

// write may take fewer bytes than asked: of 10 with 4 taken, the next round offers the remaining
// 6.
std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

std::error_code writeNewFile(const std::filesystem::path& temporary,
                             const std::filesystem::path& target, std::string_view bytes) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return lastError();
    }
    std::error_code error;
    // fchmod is not narrowed by the umask, unlike the 0666 given to open.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    error = writeAll(fd, bytes);
    if (!error && ::fsync(fd) != 0) {
        error = lastError();
    }
    // Closes after a failure too, but the first error is the one reported.
    if (::close(fd) != 0 && !error) {
        error = lastError();
    }
    return error;
}

std::error_code replaceFile(const std::filesystem::path& temporary,
                            const std::filesystem::path& target) {
    std::error_code error;
    // rename cannot cross file systems, so both paths must share one.
    std::filesystem::rename(temporary, target, error);
    return error;
}

}  // namespace orvex
