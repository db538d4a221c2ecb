#include "text/line_reader.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "text/byte_scan.h"
#include "text/byte_source.h"
#include "text/processor_features.h"

namespace orvex {

SharedFile openSharedFileForReading(const std::filesystem::path& path) {
    std::FILE* file = openFileForReading(path);
    if (file == nullptr) {
        return nullptr;
    }
    return SharedFile(file, [](std::FILE* open) { std::fclose(open); });
}

namespace {

// Removes one CR at the end of the line that starts at `lineStart` in `out`.
void removeOneCarriageReturn(std::string& out, std::size_t lineStart) {
    if (out.size() > lineStart && out.back() == '\r') {
        out.pop_back();
    }
}

}  // namespace

LineReader::LineReader(const std::filesystem::path& path, std::size_t blockSize,
                       Decompression decompression)
    : LineReader(openSharedFileForReading(path), blockSize, decompression) {}

LineReader::LineReader(SharedFile file, std::size_t blockSize, Decompression decompression)
    : file_(std::move(file)),
      buffer_(blockSize < 16 ? 16 : blockSize),
      wideScan_(processorHasAvx2()) {
    if (file_ != nullptr) {
        // An earlier owner may have read from it; the source reads from the start.
        forgetEndOfFile(file_.get());
        seekOpenFile(file_.get(), 0);
        source_ = std::make_unique<ByteSource>(file_.get(), decompression);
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
    std::string_view line;
    if (takeBufferedLine(line)) {
        out.append(line);
        return true;
    }
    return appendLineSlow(out);
}

bool LineReader::takeBufferedLine(std::string_view& line) {
    const std::string_view ahead = aheadBytes();
    if (ahead.empty()) {
        return false;
    }
    const char* stop = ahead.data() + ahead.size();
    const char* special = findSpecial(ahead.data(), stop);
    if (special == stop || *special != '\n') {
        return false;
    }
    line = takeAheadLine(static_cast<std::size_t>(special - ahead.data()));
    return true;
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
        const char* special = findSpecial(begin, stop);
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
    if (compressed()) {
        return -1;  // the file's bytes are not the line's bytes
    }
    const std::int64_t from = bufferOffset_ + static_cast<std::int64_t>(end_);
    std::vector<char> block(std::size_t{1} << 20);
    std::int64_t length = 0;
    while (true) {
        const std::int64_t got =
            readOpenFileAt(file_.get(), from + length, block.data(), block.size());
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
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
}

}  // namespace orvex
