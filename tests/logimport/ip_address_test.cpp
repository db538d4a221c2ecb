/*
 * Checks canonicalIpv6, parseIpv6 and formatIpv6 against tables of fixed texts and against a
 * second reading through the system's inet_pton. The tables pin the chosen edge cases, with an
 * empty expected text standing for a refusal; the random test then runs groups through formatting,
 * parsing and formatting again. The tests share no state and can run in any order.
 */
#include "logimport/ip_address.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/logimport/field_reference.h"

namespace orvex {
namespace {

TEST(Ipv6Address, TextForms) {
    const struct {
        const char* text;
        const char* canonical;  // empty: not an address
    } cases[] = {
        {"2001:db8::1", "2001:db8::1"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"0:0:0:0:0:0:0:0", "::"},
        {"::", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},
        {"0:0:1:0:0:1:1:1", "::1:0:0:1:1:1"},
        {"1:1:1:1:1:1:0:0", "1:1:1:1:1:1::"},
        {"abcd:ef01:2345:6789:ABCD:EF01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
        {"::ffff:1.2.3.4", "1.2.3.4"},
        {"0:0:0:0:0:ffff:102:304", "1.2.3.4"},
        {"::ffff:0.0.0.0", "0.0.0.0"},
        {"::1.2.3.4", "::102:304"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
        {"64:ff9b::255.255.255.255", "64:ff9b::ffff:ffff"},
        {"::ffff:1:1.2.3.4", "::ffff:1:102:304"},
        {"", ""},
        {":", ""},
        {":::", ""},
        {"1:::2", ""},
        {":1::2", ""},
        {"1::2:", ""},
        {"1::2::3", ""},
        {"1:2:3:4:5:6:7", ""},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1:2:3:4:5:6:7:8::", ""},
        {"::1:2:3:4:5:6:7:8", ""},
        {"12345::", ""},
        {"g::", ""},
        {"1.2.3.4", ""},
        {"::1.2.3", ""},
        {"::1.2.3.4.5", ""},
        {"::01.2.3.4", ""},
        {"::256.2.3.4", ""},
        {"1.2.3.4::", ""},
        {"::1.2.3.4:5", ""},
        {"1:2:3:4:5:6:7:1.2.3.4", ""},
        {" ::1", ""},
        {"::1 ", ""},
        {"fe80::1%1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The leading "x" shows that canonicalIpv6 appends to its output and leaves it untouched
        // when it refuses the text.
        std::string out = "x";
        const bool parsed = canonicalIpv6(c.text, out);
        EXPECT_EQ(parsed, *c.canonical != '\0');
        EXPECT_EQ(out, parsed ? std::string("x") + c.canonical : "x");
        EXPECT_EQ(test::referenceIpv6(c.text), c.canonical);
    }
}

TEST(Ipv6Address, Brackets) {
    const struct {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"[::1]", "::1"},
        {"[::1]:80", "::1"},
        {"[::1]:65535", "::1"},
        {"[::1]:123456", ""},
        {"[::1]:", ""},
        {"[::1]:a", ""},
        {"[::1]80", ""},
        {"[::1", ""},
        {"::1]", ""},
        {"[[::1]]", ""},
        {"[]", ""},
        {"[1.2.3.4]", ""},
        {"[::ffff:1.2.3.4]:1", "1.2.3.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        EXPECT_EQ(canonicalIpv6(c.text, out), *c.canonical != '\0');
        EXPECT_EQ(out, c.canonical);
    }
}

// Random addresses in every spelling: each reads back as the canonical text of the reference,
// and the canonical text reads back as itself.
TEST(Ipv6Address, RoundTripsAgainstTheReference) {
    // The fixed seed gives the same addresses on every run, so a failure can be repeated.
    std::mt19937_64 random(4291);
    for (int i = 0; i < 20000; ++i) {
        Ipv6Groups groups{};
        for (auto& g : groups) {
            // Many zeros, so that runs of every length occur.
            const unsigned pick = static_cast<unsigned>(random() % 4);
            // Half the picks are zero, a quarter are 0 to 15 and a quarter use all 16 bits.
            g = pick < 2 ? 0 : static_cast<std::uint16_t>(pick == 2 ? random() % 16 : random());
        }
        // Random groups would hardly ever form a mapped address, so about one in eight is forced
        // into that shape.
        if (random() % 8 == 0) {
            groups[0] = groups[1] = groups[2] = groups[3] = groups[4] = 0;
            groups[5] = 0xFFFF;
        }
        std::string full;
        for (std::size_t k = 0; k < 8; ++k) {
            char buffer[8];
            // Group 0x1a becomes "001A" or "1a"; "::" is never written here, so any shortening
            // comes from the code under test.
            std::snprintf(buffer, sizeof buffer, random() % 2 ? "%04X" : "%x", groups[k]);
            full += (k ? ":" : "") + std::string(buffer);
        }
        const std::string canonical = formatIpv6(groups);
        ASSERT_EQ(canonical, test::referenceIpv6(full)) << full;
        ASSERT_EQ(parseIpv6(full), groups) << full;
        std::string again;
        // A mapped address is formatted as bare dotted IPv4, which canonicalIpv6 refuses, so the
        // prefix is put back before reading it again.
        if (isIpv4Mapped(groups)) {
            ASSERT_TRUE(canonicalIpv6("::ffff:" + canonical, again)) << canonical;
        } else {
            ASSERT_TRUE(canonicalIpv6(canonical, again)) << canonical;
        }
        ASSERT_EQ(again, canonical);
    }
}

}  // namespace
}  // namespace orvex
