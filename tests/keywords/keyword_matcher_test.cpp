/*
 * Tests keyword search in two ways: a table of hand-written answers, and random fields compared
 * with a slow search that tries one keyword after another. The table rows go through matches,
 * which also applies the rules on very short fields and on NUL bytes; the random tests call
 * findsKeywordIn, which must agree with plainSearch even on an empty field. Each test builds its
 * own matcher and random engine, so none depends on the order in which the tests run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "keywords/keyword_matcher.h"

namespace orvex {
namespace {

using Keywords = std::vector<Text>;

struct MatchCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    const char* name;
    Keywords keywords;
    // Held as std::string so that a row can carry bytes behind a NUL by passing the length:
    // std::string("ab\0cdef", 7) keeps "cdef", which must then not be found.
    std::string field;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure message would show the
// raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << c.name;
}

class KeywordMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(KeywordMatchTest, AnswersLikeThePlainSearch) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(KeywordMatcher(c.keywords).matches(c.field), c.matches);
}

// The same keywords, in the same order, that the parse tests expect from the sample file.
const Keywords kSample = {"examplebot", "crawler", "10.0.0.", "b=c"};

// Some literals are split after \xB0 because a hex escape swallows all hex digits behind it, and
// A, B and C are such digits. In after_lead_run the field reads as B0 B1, then B2 with 'a', then
// 'b' and 'c', so "bc" starts on a character and "abc" does not. In through_failure_link the x of
// "zabcx" ends the hope for "abcd", but the "bc" already read must still count towards "bcx".
INSTANTIATE_TEST_SUITE_P(
    Fields, KeywordMatchTest,
    ::testing::Values(
        // The worked examples.
        MatchCase{"user_agent", kSample, "Mozilla/5.0 (compatible; ExampleBot/2.1)", true},
        MatchCase{"user_agent_upper", kSample, "MOZILLA/5.0 (COMPATIBLE; EXAMPLEBOT/2.1)", true},
        MatchCase{"address", kSample, "10.0.0.17", true},
        MatchCase{"method", kSample, "GET", false},
        // Field length: 0 to 2 bytes are never tested, 3 bytes are.
        MatchCase{"empty_field", {"a"}, "", false}, MatchCase{"one_byte_field", {"a"}, "a", false},
        MatchCase{"two_byte_field", {"a"}, "ab", false},
        MatchCase{"three_byte_field", {"get"}, "GET", true},
        MatchCase{"field_ends_at_nul", {"cde"}, std::string("ab\0cdef", 7), false},
        MatchCase{"nul_after_match", {"abc"}, std::string("abc\0x", 5), true},
        // Lengths.
        MatchCase{"keyword_longer_than_field", {"getx"}, "GET", false},
        MatchCase{"keyword_equal_to_field", {"GET"}, "GET", true},
        MatchCase{"field_not_inside_keyword", {"abcdef"}, "bcd", false},
        // Letter case folds both ways; nothing else folds.
        MatchCase{"upper_keyword", {"EXAMPLEBOT"}, "ExampleBot", true},
        MatchCase{"lower_keyword", {"examplebot"}, "EXAMPLEBOT", true},
        MatchCase{"at_is_not_backquote", {"a@b"}, "a`b", false},
        MatchCase{"bracket_is_not_brace", {"x[y"}, "X{Y", false},
        MatchCase{"high_bytes_do_not_fold", {"\xC1\xA1x"}, "\xE1\xA1x", false},
        MatchCase{"tab_keyword_needs_tab", {"\tbot"}, "a bot", false},
        MatchCase{"tab_keyword_with_tab", {"\tbot"}, "a\tBOT", true},
        // Character boundaries of the field: B0 41 is one character, so its 'A' starts
        // nothing; a letter as second byte still folds.
        MatchCase{"no_match_on_second_byte",
                  {"abc"},
                  "\xB0"
                  "ABC",
                  false},
        MatchCase{"second_byte_letter_folds",
                  {"\xB0"
                   "abc"},
                  "\xB0"
                  "ABC",
                  true},
        MatchCase{"later_clean_match",
                  {"abc"},
                  "\xB0"
                  "ABC abc",
                  true},
        MatchCase{"pairs_shift_boundaries", {"\xB1\xB2"}, "\xB0\xB1\xB2\xB3", false},
        MatchCase{"pairs_aligned", {"\xB1\xB2"}, "x\xB1\xB2\xB3", true},
        MatchCase{"after_lead_run",
                  {"bc"},
                  "\xB0\xB1\xB2"
                  "abc",
                  true},
        MatchCase{"inside_lead_run",
                  {"abc"},
                  "\xB0\xB1\xB2"
                  "abc",
                  false},
        MatchCase{"keyword_ends_mid_character", {"xy\xB0"}, "axy\xB0\xB1", true},
        // Keywords that share prefixes and suffixes.
        MatchCase{"suffix_keyword", {"he", "she", "his", "hers"}, "ushers", true},
        MatchCase{"through_failure_link", {"abcd", "bcx"}, "zabcx", true},
        MatchCase{"no_keyword_completed", {"abcd", "bcx"}, "zabcbd", false},
        MatchCase{"short_one_of_many", {"abcd", "x"}, "abcabc", false},
        MatchCase{"one_byte_keyword_at_end", {"z"}, "aaaz", true},
        MatchCase{"one_byte_keyword_odd_position", {"z"}, "aza", true},
        MatchCase{"two_byte_keyword_odd_position", {"yz"}, "ayza", true},
        MatchCase{"two_byte_keyword_at_end", {"yz"}, "aaayz", true},
        MatchCase{"no_keywords", {}, "anything", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The keyword-by-keyword search that the automaton must agree with.
bool plainSearch(const Keywords& keywords, std::string_view field) {
    return std::any_of(keywords.begin(), keywords.end(), [&](const Text& keyword) {
        // A hit at position 0 is a match too, hence the comparison with kNotFound and not with
        // zero. With no keywords any_of gives false.
        return findTextIgnoreAsciiCase(field, keyword) != kNotFound;
    });
}

// Both length limits are inclusive. The alphabet must not be empty, as size() - 1 would wrap
// around, and minLength must not exceed maxLength.
std::string randomText(std::mt19937& random, std::string_view alphabet, std::size_t maxLength,
                       std::size_t minLength = 0) {
    std::uniform_int_distribution<std::size_t> length(minLength, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length(random), ' ');
    for (char& c : text) {
        c = alphabet[pick(random)];
    }
    return text;
}

// Few distinct bytes, with letters of both cases, lead bytes and A1: many partial matches,
// overlaps and character-boundary shifts.
TEST(KeywordMatcherTest, AgreesWithThePlainSearchOnRandomText) {
    std::mt19937 random(12345);
    const std::string alphabet = "aAbB=\xB0\xA1 \t";
    for (int round = 0; round < 3000; ++round) {
        // Starts as one to six empty texts; the loop then gives each 1 to 5 bytes, so no empty
        // keyword reaches the matchers.
        Keywords keywords(std::uniform_int_distribution<int>(1, 6)(random));
        for (Text& keyword : keywords) {
            keyword = randomText(random, alphabet, 5, 1);
        }
        // Full rows for every state, for the root alone, and for the states near the root.
        const KeywordMatcher matchers[] = {KeywordMatcher(keywords), KeywordMatcher(keywords, 0),
                                           KeywordMatcher(keywords, 40)};
        for (int probe = 0; probe < 10; ++probe) {
            const std::string field = randomText(random, alphabet, 24);
            for (const KeywordMatcher& matcher : matchers) {
                ASSERT_EQ(matcher.findsKeywordIn(field), plainSearch(keywords, field))
                    << "round " << round << " probe " << probe;
            }
        }
    }
}

// So many different bytes in so many keywords that most states keep only their own edges.
TEST(KeywordMatcherTest, HugeKeywordSetAgreesWithThePlainSearch) {
    std::mt19937 random(777);
    std::string alphabet;
    // Starts at 1 because a NUL would end the text of a field.
    for (int b = 1; b < 256; ++b) {
        alphabet.push_back(static_cast<char>(b));
    }
    Keywords keywords(2500);
    for (Text& keyword : keywords) {
        keyword = randomText(random, alphabet, 24, 16);
    }
    const KeywordMatcher matcher(keywords);
    for (int probe = 0; probe < 100; ++probe) {
        std::string field = randomText(random, alphabet, 100);
        // Random fields alone would hardly ever contain a keyword of 16 or more bytes, so every
        // second one gets a lower-case copy in its middle. That is still no sure match: a lead
        // byte just before the copy shifts the character boundaries, so plainSearch decides here
        // as well.
        if (probe % 2 == 0) {
            // The highest index is 98 * 7 = 686, well inside the 2500 keywords.
            const Text& keyword = keywords[static_cast<std::size_t>(probe) * 7];
            field.insert(field.size() / 2, asciiLower(keyword));
        }
        ASSERT_EQ(matcher.findsKeywordIn(field), plainSearch(keywords, field)) << probe;
    }
}

}  // namespace
}  // namespace orvex
