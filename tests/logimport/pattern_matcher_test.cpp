/*
 * Checks a matcher that holds one regular expression at a time and returns the text of each match.
 * Every test makes its own PatternMatcher, installs a pattern with setPattern, whose result says
 * whether it compiled, and compares the findAll list with literals. The last test shares one
 * matcher between two threads and adds no lock around it, so setPattern and findAll must tolerate
 * overlapping calls.
 */
#include "logimport/pattern_matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "logimport/field_extraction.h"

namespace orvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PatternMatcher, FreshMatcherHoldsNoPatternAndFindsNothing) {
    PatternMatcher matcher;
    EXPECT_FALSE(matcher.holdsPattern());
    EXPECT_THAT(matcher.findAll("1.2.3.4"), IsEmpty());
}

TEST(PatternMatcher, FindsEveryNonOverlappingMatchLeftToRight) {
    PatternMatcher matcher;
    ASSERT_TRUE(matcher.setPattern(kIpv4Pattern));
    EXPECT_TRUE(matcher.holdsPattern());
    EXPECT_THAT(matcher.findAll("a 1.2.3.4.5.6.7.8.9 b 10.0.0.1"),
                ElementsAre("1.2.3.4", "5.6.7.8", "10.0.0.1"));
    // The second argument caps the number of matches, so the third address is not returned.
    EXPECT_THAT(matcher.findAll("a 1.2.3.4 5.6.7.8 9.9.9.9", 2), ElementsAre("1.2.3.4", "5.6.7.8"));
    EXPECT_THAT(matcher.findAll(""), IsEmpty());
    EXPECT_THAT(matcher.findAll("no address"), IsEmpty());
    // A text ends at its first 0x00 byte.
    EXPECT_THAT(matcher.findAll(std::string_view("1.1.1.1\0 2.2.2.2", 15)), ElementsAre("1.1.1.1"));
}

TEST(PatternMatcher, PatternThatDoesNotCompileKeepsThePreviousOne) {
    PatternMatcher matcher;
    EXPECT_FALSE(matcher.setPattern("(GET"));
    EXPECT_FALSE(matcher.holdsPattern());
    ASSERT_TRUE(matcher.setPattern(kMethodPattern));
    // Each entry breaks a different rule: open group, open class, reversed bounds, nothing to
    // repeat, lone backslash.
    for (std::string_view bad : {"(GET", "[a-", "a{2,1}", "*x", "\\"}) {
        EXPECT_FALSE(matcher.setPattern(bad)) << bad;
        EXPECT_TRUE(matcher.holdsPattern());
        EXPECT_THAT(matcher.findAll("POST then GET"), ElementsAre("POST", "GET")) << bad;
    }
}

TEST(PatternMatcher, IsCaseSensitivePerlSyntax) {
    PatternMatcher matcher;
    ASSERT_TRUE(matcher.setPattern("GET|HEAD|POST"));
    EXPECT_THAT(matcher.findAll("get Get TARGET"), ElementsAre("GET"));
    ASSERT_TRUE(matcher.setPattern("a+?b|(?:x)\\d"));  // lazy quantifier, group, \d
    EXPECT_THAT(matcher.findAll("aab x1"), ElementsAre("aab", "x1"));
}

TEST(PatternMatcher, EmptyMatchesMoveOnOneCharacterAndEnd) {
    PatternMatcher matcher;
    ASSERT_TRUE(matcher.setPattern("x*"));
    EXPECT_THAT(matcher.findAll("abc"), ElementsAre("", "", "", ""));
    // Empty before a, then xx, then empty before b and at the end.
    EXPECT_THAT(matcher.findAll("axxb"), ElementsAre("", "xx", "", ""));
    // A two-byte character is stepped over as a whole.
    EXPECT_THAT(matcher.findAll("\xB0\xA1x"), ElementsAre("", "x", ""));
    ASSERT_TRUE(matcher.setPattern("\\b"));
    // The four word boundaries lie at offsets 0, 2, 3 and 5.
    EXPECT_THAT(matcher.findAll("ab cd"), ElementsAre("", "", "", ""));
}

TEST(PatternMatcher, FieldPatternsHaveTheirStatedLengths) {
    EXPECT_EQ(kIpv4Pattern.size(), 46u);
    EXPECT_EQ(kMethodPattern.size(), 13u);
    EXPECT_EQ(kTimePattern.size(), 16u);
    EXPECT_EQ(kUrlPattern.size(), 93u);
    PatternMatcher matcher;
    for (std::string_view p : {kIpv4Pattern, kMethodPattern, kTimePattern, kUrlPattern}) {
        EXPECT_TRUE(matcher.setPattern(p)) << p;
    }
}

// One thread keeps replacing the pattern while another searches: every search must see one
// whole pattern, never a half-compiled one.
TEST(PatternMatcher, SearchesWhileAnotherThreadCompiles) {
    PatternMatcher matcher;
    ASSERT_TRUE(matcher.setPattern("[0-9]+"));
    const std::string text = "abc 123 def 4567";
    // The two patterns have no match in common here, so a mixed or incomplete list equals neither
    // vector.
    const std::vector<Text> digits{"123", "4567"};
    const std::vector<Text> words{"abc", "def"};
    std::atomic<bool> done{false};
    std::atomic<int> compiles{0};
    std::thread compiler([&] {
        for (int i = 0; i < 2000; ++i) {
            // Round 0 installs the letters, so every call changes the pattern in force.
            matcher.setPattern(i % 2 ? "[0-9]+" : "[a-z]+");
            compiles.fetch_add(1);
        }
        done = true;
    });
    int searches = 0;
    // The floor of 100 keeps the test meaningful when the compiling thread finishes early.
    while (!done || searches < 100) {
        const auto found = matcher.findAll(text);
        ASSERT_TRUE(found == digits || found == words);
        ++searches;
    }
    compiler.join();
    EXPECT_EQ(compiles.load(), 2000);
}

}  // namespace
}  // namespace orvex
