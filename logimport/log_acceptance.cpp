#include "logimport/log_acceptance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "logimport/field_extraction.h"
#include "text/line_reader.h"

namespace orvex {

namespace {

constexpr std::size_t kMatchesNeeded = 4;  // "more than three"

// A match of the IPv4-shaped pattern is at most 15 bytes, and deciding whether one starts at
// a position looks at no more than the 16 bytes from there. So a match that starts at least
// 16 bytes before the end of a block is the match a search over the whole text would find,
// and a search that found nothing before that point is final up to it.
constexpr std::size_t kMatchHorizon = 16;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool acceptLogText(PatternMatcher& matcher, std::string_view text) {
    matcher.setPattern(kIpv4Pattern);
    return matcher.findAll(text, kMatchesNeeded).size() >= kMatchesNeeded;
}

bool acceptLogFile(PatternMatcher& matcher, const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(openFileForReading(path));
    if (!file) {
        return false;
    }
    constexpr std::size_t kBlockSize = 1 << 20;
    std::vector<char> block(kBlockSize);
    std::string window;  // the unsettled tail of the previous block, then the new block
    std::size_t found = 0;
    bool final = false;
    // The shared matcher holds the pattern for the whole check; every block is searched with
    // it as a search over the whole text would be.
    matcher.setPattern(kIpv4Pattern);
    while (!final) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got < block.size()) {
            final = true;  // end of file, or a read error: what was read is the text
        }
        std::size_t usable = got;
        if (const void* nul = std::memchr(block.data(), 0, got)) {
            usable = static_cast<std::size_t>(static_cast<const char*>(nul) - block.data());
            final = true;  // the text ends at its first 0 byte
        }
        window.append(block.data(), usable);

        const std::vector<Text> matches = matcher.findAll(window, kMatchesNeeded - found);
        const std::size_t settledEnd =
            final ? window.size()
                  : (window.size() > kMatchHorizon ? window.size() - kMatchHorizon : 0);
        std::size_t searchFrom = 0;
        for (const Text& match : matches) {
            // The leftmost place where the match's text stands is where the search found it.
            const std::size_t at = std::string_view(window).find(match, searchFrom);
            if (at == std::string_view::npos || (!final && at >= settledEnd)) {
                break;  // decided again with the next block
            }
            searchFrom = at + match.size();
            if (++found >= kMatchesNeeded) {
                return true;
            }
        }
        // No match starts between searchFrom and settledEnd: keep only what is still open.
        window.erase(0, std::max(searchFrom, settledEnd));
    }
    return false;
}

}  // namespace orvex
