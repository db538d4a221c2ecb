// The keyword list files kestra.ini (filter list) and auto.ini (auto-check list) in the
// program folder. Each line "key=keyword" gives the keyword after the first "=", with blanks
// (ASCII and full-width) trimmed at both ends. A field matches when it holds a keyword, ASCII
// letters compared without regard to case, a match never starting on a character's second
// byte; only fields longer than 2 bytes are tested. A missing or unreadable file matches
// nothing; so does anything that is not a regular file (a FIFO or a device is never opened in
// a way that could wait) and a file over kMaxKeywordFileBytes.
//
// The parsed list is kept between tests and read again only after the file changed (see
// FileChangeWatch), so an edit takes effect at the next test, also in the middle of an
// import, without a test reading the file. Thread-safe: tests from several threads run side
// by side on an immutable parsed list; a reload publishes a new list whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "keywords/file_change_watch.h"
#include "keywords/keyword_matcher.h"

namespace orvex {

// The keywords of a keyword file's bytes. A file saved as UTF-8 (valid UTF-8 holding at least
// one byte of 0x80 or above, up to its first 0x00 or 0x1A byte) is read as UTF-8: a leading
// byte-order mark is skipped, lines are cut at LF (one CR before it dropped), and each keyword
// is converted to GBK; a keyword with a character that GBK lacks is left out. Any other file is
// GBK text, read as parseKeywordLines reads it.
std::vector<Text> parseKeywordFile(std::string_view fileBytes);

// A keyword list file larger than this counts as unreadable, so that a huge file (or a link
// to one) cannot exhaust memory; it is not read at all.
inline constexpr std::uint64_t kMaxKeywordFileBytes = std::uint64_t{64} << 20;

class KeywordList {
  public:
    explicit KeywordList(std::filesystem::path file,
                         FileChangeWatch::Mode mode = FileChangeWatch::Mode::Notify);
    ~KeywordList();
    KeywordList(const KeywordList&) = delete;
    KeywordList& operator=(const KeywordList&) = delete;

    bool matches(std::string_view field) const;

    // A number that changes whenever the list may have changed, at the latest when a test
    // would give another answer: a caller may keep test results made while it stays the same.
    // Take it before testing. Costs one atomic load while changes are notified.
    std::uint64_t changeStamp() const;

    // Whether changes to the file are noticed through notifications (else by comparing the
    // file's attributes at every test).
    bool notifying() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class KeywordLists {
  public:
    explicit KeywordLists(const std::filesystem::path& programDir);

    bool matchesFilterList(std::string_view field) const { return filter_.matches(field); }
    bool matchesAutoCheckList(std::string_view field) const { return autoCheck_.matches(field); }

    const KeywordList& filterList() const { return filter_; }
    const KeywordList& autoCheckList() const { return autoCheck_; }

  private:
    KeywordList filter_;
    KeywordList autoCheck_;
};

}  // namespace orvex
