// Opening files for reading with the C library; other programs may read and write them
// meanwhile.
#include <sys/stat.h>

#include "text/line_reader.h"

namespace orvex {

std::FILE* openFileForReading(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rb");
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

}  // namespace orvex
