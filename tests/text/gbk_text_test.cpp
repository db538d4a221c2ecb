/*
 * Checks searching, replacing, splitting, trimming and number reading on GBK bytes, where the
 * second byte of a character may equal an ASCII character or half of a full-width space. Matches
 * must therefore begin on character boundaries, and the hex literals put such second bytes next to
 * real matches to prove it. The tests share no state, and run through a table where one function
 * has many inputs.
 */
#include "text/gbk_text.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::gbk;

TEST(FindText, NeverStartsOnTheSecondByteOfACharacter) {
    // "\xB0\x41" is one character whose second byte is 'A'.
    const std::string text =
        "x\xB0\x41"
        "A";
    // 'x' is at 0 and the character at 1 and 2, so the real 'A' is at 3; a bytewise search would
    // give 2.
    EXPECT_EQ(findText(text, "A"), 3u);
    EXPECT_EQ(findLastText(text, "A"), 3u);
    EXPECT_EQ(findText("\xB0\x41", "A"), kNotFound);
    // A quote that is the second byte of a character is not a quote.
    EXPECT_EQ(findText("\x81\"a\"", "\""), 3u);
}

TEST(FindText, CommonCases) {
    struct Case {
        std::string_view haystack, needle;
        std::size_t from, expected;
    };
    // Starting from 2 skips the match at 1 and finds the one at 4; from 5 only "c" is left. An
    // empty needle is not found at all, rather than matching at the start.
    const Case cases[] = {
        {"abcabc", "bc", 0, 1},    {"abcabc", "bc", 2, 4},  {"abcabc", "bc", 5, kNotFound},
        {"abc", "", 0, kNotFound}, {"", "a", 0, kNotFound}, {"ab", "abc", 0, kNotFound},
        {"abc", "abc", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findText(c.haystack, c.needle, c.from), c.expected)
            << c.haystack << " / " << c.needle << " from " << c.from;
    }
}

TEST(FindText, StartsAfterWideCharactersAreFoundWhateverTheDistance) {
    const std::string prefix = gbk("广东省电信");
    const std::string text = prefix + "==>>" + gbk("中") + "==>>x";
    EXPECT_EQ(findText(text, "==>>"), prefix.size());
    // "==>>" takes 4 bytes and the character after it 2, so the second match begins 6 bytes after
    // the first.
    EXPECT_EQ(findLastText(text, "==>>"), prefix.size() + 6);
    EXPECT_EQ(findText(text, "==>>", prefix.size() + 1), prefix.size() + 6);
}

TEST(FindTextIgnoreAsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(findTextIgnoreAsciiCase("Mozilla ExampleBot/2.1", "examplebot"), 8u);
    EXPECT_EQ(findTextIgnoreAsciiCase("EXAMPLEBOT", "ExampleBot"), 0u);
    EXPECT_EQ(findTextIgnoreAsciiCase("\xB0\x41x", "ax"), kNotFound);  // second byte
    // C0 and E0 differ by 0x20 just as 'A' and 'a' do, so folding by that bit alone would wrongly
    // match them.
    EXPECT_EQ(findTextIgnoreAsciiCase("\xC0", "\xE0"), kNotFound);     // not ASCII
}

TEST(ReplaceAll, ScansLeftToRightWithoutOverlap) {
    EXPECT_EQ(replaceAll("a\r\nb\r\n\r\n", "\r\n", "\n"), "a\nb\n\n");
    // The first CR is copied and the CR LF after it becomes LF. The CR LF this forms in the result
    // is not replaced again.
    EXPECT_EQ(replaceAll("\r\r\n", "\r\n", "\n"), "\r\n");
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("\x81\"\"", "\"", ""), "\x81\"");
}

TEST(SplitText, EmptyPartsCountExceptAfterTheLastSeparator) {
    using V = std::vector<Text>;
    EXPECT_EQ(splitText("1.2.3.4", "."), (V{"1", "2", "3", "4"}));
    EXPECT_EQ(splitText("1.2.3.4.", "."), (V{"1", "2", "3", "4"}));
    EXPECT_EQ(splitText("1..2", "."), (V{"1", "", "2"}));
    EXPECT_EQ(splitText(".1", "."), (V{"", "1"}));
    EXPECT_EQ(splitText("", "."), V{});
    EXPECT_EQ(splitText("abc", "."), V{"abc"});
}

TEST(TrimBlanks, AsciiAndFullWidthSpacesOnly) {
    const std::string full = "\xA1\xA1";
    EXPECT_EQ(trimBlanks("  a b  "), "a b");
    EXPECT_EQ(trimBlanks(full + " x" + full), "x");
    EXPECT_EQ(trimBlanks("\ta\t"), "\ta\t");
    EXPECT_EQ(trimBlanks("   "), "");
    EXPECT_EQ(trimLeadingBlanks("  a  "), "a  ");
    EXPECT_EQ(trimTrailingBlanks("  a  "), "  a");
    // "\xB0\xA1" is a character and "\xA1" after it starts the next one: only a real
    // full-width space at the end is trimmed.
    EXPECT_EQ(trimTrailingBlanks("\xB0\xA1\xA1\xA1"), "\xB0\xA1");
    // Read from the left, the first two bytes are a full-width space and the third is a lone lead
    // byte, so the text does not end in a blank.
    EXPECT_EQ(trimTrailingBlanks("\xA1\xA1\xA1"), "\xA1\xA1\xA1");
}

TEST(TextToInteger, ReadsLikeTheThresholdBox) {
    struct Case {
        std::string text;
        std::int64_t expected;
    };
    // Reading stops at the first character that cannot continue the number, gives 0 when no digit
    // was read, and stays at INT64_MAX on overflow instead of wrapping.
    const Case cases[] = {
        {"100", 100},
        {"  42abc", 42},
        {"-7", -7},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {gbk("大于此数自动勾选"), 0},
        {gbk("１２３"), 123},   // full-width digits
        {gbk("　　５０"), 50},  // full-width spaces
        {gbk("－３"), -3},      // full-width minus
        {"1 2", 1},
        {"99999999999999999999999", INT64_MAX},
        {"IP校准完毕:", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textToInteger(c.text), c.expected) << c.text;
    }
}

TEST(IntegerToText, PlainDecimal) {
    EXPECT_EQ(integerToText(0), "0");
    EXPECT_EQ(integerToText(1234567), "1234567");
    EXPECT_EQ(integerToText(-5), "-5");
}

TEST(CutAtNul, TextEndsAtTheFirstZeroByte) {
    // The explicit length keeps the bytes after the zero; a view made from the plain literal would
    // already end at "ab".
    EXPECT_EQ(cutAtNul(std::string_view("ab\0cd", 5)), "ab");
    EXPECT_EQ(cutAtNul("abc"), "abc");
}

}  // namespace
}  // namespace orvex
