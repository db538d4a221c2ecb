// Line reader for text files: raw bytes, no conversion.
//
// A line ends at LF, which is not part of it; one CR at the end of the line is then removed
// (a second one stays). A byte of 0x80 or above and the byte after it are one character, so
// an LF right after such a byte does not end the line. A byte 0x00 or 0x1A ends the readable
// text: the bytes before it on its line form the last line and nothing after it is read.
// The last line may end at the end of the file without LF; a file that ends with LF has no
// empty line after it. A lead byte that is the last byte of the file is taken on its own; a
// lead byte followed by 0x00 is kept and the 0x00 ends the text.
//
// The file stays open while the reader lives and is read ahead in large blocks. Offsets are
// 64-bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/byte_scan.h"
#include "text/byte_source.h"
#include "text/cache_line.h"

namespace orvex {

// An open file used by several owners one after the other: the import command checks a log
// and hands the very same open file to its worker. Closed when the last owner lets it go.
using SharedFile = std::shared_ptr<std::FILE>;

// Aligned to kThreadSeparation: its position moves with every line, often on a thread of its
// own while other threads work on the memory around it.
class alignas(kThreadSeparation) LineReader {
  public:
    using Decompression = ByteSource::Decompression;

    // Opens the file for reading; other programs may go on reading and writing it. Only a
    // regular file is opened (see openFileForReading). `decompression`: where a compressed
    // file is decompressed (see ByteSource).
    explicit LineReader(const std::filesystem::path& path, std::size_t blockSize = 1 << 18,
                        Decompression decompression = Decompression::kChosen);
    // Reads a file that is open already (empty: none), from its start.
    explicit LineReader(SharedFile file, std::size_t blockSize = 1 << 18,
                        Decompression decompression = Decompression::kChosen);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    // Whether the file's content is gzip-compressed (decided when it is opened, or at the
    // first read of a file that was empty then).
    bool compressed() const;

    // The file's length in bytes now; -1 when it is not open.
    std::int64_t fileLength() const;

    // Moves to `offset` from the start; a negative offset means the start. An offset beyond
    // the end leaves nothing to read until the file grows past it.
    void seek(std::int64_t offset);

    // Offset of the next byte the reader will hand out.
    std::int64_t position() const { return bufferOffset_ + static_cast<std::int64_t>(pos_); }

    // Reads the next line into `line`. False when no line is left: the end of the file (as
    // it is now: bytes appended later are read by later calls) or the end of the readable
    // text (final: every later call gives false too).
    bool readLine(std::string& line);
    // The same, appending the line to `out` instead of replacing its content.
    bool appendLine(std::string& out);
    // The next line when it lies whole in the bytes read ahead and holds only plain bytes (the
    // usual line): a view of it there, good until the next call that reads. False, with
    // nothing read, for any other line (or none): appendLine then reads it.
    bool takeBufferedLine(std::string_view& line);

    // The bytes read ahead and not handed out yet (empty once the readable text has ended),
    // for a caller that finds the next line's end in them itself while it reads the line for
    // its own purposes: good until the next call that reads.
    std::string_view aheadBytes() const {
        return endOfText_ ? std::string_view()
                          : std::string_view(buffer_.data() + pos_, end_ - pos_);
    }
    // Hands out the next line as takeBufferedLine would, when the caller has found that byte
    // `newline` of aheadBytes() is an LF and that none before it is special (0x00, 0x1A, or
    // 0x80 and above): a view of the line, one CR at its end removed.
    std::string_view takeAheadLine(std::size_t newline) {
        const char* begin = buffer_.data() + pos_;
        pos_ += newline + 1;
        // One CR at the end goes.
        const std::size_t size = newline > 0 && begin[newline - 1] == '\r' ? newline - 1 : newline;
        return {begin, size};
    }

    // True once a 0x00 or 0x1A byte has ended the readable text.
    bool endOfText() const { return endOfText_; }

  private:
    bool refill();  // false when no byte could be read
    // A line this long is measured to its end before it is read on (see appendLineSlow).
    static constexpr std::size_t kLongLine = std::size_t{1} << 20;

    bool appendLineSlow(std::string& out);
    // findSpecialByte, 32 bytes at a time where the processor can.
    const char* findSpecial(const char* p, const char* end) const {
        return wideScan_ ? findSpecialByteAvx2(p, end) : findSpecialByte(p, end);
    }
    std::int64_t measureRestOfLine(bool leadPending) const;

    SharedFile file_;
    std::unique_ptr<ByteSource> source_;  // the file's bytes, decompressed where need be
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::int64_t bufferOffset_ = 0;  // file offset of buffer_[0]
    bool endOfText_ = false;
    bool wideScan_;
};

// Opens a file for reading in binary mode, sharing it with other readers and writers. Only a
// regular file (after following symlinks) is opened, and opening never waits: a FIFO, a
// device or a folder gives nullptr with errno set (EISDIR for a folder, EINVAL otherwise).
std::FILE* openFileForReading(const std::filesystem::path& path);

// openFileForReading as a SharedFile; empty when the file cannot be opened.
SharedFile openSharedFileForReading(const std::filesystem::path& path);

// Length of an open file in bytes, -1 on failure.
std::int64_t openFileLength(std::FILE* file);

// Moves an open file's position to `offset` from the start; false on failure.
bool seekOpenFile(std::FILE* file, std::int64_t offset);

// Forgets that an open file's end was reached, so that bytes appended since are read.
void forgetEndOfFile(std::FILE* file);

// Reads up to `size` bytes at `offset` without moving the file's position: the number read
// (0 at the end), -1 where the platform cannot.
std::int64_t readOpenFileAt(std::FILE* file, std::int64_t offset, char* out, std::size_t size);

}  // namespace orvex

namespace orvex {

// The same line rules over bytes held in memory: calls `onLine(std::string_view)` for every
// line, each a view into `bytes`.
template <typename OnLine>
void forEachLine(std::string_view bytes, OnLine&& onLine);

}  // namespace orvex

#include "text/line_splitter_impl.h"
