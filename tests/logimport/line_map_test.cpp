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

// Those this processor lacks fall back to the next it has.
constexpr LineMap::Instructions kEveryInstructions[] = {LineMap::Instructions::kFastest,
                                                        LineMap::Instructions::kAvx2,
                                                        LineMap::Instructions::kBaseline};

// Maps `line` with the given instructions and checks every bit up to the first 0x00 byte
// (where the map must cut the line) against the bytes themselves.
void expectExactMap(const std::string& line, LineMap::Instructions instructions) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << line.size() << ", instructions " << static_cast<int>(instructions));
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
// others, with and without a 0x00 byte; with every set of instructions.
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
            for (const auto instructions : kEveryInstructions) {
                expectExactMap(line, instructions);
            }
        }
    }
}

// mapThroughNewline on the bytes read ahead of a line reader: the plain line before the
// first LF is mapped exactly as map() maps it (its last word's bits past the LF clear), and
// any other line is left to map().
TEST(LineMap, PlainLineIsMappedThroughItsNewline) {
    const std::string plain = "\":[]GHP a/\r\t";
    const std::string stops = std::string("\x1a\x80\xff", 3) + '\0';
    std::mt19937 random(7);
    const auto randomText = [&](std::size_t size, const std::string& alphabet) {
        std::string text(size, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        return text;
    };
    for (const auto instructions : kEveryInstructions) {
        for (std::size_t size = 0; size <= LineMap::kMaxBytes + 1; ++size) {
            SCOPED_TRACE(::testing::Message()
                         << "size " << size << ", instructions " << static_cast<int>(instructions));
            const std::string line = randomText(size, plain);
            // What follows the LF is read too, but never mapped.
            const std::string ahead = line + '\n' + randomText(64, plain + stops + "\n");
            LineMap map(instructions);
            const std::size_t newline = map.mapThroughNewline(ahead);
            if (size >= LineMap::kMaxBytes) {
                EXPECT_EQ(newline, std::string_view::npos);
                continue;
            }
            ASSERT_EQ(newline, size);
            EXPECT_TRUE(map.knownPlain());
            LineMap expected(instructions);
            std::string_view view = line;
            ASSERT_TRUE(expected.map(view));
            for (int k = 0; k < LineMap::kKinds; ++k) {
                const auto kind = static_cast<LineMap::Kind>(k);
                for (std::size_t word = 0; word <= size / 64 && word * 64 < LineMap::kMaxBytes;
                     ++word) {
                    const std::uint64_t want = word * 64 < size ? expected.bits(kind)[word] : 0;
                    ASSERT_EQ(map.bits(kind)[word], want) << "kind " << k << ", word " << word;
                }
            }
            // A stop before the LF, or bytes that end before the LF's word does: map()'s.
            if (size > 0) {
                std::string stopped = ahead;
                stopped[random() % size] = stops[random() % stops.size()];
                EXPECT_EQ(map.mapThroughNewline(stopped), std::string_view::npos);
            }
            EXPECT_EQ(map.mapThroughNewline(std::string_view(ahead).substr(0, size / 64 * 64 + 63)),
                      std::string_view::npos);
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
