#include "logimport/pattern_matcher.h"

#include <boost/regex.hpp>
#include <locale>

namespace orvex {

// A compiled pattern never changes after it is built; searches share it read-only, and a new
// pattern is built aside and swapped in, so no search ever runs on an object being compiled.
struct PatternMatcher::Compiled {
    boost::regex regex;
};

PatternMatcher::PatternMatcher() = default;
PatternMatcher::~PatternMatcher() = default;

bool PatternMatcher::setPattern(std::string_view pattern) {
    std::shared_ptr<Compiled> fresh;
    try {
        fresh = std::make_shared<Compiled>();
        // The classic locale fixes the character classes whatever the program's global
        // locale is: bytes of 0x80 and above are neither word nor space characters.
        fresh->regex.imbue(std::locale::classic());
        fresh->regex.assign(pattern.data(), pattern.data() + pattern.size(), boost::regex::perl);
    } catch (...) {
        return false;  // the previous pattern stays in force
    }
    const std::lock_guard lock(mutex_);
    compiled_ = std::move(fresh);
    return true;
}

std::vector<Text> PatternMatcher::findAll(std::string_view text, std::size_t limit) const {
    std::shared_ptr<const Compiled> compiled;
    {
        const std::lock_guard lock(mutex_);
        compiled = compiled_;
    }
    std::vector<Text> matches;
    text = cutAtNul(text);
    if (!compiled || text.empty() || limit == 0) {
        return matches;
    }
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* from = begin;
    try {
        while (from <= end) {
            boost::cmatch match;
            auto flags = boost::match_default;
            if (from != begin) {
                flags |= boost::match_prev_avail;  // the search goes on inside one text
            }
            if (!boost::regex_search(from, end, match, compiled->regex, flags)) {
                break;
            }
            matches.emplace_back(match[0].first, match[0].second);
            if (matches.size() >= limit) {
                break;
            }
            if (match[0].first != match[0].second) {
                from = match[0].second;
            } else {
                // After an empty match the next search starts one character further on.
                const char* at = match[0].second;
                if (at == end) {
                    break;
                }
                from = at + ((isLeadByte(static_cast<unsigned char>(*at)) && at + 1 < end) ? 2 : 1);
            }
        }
    } catch (...) {
        // A search too complex for the engine ends the list where it stands.
    }
    return matches;
}

bool PatternMatcher::holdsPattern() const {
    const std::lock_guard lock(mutex_);
    return compiled_ != nullptr;
}

}  // namespace orvex
