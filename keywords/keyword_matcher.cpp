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

constexpr std::uint32_t kNoState = std::numeric_limits<std::uint32_t>::max();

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

// The keyword trie while it is built: children as sibling lists.
struct TrieNode {
    std::uint32_t firstChild = kNoState;
    std::uint32_t nextSibling = kNoState;
    std::uint32_t length = 0;  // of the keyword ending here, 0 for none
    std::uint8_t cls = 0;      // of the edge from the parent
};

}  // namespace

KeywordMatcher::KeywordMatcher(const std::vector<Text>& keywords, std::size_t maxDenseEntries) {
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

    // The trie. The keywords are sorted, so a keyword shares its path with the one before up
    // to their common prefix, and the rest of it is new.
    std::vector<TrieNode> trie(1);
    std::vector<std::uint32_t> path{0};  // the nodes of the previous keyword's bytes
    std::vector<std::uint32_t> lastChild(1, kNoState);
    const Text* previous = nullptr;
    for (const Text& keyword : folded) {
        std::size_t common = 0;
        if (previous) {
            const std::size_t limit = std::min(previous->size(), keyword.size());
            while (common < limit && (*previous)[common] == keyword[common]) {
                ++common;
            }
        }
        path.resize(common + 1);
        for (std::size_t k = common; k < keyword.size(); ++k) {
            const std::uint32_t parent = path.back();
            const auto node = static_cast<std::uint32_t>(trie.size());
            TrieNode child;
            child.cls = byteClass_[static_cast<unsigned char>(keyword[k])];
            trie.push_back(child);
            lastChild.push_back(kNoState);
            if (lastChild[parent] == kNoState) {
                trie[parent].firstChild = node;
            } else {
                trie[lastChild[parent]].nextSibling = node;
            }
            lastChild[parent] = node;
            path.push_back(node);
        }
        trie[path.back()].length = static_cast<std::uint32_t>(keyword.size());
        previous = &keyword;
    }

    // Number the states breadth first (a state's failure link then always has a smaller
    // number) and give each its edges sorted by class.
    const std::size_t stateCount = trie.size();
    std::vector<std::uint32_t> order{0};  // trie node of each state
    order.reserve(stateCount);
    std::vector<std::uint32_t> number(stateCount, 0);
    std::vector<std::uint32_t> edgeBegin(stateCount + 1, 0);
    std::vector<std::uint8_t> edgeClass;
    std::vector<std::uint32_t> edgeTarget;  // state numbers
    edgeClass.reserve(stateCount);
    edgeTarget.reserve(stateCount);
    for (std::size_t k = 0; k < order.size(); ++k) {
        edgeBegin[k] = static_cast<std::uint32_t>(edgeClass.size());
        for (std::uint32_t c = trie[order[k]].firstChild; c != kNoState; c = trie[c].nextSibling) {
            number[c] = static_cast<std::uint32_t>(order.size());
            order.push_back(c);
            edgeClass.push_back(trie[c].cls);
            edgeTarget.push_back(number[c]);
        }
        // Siblings come in byte order, which is not class order: sort the few edges.
        for (std::size_t e = edgeBegin[k] + 1; e < edgeClass.size(); ++e) {
            for (std::size_t j = e; j > edgeBegin[k] && edgeClass[j - 1] > edgeClass[j]; --j) {
                std::swap(edgeClass[j - 1], edgeClass[j]);
                std::swap(edgeTarget[j - 1], edgeTarget[j]);
            }
        }
    }
    edgeBegin[stateCount] = static_cast<std::uint32_t>(edgeClass.size());
    auto childOf = [&](std::uint32_t state, std::uint8_t cls) {
        const auto begin = edgeClass.begin() + edgeBegin[state];
        const auto end = edgeClass.begin() + edgeBegin[state + 1];
        const auto at = std::lower_bound(begin, end, cls);
        return at != end && *at == cls
                   ? edgeTarget[static_cast<std::size_t>(at - edgeClass.begin())]
                   : kNoState;
    };

    // Failure links and outputs, breadth first.
    std::vector<std::uint32_t> fail(stateCount, 0);
    ownLength_.assign(stateCount, 0);
    nextOutput_.assign(stateCount, kNoState);
    for (std::uint32_t s = 0; s < stateCount; ++s) {
        ownLength_[s] = trie[order[s]].length;
        if (s != 0) {
            const std::uint32_t f = fail[s];
            nextOutput_[s] = ownLength_[f] != 0 ? f : nextOutput_[f];
        }
        for (std::uint32_t e = edgeBegin[s]; e < edgeBegin[s + 1]; ++e) {
            const std::uint32_t child = edgeTarget[e];
            std::uint32_t target = 0;
            if (s != 0) {
                for (std::uint32_t f = fail[s];; f = fail[f]) {
                    const std::uint32_t via = childOf(f, edgeClass[e]);
                    if (via != kNoState) {
                        target = via;
                        break;
                    }
                    if (f == 0) {
                        break;
                    }
                }
            }
            fail[child] = target;
        }
    }

    // Full rows for the first states, as many as the budget allows (the root always).
    denseCount_ = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(maxDenseEntries / classes, 1, stateCount));
    const std::uint32_t denseEntries = denseCount_ * classes;
    denseEntries_ = denseEntries;
    auto stateValue = [&](std::uint32_t s) {
        const std::uint32_t key = s < denseCount_ ? s * classes : denseEntries + (s - denseCount_);
        const bool output = ownLength_[s] != 0 || nextOutput_[s] != kNoState;
        return (key << 1) | (output ? 1u : 0u);
    };
    dense_.assign(std::size_t{denseEntries}, 0);
    for (std::uint32_t s = 0; s < denseCount_; ++s) {
        std::uint32_t* row = dense_.data() + std::size_t{s} * classes;
        if (s != 0) {
            const std::uint32_t* failRow = dense_.data() + std::size_t{fail[s]} * classes;
            std::copy(failRow, failRow + classes, row);
        }
        for (std::uint32_t e = edgeBegin[s]; e < edgeBegin[s + 1]; ++e) {
            row[edgeClass[e]] = stateValue(edgeTarget[e]);
        }
    }
    edgeBegin_.reserve(stateCount - denseCount_ + 1);
    sparseFail_.reserve(stateCount - denseCount_);
    for (std::uint32_t s = denseCount_; s < stateCount; ++s) {
        edgeBegin_.push_back(static_cast<std::uint32_t>(edgeClass_.size()));
        sparseFail_.push_back(stateValue(fail[s]));
        for (std::uint32_t e = edgeBegin[s]; e < edgeBegin[s + 1]; ++e) {
            edgeClass_.push_back(edgeClass[e]);
            edgeTarget_.push_back(stateValue(edgeTarget[e]));
        }
    }
    edgeBegin_.push_back(static_cast<std::uint32_t>(edgeClass_.size()));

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

inline std::uint32_t KeywordMatcher::step(std::uint32_t state, std::uint8_t cls) const {
    const std::uint32_t denseEntries = denseEntries_;
    for (;;) {
        const std::uint32_t key = state >> 1;
        if (key < denseEntries) {
            return dense_[key + cls];
        }
        const std::uint32_t i = key - denseEntries;
        for (std::uint32_t e = edgeBegin_[i]; e < edgeBegin_[i + 1]; ++e) {
            if (edgeClass_[e] >= cls) {
                if (edgeClass_[e] == cls) {
                    return edgeTarget_[e];
                }
                break;
            }
        }
        state = sparseFail_[i];
    }
}

std::uint32_t KeywordMatcher::indexOf(std::uint32_t state) const {
    const std::uint32_t key = state >> 1;
    return key < denseEntries_ ? key / classCount_ : denseCount_ + (key - denseEntries_);
}

bool KeywordMatcher::outputStartsOnCharacter(std::uint32_t state, std::size_t end,
                                             CharacterStarts& starts) const {
    std::uint32_t s = indexOf(state);
    if (ownLength_[s] == 0) {
        s = nextOutput_[s];
    }
    for (; s != kNoState; s = nextOutput_[s]) {
        if (starts.isStart(end + 1 - ownLength_[s])) {
            return true;
        }
    }
    return false;
}

bool KeywordMatcher::findsKeywordIn(std::string_view field) const {
    if (dense_.empty()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
    const std::size_t size = field.size();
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
        state = step(state, byteClass_[bytes[i]]);
        if ((state & 1) != 0 && outputStartsOnCharacter(state, i, starts)) {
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
