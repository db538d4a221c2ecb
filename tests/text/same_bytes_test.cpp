#include "text/same_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace orvex {
namespace {

// Every length across the inline ways of comparing (bytewise, 4, 8, 16 and 64 bytes at a time,
// memcmp past 256 bytes), with one differing byte at every place, at unaligned addresses:
// a comparison that skips a byte, or reads the overlapping tail wrongly, shows here.
TEST(SameBytes, FindsADifferenceAtEveryPlaceOfEveryLength) {
    for (std::size_t n = 0; n <= 300; ++n) {
        for (std::size_t shift = 0; shift < 3; ++shift) {
            std::string a(n + 3, 'x');
            std::string b(n + 5, 'x');
            for (std::size_t i = 0; i < n; ++i) {
                a[shift + i] = static_cast<char>('a' + i % 23);
                b[2 + i] = static_cast<char>('a' + i % 23);
            }
            const char* pa = a.data() + shift;
            const char* pb = b.data() + 2;
            ASSERT_TRUE(sameBytes(pa, pb, n)) << n;
            for (std::size_t at = 0; at < n; ++at) {
                b[2 + at] ^= 0x80;
                ASSERT_FALSE(sameBytes(pa, pb, n)) << "length " << n << ", byte " << at;
                b[2 + at] ^= 0x80;
            }
        }
    }
}

TEST(SameBytes, TextsOfOtherLengthsDiffer) {
    EXPECT_TRUE(sameText("", ""));
    EXPECT_TRUE(sameText(std::string_view("GET"), std::string(3, 'G').replace(1, 2, "ET")));
    EXPECT_FALSE(sameText("GET", "GETX"));
    EXPECT_FALSE(sameText("", "a"));
    // The same first bytes, and bytes past the shorter one's end that match by chance.
    const std::string longer = "14/Nov/2023:22:13:20 +0000";
    EXPECT_FALSE(sameText(std::string_view(longer).substr(0, 20), longer));
}

}  // namespace
}  // namespace orvex
