#include "text/stepping_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace orvex {
namespace {

// Numbers that mostly stay or step by one, with jumps of every kind among them: down, far
// up, to the largest number and on from it (where one more wraps to 0), at the first and
// last place of a group of 64 and several in one group. Every number is checked after each
// append of the first groups, and all of them at the end.
TEST(SteppingNumbersTest, GivesBackEveryNumberAcrossStepsAndJumps) {
    std::mt19937 random(5);
    std::vector<std::uint32_t> expected;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 20000; ++i) {
        const unsigned roll = random() % 100;
        if (i == 64 || i == 127 || i == 128 || i == 300 || i == 301 || roll == 0) {
            value = static_cast<std::uint32_t>(random());  // anywhere
        } else if (i == 500) {
            value = UINT32_MAX;
        } else if (roll < 40) {
            ++value;
        }
        expected.push_back(value);
    }
    expected.insert(expected.begin(), {7, 7, 8});  // a first number other than 0
    SteppingNumbers numbers;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        numbers.push_back(expected[i]);
        if (i < 700) {
            for (std::size_t k = 0; k <= i; ++k) {
                ASSERT_EQ(numbers[k], expected[k]) << k << " after " << i;
            }
        }
    }
    ASSERT_EQ(numbers.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(numbers[k], expected[k]) << k;
    }
}

TEST(SteppingNumbersTest, StepsTakeAboutTwoBitsEachAndClearEmptiesIt) {
    SteppingNumbers numbers;
    for (std::uint32_t i = 0; i < 1000000; ++i) {
        numbers.push_back(i / 3);
    }
    EXPECT_EQ(numbers[999999], 333333u);
    // Two bits each, in chunks that double: at most four, where three bytes would be 24.
    EXPECT_LE(numbers.bytes(), 1000000u / 2 + 65536);
    numbers.clear();
    EXPECT_EQ(numbers.size(), 0u);
    numbers.push_back(0);
    numbers.push_back(5);
    EXPECT_EQ(numbers[0], 0u);
    EXPECT_EQ(numbers[1], 5u);
}

}  // namespace
}  // namespace orvex
