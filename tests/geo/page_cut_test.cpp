// Cutting the location out of a converted lookup page by its markers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "geo/online_lookup.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::gbk;

struct CutCase {
    const char* name;
    std::string page;  // GBK
    std::string address;
    std::string expected;  // GBK
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class PageCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(PageCut, GivesTheTextAfterTheLastMarker) {
    const CutCase& c = GetParam();
    EXPECT_EQ(cutLocationFromPage(c.page, c.address), c.expected);
}

const CutCase kCutCases[] = {
    {"WorkedExample", gbk("<strong>1.2.3.4 ==>> 1.2.3.4 ==>> 广东省 电信</strong>"), "1.2.3.4",
     gbk("广东省 电信")},
    {"EmbeddedInALargerPage",
     gbk("<html><p>查询</p><strong>1.2.3.4 ==>> 北京市 联通</strong><i>x</i></html>"), "1.2.3.4",
     gbk("北京市 联通")},
    {"PageWithoutTheAddressButWithMarkers", gbk("<strong>5.6.7.8 ==>> 北京</strong>"), "1.2.3.4",
     ""},
    // The byte after the last marker is dropped even when it is the first byte of a
    // character.
    {"ByteAfterMarkerAlwaysSkipped", gbk("1.2.3.4 ==>>广东省</strong>"), "1.2.3.4",
     gbk("广东省").substr(1)},
    {"BlanksAndIdeographicBlanksTrimmed", gbk("1.2.3.4 ==>>  \u3000美国 电信\u3000 </strong>"),
     "1.2.3.4", gbk("美国 电信")},
    {"TabBeforeEndMarkerStays", gbk("1.2.3.4 ==>> 北京\t</strong>"), "1.2.3.4", gbk("北京\t")},
    {"LineBreakBeforeEndMarkerStays", gbk("1.2.3.4 ==>> 北京\r\n</strong>"), "1.2.3.4",
     gbk("北京\r\n")},
    // Without the key the cut starts at the page's first marker.
    {"KeyMissingUsesFirstMarker", gbk("==>> 甲地</strong>1.2.3.4"), "1.2.3.4", gbk("甲地")},
    {"KeyMissingMarkerLater", gbk("1.2.3.4 is ==>>>乙地 </strong>"), "1.2.3.4", gbk("乙地")},
    {"NoMarker", gbk("1.2.3.4 北京</strong>"), "1.2.3.4", ""},
    {"NoEndMarkerAfterMarker", gbk("</strong>1.2.3.4 ==>> 北京"), "1.2.3.4", ""},
    {"EndMarkerRightAfterMarker", "1.2.3.4 ==>></strong>", "1.2.3.4", ""},
    {"OneByteAfterMarker", "1.2.3.4 ==>>X</strong>", "1.2.3.4", ""},
    {"TwoBytesAfterMarker", "1.2.3.4 ==>>XY</strong>", "1.2.3.4", "Y"},
    {"EndMarkerOfAnEarlierBlockIgnored", gbk("</strong>1.2.3.4 ==>> 南京</strong>"), "1.2.3.4",
     gbk("南京")},
    {"EmptyPage", "", "1.2.3.4", ""},
    {"EmptyAddress", gbk("1.2.3.4 ==>> 北京</strong>"), "", ""},
    {"PageEndsAtZeroByte", std::string("1.2.3.4 ==>> ") + '\0' + "x</strong>", "1.2.3.4", ""},
    // A marker that would start on the second byte of a character is no marker.
    {"MarkerOnSecondByteNotFound", "1.2.3.4 \x81==>> ab</strong>", "1.2.3.4", ""},
    {"AddressOnSecondByteNotFound",
     "\x81"
     "1.2.3.4 ==>> ab</strong>",
     "1.2.3.4", ""},
    // Trimming steps over characters: a blank that is the second byte of one stays.
    {"BlankAsSecondByteStays", "1.2.3.4 ==>> \xAC </strong>", "1.2.3.4", "\xAC "},
};

INSTANTIATE_TEST_SUITE_P(Cases, PageCut, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LookupUrl, EncodesEveryByteOutsideUnreservedAscii) {
    EXPECT_EQ(lookupUrl("http://h", "1.2.3.4"), "http://h/?IP=1.2.3.4");
    EXPECT_EQ(lookupUrl("http://h", "a-Z_0~"), "http://h/?IP=a-Z_0~");
    EXPECT_EQ(lookupUrl("http://h", " /&?#%+="), "http://h/?IP=%20%2F%26%3F%23%25%2B%3D");
    EXPECT_EQ(lookupUrl("http://h", gbk("中")), "http://h/?IP=%D6%D0");
    EXPECT_EQ(lookupUrl("http://h", std::string("\x00\x7f\xff", 3)), "http://h/?IP=%00%7F%FF");
    EXPECT_EQ(lookupUrl("http://h", ""), "http://h/?IP=");
    EXPECT_EQ(lookupUrl("http://h", "2001:db8::1"), "http://h/?IP=2001%3Adb8%3A%3A1");
}

}  // namespace
}  // namespace orvex
