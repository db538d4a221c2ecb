#include "logimport/log_acceptance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "logimport/field_extraction.h"
#include "text/byte_source.h"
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

bool isIpv6Client(std::string_view line, std::string& storage) {
    return clientAddress(line, storage).find(':') != std::string_view::npos;
}

// Counts the lines whose client field is an IPv6 address, fed block by block and cut by the
// line reader's rules (LF ends a line unless it is the second byte of a character, one CR
// before it is dropped, 0x00 and 0x1A end the text). Only the start of a line can hold its
// client field, so at most kKept bytes of each line are kept.
class Ipv6ClientLines {
  public:
    std::size_t count() const { return count_; }

    void feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size() && !ended_; ++i) {
            const char c = bytes[i];
            if (lead_) {
                lead_ = false;
                if (c == '\0') {
                    end();
                } else {
                    keep(c);
                }
            } else if (c == '\0' || c == '\x1A') {
                end();
            } else if (c == '\n') {
                if (line_.ends_with('\r') && !overflow_) {
                    line_.pop_back();
                }
                endLine();
            } else {
                keep(c);
                lead_ = static_cast<unsigned char>(c) >= 0x80;
            }
        }
    }

    // The end of the bytes: the last line may have no LF.
    void end() {
        if (!ended_ && started_) {
            endLine();
        }
        ended_ = true;
    }

  private:
    static constexpr std::size_t kKept = 1024;

    void keep(char c) {
        started_ = true;
        if (line_.size() < kKept) {
            line_.push_back(c);
        } else {
            overflow_ = true;
        }
    }

    void endLine() {
        std::string_view line = line_;
        if (overflow_) {
            // Only fields that end within the kept bytes are whole.
            const std::size_t blank = line.find_last_of(" \t");
            line = line.substr(0, blank == std::string_view::npos ? 0 : blank);
        }
        if (isIpv6Client(line, storage_)) {
            ++count_;
        }
        line_.clear();
        overflow_ = false;
        started_ = false;
    }

    std::string line_;
    std::string storage_;
    std::size_t count_ = 0;
    bool lead_ = false;
    bool overflow_ = false;
    bool started_ = false;
    bool ended_ = false;
};

// Fills `block` as far as the source gives bytes now; the count read.
std::size_t readBlock(ByteSource& source, std::vector<char>& block) {
    return readAvailable([&](char* out, std::size_t size) { return source.read(out, size); },
                         block.data(), block.size());
}

}  // namespace

bool acceptLogText(PatternMatcher& matcher, std::string_view text) {
    matcher.setPattern(kIpv4Pattern);
    if (matcher.findAll(text, kMatchesNeeded).size() >= kMatchesNeeded) {
        return true;
    }
    std::size_t ipv6Lines = 0;
    std::string storage;
    forEachLine(cutAtNul(text),
                [&](std::string_view line) { ipv6Lines += isIpv6Client(line, storage) ? 1 : 0; });
    return ipv6Lines >= kMatchesNeeded;
}

bool acceptLogFile(PatternMatcher& matcher, const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(openFileForReading(path));
    return file && acceptLogFile(matcher, file.get());
}

bool acceptLogFile(PatternMatcher& matcher, std::FILE* file) {
    if (file == nullptr) {
        return false;
    }
    // The check reads a few blocks on the window's thread: no thread of the source's own.
    ByteSource source(file, ByteSource::Decompression::kInReads);
    Ipv6ClientLines ipv6Lines;
    std::vector<char> block(kFirstAcceptanceBlock);
    std::string window;  // the unsettled tail of the previous block, then the new block
    std::size_t found = 0;
    bool final = false;
    // The shared matcher holds the pattern for the whole check; every block is searched with
    // it as a search over the whole text would be.
    matcher.setPattern(kIpv4Pattern);
    while (!final) {
        const std::size_t got = readBlock(source, block);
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
        // Either count accepts the log, so the client fields are only counted once the
        // addresses have not decided it (a usual log is decided by its first lines): every
        // block up to here was counted, as no earlier one decided.
        ipv6Lines.feed(std::string_view(block.data(), usable));
        if (final) {
            ipv6Lines.end();
        }
        if (ipv6Lines.count() >= kMatchesNeeded) {
            return true;
        }
        // No match starts between searchFrom and settledEnd: keep only what is still open.
        window.erase(0, std::max(searchFrom, settledEnd));
        block.resize(kAcceptanceBlock);  // undecided after the first block: larger ones now
    }
    return false;
}

}  // namespace orvex
