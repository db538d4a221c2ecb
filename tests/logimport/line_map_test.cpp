#include "logimport/line_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace orvex {
namespace {

// The kinds of one byte, as the map's comments define them.
bool isOfKind(unsigned char c, LineMap::Kind kind) {
    switch (kind) {
        case LineMap::kQuotes:
            return c == '"';
        case LineMap::kColons:
            return c == ':';
        case LineMap::kBrackets:
            return c == '[' || c == ']';
        case LineMap::kMethodLetters:
            return c == 'G' || c == 'H' || c == 'P';
        case LineMap::kHighBytes:
            return c >= 0x80;
        default:
            return false;
    }
}

// Maps `line` with the given instructions and checks every bit up to the first 0x00 byte
// (where the map must cut the line) against the bytes themselves.
void expectExactMap(const std::string& line, LineMap::Instructions instructions) {
    SCOPED_TRACE(::testing::Message() << "size " << line.size() << ", baseline "
                                      << (instructions == LineMap::Instructions::kBaseline));
    LineMap map(instructions);
    std::string_view mapped = line;
    ASSERT_TRUE(map.map(mapped));
    const std::size_t nul = line.find('\0');
    ASSERT_EQ(mapped.size(), nul == std::string::npos ? line.size() : nul);
    for (int k = 0; k < LineMap::kKinds; ++k) {
        const auto kind = static_cast<LineMap::Kind>(k);
        for (std::size_t i = 0; i < mapped.size(); ++i) {
            const bool bit = (map.bits(kind)[i / 64] >> (i % 64)) & 1;
            ASSERT_EQ(bit, isOfKind(static_cast<unsigned char>(line[i]), kind))
                << "kind " << k << " at " << i;
        }
        // The bits of a last word past the line's end are clear, past a 0x00 byte too.
        if (mapped.size() % 64 != 0 || nul != std::string::npos) {
            EXPECT_EQ(map.bits(kind)[mapped.size() / 64] >> (mapped.size() % 64), 0u);
        }
    }
}

// Lines of every length up to the longest mapped one (word ends, short lines read from a
// padded copy, last words read overlapping), made of the bytes the map tells apart and some
// others, with and without a 0x00 byte; both the fastest and the baseline instructions.
TEST(LineMap, EveryBitOfEveryKindAtEveryLength) {
    const std::string alphabet = std::string("\":[]GHP a/\x80\xff\x1a\n\r") + '\0';
    std::mt19937 random(12);
    for (std::size_t size = 0; size <= LineMap::kMaxBytes; ++size) {
        for (const bool withNul : {false, true}) {
            std::string line(size, ' ');
            for (char& c : line) {
                c = alphabet[random() % (alphabet.size() - 1)];
            }
            if (withNul && size > 0) {
                line[random() % size] = '\0';
            }
            expectExactMap(line, LineMap::Instructions::kFastest);
            expectExactMap(line, LineMap::Instructions::kBaseline);
        }
    }
}

TEST(LineMap, LongerLineIsNotMapped) {
    const std::string line(LineMap::kMaxBytes + 1, '"');
    std::string_view view = line;
    LineMap map;
    EXPECT_FALSE(map.map(view));
    EXPECT_EQ(view.size(), line.size());
}

}  // namespace
}  // namespace orvex
