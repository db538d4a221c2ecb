// Keyword file format and the containment test over a set of keywords.
//
// A keyword file is read line by line with the shared line rules (forEachLine). A line
// "key=keyword" gives the text after its first "=", with blanks (ASCII space, full-width
// space A1 A1) removed at both ends; the key is ignored and further "=" belong to the
// keyword. Lines without "=", or with nothing but blanks after it, give no keyword.
//
// A field holds a keyword when the keyword's bytes occur in it starting on a character
// boundary of the field, the ASCII letters compared without regard to case (wherever they
// stand, also as the second byte of a character) and every other byte only equal to itself.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/gbk_text.h"

namespace orvex {

// The keywords of a keyword file, in file order (duplicates kept).
std::vector<Text> parseKeywordLines(std::string_view fileBytes);

// Immutable multi-keyword search: an Aho-Corasick automaton over ASCII-folded bytes with a
// compact byte-class alphabet, entered only near positions where a keyword may start (a
// table of byte pairs, looked up at every second position, lets the scan skip everything
// else). The states nearest the root (all of them for a small keyword set) have full rows
// of transitions; deeper states keep only their own edges and a failure link, so the
// automaton's size grows with the keywords' bytes, never with bytes times classes. Safe to
// share between threads once built.
class KeywordMatcher {
  public:
    // Full transition rows are kept for the first states (breadth first) while they hold at
    // most this many entries.
    static constexpr std::size_t kDefaultDenseEntries = std::size_t{1} << 20;

    KeywordMatcher() = default;
    explicit KeywordMatcher(const std::vector<Text>& keywords,
                            std::size_t maxDenseEntries = kDefaultDenseEntries);

    bool empty() const { return dense_.empty(); }

    // Whether some keyword occurs in `field` (plain containment, any field length).
    bool findsKeywordIn(std::string_view field) const;

    // The test of a field against a keyword list: the field ends at its first 0x00 byte and
    // only a field longer than 2 bytes is tested.
    bool matches(std::string_view field) const;

  private:
    class CharacterStarts;
    // A state is written as (key << 1) | (1 when a keyword ends there or at a state down its
    // failure chain). The key of a dense state is its row's offset in dense_ (index *
    // classCount_); the key of a sparse state is denseEntries + (index - denseCount_).
    std::uint32_t step(std::uint32_t state, std::uint8_t cls) const;
    std::uint32_t indexOf(std::uint32_t state) const;
    bool outputStartsOnCharacter(std::uint32_t state, std::size_t end,
                                 CharacterStarts& starts) const;

    std::uint8_t byteClass_[256] = {};  // folded byte -> class; 0 for bytes of no keyword
    std::uint32_t classCount_ = 0;      // row width of the dense table
    std::uint32_t denseCount_ = 0;      // states 0 .. denseCount_ - 1 have full rows
    std::uint32_t denseEntries_ = 0;    // denseCount_ * classCount_
    std::vector<std::uint32_t> dense_;  // denseCount_ rows of classCount_ states
    // Sparse states, by index - denseCount_: their edges (sorted by class) are
    // edgeClass_/edgeTarget_[edgeBegin_[i] .. edgeBegin_[i + 1]), else the failure link.
    std::vector<std::uint32_t> edgeBegin_;
    std::vector<std::uint8_t> edgeClass_;
    std::vector<std::uint32_t> edgeTarget_;
    std::vector<std::uint32_t> sparseFail_;
    // By state index: the length of the keyword ending there (0: none), and the next state
    // down the failure chain where a keyword ends (kNoState: none).
    std::vector<std::uint32_t> ownLength_;
    std::vector<std::uint32_t> nextOutput_;
    // Bit per little-endian byte pair b0 | b1 << 8 (every case variant set), looked up at even
    // positions: set when a keyword occurrence may begin at b0 or b1. These are the pairs at
    // offsets 0 and 1 of a longer keyword; for a 2-byte keyword its own pair and every pair
    // ending with its first byte; for a 1-byte keyword every pair holding it.
    std::vector<std::uint64_t> startPairs_;
};

}  // namespace orvex
