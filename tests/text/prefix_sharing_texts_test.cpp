#include "text/prefix_sharing_texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvex {
namespace {

// The i-th text of a mixed run: mostly time stamps a few seconds apart, and every 97 texts a
// text that tests an edge.
std::string mixedText(int i, const std::string& before) {
    const std::string stamp = "[14/Nov/2023:22:" + std::to_string(10 + i / 600 % 50) + ":" +
                              std::to_string(10 + i / 10 % 50) + " +0000] ";
    const int k = i % 97;
    if (k == 3) {
        return "";  // empty
    }
    if (k == 5) {
        return before;  // the same again
    }
    if (k == 7) {
        return before.substr(0, 4);  // a prefix of the one before
    }
    if (k == 11) {
        return std::string(300, 'x') + stamp;  // sizes past a one-byte head
    }
    if (k == 13) {
        return stamp + std::string(70000, 'y');  // past what is kept for sharing
    }
    if (k == 17) {
        return std::string(1, '\0') + "\xFE\xFF" + stamp;  // bytes like heads
    }
    if (k >= 19 && k <= 22) {
        return std::string(234 + k, 'a');  // 253 to 256 bytes added
    }
    if (k >= 23 && k <= 26) {
        return std::string(230 + k, 'a') + "b";  // 253 to 256 bytes shared
    }
    if (k == 29) {
        return std::string(300, 'a') + "b";
    }
    if (k == 30) {
        return "c" + before.substr(1);  // 300 bytes shared at the end
    }
    if (k == 31) {
        return "Q" + before.substr(before.size() / 2);  // the end of the one before
    }
    if (k == 37) {
        // A start and an end of the one before that overlap in it: what is shared at the
        // end is counted from what is left after the start.
        return before.substr(0, before.size() / 2) + before.substr(before.size() / 3);
    }
    if (k == 41) {
        return before.substr(0, 3) + "mid" + before.substr(before.size() / 2);  // both ends
    }
    return stamp;
}

// Every text comes back byte for byte, across restarts, blocks and sizes that do not fit the
// one-byte heads.
TEST(PrefixSharingTextsTest, EveryTextComesBackByteForByte) {
    std::vector<std::string> appended;
    PrefixSharingTexts texts;
    for (int i = 0; i < 20000; ++i) {
        appended.push_back(mixedText(i, appended.empty() ? "" : appended.back()));
        ASSERT_EQ(texts.append(appended.back()), static_cast<std::uint32_t>(i));
        // A text past kMaxSharingSize is not held a second time to be compared.
        ASSERT_EQ(texts.isLast(appended.back()),
                  appended.back().size() <= PrefixSharingTexts::kMaxSharingSize);
    }
    ASSERT_EQ(texts.size(), appended.size());
    for (std::size_t i = 0; i < appended.size(); ++i) {
        ASSERT_EQ(texts.text(static_cast<std::uint32_t>(i)), appended[i]) << "text " << i;
    }
    EXPECT_EQ(texts.text(static_cast<std::uint32_t>(appended.size())), "");
}

// Texts that differ from the one before in one byte, at every place of lengths around the
// eight-byte steps of the comparison: what is shared at the start and at the end stops at
// exactly that byte.
TEST(PrefixSharingTextsTest, WhatIsSharedEndsAtTheOneDifferentByte) {
    PrefixSharingTexts texts;
    std::vector<std::string> appended;
    for (const std::size_t n : {1, 7, 8, 9, 15, 16, 17, 24, 40}) {
        std::string base;
        for (std::size_t i = 0; i < n; ++i) {
            base += static_cast<char>('a' + i % 26);
        }
        for (std::size_t at = 0; at < n; ++at) {
            std::string changed = base;
            changed[at] = '#';
            for (const std::string& text : {base, changed, changed + "z", "z" + changed}) {
                texts.append(text);
                appended.push_back(text);
            }
        }
    }
    for (std::size_t id = 0; id < appended.size(); ++id) {
        ASSERT_EQ(texts.text(static_cast<std::uint32_t>(id)), appended[id]) << id;
    }
}

TEST(PrefixSharingTextsTest, StampsTakeAFifthOfTheirBytes) {
    PrefixSharingTexts texts;
    std::size_t whole = 0;
    for (int second = 0; second < 2000000; ++second) {
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "[14/Nov/2023:%02d:%02d:%02d +0000] ",
                      second / 3600 % 24, second / 60 % 60, second % 60);
        texts.append(stamp);
        whole += std::string_view(stamp).size();
    }
    // About 4 bytes of 29: the seconds and a head, and every 16th stamp whole.
    EXPECT_LT(texts.bytes(), whole / 4);
    EXPECT_EQ(texts.text(123456), "[14/Nov/2023:10:17:36 +0000] ");
}

TEST(PrefixSharingTextsTest, APoolAtItsLimitTakesNoMoreTexts) {
    PrefixSharingTexts texts(2);
    EXPECT_EQ(texts.append("a"), 0u);
    EXPECT_EQ(texts.append("b"), 1u);
    EXPECT_EQ(texts.append("c"), PrefixSharingTexts::kFull);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.text(1), "b");
    EXPECT_EQ(texts.text(PrefixSharingTexts::kFull), "");
}

TEST(PrefixSharingTextsTest, ClearStartsOver) {
    PrefixSharingTexts texts;
    texts.append("abc");
    texts.append("abd");
    texts.clear();
    EXPECT_EQ(texts.size(), 0u);
    EXPECT_FALSE(texts.isLast("abd"));
    EXPECT_EQ(texts.append("xyz"), 0u);
    EXPECT_EQ(texts.text(0), "xyz");
}

}  // namespace
}  // namespace orvex
