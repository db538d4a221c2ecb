/*
 * Checks conversion between UTF-8 and GBK in both directions: the strict one yields no value on a
 * bad sequence, the lossy ones put a marker in its place.
 */
#include "text/encoding.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(Encoding, RoundTripsChineseText) {
    const std::string utf8 = "当前载入日志访客数量:";
    const std::optional<Text> gbk = utf8ToGbkStrict(utf8);
    ASSERT_TRUE(gbk);
    EXPECT_EQ(gbk->size(), 21u);  // ten two-byte characters and ':'
    EXPECT_EQ(gbkToUtf8(*gbk), utf8);
}

TEST(Encoding, StrictConversionFailsOnAnyBadSequence) {
    EXPECT_FALSE(utf8ToGbkStrict("ok\xFFok"));
    // E4 B8 opens a three-byte character whose last byte is absent, so a cut-off end fails too.
    EXPECT_FALSE(utf8ToGbkStrict("cut \xE4\xB8"));
    EXPECT_FALSE(utf8ToGbkStrict("emoji \xF0\x9F\x98\x80"));  // no GBK form
    EXPECT_EQ(utf8ToGbkStrict(""), Text());
}

TEST(Encoding, LossyConversionMarksWhatCannotBeConverted) {
    // The literal is split because a hex escape takes every hex digit after it, 'b' included.
    EXPECT_EQ(utf8ToGbk("a\xF0\x9F\x98\x80"
                        "b"),
              "a?b");
    EXPECT_EQ(utf8ToGbk("a\xFF"
                        "b"),
              "a?b");
    EXPECT_EQ(gbkToUtf8("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvex
