#include "text/chunked_array.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex {
namespace {

// Small chunks (4, 8, 16, ... elements), so that many chunk boundaries are crossed: every
// element is found at its index, and none moves as the array grows.
TEST(ChunkedArray, ElementsStayAtTheirIndexAndInPlaceAcrossChunks) {
    ChunkedArray<int, 2> array;
    std::vector<const int*> addresses;
    for (int i = 0; i < 5000; ++i) {
        addresses.push_back(&array.push_back(i * 7));
    }
    ASSERT_EQ(array.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(array[static_cast<std::size_t>(i)], i * 7) << i;
        ASSERT_EQ(&array[static_cast<std::size_t>(i)], addresses[static_cast<std::size_t>(i)]);
    }
}

TEST(ChunkedArray, GrownToMakesDefaultElementsUpToTheIndex) {
    struct Note {
        int row = -1;
    };
    ChunkedArray<Note, 1> array;
    array.grownTo(100).row = 5;
    EXPECT_EQ(array.size(), 101u);
    EXPECT_EQ(array[0].row, -1);
    EXPECT_EQ(array[99].row, -1);
    EXPECT_EQ(array[100].row, 5);
    array.grownTo(3).row = 9;  // within the size: no growth
    EXPECT_EQ(array.size(), 101u);
    EXPECT_EQ(array[3].row, 9);
}

}  // namespace
}  // namespace orvex
