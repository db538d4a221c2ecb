/*
 * Checks which client address, method, time stamp, URL and user agent are taken from a log line,
 * against answers written out by hand. The rows of cases() go through the single extractors and
 * through extractFields, so the two ways must give the same texts; a field that is not found is
 * expected as empty text. Client addresses have a larger table of their own, whose lines are also
 * compared with the reference search. One test runs the same rows on two threads, and the line
 * must outlive the record, because fields may be views into it.
 */
#include "logimport/field_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/logimport/field_reference.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

// Has six quotes, so its user agent is what follows the fifth one without the line's last byte,
// here the closing quote.
const std::string kCombined =
    "203.0.113.7 - - [12/Mar/2014:10:15:32 +0800] \"GET /index.php?id=3 HTTP/1.1\" 200 5120 "
    "\"http://10.0.0.5/list.html\" \"Mozilla/5.0 (Windows NT 6.1; rv:27.0)\"";
// Has only two quotes. The user agent is then the text after the second, again without the last
// byte: " 200 5120" gives " 200 512".
const std::string kCommon =
    "203.0.113.7 - - [12/Mar/2014:10:15:32 +0800] \"GET /index.php HTTP/1.0\" 200 5120";

struct Fields {
    std::string ip, method, time, url, userAgent;
};

// One line with the five texts expected from it, in the order in which Fields declares them.
struct Case {
    const char* name;
    std::string line;
    Fields expected;
};

// Every field of every case is checked, through the single extractors and extractFields.
std::vector<Case> cases() {
    // Ends in a space on purpose: the extracted stamp includes the one space character after the
    // bracket. A stamp with nothing behind it is not found at all, as "stamp ends the line" shows.
    const std::string stamp = "[12/Mar/2014:10:15:32 +0800] ";
    // The start of the user agent depends on the number of quotes in the line. With one or three
    // it follows the first quote, with two the second, with five or more the fifth; with four it
    // is empty. The last byte is then dropped and the remaining quotes are removed. So GET "a" "b
    // leaves a" "b, loses the b, and becomes a with one space. The line must also contain a
    // request word, where HTTP/1.1 counts but HTTP/1.0 does not.
    return {
        {"combined",
         kCombined,
         {"203.0.113.7", "GET", stamp, "http://10.0.0.5/list.html",
          "Mozilla/5.0 (Windows NT 6.1; rv:27.0)"}},
        {"common", kCommon, {"203.0.113.7", "GET", stamp, "", " 200 512"}},
        {"empty", "", {"", "", "", "", ""}},
        // Addresses.
        {"no address", "abc 1.2.3 x.1.2.3.", {"", "", "", "", ""}},
        {"long first run", "1234.5.6.7 y", {"", "", "", "", ""}},
        {"long last run", "1.2.3.4567", {"", "", "", "", ""}},
        {"no range check", "300.1.1.1 999.999.999.999", {"300.1.1.1", "", "", "", ""}},
        {"long middle run", "1.2345.3.4 5.6.7.8", {"", "", "", "", ""}},
        // The client's field holds no address: one written by the client is never taken.
        {"address only in request",
         "host.example - - \"GET /?ip=198.51.100.9 HTTP/1.1\" 200 1",
         {"", "GET", "", "", " 200 "}},
        {"address only in user agent",
         "host.example - - [x] \"GET / HTTP/1.1\" 200 1 \"-\" \"bot 198.51.100.9\"",
         {"", "GET", "[x] ", "", "bot 198.51.100.9"}},
        {"quote as second byte",
         "1.2.3.4 \xB0\"x \"GET\" 9.9.9.9 \"",
         {"1.2.3.4", "GET", "", "", "GET 9.9.9.9 "}},
        // Methods.
        {"method inside a word", "OPTIONS /TARGET HTTP/1.1", {"", "GET", "", "", ""}},
        {"lower-case method", "get /x HTTP/1.0", {"", "", "", "", ""}},
        {"leftmost method", "POST /GET", {"", "POST", "", "", ""}},
        {"head", "x HEAD /", {"", "HEAD", "", "", ""}},
        // Time stamps.
        {"stamp ends the line",
         "1.2.3.4 [12/Mar/2014:10:15:32 +0800]",
         {"1.2.3.4", "", "", "", ""}},
        {"empty brackets", "[] [", {"", "", "", "", ""}},
        {"nested opening bracket", "[[x] y", {"", "", "[x] ", "", ""}},
        {"tab after stamp", "[a]\tb", {"", "", "[a]\t", "", ""}},
        {"no space after first stamp", "[a]b [c]\r", {"", "", "[c]\r", "", ""}},
        // URLs.
        {"upper-case scheme", "see HTTP://example.com/ x", {"", "", "", "", ""}},
        {"host without dot", "see http://localhost/x x", {"", "", "", "", ""}},
        {"final full stop",
         "see https://10.0.0.5/a/b. x",
         {"", "", "", "https://10.0.0.5/a/b", ""}},
        {"closing parenthesis",
         "(see ftp://f.example.org:21/x,)",
         {"", "", "", "ftp://f.example.org:21/x", ""}},
        {"entity and query",
         "u=http://a.b/?x=1&amp;y=2:,.\"",
         {"", "", "", "http://a.b/?x=1&amp;y=2", ""}},
        {"https after failed http", "http://nodot https://a.b", {"", "", "", "https://a.b", ""}},
        {"host ends in dot", "http://a.b.", {"", "", "", "http://a.b", ""}},
        // User agents by the number of quotes.
        {"one quote", "GET \"abc", {"", "GET", "", "", "ab"}},
        {"three quotes", "GET \"a\" \"b", {"", "GET", "", "", "a "}},
        {"four quotes", "GET \"a\" \"b\" x", {"", "GET", "", "", ""}},
        {"fifth quote is last byte", "GET \"a\" \"b\" \"", {"", "GET", "", "", ""}},
        {"no request word",
         "1.2.3.4 \"PUT / HTTP/1.0\" 200 1 \"-\" \"agent\"",
         {"1.2.3.4", "", "", "", ""}},
        {"only HTTP/1.1",
         "1.2.3.4 \"PUT / HTTP/1.1\" 200 1 \"-\" \"agent\"",
         {"1.2.3.4", "", "", "", "agent"}},
        {"escaped quotes",
         "\"GET / HTTP/1.1\" 200 1 \"-\" \"say \\\"hi\\\" now\"",
         {"", "GET", "", "", "say \\hi\\ now"}},
        {"blanks after closing quote",
         "\"GET / HTTP/1.1\" 200 1 \"-\" \"agent\"   ",
         {"", "GET", "", "", "agent  "}},
        // The request word must start a character for the user agent; the method pattern
        // works on bytes.
        // ("\x81G" is one character.)
        {"method only as second bytes", "\x81GET \"a\" \"b\" \"c\"", {"", "GET", "", "", ""}},
        {"method also at a character start", "\x81GET x GET \"abc", {"", "GET", "", "", "ab"}},
    };
}

TEST(FieldExtraction, WorkedExamplesAndEdgeCases) {
    // A copy, because one more row is added below whose text comes from test::gbk.
    auto all = cases();
    // Quotes after a byte of 0x80 or above are second bytes and neither counted nor removed.
    const std::string gbkAgent = test::gbk("浏览器") + "\xB0\"x";
    // Five quotes count here: two around the request, two around the next field and the one that
    // opens the agent. The quote behind each B0 is part of a character, so it neither moves the
    // start of the agent nor disappears from it.
    all.push_back({"second-byte quotes",
                   "1.1.1.1 \"GET / HTTP/1.1\" 200 1 \"\xB0\"\" \"" + gbkAgent + "\"",
                   {"1.1.1.1", "GET", "", "", gbkAgent}});

    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractIp(c.line), c.expected.ip);
        EXPECT_EQ(extractMethod(c.line), c.expected.method);
        EXPECT_EQ(extractTime(c.line), c.expected.time);
        EXPECT_EQ(extractUrl(c.line), c.expected.url);
        EXPECT_EQ(extractUserAgent(c.line), c.expected.userAgent);
        // A new record for each row, so nothing left over from the row before can hide a field
        // that was not set.
        LineFields f;
        extractFields(c.line, f);
        EXPECT_EQ(f.ip, c.expected.ip);
        EXPECT_EQ(f.method, c.expected.method);
        EXPECT_EQ(f.time, c.expected.time);
        EXPECT_EQ(f.url, c.expected.url);
        EXPECT_EQ(f.userAgent, c.expected.userAgent);
    }
}

// Ties the quote rule to numbers. Positions count from 1, hence i + 1 below. The fifth quote is
// byte 114 and the last byte is 152, so the user agent takes bytes 115 to 151, which are 37
// characters. If the text of kCombined changes, these figures have to change with it.
TEST(FieldExtraction, WorkedExampleLayout) {
    EXPECT_EQ(kCombined.size(), 152u);
    EXPECT_EQ(kCommon.size(), 79u);
    std::vector<std::size_t> quotes;
    for (std::size_t i = 0; i < kCombined.size(); ++i) {
        if (kCombined[i] == '"') {
            quotes.push_back(i + 1);
        }
    }
    EXPECT_EQ(quotes, (std::vector<std::size_t>{46, 75, 86, 112, 114, 152}));
}

TEST(FieldExtraction, TextEndsAtFirstNulByte) {
    LineFields f;
    // The length of 32 takes in everything behind the NUL and the literal's own closing NUL, so
    // the extractor itself has to stop at the first one. The method is still found, but the stamp,
    // the URL and the quotes lie behind that point.
    extractFields(std::string_view("1.2.3.4 GET\0 [x] http://a.b \"x\"", 32), f);
    EXPECT_EQ(f.ip, "1.2.3.4");
    EXPECT_EQ(f.method, "GET");
    EXPECT_EQ(f.time, "");
    EXPECT_EQ(f.url, "");
    EXPECT_EQ(f.userAgent, "");
}

// Runs one record through a line that needs the storage, one that does not, and the first again.
// The second call must not show the stored text of the first, and the third must fill the storage
// anew.
TEST(FieldExtraction, FieldViewsSurviveReuseOfTheRecord) {
    // The storage holds the user agent only when quotes had to be removed from it.
    LineFields f;
    const std::string escaped = "\"GET / HTTP/1.1\" 200 1 \"-\" \"a\\\"b\"";
    extractFields(escaped, f);
    EXPECT_EQ(f.userAgent, "a\\b");
    extractFields(kCombined, f);
    EXPECT_EQ(f.userAgent, "Mozilla/5.0 (Windows NT 6.1; rv:27.0)");
    extractFields(escaped, f);
    EXPECT_EQ(f.userAgent, "a\\b");
}

// The address comes from the client field alone, in every log layout and spelling.
TEST(FieldExtraction, ClientField) {
    // Starts with a space, which ends the client field put before it. Put behind a single space,
    // it makes "-" the first word of the line, so no address is found.
    const std::string rest =
        " - - [10/Oct/2023:13:55:36 +0000] \"GET /admin/ HTTP/1.1\" 401 381 \"-\" \"curl/8.0\"";
    const struct {
        const char* name;
        std::string line;
        std::string ip;
    } cases[] = {
        {"common", "203.0.113.7 - - [x] \"GET / HTTP/1.0\" 200 1", "203.0.113.7"},
        {"combined", kCombined, "203.0.113.7"},
        {"vhost_combined", "www.example.com:443 203.0.113.7" + rest, "203.0.113.7"},
        {"vhost with dashes and underscore", "a-b_c.example:80 198.51.100.1" + rest,
         "198.51.100.1"},
        {"vhost named by its address", "10.0.0.1:80 198.51.100.1" + rest, "198.51.100.1"},
        {"vhost, client is a host name", "www.example.com:80 client.example.net" + rest, ""},
        {"vhost alone", "www.example.com:80", ""},
        {"vhost port too long", "www.example.com:123456 198.51.100.1" + rest, ""},
        {"tab separated", "203.0.113.7\t-\t-", "203.0.113.7"},
        {"leading blanks", "  203.0.113.7 -", "203.0.113.7"},
        {"address alone", "203.0.113.7", "203.0.113.7"},
        {"leading zeros kept", "192.168.001.010 -", "192.168.001.010"},
        {"ipv4 with port", "203.0.113.7:51234" + rest, ""},  // a virtual host
        {"vhost then ipv4 with port", "h:80 203.0.113.7:51234" + rest, "203.0.113.7"},
        {"ipv4 with empty port", "h:80 203.0.113.7:" + rest, ""},
        {"ipv4 with long port", "h:80 203.0.113.7:123456" + rest, ""},
        // Spoofing: the user, identity, request and agent fields are the client's.
        {"user field holds an address", "2001:db8::5 - 198.51.100.7" + rest, "2001:db8::5"},
        {"address in user field, host name client", "client.example - 198.51.100.7" + rest, ""},
        {"reverse-DNS name holding an address", "1.2.3.4.evil.example" + rest, ""},
        {"name ending in an address", "evil1.2.3.4" + rest, ""},
        {"dash", "-" + rest, ""},
        {"empty first field", " " + rest, ""},
        {"quoted address", "\"1.2.3.4\"" + rest, ""},
        {"five groups", "1.2.3.4.5" + rest, ""},
        {"three groups", "1.2.3" + rest, ""},
        {"gbk byte after address", "1.2.3.4\xB0\xA1" + rest, ""},
        // IPv6, every text form, written in the canonical form.
        {"ipv6", "2001:db8::1" + rest, "2001:db8::1"},
        {"ipv6 upper case, zeros spelled out", "2001:DB8:0:0:0:0:0:1" + rest, "2001:db8::1"},
        {"ipv6 leading zeros", "2001:0db8:0000:0000::0001" + rest, "2001:db8::1"},
        {"ipv6 full", "2001:db8:1:2:3:4:5:6" + rest, "2001:db8:1:2:3:4:5:6"},
        {"ipv6 loopback", "::1" + rest, "::1"},
        {"ipv6 unspecified", "::" + rest, "::"},
        {"ipv6 one zero group not compressed", "2001:db8:0:1:1:1:1:1" + rest,
         "2001:db8:0:1:1:1:1:1"},
        {"ipv6 longest run", "2001:0:0:1:0:0:0:1" + rest, "2001:0:0:1::1"},
        {"ipv6 first of equal runs", "2001:db8:0:0:1:0:0:1" + rest, "2001:db8::1:0:0:1"},
        {"ipv6 trailing run", "fe80:1::" + rest, "fe80:1::"},
        {"ipv6 bracketed", "[2001:db8::1]" + rest, "2001:db8::1"},
        {"ipv6 bracketed with port", "[2001:DB8::1]:8080" + rest, "2001:db8::1"},
        {"ipv6 after vhost", "www.example.com:443 [2001:db8::1]:443" + rest, "2001:db8::1"},
        {"ipv6 embedded ipv4", "64:ff9b::192.0.2.33" + rest, "64:ff9b::c000:221"},
        {"ipv4-mapped", "::ffff:203.0.113.7" + rest, "203.0.113.7"},
        {"ipv4-mapped in hex", "::FFFF:cb00:7107" + rest, "203.0.113.7"},
        {"ipv4-mapped bracketed", "[::ffff:203.0.113.7]:80" + rest, "203.0.113.7"},
        {"ipv6 two gaps", "2001::db8::1" + rest, ""},
        {"ipv6 nine groups", "1:2:3:4:5:6:7:8:9" + rest, ""},
        {"ipv6 seven groups", "1:2:3:4:5:6:7" + rest, ""},
        {"ipv6 group of five digits", "2001:db8::12345" + rest, ""},
        {"ipv6 zone", "fe80::1%eth0" + rest, ""},
        {"ipv6 prefix", "2001:db8::/32" + rest, ""},
        {"ipv6 bad tail", "::ffff:203.0.113.256" + rest, ""},
        {"ipv6 tail with leading zero", "::ffff:203.0.113.07" + rest, ""},
        {"ipv6 port without brackets is part of the address", "2001:db8::1:80" + rest,
         "2001:db8::1:80"},
        {"ipv6 unclosed bracket", "[2001:db8::1" + rest, ""},
        {"ipv6 bracket then text", "[2001:db8::1]x" + rest, ""},
        {"ipv6 address of a user field", "- - 2001:db8::1" + rest, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractIp(c.line), c.ip);
        LineFields f;
        extractFields(c.line, f);
        EXPECT_EQ(f.ip, c.ip);
        // Also holds the reference search to these rows, so that the extractors and the reference
        // cannot share a mistake in a case listed here.
        EXPECT_EQ(test::differenceFromReference(c.line), "");
    }
}

TEST(FieldExtraction, FirstIpv4SearchesTheWholeText) {
    EXPECT_EQ(findFirstIpv4("\"GET /1.2.3.4\" 5.6.7.8"), "1.2.3.4");
    EXPECT_EQ(findFirstIpv4("1234.5.6.7"), "234.5.6.7");
    EXPECT_EQ(findFirstIpv4("1.2.3."), "");
    // Kept in a named string, because the result is a view into it and its position is computed
    // below.
    const std::string text = "a 1.2.3.4.5.6.7.8 b";
    const std::string_view first = findFirstIpv4(text);
    ASSERT_EQ(first, "1.2.3.4");
    // The match starts at 2 and has 7 bytes, so the next search begins at 9, on ".5.6.7.8 b". The
    // ASSERT above has to come first: the pointer difference only has a meaning when the view
    // really lies in text.
    const std::size_t next = static_cast<std::size_t>(first.data() - text.data()) + first.size();
    EXPECT_EQ(findFirstIpv4(std::string_view(text).substr(next)), "5.6.7.8");
}

TEST(FieldExtraction, ExtractorsFromSeveralThreads) {
    const auto all = cases();
    // Both threads read the same rows, but each call fills a record of its own. Mismatches are
    // returned as false, so the checks are made on the main thread.
    auto work = [&] {
        for (int round = 0; round < 200; ++round) {
            for (const Case& c : all) {
                LineFields f;
                extractFields(c.line, f);
                if (f.ip != c.expected.ip || f.method != c.expected.method ||
                    f.time != c.expected.time || f.url != c.expected.url ||
                    extractIp(c.line) != c.expected.ip) {
                    return false;
                }
            }
        }
        return true;
    };
    bool otherOk = false;
    std::thread other([&] { otherOk = work(); });
    const bool ok = work();
    // Must come before otherOk is read: join makes the other thread's write visible here. A thread
    // still joinable when it is destroyed would also end the program.
    other.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(otherOk);
}

}  // namespace
}  // namespace orvex
