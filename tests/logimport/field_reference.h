// The reference for the field extractors: the plain Boost.Regex search of each pattern (perl
// syntax, default options, the process's "C" locale) and a position-by-position rendering of
// the four-pass user-agent walk. Shared by the tests and the lines fuzz target.
#pragma once

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <boost/regex.hpp>
#include <cstdio>
#include <string>
#include <string_view>

#include "logimport/field_extraction.h"
#include "text/gbk_text.h"

namespace orvex::test {

// The leftmost match of `regex` in `text`, or the empty text.
inline std::string referenceSearch(const boost::regex& regex, std::string_view text) {
    boost::cmatch match;
    if (boost::regex_search(text.data(), text.data() + text.size(), match, regex)) {
        return match[0].str();
    }
    return {};
}

inline const boost::regex& ipv4Regex() {
    static const boost::regex regex{std::string(kIpv4Pattern)};
    return regex;
}
inline const boost::regex& methodRegex() {
    static const boost::regex regex{std::string(kMethodPattern)};
    return regex;
}
inline const boost::regex& timeRegex() {
    static const boost::regex regex{std::string(kTimePattern)};
    return regex;
}
inline const boost::regex& urlRegex() {
    static const boost::regex regex{std::string(kUrlPattern)};
    return regex;
}

// Whether `regex` matches the whole of `text`, with the match's groups.
inline bool referenceWhole(const boost::regex& regex, std::string_view text, boost::cmatch& match) {
    return boost::regex_match(text.data(), text.data() + text.size(), match, regex);
}

// The canonical text of an IPv6 address text by the book: the system's inet_pton reads it;
// ::ffff:0:0/96 is written as its IPv4 address; otherwise every group in lower-case
// hexadecimal without leading zeros, and the first of the longest runs of two or more zero
// groups, found by trying the longest lengths first, replaced by "::". Empty when inet_pton
// refuses the text.
inline std::string referenceIpv6(std::string_view text) {
    // An embedded IPv4 part with a leading zero ("::01.2.3.4") is refused, as glibc's
    // inet_pton does; the Windows one takes it, so the reference says it itself.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos && text.find('.', colon) != std::string_view::npos) {
        std::string_view tail = text.substr(colon + 1);
        while (!tail.empty()) {
            const std::size_t dot = tail.find('.');
            const std::string_view octet = tail.substr(0, dot);
            if (octet.size() > 1 && octet[0] == '0') {
                return {};
            }
            tail = dot == std::string_view::npos ? std::string_view() : tail.substr(dot + 1);
        }
    }
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, std::string(text).c_str(), bytes) != 1) {
        return {};
    }
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) {
        groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    char buffer[64];
    if (groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
        groups[5] == 0xFFFF) {
        std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", bytes[12], bytes[13], bytes[14],
                      bytes[15]);
        return buffer;
    }
    const auto join = [&](int from, int to) {
        std::string out;
        for (int i = from; i < to; ++i) {
            std::snprintf(buffer, sizeof buffer, "%x", groups[i]);
            out += (i > from ? ":" : "") + std::string(buffer);
        }
        return out;
    };
    for (int length = 8; length >= 2; --length) {
        for (int start = 0; start + length <= 8; ++start) {
            bool zeros = true;
            for (int i = start; i < start + length; ++i) {
                zeros = zeros && groups[i] == 0;
            }
            if (zeros) {
                return join(0, start) + "::" + join(start + length, 8);
            }
        }
    }
    return join(0, 8);
}

// The canonical text of an IPv6 field: bare, or in brackets optionally followed by ":port".
inline std::string referenceIpv6Field(const std::string& field) {
    static const boost::regex bracketed("\\[([^\\]]*)\\](:[0-9]{1,5})?");
    boost::cmatch m;
    if (referenceWhole(bracketed, field, m)) {
        return referenceIpv6(m[1].str());
    }
    return referenceIpv6(field);
}

// The client address rule as regular expressions over the line cut at its 0x00 byte.
inline std::string referenceClient(std::string_view line) {
    static const boost::regex firstTwo("^[ \\t]*([^ \\t]*)[ \\t]*([^ \\t]*)");
    static const boost::regex virtualHost("[A-Za-z0-9._-]+:[0-9]{1,5}");
    static const boost::regex dotted(
        "([0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3})(:[0-9]{1,5})?");
    boost::cmatch fields;
    if (!boost::regex_search(line.data(), line.data() + line.size(), fields, firstTwo)) {
        return {};
    }
    boost::cmatch m;
    std::string field = fields[1].str();
    if (referenceWhole(virtualHost, field, m)) {
        field = fields[2].str();
    }
    if (referenceWhole(dotted, field, m)) {
        return m[1].str();
    }
    return referenceIpv6Field(field);
}

// The walk as written: 1-based positions, -1 for a failed search, four passes.
inline std::string referenceUserAgent(std::string_view line) {
    if (!containsText(line, "GET") && !containsText(line, "HEAD") && !containsText(line, "POST") &&
        !containsText(line, "HTTP/1.1")) {
        return {};
    }
    const auto position = [&](std::size_t from0) -> long {
        const std::size_t found = findText(line, "\"", from0);
        return found == kNotFound ? -1 : static_cast<long>(found) + 1;
    };
    long p = position(0);
    if (p == -1) {
        return {};
    }
    const long length = static_cast<long>(line.size());
    std::string result;
    for (int pass = 0; pass < 4; ++pass) {
        p = position(p == -1 ? 0 : static_cast<std::size_t>(p));
        std::string_view cut;
        if (p != -1 && p != length) {
            cut =
                line.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(length - p));
        }
        result = replaceAll(cut, "\"", "");
    }
    return result;
}

struct ReferenceFields {
    std::string ip;
    std::string method;
    std::string time;
    std::string url;
    std::string userAgent;
    std::string anyIpv4;  // leftmost IPv4-shaped text of the whole line
};

inline ReferenceFields referenceFields(std::string_view line) {
    line = cutAtNul(line);
    ReferenceFields f;
    f.ip = referenceClient(line);
    f.method = referenceSearch(methodRegex(), line);
    f.time = referenceSearch(timeRegex(), line);
    f.url = referenceSearch(urlRegex(), line);
    f.userAgent = referenceUserAgent(line);
    f.anyIpv4 = referenceSearch(ipv4Regex(), line);
    return f;
}

// Runs every extractor on `line` (one by one and through extractFields) and compares them
// with the reference; empty when all agree, else a description of the first difference.
inline std::string differenceFromReference(std::string_view line) {
    const ReferenceFields want = referenceFields(line);
    LineFields fields;
    extractFields(line, fields);
    const struct {
        const char* name;
        std::string got;
        const std::string& want;
    } checks[] = {
        {"extractIp", extractIp(line), want.ip},
        {"extractMethod", extractMethod(line), want.method},
        {"extractTime", extractTime(line), want.time},
        {"extractUrl", extractUrl(line), want.url},
        {"extractUserAgent", extractUserAgent(line), want.userAgent},
        {"extractFields.ip", std::string(fields.ip), want.ip},
        {"extractFields.method", std::string(fields.method), want.method},
        {"extractFields.time", std::string(fields.time), want.time},
        {"extractFields.url", std::string(fields.url), want.url},
        {"extractFields.userAgent", std::string(fields.userAgent), want.userAgent},
        {"findFirstIpv4", std::string(findFirstIpv4(cutAtNul(line))), want.anyIpv4},
    };
    for (const auto& check : checks) {
        if (check.got != check.want) {
            return std::string(check.name) + ": got [" + check.got + "] want [" + check.want + "]";
        }
    }
    return {};
}

}  // namespace orvex::test
