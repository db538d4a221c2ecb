#include "keywords/keyword_matcher.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "text/line_reader.h"

namespace orvex {

std::vector<Text> parseKeywordLines(std::string_view fileBytes) {
    std::vector<Text> keywords;
    forEachLine(fileBytes, [&](std::string_view line) {
        const std::size_t equals = findText(line, "=");
        if (equals == kNotFound) {
            return;
        }
        const std::string_view keyword = trimBlanks(line.substr(equals + 1));
        if (!keyword.empty()) {
            keywords.emplace_back(keyword);
        }
    });
    return keywords;
}

// Which positions of a field start a character. A position right after a byte below 0x80 (or
// the first position) always does: that byte is a one-byte character or a second byte. Only
// for a position after a byte of 0x80 or above does the answer depend on everything before
// it; then the whole field is classified once.
class KeywordMatcher::CharacterStarts {
  public:
    explicit CharacterStarts(std::string_view field) : field_(field) {}

    bool isStart(std::size_t pos) {
        if (pos == 0 || static_cast<unsigned char>(field_[pos - 1]) < 0x80) {
            return true;
        }
        if (bits_.empty()) {
            classify();
        }
        return ((bits_[pos >> 6] >> (pos & 63)) & 1) != 0;
    }

  private:
    void classify() {
        bits_.assign(field_.size() / 64 + 1, 0);
        std::size_t i = 0;
        while (i < field_.size()) {
            bits_[i >> 6] |= std::uint64_t{1} << (i & 63);
            i += isLeadByte(static_cast<unsigned char>(field_[i])) ? 2 : 1;
        }
    }

    std::string_view field_;
    std::vector<std::uint64_t> bits_;
};

namespace {

constexpr std::int32_t kNoChild = -1;
constexpr std::size_t kMaxTableEntries = std::size_t{1} << 23;  // 32 MiB of transitions

struct TrieNode {
    std::vector<std::int32_t> next;   // by class; kNoChild where the trie has no edge
    std::vector<std::uint32_t> ends;  // lengths of the keywords ending here (own and suffixes)
};

void setPairBit(std::vector<std::uint64_t>& bits, unsigned first, unsigned second) {
    const unsigned pair = first | (second << 8);
    bits[pair >> 6] |= std::uint64_t{1} << (pair & 63);
}

// The byte and, for a lower-case ASCII letter, its upper-case form.
std::vector<unsigned> caseVariants(unsigned char folded) {
    std::vector<unsigned> variants{folded};
    if (folded >= 'a' && folded <= 'z') {
        variants.push_back(folded - ('a' - 'A'));
    }
    return variants;
}

}  // namespace

KeywordMatcher::KeywordMatcher(const std::vector<Text>& keywords) {
    std::vector<Text> folded;
    folded.reserve(keywords.size());
    for (const Text& keyword : keywords) {
        if (!keyword.empty()) {
            folded.push_back(asciiLower(keyword));
        }
    }
    std::sort(folded.begin(), folded.end());
    folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
    if (folded.empty()) {
        return;
    }

    // Byte classes: one per folded byte used by a keyword, upper-case letters sharing the
    // class of their lower-case form; class 0 stands for every other byte.
    std::uint32_t classes = 1;
    for (const Text& keyword : folded) {
        for (const char c : keyword) {
            const auto b = static_cast<unsigned char>(c);
            if (byteClass_[b] == 0) {
                byteClass_[b] = static_cast<std::uint8_t>(classes++);
            }
        }
    }
    for (unsigned c = 'A'; c <= 'Z'; ++c) {
        byteClass_[c] = byteClass_[c + ('a' - 'A')];
    }
    classCount_ = classes;

    // A table for a huge keyword set would not fit in memory: search such a set one keyword
    // at a time instead.
    std::size_t keywordBytes = 0;
    for (const Text& keyword : folded) {
        keywordBytes += keyword.size();
    }
    if ((keywordBytes + 1) * classes > kMaxTableEntries) {
        classCount_ = 0;
        plainKeywords_ = std::move(folded);
        return;
    }

    // The trie.
    std::vector<TrieNode> nodes(1);
    nodes[0].next.assign(classes, kNoChild);
    for (const Text& keyword : folded) {
        std::size_t node = 0;
        for (const char c : keyword) {
            const std::uint8_t cls = byteClass_[static_cast<unsigned char>(c)];
            if (nodes[node].next[cls] == kNoChild) {
                nodes[node].next[cls] = static_cast<std::int32_t>(nodes.size());
                nodes.emplace_back();
                nodes.back().next.assign(classes, kNoChild);
            }
            node = static_cast<std::size_t>(nodes[node].next[cls]);
        }
        nodes[node].ends.push_back(static_cast<std::uint32_t>(keyword.size()));
    }

    // Failure links, breadth first, turning the trie into a complete automaton.
    std::vector<std::uint32_t> fail(nodes.size(), 0);
    std::vector<std::uint32_t> order;
    order.reserve(nodes.size());
    for (std::uint32_t cls = 0; cls < classes; ++cls) {
        std::int32_t& child = nodes[0].next[cls];
        if (child == kNoChild) {
            child = 0;
        } else {
            order.push_back(static_cast<std::uint32_t>(child));
        }
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t node = order[k];
        TrieNode& from = nodes[node];
        {
            const std::vector<std::uint32_t>& inherited = nodes[fail[node]].ends;
            from.ends.insert(from.ends.end(), inherited.begin(), inherited.end());
        }
        for (std::uint32_t cls = 0; cls < classes; ++cls) {
            const std::int32_t child = from.next[cls];
            const std::int32_t viaFail = nodes[fail[node]].next[cls];
            if (child == kNoChild) {
                from.next[cls] = viaFail;
            } else {
                fail[static_cast<std::size_t>(child)] = static_cast<std::uint32_t>(viaFail);
                order.push_back(static_cast<std::uint32_t>(child));
            }
        }
    }

    // Number the states so that those ending a keyword come last, then lay out the table
    // with row offsets as state values.
    std::vector<std::uint32_t> number(nodes.size());
    std::uint32_t next = 0;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (nodes[n].ends.empty()) {
            number[n] = next++;
        }
    }
    const std::uint32_t firstOutput = next;
    std::vector<std::size_t> outputNodes;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (!nodes[n].ends.empty()) {
            number[n] = next++;
            outputNodes.push_back(n);
        }
    }
    transitions_.assign(nodes.size() * classes, 0);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        std::uint32_t* row = transitions_.data() + std::size_t{number[n]} * classes;
        for (std::uint32_t cls = 0; cls < classes; ++cls) {
            row[cls] = number[static_cast<std::size_t>(nodes[n].next[cls])] * classes;
        }
    }
    firstOutputState_ = firstOutput * classes;
    outputBegin_.push_back(0);
    for (const std::size_t n : outputNodes) {
        std::vector<std::uint32_t>& ends = nodes[n].ends;
        std::sort(ends.begin(), ends.end());  // shortest first: most likely to start cleanly
        outputLengths_.insert(outputLengths_.end(), ends.begin(), ends.end());
        outputBegin_.push_back(static_cast<std::uint32_t>(outputLengths_.size()));
    }

    // The byte pairs that the scan looks at, at even positions only. An occurrence of a
    // keyword of 3 bytes or more covers the pairs at its start and one byte further, one of
    // which is at an even position; a 2-byte keyword at an odd position is seen through the
    // pair that ends with its first byte, a 1-byte keyword through both pairs holding it.
    startPairs_.assign(65536 / 64, 0);
    for (const Text& keyword : folded) {
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(keyword[k]); };
        if (keyword.size() >= 3) {
            for (const std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
                for (const unsigned first : caseVariants(at(offset))) {
                    for (const unsigned second : caseVariants(at(offset + 1))) {
                        setPairBit(startPairs_, first, second);
                    }
                }
            }
            continue;
        }
        for (const unsigned first : caseVariants(at(0))) {
            for (unsigned other = 0; other < 256; ++other) {
                setPairBit(startPairs_, other, first);
                if (keyword.size() == 1) {
                    setPairBit(startPairs_, first, other);
                }
            }
            if (keyword.size() == 2) {
                for (const unsigned second : caseVariants(at(1))) {
                    setPairBit(startPairs_, first, second);
                }
            }
        }
    }
}

bool KeywordMatcher::outputStartsOnCharacter(std::uint32_t state, std::size_t end,
                                             CharacterStarts& starts) const {
    const std::size_t index = (state - firstOutputState_) / classCount_;
    for (std::uint32_t k = outputBegin_[index]; k < outputBegin_[index + 1]; ++k) {
        if (starts.isStart(end + 1 - outputLengths_[k])) {
            return true;
        }
    }
    return false;
}

bool KeywordMatcher::findsKeywordIn(std::string_view field) const {
    if (transitions_.empty()) {
        return std::any_of(plainKeywords_.begin(), plainKeywords_.end(), [&](const Text& k) {
            return findTextIgnoreAsciiCase(field, k) != kNotFound;
        });
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
    const std::size_t size = field.size();
    const std::uint32_t* table = transitions_.data();
    const std::uint64_t* pairs = startPairs_.data();
    CharacterStarts starts(field);
    std::uint32_t state = 0;
    std::size_t i = 0;
    while (i < size) {
        if (state == 0) {
            // Nothing is under way: look for the next even position (from the one at or just
            // before i) whose byte pair may hold a keyword's start, and go on from one byte
            // before it, never back before i. Without such a pair, the last byte or two are
            // run through as they are.
            std::size_t even = i & ~std::size_t{1};
            while (even + 1 < size) {
                const unsigned pair = bytes[even] | (unsigned{bytes[even + 1]} << 8);
                if (((pairs[pair >> 6] >> (pair & 63)) & 1) != 0) {
                    break;
                }
                even += 2;
            }
            if (even > i) {
                i = even - 1;
            }
        }
        state = table[state + byteClass_[bytes[i]]];
        if (state >= firstOutputState_ && outputStartsOnCharacter(state, i, starts)) {
            return true;
        }
        ++i;
    }
    return false;
}

bool KeywordMatcher::matches(std::string_view field) const {
    field = cutAtNul(field);
    return field.size() > 2 && findsKeywordIn(field);
}

}  // namespace orvex
