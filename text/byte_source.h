// Where the line reader's bytes come from: the bytes of a file as they are, or, for a file
// whose content starts with the gzip magic bytes (1F 8B), its decompressed bytes, read member
// after member as `gzip -d` reads them (through `InflateStream`). Which of the two is decided by
// the content alone, when the source is made (or, for a file empty then, at the first read that
// finds bytes).
//
// Decompression streams through fixed buffers: nothing is held whole in memory or written to
// disk. Offsets count the bytes handed out, so for a compressed file they are decompressed
// bytes. The end of a compressed file's bytes in the middle of a member (a truncated file, or
// one still being written) hands out the decompressed bytes up to the last line feed and keeps
// the rest back until more of the file arrives; corrupt data ends the bytes at the last line
// feed before it for good. So a damaged file gives the complete lines that decompress
// cleanly. Bytes after a member that do not start another one are ignored, as `gzip -d` does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace orvex {

// Fills `out` with calls of `read(out, size)` (a ByteSource's, say) until it is full or a call
// gives no bytes; the count filled.
template <typename Read>
std::size_t readAvailable(Read&& read, char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = read(out + got, size - got);
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

class ByteSource {
  public:
    // Where a compressed file is decompressed: on a thread of the source's own, a few blocks
    // ahead of the reads (so that decompressing and what the reader does with the bytes take
    // two processors), or in the reads themselves. kChosen takes the thread where this process
    // may use more than one processor and the inflater is slow enough for it to pay
    // (InflateStream::worthAThread). The bytes handed out are the same.
    enum class Decompression : std::uint8_t { kChosen, kAhead, kInReads };

    // Reads `file` (borrowed; it stays open while the source lives) from its current
    // position, which must be its start.
    explicit ByteSource(std::FILE* file, Decompression decompression = Decompression::kChosen);
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Up to `size` bytes into `out`; 0 when none is there now. A plain file that grows, and
    // a compressed file whose member goes on, give more bytes to later calls.
    std::size_t read(char* out, std::size_t size);

    // Moves to `offset` (not below 0) counted in handed-out bytes. For a compressed file the
    // bytes up to it are decompressed and dropped; an offset beyond the end stops at the end.
    void seek(std::int64_t offset);

    // Whether the content is gzip-compressed.
    bool compressed() const { return kind_ == Kind::Gzip; }

    // True once corrupt compressed data ended the bytes for good.
    bool damaged() const;

  private:
    enum class Kind { Undecided, Plain, Gzip };
    class Inflater;
    class ReadAhead;

    void decide();

    std::FILE* file_;
    bool ahead_;  // decompress on a thread of its own
    Kind kind_ = Kind::Undecided;
    std::string prefix_;  // bytes read to decide, not yet handed out (plain files)
    std::unique_ptr<Inflater> inflater_;
    std::unique_ptr<ReadAhead> readAhead_;  // made at the first read, with its thread
};

}  // namespace orvex
