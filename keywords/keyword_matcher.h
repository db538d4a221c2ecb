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
// else). Safe to share between threads once built.
class KeywordMatcher {
  public:
    KeywordMatcher() = default;
    explicit KeywordMatcher(const std::vector<Text>& keywords);

    bool empty() const { return transitions_.empty() && plainKeywords_.empty(); }

    // Whether some keyword occurs in `field` (plain containment, any field length).
    bool findsKeywordIn(std::string_view field) const;

    // The test of a field against a keyword list: the field ends at its first 0x00 byte and
    // only a field longer than 2 bytes is tested.
    bool matches(std::string_view field) const;

  private:
    class CharacterStarts;
    bool outputStartsOnCharacter(std::uint32_t state, std::size_t end,
                                 CharacterStarts& starts) const;

    std::uint8_t byteClass_[256] = {};  // folded byte -> class; 0 for bytes of no keyword
    std::uint32_t classCount_ = 0;      // row width of the transition table
    // Transition table; states are stored as row offsets (state * classCount_), the root is 0.
    std::vector<std::uint32_t> transitions_;
    std::uint32_t firstOutputState_ = 0;  // offsets >= this end at least one keyword
    // For an output state s: the lengths of the keywords ending there are
    // outputLengths_[outputBegin_[i] .. outputBegin_[i + 1]) with i = (s - first) / width.
    std::vector<std::uint32_t> outputBegin_;
    std::vector<std::uint32_t> outputLengths_;
    // Bit per little-endian byte pair b0 | b1 << 8 (every case variant set), looked up at even
    // positions: set when a keyword occurrence may begin at b0 or b1. These are the pairs at
    // offsets 0 and 1 of a longer keyword; for a 2-byte keyword its own pair and every pair
    // ending with its first byte; for a 1-byte keyword every pair holding it.
    std::vector<std::uint64_t> startPairs_;
    // Only for a keyword set too large for the table: the folded keywords, searched one by one.
    std::vector<Text> plainKeywords_;
};

}  // namespace orvex
