// The visitor table: records come back as appended, counts and record lists follow the
// addresses byte for byte, and readers on other threads see a consistent table.
#include "logimport/visitor_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orvex {
namespace {

VisitorRecordView viewOf(const VisitorRecord& r) {
    return {r.ip, r.method, r.time, r.url, r.location, r.userAgent};
}

bool sameRecord(const VisitorRecord& a, const VisitorRecord& b) {
    return a.ip == b.ip && a.method == b.method && a.time == b.time && a.url == b.url &&
           a.location == b.location && a.userAgent == b.userAgent;
}

// Records drawn from small sets, so texts repeat across records and fields; some are empty,
// some differ only in letter case or by a byte after a 0-free GBK character.
std::vector<VisitorRecord> randomRecords(std::size_t count, unsigned seed) {
    const std::vector<Text> ips = {"1.2.3.4",   "1.2.3.40", "",    "10.0.0.1",
                                   "10.0.0.1 ", "a.b",      "A.B", "\xB1\xB1\xBE\xA9"};
    const std::vector<Text> words = {"",
                                     "GET",
                                     "POST",
                                     "get",
                                     "x",
                                     std::string(5000, 'u'),
                                     "\xD6\xD0\xB9\xFA",
                                     "Mozilla/5.0 (X11; Linux x86_64)"};
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<Text>& from) { return from[random() % from.size()]; };
    std::vector<VisitorRecord> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back({pick(ips), pick(words), "[" + std::to_string(random() % 50) + "] ",
                       pick(words), pick(words), pick(words)});
    }
    return out;
}

TEST(VisitorTable, GivesBackEveryRecordAndCountsLikeAWalk) {
    VisitorTable table;
    const std::vector<VisitorRecord> input = randomRecords(5000, 7);
    std::map<Text, std::int64_t> walked;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const VisitorTable::AppendResult added = table.appendRecord(viewOf(input[i]));
        EXPECT_EQ(added.visits, ++walked[input[i].ip]);
        EXPECT_EQ(added.size, i + 1);
    }
    ASSERT_EQ(table.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_TRUE(sameRecord(table.at(i), input[i])) << i;
    }
    for (const auto& [ip, visits] : walked) {
        EXPECT_EQ(countVisits(table, ip), visits) << ip;
    }
    // Byte for byte: neither letter case nor a trailing blank is ignored.
    EXPECT_EQ(table.countVisits("a.B"), 0);
    EXPECT_EQ(table.countVisits("1.2.3"), 0);
    EXPECT_TRUE(sameRecord(table.at(input.size()), VisitorRecord{}));
}

// The import worker appends by handle and by text ids, mixing both for one address: the
// table holds the same records as one filled by plain appends.
TEST(VisitorTable, AppendingByIdsAndHandlesKeepsTheSameRecords) {
    VisitorTable table;
    const std::vector<VisitorRecord> input = randomRecords(4000, 5);
    std::map<Text, VisitorTable::AddressHandle> handles;
    std::map<Text, std::int64_t> walked;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const VisitorRecord& r = input[i];
        VisitorTable::AddressHandle& handle = handles[r.ip];
        VisitorTable::AppendResult added;
        if (i % 3 == 0) {
            added = table.appendRecord(viewOf(r), handle);
        } else {
            std::uint32_t texts[kRecordFieldCount] = {};
            texts[kMethod] = table.internText(kMethod, r.method);
            texts[kTime] = table.internText(kTime, r.time);
            texts[kUrl] = table.internText(kUrl, r.url);
            texts[kLocation] = table.internText(kLocation, r.location);
            texts[kUserAgent] = table.internText(kUserAgent, r.userAgent);
            added = table.appendInterned(r.ip, texts, handle);
        }
        EXPECT_EQ(added.visits, ++walked[r.ip]);
        EXPECT_EQ(added.size, i + 1);
    }
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_TRUE(sameRecord(table.at(i), input[i])) << i;
    }
    for (const auto& [ip, visits] : walked) {
        EXPECT_EQ(countVisits(table, ip), visits) << ip;
        EXPECT_EQ(table.recordsOf(ip, input.size()).size(), static_cast<std::size_t>(visits));
    }
    // A text interned twice has one id.
    EXPECT_EQ(table.internText(kUrl, "GET"), table.internText(kUrl, "GET"));
}

// The import stores an address new to it without a look-up, and goes on by handle; a caller
// without the handle (an append by text, the report) still finds that address, before and
// after more addresses are stored that way.
TEST(VisitorTable, AddressesStoredAsNewAreFoundByText) {
    VisitorTable table;
    std::map<Text, VisitorTable::AddressHandle> handles;
    std::map<Text, std::int64_t> walked;
    std::vector<Text> order;
    const std::uint32_t texts[kRecordFieldCount] = {};
    for (int i = 0; i < 30000; ++i) {
        // Addresses on three lines in a row. Two lines in a thousand are appended by text,
        // with a handle of their own: the last line of an address stored as new, and the first
        // of an address the next lines go on with by handle.
        const Text ip = "10.0." + std::to_string((i / 3) % 256) + "." + std::to_string(i / 768);
        order.push_back(ip);
        const bool isNew = walked.find(ip) == walked.end();
        VisitorTable::AppendResult added{};
        if (i % 1000 >= 998) {
            VisitorTable::AddressHandle own;
            added = table.appendRecord(VisitorRecordView{ip, "GET", "[t] ", "/", "", "ua"}, own);
        } else {
            table.whileHeld([&](VisitorTable::Held& held) {
                VisitorTable::AddressHandle& handle = handles[ip];
                added = isNew ? held.appendNewAddress(ip, texts, handle)
                              : held.appendInterned(ip, texts, handle);
            });
        }
        EXPECT_EQ(added.visits, ++walked[ip]) << i;
    }
    ASSERT_EQ(walked.size(), 10000u);
    for (const auto& [ip, visits] : walked) {
        ASSERT_EQ(countVisits(table, ip), visits) << ip;
    }
    const std::vector<std::size_t> mine = table.recordsOf(order[4000], order.size());
    ASSERT_EQ(mine.size(), 3u);
    for (const std::size_t index : mine) {
        EXPECT_EQ(table.at(index).ip, order[4000]);
    }
    EXPECT_EQ(table.countVisits("10.0.1"), 0);
}

// A caller may keep several time stamps before it appends the records that use them, in any
// order: each record still gives its own.
TEST(VisitorTable, RecordsKeepTheirTimeStampsInWhateverOrderTheyWereKept) {
    VisitorTable table;
    const std::uint32_t first = table.internText(kTime, "[1]");
    const std::uint32_t second = table.internText(kTime, "[2]");
    const std::uint32_t third = table.internText(kTime, "[3]");
    VisitorTable::AddressHandle handle;
    std::vector<std::string> expected;
    for (const std::uint32_t time : {third, first, first, second, third, second, first}) {
        std::uint32_t texts[kRecordFieldCount] = {};
        for (const RecordField field : {kMethod, kUrl, kLocation, kUserAgent}) {
            texts[field] = table.internText(field, "GET");
        }
        texts[kTime] = time;
        table.appendInterned("1.2.3.4", texts, handle);
        expected.push_back("[" + std::to_string(time - first + 1) + "]");
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table.at(i).time, expected[i]) << i;
        EXPECT_EQ(table.at(i).method, "GET");
    }
}

// Asked for between appends too: the records appended since the last question are listed as
// well.
TEST(VisitorTable, RecordsOfAnAddressAreInReadingOrderBelowTheLimit) {
    VisitorTable table;
    const std::vector<VisitorRecord> input = randomRecords(3000, 11);
    for (const std::size_t appended : {std::size_t{1000}, std::size_t{1001}, input.size()}) {
        for (std::size_t i = table.size(); i < appended; ++i) {
            table.append(viewOf(input[i]));
        }
        for (const std::size_t limit :
             {std::size_t{0}, std::size_t{1}, std::size_t{1234}, input.size(), input.size() + 10}) {
            for (const Text& ip : {Text("1.2.3.4"), Text(""), Text("A.B"), Text("9.9.9.9")}) {
                std::vector<std::size_t> expected;
                for (std::size_t i = 0; i < appended && i < limit; ++i) {
                    if (input[i].ip == ip) {
                        expected.push_back(i);
                    }
                }
                EXPECT_EQ(table.recordsOf(ip, limit), expected)
                    << ip << " below " << limit << " of " << appended;
            }
        }
    }
}

TEST(VisitorTable, ClearEmptiesItAndItFillsAgain) {
    VisitorTable table;
    for (const VisitorRecord& r : randomRecords(20000, 3)) {
        table.append(viewOf(r));
    }
    const std::size_t used = table.memoryUsed();
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.countVisits("1.2.3.4"), 0);
    EXPECT_TRUE(table.recordsOf("1.2.3.4", 100).empty());
    EXPECT_LT(table.memoryUsed(), used / 4);

    EXPECT_EQ(table.append({"5.6.7.8", "HEAD", "", "", "loc", ""}), 1);
    EXPECT_EQ(table.append({"5.6.7.8", "GET", "", "", "loc", ""}), 2);
    EXPECT_EQ(table.at(1).method, "GET");
    EXPECT_EQ(table.recordsOf("5.6.7.8", 2), (std::vector<std::size_t>{0, 1}));
}

TEST(VisitorTable, RepeatedTextsAreStoredOnce) {
    VisitorTable table;
    const std::string agent(400, 'a');
    const std::string location(60, 'l');
    table.append({"1.1.1.1", "GET", "[t] ", "http://x.y/", location, agent});
    const std::size_t before = table.memoryUsed();
    for (int i = 0; i < 100000; ++i) {
        table.append({"1.1.1.1", "GET", "[t] ", "http://x.y/", location, agent});
    }
    // A repeated record costs its ids, far less than its texts.
    EXPECT_LT(table.memoryUsed() - before, 100000u * 48);
    EXPECT_EQ(table.countVisits("1.1.1.1"), 100001);
    EXPECT_EQ(table.at(100000).userAgent, agent);
}

// The report reads while the worker appends: every read sees a table in which each listed
// record exists, belongs to the address asked for, and is counted.
TEST(VisitorTable, ReadersOnAnotherThreadSeeAConsistentTable) {
    VisitorTable table;
    const std::vector<VisitorRecord> input = randomRecords(40000, 5);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::size_t size = table.size();
            for (const char* ip : {"1.2.3.4", "", "A.B"}) {
                const std::vector<std::size_t> indices = table.recordsOf(ip, size);
                const std::int64_t visits = table.countVisits(ip);
                if (static_cast<std::int64_t>(indices.size()) > visits) {
                    ++failures;
                }
                for (std::size_t k = 0; k < indices.size() && k < 20; ++k) {
                    const VisitorRecord r = table.at(indices[k]);
                    if (r.ip != ip || !sameRecord(r, input[indices[k]])) {
                        ++failures;
                    }
                }
            }
        }
    });
    for (const VisitorRecord& r : input) {
        table.append(viewOf(r));
    }
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(table.size(), input.size());
}

}  // namespace
}  // namespace orvex
