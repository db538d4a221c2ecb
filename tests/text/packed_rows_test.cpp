#include "text/packed_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvex {
namespace {

// Small chunks (16 rows), so that rows cross chunks and widen in several of them.
using Rows = PackedRows<3, 4>;

Rows::Row rowFor(std::size_t i) {
    // Field 0 grows through every width, field 1 stays narrow, field 2 jumps to the widest
    // once and back.
    const auto grown = static_cast<std::uint32_t>(i * i * i * 37);
    return {grown, static_cast<std::uint32_t>(i % 5),
            i == 21 ? UINT32_MAX : static_cast<std::uint32_t>(i)};
}

TEST(PackedRowsTest, KeepsEveryNumberAsTheTableWidens) {
    Rows rows;
    std::vector<Rows::Row> expected;
    for (std::size_t i = 0; i < 300; ++i) {
        rows.push_back(rowFor(i));
        expected.push_back(rowFor(i));
        // Every row so far, after each append: a widening must not disturb the rows of its
        // own chunk nor those of earlier chunks.
        for (std::size_t k = 0; k <= i; ++k) {
            ASSERT_EQ(rows[k], expected[k]) << "row " << k << " after appending row " << i;
            for (std::size_t field = 0; field < 3; ++field) {
                ASSERT_EQ(rows.get(k, field), expected[k][field]);
            }
        }
    }
    EXPECT_EQ(rows.size(), 300u);
}

TEST(PackedRowsTest, ARowTakesTheBytesItsNumbersNeed) {
    struct Case {
        Rows::Row row;
        std::size_t bytes;
    };
    const Case cases[] = {
        {{0, 0, 0}, 3},
        {{255, 1, 1}, 3},
        {{256, 1, 1}, 4},
        {{65535, 65535, 1}, 5},
        {{65536, 1, 1}, 5},
        {{16777215, 1, 1}, 5},
        {{UINT32_MAX, 1, 16777216}, 9},
        // The fields at a row's end, written in their own widths.
        {{1, 1, 65535}, 4},
        {{1, 70000, 16777215}, 7},
        {{1, 16777215, 1}, 5},
    };
    for (const Case& c : cases) {
        Rows rows;
        rows.push_back(c.row);
        EXPECT_EQ(rows[0], c.row);
        EXPECT_EQ(rows.rowBytes(), c.bytes) << c.row[0] << " " << c.row[1] << " " << c.row[2];
    }
    // Widths carry over to the next chunk, so later chunks do not widen again.
    Rows rows;
    rows.push_back({70000, 0, 0});
    for (std::size_t i = 1; i < Rows::kChunkRows + 1; ++i) {
        rows.push_back({1, 0, 0});
    }
    EXPECT_EQ(rows.rowBytes(), 5u);
    EXPECT_EQ(rows.get(Rows::kChunkRows, 0), 1u);
    EXPECT_EQ(rows.get(0, 0), 70000u);
}

TEST(PackedRowsTest, ClearGivesEverythingBack) {
    Rows rows;
    for (std::uint32_t i = 0; i < 40; ++i) {
        rows.push_back({i, i, i});
    }
    EXPECT_GT(rows.bytes(), 0u);
    rows.clear();
    EXPECT_EQ(rows.size(), 0u);
    EXPECT_EQ(rows.bytes(), 0u);
    rows.push_back({7, 8, 9});
    EXPECT_EQ(rows[0], (Rows::Row{7, 8, 9}));
    EXPECT_EQ(rows.rowBytes(), 3u);
}

}  // namespace
}  // namespace orvex
