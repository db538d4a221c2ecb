// The reference for the field extractors: the plain Boost.Regex search of each pattern (perl
// syntax, default options, the process's "C" locale) and a position-by-position rendering of
// the four-pass user-agent walk. Shared by the tests and the lines fuzz target.
#pragma once

#include <boost/regex.hpp>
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
    f.ip = referenceSearch(ipv4Regex(), line.substr(0, findText(line, "\"")));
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
