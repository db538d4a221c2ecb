// Where the bytes that the field searches look for stand in a line, found in one pass over
// it: a bit per byte, 64 to a word, for each kind. The searches then go from hit to hit
// instead of scanning the line again for each field (a line is scanned once instead of about
// five times). A longer line than kMaxBytes is searched without a map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvex {

class LineMap {
  public:
    static constexpr std::size_t kMaxBytes = 1024;
    // kBrackets: opening and closing ones; kMethodLetters: G, H and P.
    enum Kind : std::uint8_t { kQuotes, kColons, kBrackets, kMethodLetters, kHighBytes, kKinds };

    // The instructions that map a line: the fastest this processor has (64 bytes at a time
    // with AVX-512, else 32 with AVX2), AVX2 at most, or those that every processor the
    // program runs on has (which tests compare with the others).
    enum class Instructions : std::uint8_t { kFastest, kAvx2, kBaseline };

    explicit LineMap(Instructions instructions = Instructions::kFastest);

    // Maps `line` and gives it cut at its first 0x00 byte; false when it is too long. The
    // bits of the last word past the line's end are clear.
    bool map(std::string_view& line);

    // Maps the line that `bytes` start with when it is plain: when it ends at an LF within
    // kMaxBytes bytes, before any 0x00, 0x1A or byte of 0x80 and above, and `bytes` go on to
    // the end of the LF's word of 64 bytes at least (the line as a line reader hands it out,
    // read where it lies among the bytes read ahead). Gives the LF's position, the line mapped
    // as map() maps the bytes before it; npos, with nothing to be used, for any other line.
    std::size_t mapThroughNewline(std::string_view bytes);

    const std::uint64_t* bits(Kind kind) const { return bits_ + kind * kWords; }

    // Whether the line was mapped 32 bytes at a time (AVX2) or more: the searches on it may
    // use AVX2.
    bool wide() const { return wide_; }

    // Whether the line is known to hold no byte of 0x80 and above (one mapped through its
    // newline): every byte of it is a character of its own.
    bool knownPlain() const { return knownPlain_; }

  private:
    static constexpr std::size_t kWords = kMaxBytes / 64;

    std::uint64_t bits_[kKinds * kWords];  // by kind, then by word
    bool wide_ = false;                    // 32 bytes at a time (AVX2) or more
    bool widest_ = false;                  // 64 bytes at a time (AVX-512)
    bool knownPlain_ = false;
};

}  // namespace orvex
