// Text model: every text in the program is a GBK byte string held in std::string.
//
// A byte of 0x80 or above and the byte after it form one character. Searches (find, find
// last, replace, split, trim) step over such characters as units, so a match never starts
// on a character's second byte. Cutting by position works on bytes. Positions here are
// 0-based byte offsets; `kNotFound` means "not found".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

using Text = std::string;

inline constexpr std::size_t kNotFound = std::string_view::npos;

// The GBK full-width space, which counts as a blank where blanks are trimmed.
inline constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

inline bool isLeadByte(unsigned char b) {
    return b >= 0x80;
}

inline unsigned char foldAsciiCase(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// A text ends at its first 0x00 byte.
std::string_view cutAtNul(std::string_view text);

// First position >= from where `needle` starts on a character boundary; kNotFound when there
// is none or when `needle` is empty.
std::size_t findText(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// The same, comparing the ASCII letters without regard to case (also where a letter byte is
// the second byte of a character); every other byte matches only itself.
std::size_t findTextIgnoreAsciiCase(std::string_view haystack, std::string_view needle,
                                    std::size_t from = 0);

// Last position where `needle` starts on a character boundary; kNotFound when none.
std::size_t findLastText(std::string_view haystack, std::string_view needle);

inline bool containsText(std::string_view haystack, std::string_view needle) {
    return findText(haystack, needle) != kNotFound;
}

// Every match of `from`, scanning left to right without overlap, replaced by `to`.
Text replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Parts between separators. An empty part before the first separator or between two counts;
// an empty part after the last separator does not, and the empty text has no parts.
std::vector<Text> splitText(std::string_view text, std::string_view separator);

// Removes ASCII spaces and full-width spaces (A1 A1) at the start, the end or both ends.
std::string_view trimLeadingBlanks(std::string_view text);
std::string_view trimTrailingBlanks(std::string_view text);
std::string_view trimBlanks(std::string_view text);

// Text to whole number: full-width forms of ASCII characters (A3 A1..A3 FE) and the
// full-width space are read as ASCII first; then leading blanks are skipped and an optional
// sign and decimal digits are read up to the first other character. 0 when the text does
// not begin with a number. Saturates instead of overflowing.
std::int64_t textToInteger(std::string_view text);

// Whole number to text: plain decimal digits, '-' for negatives, no grouping.
Text integerToText(std::int64_t value);

// ASCII-only lower-casing of a whole text.
Text asciiLower(std::string_view text);

}  // namespace orvex
