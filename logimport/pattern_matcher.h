// Perl-syntax pattern searches over GBK byte strings (Boost.Regex, case-sensitive, default
// options). One object holds one compiled pattern; it is safe to share between threads.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "text/gbk_text.h"

namespace orvex {

class PatternMatcher {
  public:
    PatternMatcher();
    ~PatternMatcher();

    // Compiles `pattern` and makes it the matcher's pattern; a pattern that does not compile
    // leaves the previous one in force and gives false.
    bool setPattern(std::string_view pattern);

    // Every non-overlapping match from left to right, each search starting where the previous
    // match ended (one character further after an empty match). Empty for an empty text or
    // a matcher without a usable pattern. At most `limit` matches are collected.
    std::vector<Text> findAll(std::string_view text, std::size_t limit = SIZE_MAX) const;

    // True once a pattern has been set successfully.
    bool holdsPattern() const;

  private:
    struct Compiled;
    mutable std::mutex mutex_;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace orvex
