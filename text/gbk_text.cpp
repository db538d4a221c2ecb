/*
 * Searches, trims and converts GBK byte strings so that no match starts on a character's second
 * byte. Replacing and splitting are loops over findText, while the last-match and case-blind
 * searches share one scan from the text's beginning, because a byte's role can only be told from
 * the bytes before it. The functions keep no state between calls; those that cut or trim return
 * views into the caller's bytes, which must outlive them.
 */
#include "text/gbk_text.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace orvex {

std::string_view cutAtNul(std::string_view text) {
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

namespace {

// Calls `tryAt(position)` for every character start from `from` on, stopping when it returns
// true. Character starts are found by stepping from the beginning of the text.
template <typename TryAt>
std::size_t scanCharacterStarts(std::string_view haystack, std::size_t needleSize, std::size_t from,
                                TryAt tryAt) {
    // This must come before the subtraction below, which would wrap round for a needle longer than
    // the haystack.
    if (needleSize == 0 || needleSize > haystack.size()) {
        return kNotFound;
    }
    const std::size_t last = haystack.size() - needleSize;
    std::size_t i = 0;
    while (i <= last) {
        if (i >= from && tryAt(i)) {
            return i;
        }
        i += isLeadByte(static_cast<unsigned char>(haystack[i])) ? 2 : 1;
    }
    return kNotFound;
}

bool equalsIgnoreAsciiCase(const char* a, const char* b, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        if (foldAsciiCase(static_cast<unsigned char>(a[k])) !=
            foldAsciiCase(static_cast<unsigned char>(b[k]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t findText(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (needle.empty() || needle.size() > haystack.size()) {
        return kNotFound;
    }
    // Fast path: with no lead byte before a candidate, every position is a character start.
    // We find candidates with the library search and verify the boundary only when a lead
    // byte was seen earlier.
    std::size_t boundaryScan = 0;  // every position below this has been classified
    bool nextIsTrail = false;      // whether position `boundaryScan` is a second byte
    std::size_t pos = from;
    while (true) {
        pos = haystack.find(needle, pos);
        if (pos == std::string_view::npos) {
            return kNotFound;
        }
        // Each byte is classified at most once in the whole search, since the scan picks up where
        // the last candidate left it. In the bytes 81 41 41, a search for 41 first hits position
        // 1, where 81 has set nextIsTrail, and then position 2, which is returned.
        while (boundaryScan < pos) {
            if (nextIsTrail) {
                nextIsTrail = false;
            } else {
                nextIsTrail = isLeadByte(static_cast<unsigned char>(haystack[boundaryScan]));
            }
            ++boundaryScan;
        }
        if (!nextIsTrail) {
            return pos;
        }
        // Only one byte on, as a true match may overlap the rejected one.
        ++pos;
    }
}

std::size_t findTextIgnoreAsciiCase(std::string_view haystack, std::string_view needle,
                                    std::size_t from) {
    return scanCharacterStarts(haystack, needle.size(), from, [&](std::size_t i) {
        return equalsIgnoreAsciiCase(haystack.data() + i, needle.data(), needle.size());
    });
}

std::size_t findLastText(std::string_view haystack, std::string_view needle) {
    std::size_t found = kNotFound;
    scanCharacterStarts(haystack, needle.size(), 0, [&](std::size_t i) {
        if (std::memcmp(haystack.data() + i, needle.data(), needle.size()) == 0) {
            found = i;
        }
        // False keeps the scan going, so later matches overwrite earlier ones, overlapping ones
        // too: aa in aaa is found at 1.
        return false;
    });
    return found;
}

Text replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    Text out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t pos = findText(text, from, 0);
    while (pos != kNotFound) {
        out.append(text.substr(copied, pos - copied));
        out.append(to);
        copied = pos + from.size();
        // Searching on in the source, behind the match, keeps inserted text from being replaced
        // again: aaa with aa replaced by b gives ba.
        pos = findText(text, from, copied);
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<Text> splitText(std::string_view text, std::string_view separator) {
    std::vector<Text> parts;
    if (text.empty()) {
        return parts;
    }
    if (separator.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    std::size_t start = 0;
    std::size_t pos = findText(text, separator, 0);
    while (pos != kNotFound) {
        parts.emplace_back(text.substr(start, pos - start));
        start = pos + separator.size();
        pos = findText(text, separator, start);
    }
    // With a comma as separator, a,,b, gives a, an empty part and b: start has then reached 5, the
    // text's size, so nothing follows.
    if (start < text.size()) {
        parts.emplace_back(text.substr(start));
    }
    return parts;
}

std::string_view trimLeadingBlanks(std::string_view text) {
    while (!text.empty()) {
        if (text.front() == ' ') {
            text.remove_prefix(1);
        } else if (text.starts_with(kFullWidthSpace)) {
            text.remove_prefix(2);
        } else {
            break;
        }
    }
    return text;
}

std::string_view trimTrailingBlanks(std::string_view text) {
    // Stepping from the start keeps a trailing A1 A1 that is really the second byte of one
    // character and the first byte of another from being taken for a blank.
    std::size_t keep = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A lead byte at the very end counts as one non-blank byte. So 81 A1 A1 A1 keeps 2 bytes,
        // and 81 A1 A1 keeps all 3.
        const std::size_t width = (isLeadByte(c) && i + 1 < text.size()) ? 2 : 1;
        const bool blank = c == ' ' || (width == 2 && text.substr(i, 2) == kFullWidthSpace);
        i += width;
        if (!blank) {
            keep = i;
        }
    }
    return text.substr(0, keep);
}

std::string_view trimBlanks(std::string_view text) {
    return trimTrailingBlanks(trimLeadingBlanks(text));
}

std::int64_t textToInteger(std::string_view text) {
    // Read full-width forms as ASCII, character by character.
    std::string ascii;
    ascii.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            break;
        }
        if (isLeadByte(c) && i + 1 < text.size()) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xA3 && d >= 0xA1 && d <= 0xFE) {
                // A3 B5, the full-width 5, becomes 35, the ASCII digit.
                ascii.push_back(static_cast<char>(d - 0x80));
            } else if (c == 0xA1 && d == 0xA1) {
                ascii.push_back(' ');
            } else {
                ascii.push_back('\x01');  // any other character ends a number
            }
            i += 2;
            continue;
        }
        ascii.push_back(static_cast<char>(c));
        ++i;
    }
    std::size_t i = 0;
    while (i < ascii.size() && ascii[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) {
        negative = ascii[i] == '-';
        ++i;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) {
        const int digit = ascii[i] - '0';
        // Testing before multiplying keeps the sum from overflowing: at 922337203685477580 a
        // further 7 still fits exactly, while an 8 saturates. Once at kMax the test holds for each
        // later digit, so the value stays there.
        if (value > (kMax - digit) / 10) {
            value = kMax;
            continue;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

Text integerToText(std::int64_t value) {
    // The longest value takes 20 characters, sign included, so to_chars cannot run out of room. It
    // writes no closing zero, hence the end pointer below.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return Text(buffer, result.ptr);
}

Text asciiLower(std::string_view text) {
    Text out(text);
    // Folding goes byte by byte, as in findTextIgnoreAsciiCase, so a letter byte that is a
    // character's second byte changes too: 81 41 becomes 81 61. The length stays the same.
    for (char& c : out) {
        c = static_cast<char>(foldAsciiCase(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace orvex
