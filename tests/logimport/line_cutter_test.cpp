#include "logimport/line_cutter.h"

#include <gtest/gtest.h>

#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using Threads = LineCutter::Threads;
using test::appendFile;
using test::writeFile;

std::string combined(int address, int second, const std::string& url) {
    return "10.0.0." + std::to_string(address) +
           " - - [12/Mar/2014:10:15:" + std::to_string(10 + second) + " +0800] \"GET " + url +
           " HTTP/1.1\" 200 5 \"http://example.com/x\" \"Agent " + std::to_string(address % 3) +
           "\"";
}

// A cut line as plain values, with what it must equal.
struct Seen {
    std::string fields[kRecordFieldCount];
    std::uint32_t number[kRecordFieldCount];
};

std::vector<Seen> takeAll(LineCutter& cutter, std::stop_token stop = {}) {
    std::vector<Seen> seen;
    while (LineCutter::Batch* batch = cutter.next(stop)) {
        for (std::size_t i = 0; i < batch->size(); ++i) {
            const CutLine line = batch->line(i);
            Seen s;
            for (int f = 0; f < kRecordFieldCount; ++f) {
                s.fields[f] = std::string(line.text[f]);
                s.number[f] = line.number[f];
            }
            seen.push_back(s);
        }
    }
    return seen;
}

// The cut lines against extractFields' cut of `lines`, and the numbers the worker relies on.
void expectCutAsExtracted(const std::vector<Seen>& seen, const std::vector<std::string>& lines) {
    ASSERT_EQ(seen.size(), lines.size());
    std::map<std::string, std::uint32_t> addressNumbers;
    std::map<std::uint32_t, std::string> urlTexts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LineFields expected;
        extractFields(lines[i], expected);
        const Seen& s = seen[i];
        ASSERT_EQ(s.fields[kIp], expected.ip) << i;
        ASSERT_EQ(s.fields[kMethod], expected.method) << i;
        ASSERT_EQ(s.fields[kTime], expected.time) << i;
        ASSERT_EQ(s.fields[kUrl], expected.url) << i;
        ASSERT_EQ(s.fields[kUserAgent], expected.userAgent) << i;
        ASSERT_EQ(s.fields[kLocation], "") << i;  // not the cutter's
        ASSERT_EQ(s.number[kLocation], kNoTextId) << i;
        // One number per address; a repeated time stamp is told; a numbered URL is one text.
        const auto [at, added] = addressNumbers.emplace(s.fields[kIp], s.number[kIp]);
        ASSERT_EQ(at->second, s.number[kIp]) << i;
        const bool sameTime = i > 0 && s.fields[kTime] == seen[i - 1].fields[kTime];
        ASSERT_EQ(s.number[kTime] == kSameAsBefore, sameTime) << i;
        if (s.number[kUrl] != kNoTextId) {
            const auto [url, first] = urlTexts.emplace(s.number[kUrl], s.fields[kUrl]);
            ASSERT_EQ(url->second, s.fields[kUrl]) << i;
        }
    }
    EXPECT_EQ(addressNumbers.size(), 37u);
}

class LineCutterTest : public ::testing::TestWithParam<Threads> {
  protected:
    test::TempDir dir;
};

// Over several batches: every line in reading order, cut as extractFields cuts it (the usual
// lines and those read another way: CRLF, GBK, one across the reader's block ends; user
// agents whose quotes go, kept where they stood or after the line when a URL inside them
// takes those bytes), with the numbers the worker relies on. The same when the lines past the
// first few kilobytes of each batch have their places kept aside, as a line of gigabytes has.
TEST_P(LineCutterTest, EveryLineInOrderWithItsFieldsAndNumbers) {
    std::string log;
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string line = combined(i % 37, i / 100, "/page" + std::to_string(i % 5));
        if (i % 13 == 0) {
            line.insert(line.size() - 1, " \"q\"");
        }
        if (i % 17 == 0) {
            line = "10.0.0." + std::to_string(i % 37) +
                   " - - [12/Mar/2014:10:15:00 +0800] \"GET /p HTTP/1.1\" 200 5 \"-\" "
                   "\"Bot \"x\" +http://bot.example.com/help\"";
        }
        if (i % 401 == 0) {
            line += " \xb0\xa1";  // a GBK character: not read in bulk
        }
        lines.push_back(line);
        log += line + (i % 7 == 0 ? "\r\n" : "\n");
    }
    writeFile(dir / "a.log", log);
    for (const std::uint64_t narrowPlaces : {LineCutter::kNarrowPlaces, std::uint64_t{20000}}) {
        SCOPED_TRACE(narrowPlaces);
        LineReader reader(dir / "a.log", 4096);  // small blocks: many lines span two
        LineCutter cutter(reader, GetParam(), narrowPlaces);
        expectCutAsExtracted(takeAll(cutter), lines);
    }
}

// The caller's note on an address, set on its first line, is the one every later line of that
// address finds, across batches, and the one no other address finds.
TEST_P(LineCutterTest, ANoteStaysWithItsAddressAcrossBatches) {
    std::string log;
    for (int i = 0; i < 3000; ++i) {
        const std::string address =
            i % 5 == 0 ? "2001:db8::" + std::to_string(i % 41) : "10.0.0." + std::to_string(i % 53);
        log += address + " - - [12/Mar/2014:10:15:00 +0800] \"GET / HTTP/1.1\" 200 5\n";
    }
    writeFile(dir / "a.log", log);
    LineReader reader(dir / "a.log");
    LineCutter cutter(reader, GetParam());
    std::map<std::string, int> firstLine;
    int line = 0;
    while (LineCutter::Batch* batch = cutter.next({})) {
        for (std::size_t i = 0; i < batch->size(); ++i, ++line) {
            AddressNote& note = cutter.noteOf(batch->address(i));
            const auto [first, isNew] = firstLine.emplace(batch->addressText(i), line);
            if (isNew) {
                ASSERT_EQ(note.row, -1) << line;
                note.row = line;
            }
            ASSERT_EQ(note.row, first->second) << line;
        }
    }
    EXPECT_EQ(line, 3000);
    EXPECT_EQ(firstLine.size(), 41u + 53u);
}

// Texts that differ only in their middle (the same length, first and last bytes) and take
// turns between the clients: each text keeps one number, and each number one text.
TEST_P(LineCutterTest, TextsAlikeAtBothEndsKeepNumbersOfTheirOwn) {
    std::string log;
    for (int i = 0; i < 2000; ++i) {
        const std::string middle = std::to_string(1000 + (i * 7) % 61);
        log += "10.0.0." + std::to_string(i % 5) +
               " - - [12/Mar/2014:10:15:32 +0800] \"GET / HTTP/1.1\" 200 5 "
               "\"http://www.example.com/archive/" +
               middle + "/index.html\" \"Mozilla/5.0 (compatible; Agent " + middle + "; +http)\"\n";
    }
    writeFile(dir / "a.log", log);
    LineReader reader(dir / "a.log");
    LineCutter cutter(reader, GetParam());
    const std::vector<Seen> seen = takeAll(cutter);
    ASSERT_EQ(seen.size(), 2000u);
    for (const RecordField field : {kUrl, kUserAgent}) {
        std::map<std::string, std::uint32_t> numberOfText;
        std::map<std::uint32_t, std::string> textOfNumber;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const std::string& text = seen[i].fields[field];
            const std::uint32_t number = seen[i].number[field];
            ASSERT_NE(number, kNoTextId) << i;
            ASSERT_EQ(numberOfText.emplace(text, number).first->second, number) << i << text;
            ASSERT_EQ(textOfNumber.emplace(number, text).first->second, text) << i << text;
        }
        EXPECT_EQ(numberOfText.size(), 61u) << field;
    }
}

// Lines appended once the end was reached are read after every earlier line was handled;
// an empty look at the end ends the reading.
TEST_P(LineCutterTest, LinesAppendedAtTheEndAreReadOnce) {
    writeFile(dir / "a.log", combined(1, 0, "/a") + "\n" + combined(2, 0, "/b") + "\n");
    LineReader reader(dir / "a.log");
    LineCutter cutter(reader, GetParam());
    LineCutter::Batch* first = cutter.next({});
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->size(), 2u);
    appendFile(dir / "a.log", combined(3, 0, "/c") + "\n");
    LineCutter::Batch* second = cutter.next({});
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ(second->line(0).text[kIp], "10.0.0.3");
    EXPECT_EQ(cutter.next({}), nullptr);
}

// A 0x1A byte ends the readable text: nothing after it is read, even what is appended later.
TEST_P(LineCutterTest, EndOfTextByteEndsTheReading) {
    writeFile(dir / "a.log", combined(1, 0, "/a") + "\n" + combined(2, 0, "/b") + "\x1a" +
                                 combined(3, 0, "/c") + "\n");
    LineReader reader(dir / "a.log");
    LineCutter cutter(reader, GetParam());
    LineCutter::Batch* batch = cutter.next({});
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->size(), 2u);
    EXPECT_EQ(batch->line(1).text[kIp], "10.0.0.2");
    appendFile(dir / "a.log", combined(4, 0, "/d") + "\n");
    EXPECT_EQ(cutter.next({}), nullptr);
}

TEST_P(LineCutterTest, AStopEndsTheBatches) {
    std::string log;
    for (int i = 0; i < 5000; ++i) {
        log += combined(i % 11, 0, "/x") + "\n";
    }
    writeFile(dir / "a.log", log);
    LineReader reader(dir / "a.log");
    LineCutter cutter(reader, GetParam());
    std::stop_source stop;
    ASSERT_NE(cutter.next(stop.get_token()), nullptr);
    stop.request_stop();
    EXPECT_EQ(cutter.next(stop.get_token()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothWays, LineCutterTest,
                         ::testing::Values(Threads::kHelper, Threads::kCallerOnly),
                         [](const ::testing::TestParamInfo<Threads>& info) {
                             return info.param == Threads::kHelper ? std::string("HelperThread")
                                                                   : std::string("CallerOnly");
                         });

}  // namespace
}  // namespace orvex
