/*
 * Turns the spellings of an IPv6 address into one text by going through numbers: the text is
 * parsed into eight 16-bit groups, and the output is written from those groups alone.
 * canonicalIpv6 strips brackets and a port, then hands the rest to parseIpv6 and its result to
 * formatIpv6. The parser splits at "::" and reads each side with parseGroups, which passes a
 * dotted ending to parseDottedTail. No state is kept between calls, and malformed input is
 * reported by the return value.
 */
#include "logimport/ip_address.h"

namespace orvex {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A dotted IPv4 address as the last 32 bits of an IPv6 address: four decimal numbers 0 to
// 255, no leading zeros.
bool parseDottedTail(std::string_view text, std::uint16_t& high, std::uint16_t& low) {
    unsigned bytes[4];
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return false;
            }
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // Stops after three digits, so the value stays at most 999. A fourth digit is then found
        // where a '.' or the end of the text must be, which rejects the address.
        while (pos < text.size() && isDigit(text[pos]) && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t length = pos - start;
        if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) {
            return false;
        }
        bytes[i] = value;
    }
    if (pos != text.size()) {
        return false;
    }
    // Two bytes make one group, the first in the upper half: 192.168 gives 0xC0A8.
    high = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    low = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    return true;
}

// The groups of one side of "::" (or of the whole address): "x:x:...", possibly ending in a
// dotted tail. Empty text gives no groups.
bool parseGroups(std::string_view text, std::uint16_t* groups, int& count, int max) {
    count = 0;
    if (text.empty()) {
        return true;
    }
    std::size_t pos = 0;
    while (true) {
        std::size_t end = text.find(':', pos);
        const std::string_view piece =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // Only the last piece may be dotted. In an earlier piece the '.' fails as a hexadecimal
        // digit.
        if (end == std::string_view::npos && piece.find('.') != std::string_view::npos) {
            if (count + 2 > max) {
                return false;
            }
            return parseDottedTail(piece, groups[count], groups[count + 1]) && (count += 2, true);
        }
        // An empty piece comes from a colon at either end, as in "1:". The test against max comes
        // before the write below, so groups is never overrun; four digits at most keep the value
        // within 16 bits.
        if (piece.empty() || piece.size() > 4 || count >= max) {
            return false;
        }
        unsigned value = 0;
        for (const char c : piece) {
            const int digit = hexValue(c);
            if (digit < 0) {
                return false;
            }
            value = value << 4 | static_cast<unsigned>(digit);
        }
        groups[count++] = static_cast<std::uint16_t>(value);
        if (end == std::string_view::npos) {
            return true;
        }
        pos = end + 1;
    }
}

}  // namespace

std::optional<Ipv6Groups> parseIpv6(std::string_view text) {
    // The shortest address is "::", the longest 45 bytes (six groups of four and a tail).
    if (text.size() < 2 || text.size() > 45) {
        return std::nullopt;
    }
    Ipv6Groups result{};
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        int count = 0;
        if (!parseGroups(text, result.data(), count, 8) || count != 8) {
            return std::nullopt;
        }
        return result;
    }
    const std::string_view head = text.substr(0, gap);
    const std::string_view tail = text.substr(gap + 2);
    if (tail.find("::") != std::string_view::npos) {
        return std::nullopt;
    }
    // Each side may hold at most seven groups, and both together too, because "::" stands for at
    // least one: "1:2:3:4:5:6:7::8" is refused.
    std::uint16_t front[8];
    std::uint16_t back[8];
    int frontCount = 0;
    int backCount = 0;
    // A dotted tail may only stand at the very end, so not in the part before "::".
    if (head.find('.') != std::string_view::npos || !parseGroups(head, front, frontCount, 7) ||
        !parseGroups(tail, back, backCount, 7) || frontCount + backCount > 7) {
        return std::nullopt;
    }
    for (int i = 0; i < frontCount; ++i) {
        result[static_cast<std::size_t>(i)] = front[i];
    }
    // The groups after the gap are aligned to the end: for "fe80::1:2" they land at 6 and 7. Those
    // between keep the zeros that result started with.
    for (int i = 0; i < backCount; ++i) {
        result[std::size_t{8} - static_cast<std::size_t>(backCount) + static_cast<std::size_t>(i)] =
            back[i];
    }
    return result;
}

bool isIpv4Mapped(const Ipv6Groups& g) {
    return g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xFFFF;
}

std::string formatIpv6(const Ipv6Groups& g) {
    std::string out;
    if (isIpv4Mapped(g)) {
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (i < 2 ? g[6] : g[7]) >> ((i % 2 == 0) ? 8 : 0) & 0xFF;
            if (i > 0) {
                out += '.';
            }
            out += std::to_string(byte);
        }
        return out;
    }
    // The longest run of zero groups, the first of equally long ones; one group alone is
    // not a run.
    int bestStart = -1;
    // Starting at 1 and replacing only on a longer run leaves out single zeros and keeps the first
    // of equals: 2001:db8:0:0:1:0:0:1 becomes "2001:db8::1:0:0:1".
    int bestLength = 1;
    for (int i = 0; i < 8;) {
        if (g[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[static_cast<std::size_t>(j)] == 0) {
            ++j;
        }
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out += "::";
            i += bestLength - 1;
            continue;
        }
        // The group right after the run needs no colon, since "::" already ends in one.
        if (i > 0 && i != bestStart + bestLength) {
            out += ':';
        }
        const unsigned v = g[static_cast<std::size_t>(i)];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = v >> shift & 0xF;
            // Leading zeros are skipped, but the last digit is always written, so a zero group
            // gives "0".
            if (digit != 0 || started || shift == 0) {
                out += kHex[digit];
                started = true;
            }
        }
    }
    return out;
}

bool canonicalIpv6(std::string_view text, std::string& out) {
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            // A colon and one to five digits. The port is checked, then dropped from the result.
            if (rest.size() < 2 || rest.size() > 6 || rest[0] != ':') {
                return false;
            }
            for (const char c : rest.substr(1)) {
                if (!isDigit(c)) {
                    return false;
                }
            }
        }
        // The bracket at 0 means close is at least 1, so the length cannot wrap; "[]" leaves an
        // empty text, which parseIpv6 refuses.
        text = text.substr(1, close - 1);
    }
    const std::optional<Ipv6Groups> groups = parseIpv6(text);
    if (!groups) {
        return false;
    }
    out += formatIpv6(*groups);
    return true;
}

}  // namespace orvex
