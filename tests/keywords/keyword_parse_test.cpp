#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "keywords/keyword_matcher.h"

namespace orvex {
namespace {

using Keywords = std::vector<Text>;

struct LineCase {
    const char* name;
    std::string line;
    std::optional<std::string> keyword;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class KeywordLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(KeywordLineTest, YieldsTheKeywordAfterTheFirstEqualsSign) {
    const LineCase& c = GetParam();
    const Keywords expected = c.keyword ? Keywords{*c.keyword} : Keywords{};
    EXPECT_EQ(parseKeywordLines(c.line), expected);
    EXPECT_EQ(parseKeywordLines(c.line + "\r\n"), expected) << "with CR LF";
    EXPECT_EQ(parseKeywordLines(c.line + "\n"), expected) << "with LF";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KeywordLineTest,
    ::testing::Values(
        // The sample file.
        LineCase{"numbered_key", "1=examplebot", "examplebot"},
        LineCase{"blanks_around", "bot = crawler", "crawler"},
        LineCase{"empty_key", "=10.0.0.", "10.0.0."}, LineCase{"no_equals", "spider", std::nullopt},
        LineCase{"further_equals", "a=b=c", "b=c"}, LineCase{"nothing_after", "x=", std::nullopt},
        LineCase{"blanks_only", "y=   ", std::nullopt},
        // Edge cases.
        LineCase{"only_equals", "=", std::nullopt}, LineCase{"empty_line", "", std::nullopt},
        LineCase{"full_width_blanks", "k=\xA1\xA1 bot\xA1\xA1 ", "bot"},
        LineCase{"full_width_blanks_only", "k= \xA1\xA1\xA1\xA1 ", std::nullopt},
        LineCase{"inner_blanks_kept", "k= two  words ", "two  words"},
        LineCase{"tabs_kept", "k=\tbot\t", "\tbot\t"},
        LineCase{"byte_order_mark_in_key",
                 "\xEF\xBB\xBF"
                 "1=bot",
                 "bot"},
        LineCase{"hash_is_no_comment", "#=bot", "bot"},
        LineCase{"semicolon_is_no_comment", ";k=bot", "bot"},
        LineCase{"section_like_key", "[main]=bot", "bot"},
        LineCase{"gbk_keyword", "k=\xB0\xD9\xB6\xC8", "\xB0\xD9\xB6\xC8"},
        // "=" as the second byte of a character is not the first "=".
        LineCase{"equals_inside_character", "\xB0=k=bot", "bot"},
        // A1 A1 made of a character's second byte and the next lead byte is no blank; that
        // lead byte takes the space after it as its second byte.
        LineCase{"split_full_width_space_kept", "k=bot\xB0\xA1\xA1 ", "bot\xB0\xA1\xA1 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeywordFileTest, SampleFileGivesItsKeywordsInOrder) {
    const std::string file =
        "1=examplebot\r\nbot = crawler\r\n=10.0.0.\r\nspider\r\na=b=c\r\nx=\r\ny=   \r\n";
    EXPECT_EQ(parseKeywordLines(file), (Keywords{"examplebot", "crawler", "10.0.0.", "b=c"}));
}

TEST(KeywordFileTest, LineEndsAndTheEndOfTheReadableText) {
    struct Case {
        const char* name;
        std::string bytes;
        Keywords keywords;
    };
    const Case cases[] = {
        {"lf", "1=one\n2=two\n", {"one", "two"}},
        {"crlf_without_final_end", "1=one\r\n2=two", {"one", "two"}},
        {"empty_lines_between", "\n\n1=one\n\n\n2=two\n\n", {"one", "two"}},
        {"empty_file", "", {}},
        // A carriage return alone ends no line: one line, its first "=" counts and the keyword
        // runs to the end of the file, without the final carriage return.
        {"cr_only", "1=one\r2=two\r", {"one\r2=two"}},
        // Only one carriage return is removed at a line's end.
        {"two_carriage_returns", "1=one\r\r\n", {"one\r"}},
        // An LF right after a lead byte belongs to that character.
        {"lf_after_lead_byte", "1=one\xB0\n2=two\n", {"one\xB0\n2=two"}},
        {"nul_ends_text", std::string("1=one\n2=tw\0o\n3=three\n", 21), {"one", "tw"}},
        {"ctrl_z_ends_text", "1=one\x1A\n2=two\n", {"one"}},
        {"duplicates_kept", "1=bot\n2=bot\n", {"bot", "bot"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseKeywordLines(c.bytes), c.keywords) << c.name;
    }
}

}  // namespace
}  // namespace orvex
