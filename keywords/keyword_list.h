// The keyword list files kestra.ini (filter list) and auto.ini (auto-check list) in the
// program folder. Each line "key=keyword" gives the keyword after the first "=", with blanks
// (ASCII and full-width) trimmed at both ends. A field matches when it holds a keyword, ASCII
// letters compared without regard to case, a match never starting on a character's second
// byte; only fields longer than 2 bytes are tested. A missing or unreadable file matches
// nothing. Edits to a file take effect at the next test; the parsed list is kept between
// tests and read again only when the file changed. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace orvex {

class KeywordList {
public:
    explicit KeywordList(std::filesystem::path file);
    ~KeywordList();
    KeywordList(const KeywordList&) = delete;
    KeywordList& operator=(const KeywordList&) = delete;

    bool matches(std::string_view field);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class KeywordLists {
public:
    explicit KeywordLists(const std::filesystem::path& programDir);

    bool matchesFilterList(std::string_view field) { return filter_.matches(field); }
    bool matchesAutoCheckList(std::string_view field) { return autoCheck_.matches(field); }

private:
    KeywordList filter_;
    KeywordList autoCheck_;
};

}  // namespace orvex
