#include "text/line_reader.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "text/byte_scan.h"
#include "text/byte_source.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvex {

std::FILE* openFileForReading(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
#else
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
#endif
}

SharedFile openSharedFileForReading(const std::filesystem::path& path) {
    std::FILE* file = openFileForReading(path);
    if (file == nullptr) {
        return nullptr;
    }
    return SharedFile(file, [](std::FILE* open) { std::fclose(open); });
}

std::int64_t openFileLength(std::FILE* file) {
    if (file == nullptr) {
        return -1;
    }
#ifdef _WIN32
    return _filelengthi64(_fileno(file));
#else
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
#endif
}

namespace {

// Removes one CR at the end of the line that starts at `lineStart` in `out`.
void removeOneCarriageReturn(std::string& out, std::size_t lineStart) {
    if (out.size() > lineStart && out.back() == '\r') {
        out.pop_back();
    }
}

}  // namespace

LineReader::LineReader(const std::filesystem::path& path, std::size_t blockSize)
    : LineReader(openSharedFileForReading(path), blockSize) {}

LineReader::LineReader(SharedFile file, std::size_t blockSize)
    : file_(std::move(file)), buffer_(blockSize < 16 ? 16 : blockSize) {
    if (file_ != nullptr) {
        // An earlier owner may have read from it; the source reads from the start.
        std::clearerr(file_.get());
        std::rewind(file_.get());
        source_ = std::make_unique<ByteSource>(file_.get());
    }
}

LineReader::~LineReader() = default;

bool LineReader::compressed() const {
    return source_ != nullptr && source_->compressed();
}

std::int64_t LineReader::fileLength() const {
    return openFileLength(file_.get());
}

void LineReader::seek(std::int64_t offset) {
    if (file_ == nullptr) {
        return;
    }
    if (offset < 0) {
        offset = 0;
    }
    source_->seek(offset);
    bufferOffset_ = offset;
    pos_ = end_ = 0;
}

bool LineReader::refill() {
    if (file_ == nullptr) {
        return false;
    }
    bufferOffset_ += static_cast<std::int64_t>(end_);
    pos_ = end_ = 0;
    end_ = source_->read(buffer_.data(), buffer_.size());  // reads on where the file grew
    return end_ > 0;
}

bool LineReader::readLine(std::string& line) {
    line.clear();
    return appendLine(line);
}

bool LineReader::appendLine(std::string& out) {
    if (endOfText_ || file_ == nullptr) {
        return false;
    }
    if (pos_ == end_ && !refill()) {
        return false;
    }
    // Fast path: the whole line lies in the buffer and holds only plain bytes.
    const char* begin = buffer_.data() + pos_;
    const char* stop = buffer_.data() + end_;
    const char* special = findSpecialByte(begin, stop);
    if (special != stop && *special == '\n') {
        const std::size_t lineStart = out.size();
        out.append(begin, special);
        pos_ = static_cast<std::size_t>(special - buffer_.data()) + 1;
        removeOneCarriageReturn(out, lineStart);
        return true;
    }
    return appendLineSlow(out);
}

// The line goes on past the buffer, or holds a special byte. Runs of plain bytes are appended
// whole; only the special bytes are looked at one by one. A line that has grown long is
// measured once to its end in the file, so that it is held in a string of its exact size
// rather than one grown by doubling.
bool LineReader::appendLineSlow(std::string& out) {
    const std::size_t lineStart = out.size();
    bool leadPending = false;  // the previous byte was a lead byte: this one belongs to it
    bool consumed = false;     // a line exists once one of its bytes was read
    bool measured = false;
    while (true) {
        if (pos_ == end_) {
            if (!measured && out.size() - lineStart >= kLongLine) {
                measured = true;
                const std::int64_t rest = measureRestOfLine(leadPending);
                if (rest > 0) {
                    out.reserve(out.size() + static_cast<std::size_t>(rest));
                }
            }
            if (!refill()) {
                break;  // end of file: what we have is the last line
            }
        }
        const char* begin = buffer_.data() + pos_;
        const char* stop = buffer_.data() + end_;
        if (leadPending) {
            leadPending = false;
            if (*begin == 0x00) {
                endOfText_ = true;
                break;
            }
            out.push_back(*begin);
            ++pos_;
            continue;
        }
        const char* special = findSpecialByte(begin, stop);
        if (special != begin) {
            out.append(begin, special);
            pos_ += static_cast<std::size_t>(special - begin);
            consumed = true;
        }
        if (special == stop) {
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*special);
        if (c == 0x00 || c == 0x1A) {
            endOfText_ = true;
            break;
        }
        ++pos_;
        consumed = true;
        if (c == '\n') {
            removeOneCarriageReturn(out, lineStart);
            return true;
        }
        out.push_back(static_cast<char>(c));
        leadPending = true;  // c is a lead byte: the next byte belongs to it
    }
    removeOneCarriageReturn(out, lineStart);
    // A 0x00 or 0x1A right at the start of a line ends the text with no further line.
    return consumed;
}

// The number of bytes of the current line that follow the buffer, by the line rules, read
// from the file without moving the reader's position; -1 where the platform cannot tell.
std::int64_t LineReader::measureRestOfLine(bool leadPending) const {
#ifdef _WIN32
    (void)leadPending;
    return -1;
#else
    if (compressed()) {
        return -1;  // the file's bytes are not the line's bytes
    }
    const int fd = fileno(file_.get());
    const std::int64_t from = bufferOffset_ + static_cast<std::int64_t>(end_);
    std::vector<char> block(std::size_t{1} << 20);
    std::int64_t length = 0;
    while (true) {
        const ssize_t got =
            ::pread(fd, block.data(), block.size(), static_cast<off_t>(from + length));
        if (got <= 0) {
            return length;
        }
        const char* p = block.data();
        const char* stop = p + got;
        while (p < stop) {
            if (leadPending) {
                leadPending = false;
                if (*p == 0x00) {
                    return length + (p - block.data());
                }
                ++p;
                continue;
            }
            const char* special = findSpecialByte(p, stop);
            if (special == stop) {
                break;
            }
            const unsigned char c = static_cast<unsigned char>(*special);
            if (c == '\n' || c == 0x00 || c == 0x1A) {
                return length + (special - block.data());
            }
            leadPending = true;
            p = special + 1;
        }
        length += got;
    }
#endif
}

}  // namespace orvex
