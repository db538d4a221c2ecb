#include "text/line_reader.h"

#include <cstring>

#include "text/byte_scan.h"
#include "text/byte_source.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <sys/stat.h>
#endif

namespace orvex {

std::FILE* openFileForReading(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
#else
    return std::fopen(path.c_str(), "rb");
#endif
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

void removeOneCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
}

}  // namespace

LineReader::LineReader(const std::filesystem::path& path, std::size_t blockSize)
    : file_(openFileForReading(path)), buffer_(blockSize < 16 ? 16 : blockSize) {
    if (file_ != nullptr) {
        source_ = std::make_unique<ByteSource>(file_);
    }
}

LineReader::~LineReader() {
    source_.reset();
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool LineReader::compressed() const {
    return source_ != nullptr && source_->compressed();
}

std::int64_t LineReader::fileLength() const {
    return openFileLength(file_);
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
    end_ = source_->read(buffer_.data(), buffer_.size());
    return end_ > 0;
}

bool LineReader::readLine(std::string& line) {
    line.clear();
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
        line.assign(begin, special);
        pos_ = static_cast<std::size_t>(special - buffer_.data()) + 1;
        removeOneCarriageReturn(line);
        return true;
    }
    return readLineSlow(line);
}

bool LineReader::readLineSlow(std::string& line) {
    bool leadPending = false;  // the previous byte was a lead byte: this one belongs to it
    bool consumed = false;     // a line exists once one of its bytes was read
    while (true) {
        if (pos_ == end_ && !refill()) {
            break;  // end of file: what we have is the last line
        }
        const unsigned char c = static_cast<unsigned char>(buffer_[pos_]);
        if (leadPending) {
            leadPending = false;
            if (c == 0x00) {
                endOfText_ = true;
                break;
            }
            line.push_back(static_cast<char>(c));
            ++pos_;
            continue;
        }
        if (c == 0x00 || c == 0x1A) {
            endOfText_ = true;
            break;
        }
        ++pos_;
        consumed = true;
        if (c == '\n') {
            removeOneCarriageReturn(line);
            return true;
        }
        line.push_back(static_cast<char>(c));
        leadPending = c >= 0x80;
    }
    removeOneCarriageReturn(line);
    // A 0x00 or 0x1A right at the start of a line ends the text with no further line.
    return consumed;
}

}  // namespace orvex
