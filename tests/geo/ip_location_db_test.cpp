#include "geo/ip_location_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/geo/db_writer.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "text/encoding.h"

namespace orvex {
namespace {

using test::DbWriter;
using test::gbk;
using test::ipv4;
using test::le24;
using test::le32;
using test::TempDir;
using test::writeFile;

// Zero bytes inside literals need an explicit length.
std::string bytes(const char* data, std::size_t size) {
    return std::string(data, size);
}

Text lookupInBytes(const std::string& file, std::string_view address) {
    IpLocationDb db{std::filesystem::path{}};
    db.openFromBytes(file);
    return db.lookup(address);
}

// ---------------------------------------------------------------------------------------------
// Address texts and numbers

TEST(IpToNumber, ReadsFourDottedDecimalParts) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::string address;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"1.2.3.4", 16909060},
        {"0.0.0.0", 0},
        {"255.255.255.255", 4294967295},
        {"01.002.0003.4", 16909060},  // leading zeros are decimal
        // An empty part after the last dot does not count; every other part does.
        {"1.2.3.4.", 16909060},
        {"1.2.3", 0},
        {"1.2.3.4.5", 0},
        {"1..2.3.4", 0},
        {"1.2.3.4..", 0},
        {"", 0},
        {"4294967295", 0},
        {".1.2.3", 66051},
        {"....", 0},
        // Parts above 255 simply give larger numbers.
        {"256.0.0.0", 4294967296},
        {"1.2.3.300", 16909356},
        {"999.999.999.999", 16826165991},
        {"0.0.0.0", 0},
        {"0001.002.03.4", 16909060},  // a part of four digits is read the general way
        // Leading blanks (ASCII or full-width space) are skipped; reading stops at the first
        // byte that cannot continue the number; no leading number reads as 0.
        {" 1. 2.\xA1\xA1"
         "3.  4",
         16909060},
        {"1x.2 .3abc.4/8", 16909060},
        {"a.b.c.d", 0},
        {"\t1.2.3.4", 131844},       // a tab is not a blank
        {"\xA3\xB1.2.3.4", 131844},  // a full-width digit is not a digit here
        {"+1.2.3.4", 16909060},
        {"-1.0.0.1", -16777215},
        {"1.-2.3.4", 16777216 - 131072 + 768 + 4},
        {"- 1.0.0.0", 0},
        // The split steps over two-byte characters: "\x81." is one character.
        {"\x81.2.3.4.5", 197637},
        // A text ends at its first zero byte.
        {bytes("1.2.3.4\0.9", 10), 16909060},
        // Summed in double precision: (2^39 - 1) * 2^24 + 1 rounds to an even double.
        {"549755813887.0.0.1", 9223372036837998592},
        // Far outside the 64-bit range: held at its ends.
        {"99999999999999999999.0.0.0", kMax},
        {"-99999999999999999999.0.0.0", kMin},
        {std::string(400, '9') + ".0.0.0", kMax},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ipToNumber(c.address), c.expected) << "address «" << c.address << "»";
    }
}

TEST(NumberToIp, WritesLowFourBytesOrTheTopAddress) {
    struct Case {
        std::int64_t number;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0.0.0.0"},
        {16909060, "1.2.3.4"},
        {4294967295, "255.255.255.255"},
        {4294967296, "255.255.255.255"},
        {-1, "255.255.255.255"},
        {-16909060, "254.253.252.252"},
        {-4294967295, "0.0.0.1"},
        {-4294967296, "255.255.255.255"},
        {std::numeric_limits<std::int64_t>::min(), "255.255.255.255"},
        {std::numeric_limits<std::int64_t>::max(), "255.255.255.255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numberToIp(c.number), c.expected) << c.number;
    }
    for (const char* address : {"10.20.30.40", "192.168.0.1", "127.0.0.1"}) {
        EXPECT_EQ(numberToIp(ipToNumber(address)), address);
    }
}

// ---------------------------------------------------------------------------------------------
// The search

// Ranges [10i+1, 10i+5] named R0, R1, ...: gaps before, between and after them.
std::string gappedDatabase(int count) {
    DbWriter writer;
    for (int i = 0; i < count; ++i) {
        const auto start = static_cast<std::uint32_t>(10 * i + 1);
        writer.addRange(start, start + 4, "R" + std::to_string(i), "");
    }
    return writer.build();
}

TEST(IpLocationDbSearch, FindsBothEndsOfEveryRangeAndUsesTheLastRecordInGaps) {
    for (int count = 1; count <= 9; ++count) {  // odd and even record counts
        IpLocationDb db{std::filesystem::path{}};
        db.openFromBytes(gappedDatabase(count));
        for (std::uint32_t n = 0; n <= static_cast<std::uint32_t>(10 * count + 10); ++n) {
            const bool inRange = n % 10 >= 1 && n % 10 <= 5 && n / 10 < std::uint32_t(count);
            const std::string expected =
                "R" + std::to_string(inRange ? n / 10 : std::uint32_t(count) - 1);
            ASSERT_EQ(db.lookup(numberToIp(n)), expected) << count << " records, address " << n;
        }
        // Not four parts: the number 0, which lies in the gap before the first range.
        EXPECT_EQ(db.lookup("0.0.1"), "R" + std::to_string(count - 1));
    }
}

// The database holds IPv4 ranges only: an IPv6 address is never turned into a number (which
// would be 0, or a part of it, and find some IPv4 range).
TEST(IpLocationDbSearch, Ipv6AddressesHaveNoLocation) {
    DbWriter writer;
    writer.addRange(0, 0xFFFFFFFF, "everywhere", "");
    IpLocationDb db{std::filesystem::path{}};
    db.openFromBytes(writer.build());
    EXPECT_EQ(db.lookup("1.2.3.4"), "everywhere");
    EXPECT_EQ(db.lookup(""), "everywhere");
    for (const char* address : {"::", "::1", "2001:db8::1", "::102:304", "1:2:3:4:5:6:7:8"}) {
        EXPECT_EQ(db.lookup(address), "") << address;
    }
}

// Every record covers every address, so the first probe decides the result.
std::string allCoveringDatabase(int count) {
    DbWriter writer;
    for (int i = 0; i < count; ++i) {
        writer.addRange(0, 0xFFFFFFFF, "R" + std::to_string(i), "");
    }
    return writer.build();
}

TEST(IpLocationDbSearch, FirstProbeIsTheUpperMiddleRecord) {
    for (int count = 1; count <= 8; ++count) {
        EXPECT_EQ(lookupInBytes(allCoveringDatabase(count), "9.9.9.9"),
                  "R" + std::to_string(count / 2))
            << count << " records";
    }
}

TEST(IpLocationDbSearch, IndexReachingPastTheEndIsSearchedAsWell) {
    // One more index record than the file holds: it reads as zeros (start 0, record offset 0,
    // end = the first header field, which lies below 9.9.9.9).
    for (int count = 2; count <= 8; ++count) {
        std::string file = allCoveringDatabase(count);
        const std::uint32_t first = static_cast<std::uint32_t>(file.size()) - 7 * count;
        file.replace(4, 4, le32(first + 7 * count));
        EXPECT_EQ(lookupInBytes(file, "9.9.9.9"), "R" + std::to_string((count + 1) / 2))
            << count << " records";
    }
}

TEST(IpLocationDbSearch, LaterProbesAlsoTakeTheUpperMiddle) {
    // Eight records: probe 4 starts above the address, so hi = 3 and the next probe is
    // record 2 (a lower-middle search would have stopped at record 3 at once).
    DbWriter writer;
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t start = i == 4 ? 0xFFFFFFFF : 0;
        writer.addRange(start, 0xFFFFFFFF, "R" + std::to_string(i), "");
    }
    EXPECT_EQ(lookupInBytes(writer.build(), "0.0.0.5"), "R2");
}

TEST(IpLocationDbSearch, ComparesAsUnsigned32BitAddressesAndSigned64BitNumber) {
    // Deliberately unsorted: probe order is 1, then 0 or 2.
    DbWriter writer;
    writer.addRange(0, 5, "low", "");
    writer.addRange(ipv4(200, 0, 0, 0), 0xFFFFFFFF, "high", "");
    writer.addRange(0x10, 0x20, "last", "");
    const std::string file = writer.build();
    struct Case {
        const char* address;
        const char* expected;
    };
    const Case cases[] = {
        {"255.255.255.255", "high"},  // end 0xFFFFFFFF is not -1
        {"200.0.0.0", "high"},
        {"1.0.0.0", "last"},    // start 200.0.0.0 lies above the address, not below 0
        {"256.0.0.0", "last"},  // 2^32 lies above every end; it does not wrap to 0
        {"-1.0.0.0", "last"},   // a negative number lies below every start
        {"0.0.0.3", "low"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookupInBytes(file, c.address), c.expected) << c.address;
    }
}

TEST(IpLocationDbSearch, LastRecordIndexTruncatesTowardZero) {
    // lastIndexOffset - firstIndexOffset = -3: -3/7 truncates to 0, so record 0 at
    // firstIndexOffset is probed (flooring to -1 would skip the search and read the record
    // offset from lastIndexOffset + 4 instead).
    DbWriter writer;
    const std::uint32_t record = writer.putPlain(0xFFFFFFFF, "probed", "");
    std::string file = writer.build() + le32(0) + le24(record);
    const std::uint32_t first = writer.indexOffset();
    file.replace(0, 8, le32(first) + le32(first - 3));
    EXPECT_EQ(lookupInBytes(file, "1.2.3.4"), "probed");

    // A whole record below: -1, no search, the "last" record at lastIndexOffset is used.
    DbWriter below;
    const std::uint32_t used = below.putPlain(0, "unsearched", "");
    const std::uint32_t last = below.put(le32(0xFFFFFFFF) + le24(used));
    std::string file2 = below.build();
    file2.replace(0, 8, le32(last + 7) + le32(last));
    EXPECT_EQ(lookupInBytes(file2, "1.2.3.4"), "unsearched");
}

// ---------------------------------------------------------------------------------------------
// Location records

class IpLocationDbRecords : public ::testing::Test {
  protected:
    // Each record gets the range 10.0.<slot>.0 - 10.0.<slot>.255.
    void add(std::uint32_t record) {
        const auto slot = static_cast<std::uint32_t>(slots_++);
        writer_.addIndex(ipv4(10, 0, slot, 0), record);
    }
    static std::uint32_t end(int slot) {
        return ipv4(10, 0, static_cast<std::uint32_t>(slot), 255);
    }
    int next() const { return slots_; }
    std::string build() {
        writer_.addRange(ipv4(99, 0, 0, 0), ipv4(99, 0, 0, 0), "Fallback", "");
        return writer_.build();
    }

    DbWriter writer_;
    int slots_ = 0;
};

TEST_F(IpLocationDbRecords, FollowsCountryAndAreaRedirects) {
    const std::uint32_t shared = writer_.putString("Shared");
    const std::uint32_t areaT = writer_.putString("AreaT");
    const std::uint32_t rawT = writer_.putString("\x02Raw");
    struct Case {
        const char* name;
        std::string countryPart;  // what follows the end address of the record
        std::string expected;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", bytes("Plain\0Area\0", 11), "PlainArea"});
    cases.push_back({"no area", bytes("Solo\0\0", 6), "Solo"});
    {
        // 1 -> C, C holds 2 -> S: country at S, area at C + 4 (not after the record's bytes).
        const std::uint32_t c = writer_.put("\x02" + le24(shared) + bytes("AreaAtC4\0", 9));
        cases.push_back({"1 then 2", "\x01" + le24(c) + bytes("Wrong\0", 6), "SharedAreaAtC4"});
    }
    {
        const std::uint32_t c = writer_.put("\x02" + le24(shared) + "\x01" + le24(rawT));
        cases.push_back({"1 then 2, area 1 to a redirect byte", "\x01" + le24(c), "Shared\x02Raw"});
    }
    {
        const std::uint32_t c = writer_.put(bytes("Country1\0Area1\0", 15));
        cases.push_back({"1 to plain", "\x01" + le24(c), "Country1Area1"});
    }
    {
        const std::uint32_t c = writer_.put(bytes("Cc\0\x02", 4) + le24(areaT));
        cases.push_back({"1 to plain, area 2", "\x01" + le24(c), "CcAreaT"});
    }
    {
        // The byte at C is 1 again: not followed, it starts the country string.
        const std::uint32_t c = writer_.put(bytes("\x01XYZ\0Ar\0", 8));
        cases.push_back({"1 then 1", "\x01" + le24(c), "\x01XYZAr"});
    }
    cases.push_back({"2, area at R+8", "\x02" + le24(shared) + bytes("Area8\0", 6), "SharedArea8"});
    cases.push_back({"2, area 1", "\x02" + le24(shared) + "\x01" + le24(areaT), "SharedAreaT"});
    cases.push_back({"2, area 2", "\x02" + le24(shared) + "\x02" + le24(areaT), "SharedAreaT"});
    cases.push_back({"2 to a redirect byte", "\x02" + le24(rawT) + bytes("\0", 1), "\x02Raw"});
    cases.push_back({"area 2", bytes("Cty\0\x02", 5) + le24(areaT), "CtyAreaT"});
    cases.push_back({"area 1", bytes("Cty\0\x01", 5) + le24(areaT), "CtyAreaT"});
    // A zero first byte is the country's prefix: the country is empty, and the string bytes
    // after it are read and passed over before the area.
    cases.push_back({"zero country", bytes("\0XYZ\0Tail\0", 10), "Tail"});
    cases.push_back({"1 beyond the end", "\x01" + le24(0xFFFFFF), ""});
    cases.push_back({"2 beyond the end", "\x02" + le24(0xFFFFFF) + bytes("Ar\0", 3), "Ar"});
    cases.push_back({"area beyond the end", bytes("Cty\0\x01", 5) + le24(0xFFFFFF), "Cty"});

    const int firstSlot = next();
    for (const Case& c : cases) {
        add(writer_.putRecord(end(next()), c.countryPart));
    }
    const std::string file = build();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string address = "10.0." + std::to_string(firstSlot + int(i)) + ".7";
        EXPECT_EQ(lookupInBytes(file, address), cases[i].expected) << cases[i].name;
    }
}

TEST_F(IpLocationDbRecords, UnknownTextsAndPublisherPlaceholder) {
    const std::string placeholder(kPublisherPlaceholder);
    struct Case {
        std::string country;
        std::string area;
        std::string expected;
    };
    const Case cases[] = {
        {gbk("未知IP"), "AreaX", gbk("未知")},
        {gbk("亚洲珊瑚虫版IP数据库"), "x", gbk("未知")},
        {gbk("珊瑚虫版IP数据库"), placeholder, gbk("未知")},
        {gbk("未知ip"), "A", gbk("未知ip") + "A"},  // case-sensitive
        {gbk("未知"), "A", gbk("未知") + "A"},
        // The bytes of the text start on the second byte of the character 81 CE: no match.
        {"\x81\xCE\xB4\xD6\xAA"
         "IP",
         "A",
         "\x81\xCE\xB4\xD6\xAA"
         "IPA"},
        {placeholder, gbk("北京"), gbk("未知北京")},
        {gbk("中国"), placeholder, gbk("中国")},
        {placeholder, placeholder, gbk("未知")},
        {"x" + placeholder, placeholder + "x", "x" + placeholder + placeholder + "x"},
        {placeholder + " ", " " + placeholder, placeholder + "  " + placeholder},
    };
    const int firstSlot = next();
    for (const Case& c : cases) {
        add(writer_.putPlain(end(next()), c.country, c.area));
    }
    // The unknown text reached through redirects 1 and 2 counts as well.
    const std::uint32_t unknown = writer_.putString(gbk("未知IP"));
    const std::uint32_t c = writer_.put("\x02" + le24(unknown) + bytes("Area\0", 5));
    const int redirectSlot = next();
    add(writer_.putRecord(end(next()), "\x01" + le24(c)));
    const std::string file = build();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string address = "10.0." + std::to_string(firstSlot + int(i)) + ".1";
        EXPECT_EQ(lookupInBytes(file, address), cases[i].expected) << "case " << i;
    }
    EXPECT_EQ(lookupInBytes(file, "10.0." + std::to_string(redirectSlot) + ".1"), gbk("未知"));
}

// ---------------------------------------------------------------------------------------------
// Database files

std::string oneRangeDatabase(std::string_view country) {
    DbWriter writer;
    writer.addRange(0, 0xFFFFFFFF, country, "");
    return writer.build();
}

// Repeats `condition` until it holds; false when it never did within a generous time.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(IpLocationDbFiles, WithoutAFileLookupsAreEmptyUntilOneIsPlaced) {
    TempDir dir;
    IpLocationDb db(dir.path());
    EXPECT_EQ(db.lookup("1.2.3.4"), "");
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.lookup("1.2.3.4"), "");

    // Picked up by a lookup soon after it was placed (see the throttle test below).
    writeFile(dir / "CoralWry.dat", oneRangeDatabase("coral"));
    EXPECT_TRUE(eventually([&] { return db.lookup("1.2.3.4") == "coral"; }));
    EXPECT_TRUE(db.isOpen());

    // Once open, the file stays as read: neither a new QQWry.dat nor a changed file counts.
    writeFile(dir / "QQWry.dat", oneRangeDatabase("qqwry"));
    writeFile(dir / "CoralWry.dat", oneRangeDatabase("changed"));
    EXPECT_EQ(db.lookup("1.2.3.4"), "coral");

    // After a close the next lookup opens again, preferring QQWry.dat.
    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.lookup("1.2.3.4"), "qqwry");
}

// Without a database, lookups try to open the files at most once per folder check (a tenth of
// a second), not twice per lookup. A database put in place is picked up: at once when the
// folder changes, within about a second when only a link's target appears.
TEST(IpLocationDbFiles, MissingDatabaseIsTriedAgainOnlyNowAndThen) {
    TempDir dir;
    TempDir elsewhere;
    IpLocationDb db(dir.path());
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i) {
        EXPECT_EQ(db.lookup("1.2.3.4"), "") << i;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    EXPECT_GE(db.openTries(), 1u);
    EXPECT_LE(db.openTries(), 1u + static_cast<std::uint64_t>(elapsed.count() / 100));

#ifndef _WIN32  // symbolic links need privileges there
    // The folder gains a link to a file that does not exist yet: tried again after the
    // folder check; then the target appears without the folder changing.
    const std::uint64_t tries = db.openTries();
    std::filesystem::create_symlink(elsewhere / "db.dat", dir / "QQWry.dat");
    EXPECT_TRUE(eventually([&] { return db.lookup("1.2.3.4").empty() && db.openTries() > tries; }));
    writeFile(elsewhere / "db.dat", oneRangeDatabase("linked"));
    EXPECT_TRUE(eventually([&] { return db.lookup("1.2.3.4") == "linked"; }));
#endif
}

// Whatever stands under the database's names is looked at without waiting, and only a regular
// file is read.
TEST(IpLocationDbFiles, SpecialFilesAreNotDatabases) {
    for (const test::SpecialFile kind : test::allSpecialFiles()) {
        SCOPED_TRACE(test::specialFileName(kind));
        TempDir dir;
        const auto pipes = test::makeSpecialFile(dir / "QQWry.dat", kind);
        Text withoutCoral = "?";
        Text withCoral = "?";
        bool opened = true;
        EXPECT_TRUE(test::runWithoutHanging(
            [&] {
                IpLocationDb db(dir.path());
                withoutCoral = db.lookup("1.2.3.4");
                opened = db.open(dir / "QQWry.dat");
                writeFile(dir / "CoralWry.dat", oneRangeDatabase("coral"));
                db.close();
                withCoral = db.lookup("1.2.3.4");
            },
            std::chrono::seconds(2), pipes));
        EXPECT_EQ(withoutCoral, "");
        EXPECT_FALSE(opened);
        EXPECT_EQ(withCoral, "coral");
    }
}

TEST(IpLocationDbFiles, CoralWryIsUsedWhenQqwryCannotBeOpened) {
    TempDir dir;
    std::filesystem::create_directory(dir / "QQWry.dat");
    writeFile(dir / "CoralWry.dat", oneRangeDatabase("coral"));
    IpLocationDb db(dir.path());
    EXPECT_EQ(db.lookup("1.2.3.4"), "coral");
}

TEST(IpLocationDbFiles, OpenReportsWhetherAFileIsOpenAfterwards) {
    TempDir dir;
    writeFile(dir / "a.dat", oneRangeDatabase("a"));
    std::filesystem::create_directory(dir / "folder");
    IpLocationDb db(dir.path());  // holds no QQWry.dat or CoralWry.dat

    EXPECT_TRUE(db.open(dir / "a.dat"));
    EXPECT_EQ(db.lookup("1.2.3.4"), "a");
    // A path that does not exist changes nothing.
    EXPECT_FALSE(db.open(dir / "missing.dat"));
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(db.lookup("1.2.3.4"), "a");
    // An entry that exists but cannot be opened leaves no file open.
    EXPECT_FALSE(db.open(dir / "folder"));
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.lookup("1.2.3.4"), "");
}

TEST(IpLocationDbFiles, EmptyFileOpensAndGivesEmptyTexts) {
    TempDir dir;
    writeFile(dir / "QQWry.dat", "");
    IpLocationDb db(dir.path());
    for (const char* address : {"1.2.3.4", "0.0.0.0", "255.255.255.255", "256.0.0.0", "x"}) {
        EXPECT_EQ(db.lookup(address), "") << address;
    }
    EXPECT_TRUE(db.isOpen());
}

TEST(IpLocationDbFiles, ShortFilesReadMissingBytesAsZero) {
    // Index first (at 8), record last (at 15): its end address, "Country", "Area".
    std::string indexFirst =
        le32(8) + le32(8) + le32(0) + le24(15) + le32(0xFFFFFFFF) + bytes("Country\0Area\0", 13);
    EXPECT_EQ(lookupInBytes(indexFirst, "1.2.3.4"), "CountryArea");
    // Strings cut by the end of the file end there.
    EXPECT_EQ(lookupInBytes(indexFirst.substr(0, indexFirst.size() - 3), "1.2.3.4"), "CountryAr");
    EXPECT_EQ(lookupInBytes(indexFirst.substr(0, 24), "1.2.3.4"), "Count");
    // The end address cut: the missing bytes are zeros, so the range ends at 255 and the
    // address lies above it; the last record (the same one) is used, its strings all missing.
    EXPECT_EQ(lookupInBytes(indexFirst.substr(0, 16), "1.2.3.4"), "");
}

TEST(IpLocationDbFiles, DamagedFilesAlwaysGiveAnAnswer) {
    // Every truncation of a database with redirects, and seeded random garbage: every
    // lookup ends, within the bytes it has (the sanitizer build checks the reads).
    DbWriter writer;
    const std::uint32_t shared = writer.putString("Shared");
    const std::uint32_t c = writer.put("\x02" + le24(shared) + bytes("\x01\x08\0\0", 4));
    writer.addIndex(0, writer.putRecord(100, "\x01" + le24(c)));
    writer.addIndex(200, writer.putRecord(300, "\x02" + le24(shared) + bytes("A\0", 2)));
    writer.addRange(400, 500, "C", "D");
    const std::string file = writer.build();
    const char* addresses[] = {"0.0.0.50", "0.0.0.250", "0.0.1.200", "9.9.9.9", "", "256.1.1.1"};
    for (std::size_t size = 0; size <= file.size(); ++size) {
        IpLocationDb db{std::filesystem::path{}};
        db.openFromBytes(file.substr(0, size));
        for (const char* address : addresses) {
            db.lookup(address);
        }
    }
    // The area redirect of the first record points at offset 8, the string "Shared".
    EXPECT_EQ(lookupInBytes(file, "0.0.0.50"), "SharedShared");

    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string garbage(random() % 600, '\0');
        for (char& b : garbage) {
            b = static_cast<char>(random() % 8 == 0 ? random() % 3 : random());
        }
        if (round % 3 == 0 && garbage.size() >= 8) {  // a header that points into the file
            garbage.replace(0, 8,
                            le32(random() % garbage.size()) + le32(random() % garbage.size()));
        }
        IpLocationDb db{std::filesystem::path{}};
        db.openFromBytes(garbage);
        for (int i = 0; i < 10; ++i) {
            db.lookup(numberToIp(random()));
        }
    }

    // Extreme headers: the widest possible index (-2^31 .. 2^31-1) and negative offsets.
    for (const std::string& header :
         {le32(0x80000000) + le32(0x7FFFFFFF), le32(0x7FFFFFFF) + le32(0x80000000),
          le32(0xFFFFFFFF) + le32(0xFFFFFFFF), std::string(64, '\xFF'), std::string(64, '\x01'),
          std::string(64, '\x02')}) {
        EXPECT_LE(lookupInBytes(header, "255.255.255.255").size(), header.size());
        EXPECT_LE(lookupInBytes(header, "0.0.0.0").size(), header.size());
    }
}

TEST(IpLocationDbFiles, FileAndBytesGiveTheSameResults) {
    TempDir dir;
    const std::string file = gappedDatabase(6);
    writeFile(dir / "QQWry.dat", file);
    IpLocationDb fromFile(dir.path());
    IpLocationDb fromBytes{std::filesystem::path{}};
    fromBytes.openFromBytes(file);
    for (std::uint32_t n = 0; n < 80; ++n) {
        EXPECT_EQ(fromFile.lookup(numberToIp(n)), fromBytes.lookup(numberToIp(n))) << n;
    }
}

// ---------------------------------------------------------------------------------------------
// Threads

std::string manyRangesDatabase() {
    DbWriter writer;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        writer.addRange(i << 20, (i << 20) + 0x7FFFF, "C" + std::to_string(i),
                        i % 2 ? "A" + std::to_string(i) : std::string(kPublisherPlaceholder));
    }
    return writer.build();
}

std::vector<std::string> randomAddresses(std::size_t count) {
    std::mt19937 random(777);
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < count; ++i) {
        addresses.push_back(numberToIp(random()));
    }
    return addresses;
}

TEST(IpLocationDbThreads, ThreeThreadsGetTheSequentialResults) {
    IpLocationDb db{std::filesystem::path{}};
    db.openFromBytes(manyRangesDatabase());
    const std::vector<std::string> addresses = randomAddresses(4000);
    std::vector<Text> expected;
    for (const std::string& address : addresses) {
        expected.push_back(db.lookup(address));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < addresses.size(); ++k) {
                const std::size_t i = (k + t * 1000) % addresses.size();
                if (db.lookup(addresses[i]) != expected[i]) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(IpLocationDbThreads, AnotherThreadSeesADatabaseOpenedLater) {
    IpLocationDb db{std::filesystem::path{}};
    db.openFromBytes(oneRangeDatabase("first"));
    std::atomic<int> step{0};
    Text before;
    Text after;
    std::thread other([&] {
        before = db.lookup("1.2.3.4");
        step = 1;
        while (step.load() != 2) {
            std::this_thread::yield();
        }
        after = db.lookup("1.2.3.4");
    });
    while (step.load() != 1) {
        std::this_thread::yield();
    }
    db.openFromBytes(oneRangeDatabase("second"));
    step = 2;
    other.join();
    EXPECT_EQ(before, "first");
    EXPECT_EQ(after, "second");
}

TEST(IpLocationDbThreads, LookupsStayCorrectWhileTheDatabaseIsClosedAndReopened) {
    TempDir dir;
    writeFile(dir / "QQWry.dat", manyRangesDatabase());
    IpLocationDb reference(dir.path());
    const std::vector<std::string> addresses = randomAddresses(600);
    std::vector<Text> expected;
    for (const std::string& address : addresses) {
        expected.push_back(reference.lookup(address));
    }

    IpLocationDb db(dir.path());  // closed: the first lookups race to open it
    std::atomic<int> mismatches{0};
    std::atomic<int> running{3};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                if (db.lookup(addresses[i]) != expected[i]) {
                    ++mismatches;
                }
            }
            --running;
        });
    }
    threads.emplace_back([&] {
        while (running.load() > 0) {
            db.close();
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// The real database, when the build has copied it into a program folder

std::optional<std::filesystem::path> realDatabaseFolder() {
    const std::filesystem::path programDir = ORVEX_PROGRAM_DIR;
    if (std::filesystem::is_regular_file(programDir / "QQWry.dat")) {
        return programDir;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ORVEX_SOURCE_DIR, error)) {
        const std::filesystem::path bin = entry.path() / "bin";
        if (entry.path().filename().string().starts_with("build") &&
            std::filesystem::is_regular_file(bin / "QQWry.dat")) {
            return bin;
        }
    }
    return std::nullopt;
}

TEST(IpLocationDbRealFile, KnownAddresses) {
    const std::optional<std::filesystem::path> folder = realDatabaseFolder();
    if (!folder) {
        GTEST_SKIP() << "no QQWry.dat in a program folder";
    }
    IpLocationDb db(*folder);
    struct Case {
        const char* address;
        const char* expectedUtf8;
    };
    const Case cases[] = {
        {"1.2.3.4", "澳大利亚APNIC Debogon-prefix网络"},
        {"8.8.8.8", "美国加利福尼亚州圣克拉拉县山景市谷歌公司DNS服务器"},
        {"114.114.114.114", "江苏省南京市南京信风网络科技有限公司GreatbitDNS服务器"},
        {"127.0.0.1", "本机地址"},  // its area is the publisher placeholder
    };
    for (const Case& c : cases) {
        const Text location = db.lookup(c.address);
        std::cout << c.address << " -> " << gbkToUtf8(location) << '\n';
        EXPECT_EQ(location, gbk(c.expectedUtf8)) << c.address;
    }
}

}  // namespace
}  // namespace orvex
