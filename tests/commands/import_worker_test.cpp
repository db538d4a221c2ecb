// The import worker: records, rows, the automatic checks, locations, resuming, the line
// rules, and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "commands/calibration.h"
#include "logimport/field_extraction.h"
#include "tests/commands/import_fixture.h"
#include "tests/geo/db_writer.h"
#include "tests/support/gzip.h"

namespace orvex::test {
namespace {

std::string linesOf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

// Four addresses the acceptance check counts, on lines that the tests' filter list drops.
const std::string kFiller =
    linesOf({combinedLine("9.9.9.1", "GET", "Filler"), combinedLine("9.9.9.2", "GET", "Filler"),
             combinedLine("9.9.9.3", "GET", "Filler"), combinedLine("9.9.9.4", "GET", "Filler")});

class ImportWorker : public ImportFixture {
  protected:
    // The list calls of row `row` in the order they were made.
    std::vector<std::string> callsOfRow(int row) {
        std::vector<std::string> out;
        const std::string number = std::to_string(row);
        for (const std::string& call : window.calls()) {
            if (call == "append " + number || call == "check " + number ||
                call.rfind("cell " + number + " ", 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }
};

TEST_F(ImportWorker, OneRowPerAddressCountingItsLines) {
    importLog(writeLog("a.log", linesOf({combinedLine("1.1.1.1", "GET", "First/1"),
                                         combinedLine("2.2.2.2", "POST", "Other/1"),
                                         combinedLine("1.1.1.1", "HEAD", "Second/2"),
                                         combinedLine("3.3.3.3"), combinedLine("4.4.4.4")})));
    const std::vector<ListRow> list = rows();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].cells, (std::vector<Text>{"1.1.1.1", "2", "", "GET", "First/1"}));
    EXPECT_EQ(list[1].cells, (std::vector<Text>{"2.2.2.2", "1", "", "POST", "Other/1"}));
    EXPECT_FALSE(list[0].checked);

    const std::vector<VisitorRecord> table = records();
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[2].ip, "1.1.1.1");
    EXPECT_EQ(table[2].method, "HEAD");
    EXPECT_EQ(table[2].time, "[10/Oct/2023:13:55:36 +0000] ");
    EXPECT_EQ(table[2].url, "");
    EXPECT_EQ(table[2].userAgent, "Second/2");
    EXPECT_EQ(caption(Control::标签1), gbk("当前载入日志访客数量:5"));
}

TEST_F(ImportWorker, AFilteredLineCountsButOnlyAnUnfilteredOneMakesTheRow) {
    setFilter(true);
    writeFilterList("a=Filler\nb=BadBot\n");
    importLog(writeLog("a.log", kFiller + linesOf({combinedLine("5.5.5.5", "GET", "BadBot/1"),
                                                   combinedLine("5.5.5.5", "POST", "Good/1")})));
    const std::vector<ListRow> list = rows();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].cells, (std::vector<Text>{"5.5.5.5", "2", "", "POST", "Good/1"}));
    EXPECT_EQ(state().visitorTable.size(), 6u);
    EXPECT_EQ(countVisits(state().visitorTable, "5.5.5.5"), 2);
}

TEST_F(ImportWorker, FilterTestsAddressUserAgentLocationAndMethodButNotTimeOrUrl) {
    setFilter(true);
    writeFilterList("a=Filler\nb=7.7.7.7\nc=POST\nd=Oct/2023\ne=example.org\n");
    importLog(writeLog(
        "a.log", kFiller + linesOf({combinedLine("7.7.7.7"), combinedLine("6.6.6.6", "POST"),
                                    combinedLine("6.6.6.7", "GET", "see http://example.org/x"),
                                    combinedLine("6.6.6.8")})));
    const std::vector<ListRow> list = rows();
    ASSERT_EQ(list.size(), 1u);  // time and URL are never tested
    EXPECT_EQ(list[0].cells[0], "6.6.6.8");
}

// The threshold rules of both branches, for one address on `lines` lines.
struct ThresholdCase {
    const char* name;
    bool filter;
    const char* threshold;  // UTF-8; nullptr: 选择框4 unchecked
    int lines;
    int checkedAtCount;  // 0: never checked
    int hits;            // rise of autoCheckedCount
};

class Threshold : public ImportWorker, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(Threshold, ChecksTheRowAtTheRightLine) {
    const ThresholdCase& c = GetParam();
    setFilter(c.filter);
    writeFilterList("a=Filler\n");
    if (c.threshold != nullptr) {
        setThreshold(c.threshold);
    }
    state().autoCheckedCount = 5;  // counts on from what earlier imports left
    windowState.setText(Control::标签2, "before");
    std::vector<std::string> lines;
    for (int i = 0; i < c.lines; ++i) {
        lines.push_back(combinedLine("8.8.8.8"));
    }
    const std::string log = c.filter ? kFiller + linesOf(lines) : linesOf(lines) + kFiller;
    importLog(writeLog("a.log", log));

    const int row = 0;
    ASSERT_EQ(windowState.cellText(row, 0), "8.8.8.8");
    // The count the row showed when it was first checked.
    int checkedAt = 0;
    std::string lastCount;
    for (const std::string& call : callsOfRow(row)) {
        if (call.rfind("cell 0 1 ", 0) == 0) {
            lastCount = call.substr(9);
        } else if (call == "check 0" && checkedAt == 0) {
            checkedAt = std::stoi(lastCount);
        }
    }
    EXPECT_EQ(checkedAt, c.checkedAtCount);
    EXPECT_EQ(state().autoCheckedCount.load(), 5 + c.hits);
    EXPECT_EQ(caption(Control::标签2),
              c.hits == 0 ? Text("before") : gbk("当前选中项目:　") + std::to_string(5 + c.hits));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Threshold,
    ::testing::Values(
        // Filtered branch: a found row is checked when its count equals the threshold.
        ThresholdCase{"FilteredEqualsThree", true, "3", 5, 3, 1},
        ThresholdCase{"FilteredNewRowIsNotTested", true, "1", 5, 0, 0},
        ThresholdCase{"FilteredNeverReached", true, "9", 5, 0, 0},
        ThresholdCase{"FilteredFullWidthDigits", true, "２", 3, 2, 1},
        ThresholdCase{"FilteredBoxUnchecked", true, nullptr, 5, 0, 0},
        // Unfiltered branch: checked when the count is greater; nothing is counted.
        ThresholdCase{"UnfilteredGreaterThanThree", false, "3", 5, 4, 0},
        ThresholdCase{"UnfilteredNotAboveThree", false, "3", 3, 0, 0},
        ThresholdCase{"UnfilteredTextIsZero", false, "abc", 1, 1, 0},
        ThresholdCase{"UnfilteredNegative", false, " -2", 1, 1, 0},
        ThresholdCase{"UnfilteredBoxUnchecked", false, nullptr, 5, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportWorker, FilteredHitsCountAlsoForARowAlreadyChecked) {
    setFilter(true);
    writeFilterList("a=Filler\n");
    writeAutoCheckList("x=Pinned\n");
    setThreshold("2");
    importLog(writeLog("a.log", kFiller + linesOf({combinedLine("8.8.4.4", "GET", "Pinned/1"),
                                                   combinedLine("8.8.4.4", "GET", "Pinned/1")})));
    EXPECT_EQ(callsOfRow(0), (std::vector<std::string>{"append 0", "check 0", "cell 0 0 8.8.4.4",
                                                       "cell 0 1 1", "cell 0 4 Pinned/1",
                                                       "cell 0 3 GET", "cell 0 1 2", "check 0"}));
    EXPECT_EQ(state().autoCheckedCount.load(), 1);
}

// A new row is checked by the auto-check list before any of its cells is filled; the cells
// follow in the order 0, 1, 4, 3, then 2 while geolocation is on.
struct AutoCheckCase {
    const char* name;
    const char* keyword;
    bool checked;
};

class AutoCheck : public ImportWorker, public ::testing::WithParamInterface<AutoCheckCase> {};

TEST_P(AutoCheck, ChecksTheNewRowBeforeFillingIt) {
    const AutoCheckCase& c = GetParam();
    writeAutoCheckList(std::string("k=") + c.keyword + "\n");
    setGeolocation(true);
    importLog(writeLog("a.log", linesOf({combinedLine("7.7.7.7", "POST", "Crawler/2.0"),
                                         combinedLine("7.7.7.7", "GET", "Crawler/2.0")}) +
                                    kFiller));
    std::vector<std::string> expected = {"append 0"};
    if (c.checked) {
        expected.push_back("check 0");
    }
    for (const char* call : {"cell 0 0 7.7.7.7", "cell 0 1 1", "cell 0 4 Crawler/2.0",
                             "cell 0 3 POST", "cell 0 2 ", "cell 0 1 2"}) {
        expected.push_back(call);
    }
    EXPECT_EQ(callsOfRow(0), expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, AutoCheck,
                         ::testing::Values(AutoCheckCase{"Address", "7.7.7", true},
                                           AutoCheckCase{"Method", "post", true},
                                           AutoCheckCase{"UserAgent", "CRAWLER", true},
                                           AutoCheckCase{"Nothing", "Spider", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportWorker, LinesWithoutAddressAddRecordsButNoRow) {
    importLog(writeLog("a.log", "\n" + kFiller + "no address here\n\n" + combinedLine("") + "\n"));
    const std::vector<VisitorRecord> table = records();
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table[0].ip, "");
    EXPECT_EQ(table[0].method, "");
    EXPECT_EQ(table[0].userAgent, "");
    EXPECT_EQ(table[7].ip, "");
    EXPECT_EQ(table[7].method, "GET");
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_EQ(caption(Control::标签1), gbk("当前载入日志访客数量:8"));
}

// Line rules of the shared reader, seen through the records of the table.
struct LineCase {
    const char* name;
    std::string tail;                     // after the four filler lines
    std::vector<std::string> userAgents;  // of the records after the filler
    std::vector<std::string> ips;
};

class LineRules : public ImportWorker, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRules, ReadsLinesAsTheSharedReaderCutsThem) {
    const LineCase& c = GetParam();
    importLog(writeLog("a.log", kFiller + c.tail));
    const std::vector<VisitorRecord> table = records();
    std::vector<std::string> agents, ips;
    for (std::size_t i = 4; i < table.size(); ++i) {
        agents.push_back(table[i].userAgent);
        ips.push_back(table[i].ip);
    }
    EXPECT_EQ(agents, c.userAgents);
    EXPECT_EQ(ips, c.ips);
}

// The common-format line «… "GET / HTTP/1.0" 200 512» has two quotes, so its user agent runs
// from the second quote to the second-to-last byte: « 200 51», or « 200 512» when one CR
// stays at the end of the line.
const std::string kCommon = "5.5.5.5 - - [10/Oct/2023:13:55:36 +0000] \"GET / HTTP/1.0\" 200 512";

INSTANTIATE_TEST_SUITE_P(
    Endings, LineRules,
    ::testing::Values(
        LineCase{"Lf", kCommon + "\n" + kCommon, {" 200 51", " 200 51"}, {"5.5.5.5", "5.5.5.5"}},
        LineCase{"CrLf",
                 kCommon + "\r\n" + kCommon + "\r\n",
                 {" 200 51", " 200 51"},
                 {"5.5.5.5", "5.5.5.5"}},
        LineCase{"CrCrLf", kCommon + "\r\r\n", {" 200 512"}, {"5.5.5.5"}},
        LineCase{"LeadByteBeforeLf",
                 kCommon + "\xB0\n" + "6.6.6.6 x\n",
                 {" 200 512\xB0\n6.6.6.6 "},
                 {"5.5.5.5"}},
        LineCase{"ZeroByteMidLine",
                 kCommon + "\n7.7.7.7 - -" + std::string(1, '\0') + "x\n" + kCommon + "\n",
                 {" 200 51", ""},
                 {"5.5.5.5", "7.7.7.7"}},
        LineCase{"CtrlZEndsTheText", kCommon + "\n\x1A" + kCommon + "\n", {" 200 51"}, {"5.5.5.5"}},
        LineCase{"EmptyLines", "\n\n" + kCommon + "\n", {"", "", " 200 51"}, {"", "", "5.5.5.5"}},
        // Texts that are not a part of the line, and the line after them.
        LineCase{"QuotesInTheAgentAndAnIpv6Client",
                 combinedLine("2001:DB8:0:0::7", "GET", "a\"b\"c") + "\n" + kCommon + "\n",
                 {"abc", " 200 51"},
                 {"2001:db8::7", "5.5.5.5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Locations: every record gets what a lookup gives; cell 2 is filled only while geolocation
// is on.
class Locations : public ImportWorker {
  protected:
    void writeDatabase() {
        DbWriter db;
        db.addRange(ipv4(0, 0, 0, 0), ipv4(5, 255, 255, 255), gbk("甲地"), gbk("一区"));
        db.addRange(ipv4(6, 0, 0, 0), ipv4(9, 255, 255, 255), gbk("乙地"), "");
        db.addRange(ipv4(10, 0, 0, 0), ipv4(255, 255, 255, 255), "", gbk("丙区"));
        writeFile(programDir() / "QQWry.dat", db.build());
    }
    std::string mixedLog() {
        std::string log = kFiller;
        for (int i = 0; i < 60; ++i) {
            log += combinedLine(std::to_string(i % 12) + ".1.2.3") + "\n";
            if (i % 7 == 0) {
                log += "no address\n";
            }
        }
        return log;
    }
};

TEST_F(Locations, EveryRecordCarriesTheLookupOfItsAddress) {
    writeDatabase();
    importLog(writeLog("a.log", mixedLog()));
    ASSERT_TRUE(state().ipLocationDb.isOpen());
    int located = 0;
    for (const VisitorRecord& r : records()) {
        EXPECT_EQ(r.location, state().ipLocationDb.lookup(r.ip)) << r.ip;
        located += r.location.empty() ? 0 : 1;
    }
    EXPECT_GT(located, 0);
    for (const ListRow& row : rows()) {
        EXPECT_EQ(row.cells[2], "");  // geolocation off
    }
}

TEST_F(Locations, GeolocationOnShowsTheLocationOfTheFirstLine) {
    writeDatabase();
    setGeolocation(true);
    importLog(writeLog("a.log", mixedLog()));
    for (const ListRow& row : rows()) {
        EXPECT_EQ(row.cells[2], state().ipLocationDb.lookup(row.cells[0]));
    }
}

TEST_F(Locations, WithoutADatabaseEveryLocationIsEmpty) {
    setGeolocation(true);
    importLog(writeLog("a.log", mixedLog()));
    for (const VisitorRecord& r : records()) {
        EXPECT_EQ(r.location, "");
    }
    // A database that appears later is used once it is picked up (tries to open it are
    // spaced out, see IpLocationDb): nothing was remembered per address.
    writeDatabase();
    EXPECT_TRUE(waitUntil([&] { return !state().ipLocationDb.lookup("0.1.2.3").empty(); }));
    pressImport(std::nullopt);
    importLog(writeLog("b.log", mixedLog()));
    EXPECT_EQ(records()[4].location, state().ipLocationDb.lookup("0.1.2.3"));
    EXPECT_FALSE(records()[4].location.empty());
}

// With 选择框3 checked every line is located online, and a stop during a request records
// nothing for that line.
class OnlineLocations : public ImportWorker {
  protected:
    OnlineLocations() { state().environment.lookupBaseUrl = server.baseUrl(); }
    HttpTestServer server;
};

TEST_F(OnlineLocations, EveryLineAsksTheLookupPage) {
    writeLog("a.log", kFiller + combinedLine("1.1.1.1") + "\n");
    windowState.setChecked(Control::选择框3, true);
    importWorker(state(), window, openImportSource(dir / "a.log"), {});
    EXPECT_EQ(server.requestCount(), 5u);
    EXPECT_EQ(state().visitorTable.size(), 5u);
    EXPECT_EQ(server.requests()[4].target, "/?IP=1.1.1.1");
}

TEST_F(OnlineLocations, AStopDuringARequestRecordsNothingMore) {
    HttpResponse slow = HttpResponse::page("<html></html>");
    slow.delayBeforeHeaders = std::chrono::seconds(30);
    server.setHandler([slow](const HttpRequest&) { return slow; });
    writeLog("a.log", kFiller);
    windowState.setChecked(Control::选择框3, true);
    startWorker(state().importThread, [this](std::stop_token stop) {
        importWorker(state(), window, openImportSource(dir / "a.log"), std::move(stop));
    });
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(60)));
    stopWorkers(state());
    EXPECT_EQ(state().visitorTable.size(), 0u);
    EXPECT_EQ(caption(Control::标签1), gbkText(controlForm(Control::标签1).initialText));
}

// Resuming: a later import of the same file reads only what was added; another file, or the
// same file cut shorter, is read from its start.
class Resume : public ImportWorker {
  protected:
    Resume() {
        setFilter(true);
        writeFilterList("a=Filler\n");  // the list stays empty, so nothing is reset
    }
};

TEST_F(Resume, SameFileReadsOnlyTheNewLines) {
    const auto path = writeLog("a.log", kFiller);
    importLog(path);
    EXPECT_EQ(state().resumeOffset.load(), static_cast<std::int64_t>(kFiller.size()));
    importLog(path);
    EXPECT_EQ(state().visitorTable.size(), 4u);  // nothing new

    appendFile(path, kFiller);
    importLog(path);
    EXPECT_EQ(state().visitorTable.size(), 8u);
    EXPECT_EQ(state().resumeOffset.load(), static_cast<std::int64_t>(2 * kFiller.size()));
    // The resumed run's addresses were new to it, not to the table.
    EXPECT_EQ(countVisits(state().visitorTable, "9.9.9.1"), 2);
}

TEST_F(Resume, AnotherFileIsReadFromItsStart) {
    importLog(writeLog("a.log", kFiller + kFiller));
    importLog(writeLog("b.log", kFiller + kFiller + kFiller));
    EXPECT_EQ(state().visitorTable.size(), 20u);
    EXPECT_EQ(countVisits(state().visitorTable, "9.9.9.4"), 5);
}

TEST_F(Resume, ATruncatedFileIsReadFromItsStart) {
    const auto path = writeLog("a.log", kFiller + kFiller);
    importLog(path);
    writeFile(path, kFiller);  // same file, now shorter than the recorded offset
    importLog(path);
    EXPECT_EQ(state().visitorTable.size(), 12u);
}

// A compressed log resumes by decompressed bytes, and only while it is unchanged.
TEST_F(Resume, CompressedFileResumesOnlyWhileUnchanged) {
    const auto path = writeLog("a.log.gz", gzipMember(kFiller + kFiller));
    importLog(path);
    EXPECT_EQ(state().visitorTable.size(), 8u);
    EXPECT_EQ(state().resumeOffset.load(), static_cast<std::int64_t>(2 * kFiller.size()));
    importLog(path);
    EXPECT_EQ(state().visitorTable.size(), 8u);  // nothing new

    // logrotate compresses anew: another member is appended, the file changes.
    appendFile(path, gzipMember(kFiller));
    importLog(path);
    EXPECT_EQ(state().visitorTable.size(), 8u + 12u);  // read from its start
    EXPECT_EQ(state().resumeOffset.load(), static_cast<std::int64_t>(3 * kFiller.size()));

    // A plain log after it starts at its own start too.
    importLog(writeLog("b.log", kFiller));
    EXPECT_EQ(state().visitorTable.size(), 24u);
}

TEST_F(Resume, AFileThatCannotBeOpenedLeavesMinusOneAndTheNextRunStartsAtZero) {
    importWorker(state(), window, openImportSource(dir / "gone.log"), {});
    EXPECT_EQ(state().resumeOffset.load(), -1);
    EXPECT_EQ(state().visitorTable.size(), 0u);
    importLog(writeLog("a.log", kFiller));
    EXPECT_EQ(state().visitorTable.size(), 4u);
}

TEST_F(ImportWorker, LinesAppendedDuringTheImportAreReadToo) {
    const auto path = writeLog("a.log", kFiller);
    std::atomic<bool> appended{false};
    window.onCaption = [&](Control label, const Text&) {
        if (label == Control::标签1 && !appended.exchange(true)) {
            appendFile(path, combinedLine("3.4.5.6") + "\n" + combinedLine("3.4.5.7") + "\n");
        }
    };
    importLog(path);
    EXPECT_EQ(state().visitorTable.size(), 6u);
    EXPECT_EQ(rows().back().cells[0], "3.4.5.7");
}

// An edit of the filter list during an import takes effect from the next line on, also for
// a text that earlier lines had tested.
TEST_F(ImportWorker, AFilterListEditTakesEffectAtTheNextLine) {
    setFilter(true);
    writeFilterList("a=Filler\n");
    // The filler lines are filtered out: the first row is that of the first 5.5.5.5 line.
    bool edited = false;
    window.onCall = [&](const std::string& call) {
        if (call.starts_with("append") && !edited) {
            edited = true;
            writeFilterList("a=Filler\nb=Later/1\n");
            EXPECT_TRUE(
                waitUntil([&] { return state().keywordLists.matchesFilterList("Later/1"); }));
        }
    };
    importLog(writeLog("a.log", kFiller + linesOf({combinedLine("5.5.5.5", "GET", "Later/1"),
                                                   combinedLine("5.5.5.6", "GET", "Later/1"),
                                                   combinedLine("5.5.5.5", "GET", "Later/1")})));
    const std::vector<ListRow> list = rows();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].cells[0], "5.5.5.5");
    EXPECT_EQ(list[0].cells[1], "1");
}

// A stop in the middle of an import leaves a state in which label, table and list agree,
// and nothing changes any more afterwards.
TEST_F(ImportWorker, AStopMidImportLeavesAConsistentState) {
    std::string log;
    for (int i = 0; i < 100000; ++i) {
        log += combinedLine("10.1." + std::to_string(i % 97) + "." + std::to_string(i % 13)) + "\n";
    }
    // The window is slow, so the import takes seconds. The test waits for the window's calls
    // rather than asking the table: the worker holds the table for a share of lines at a
    // time, and a thread that asks between two shares may wake up too late, share after
    // share, when a share takes this long.
    std::atomic<int> calls{0};
    window.onCall = [&](const std::string&) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    };
    pressImport(writeLog("big.log", log));
    ASSERT_TRUE(waitUntil([&] { return calls.load() > 2000; }));
    stopWorkers(state());

    const std::size_t size = state().visitorTable.size();
    ASSERT_LT(size, 100000u);
    EXPECT_EQ(caption(Control::标签1), gbk("当前载入日志访客数量:") + std::to_string(size));
    const std::vector<ListRow> list = rows();
    for (const ListRow& row : list) {
        EXPECT_EQ(row.cells[1], std::to_string(countVisits(state().visitorTable, row.cells[0])));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(state().visitorTable.size(), size);
    EXPECT_EQ(rows().size(), list.size());
}

// The report walks the table and reads counts on the user-interface thread while the worker
// appends; what it reads is always consistent.
TEST_F(ImportWorker, ReportStyleReadsDuringAnImportAreConsistent) {
    std::string log;
    for (int i = 0; i < 50000; ++i) {
        log += combinedLine("10.2.0." + std::to_string(i % 31)) + "\n";
    }
    pressImport(writeLog("big.log", log));
    int failures = 0;
    while (state().importThread.isRunning()) {
        const std::size_t size = state().visitorTable.size();
        const std::vector<std::size_t> mine = state().visitorTable.recordsOf("10.2.0.7", size);
        const std::int64_t visits = countVisits(state().visitorTable, "10.2.0.7");
        failures += static_cast<std::int64_t>(mine.size()) > visits ? 1 : 0;
        for (std::size_t i = 0; i < mine.size() && i < 10; ++i) {
            failures += state().visitorTable.at(mine[i]).ip == "10.2.0.7" ? 0 : 1;
        }
    }
    waitForWorkers(state());
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(countVisits(state().visitorTable, "10.2.0.7"), 50000 / 31 + 1);
}

}  // namespace
}  // namespace orvex::test

namespace orvex::test {
namespace {

// Rotated logs: a compressed log gives the rows and records of its plain twin.
class CompressedImport : public ImportWorker {
  protected:
    struct Snapshot {
        std::vector<ListRow> rows;
        std::vector<VisitorRecord> records;
    };
    Snapshot importAndTake(const std::filesystem::path& path) {
        if (windowState.rowCount() != 0) {
            pressImport(std::nullopt);  // the reset: list, table and resume offset emptied
        }
        importLog(path);
        return {rows(), records()};
    }
    static void expectSame(const Snapshot& got, const Snapshot& want) {
        ASSERT_EQ(got.rows.size(), want.rows.size());
        for (std::size_t i = 0; i < want.rows.size(); ++i) {
            EXPECT_EQ(got.rows[i].checked, want.rows[i].checked) << i;
            EXPECT_EQ(got.rows[i].cells, want.rows[i].cells) << i;
        }
        ASSERT_EQ(got.records.size(), want.records.size());
        for (std::size_t i = 0; i < want.records.size(); ++i) {
            const VisitorRecord& a = got.records[i];
            const VisitorRecord& b = want.records[i];
            ASSERT_TRUE(a.ip == b.ip && a.method == b.method && a.time == b.time &&
                        a.url == b.url && a.location == b.location && a.userAgent == b.userAgent)
                << "record " << i;
        }
    }
};

TEST_F(CompressedImport, SameRowsAsThePlainTwin) {
    const std::string plain = readFile(ORVEX_SOURCE_DIR "/tests/data/apache_logs");
    ASSERT_GT(plain.size(), 1000000u);
    writeAutoCheckList("1=Googlebot\n");
    setGeolocation(true);
    setThreshold("50");
    const Snapshot want = importAndTake(writeLog("access.log", plain));
    ASSERT_GT(want.rows.size(), 1000u);

    expectSame(importAndTake(writeLog("access.log.1.gz", gzipMember(plain))), want);
    // Members as `cat a.gz b.gz` makes them, split in the middle of a line.
    const std::size_t cut = plain.size() / 3 + 7;
    expectSame(importAndTake(writeLog("cat.gz", gzipMember(plain.substr(0, cut), 1) +
                                                    gzipMember(plain.substr(cut), 9))),
               want);

    // Truncated: the complete lines before the cut, the same as a plain log of those lines.
    const std::string gz = gzipMember(plain);
    const Snapshot truncated = importAndTake(writeLog("cut.gz", gz.substr(0, gz.size() / 2)));
    ASSERT_GT(truncated.records.size(), 1000u);
    ASSERT_LT(truncated.records.size(), want.records.size());
    std::size_t end = 0;
    for (std::size_t i = 0; i < truncated.records.size(); ++i) {
        end = plain.find('\n', end) + 1;
    }
    expectSame(truncated, importAndTake(writeLog("head.log", plain.substr(0, end))));
}

// IPv4 and IPv6 clients side by side: one row per address in its canonical text.
TEST_F(ImportWorker, Ipv6ClientsGetRowsLikeIpv4Clients) {
    writeAutoCheckList("1=2001:db8::bad\n");
    importLog(writeLog("mixed.log", linesOf({
                                        combinedLine("2001:DB8:0:0::1"),
                                        combinedLine("203.0.113.7"),
                                        combinedLine("[2001:db8::1]:443"),
                                        combinedLine("::ffff:203.0.113.7"),
                                        combinedLine("2001:db8::bad"),
                                        combinedLine("h:80 2001:db8:0::1"),
                                        combinedLine("2001:db8::5 - 198.51.100.7"),
                                    })));
    const std::vector<ListRow> list = rows();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].cells[0], "2001:db8::1");
    EXPECT_EQ(list[0].cells[1], "3");
    EXPECT_EQ(list[1].cells[0], "203.0.113.7");
    EXPECT_EQ(list[1].cells[1], "2");
    EXPECT_EQ(list[2].cells[0], "2001:db8::bad");
    EXPECT_TRUE(list[2].checked);
    EXPECT_FALSE(list[0].checked);
    EXPECT_EQ(list[3].cells[0], "2001:db8::5");
    EXPECT_EQ(records()[0].ip, "2001:db8::1");
}

// Very long lines (over the 1 MiB at which a line ends its batch, whose room is given back as
// soon as the line is in the table): the table and the list keep every field exact, and the
// lines around them are read as usual.
std::string longText(std::size_t size, int seed, bool gbkCharacters = true) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i) {
        if (gbkCharacters && i % 997 == 996) {
            text += "\xB0\xA1";  // a GBK character now and then
        } else {
            text.push_back(static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(seed)) % 26));
        }
    }
    return text;
}

std::string requestLine(const std::string& ip, const std::string& url, const std::string& agent) {
    return ip + " - - [10/Oct/2023:13:55:36 +0000] \"GET " + url + " HTTP/1.1\" 200 1 \"-\" \"" +
           agent + "\"";
}

// Where two texts differ, without printing megabytes.
::testing::AssertionResult sameText(const std::string& what, std::string_view actual,
                                    std::string_view expected) {
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure()
           << what << ": " << actual.size() << " bytes instead of " << expected.size()
           << ", first difference at " << (diff.first - actual.begin());
}

struct LongLineCase {
    const char* name;
    std::vector<std::string> (*lines)();  // after the filler
    bool lastLineEnd;
    bool filter;  // on, with the filler filtered
};

class LongLines : public ImportWorker, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLines, KeepEveryFieldExactInTableAndList) {
    const LongLineCase& c = GetParam();
    const std::vector<std::string> lines = c.lines();
    std::string log = kFiller;
    for (const std::string& line : lines) {
        log += line + "\n";
    }
    if (!c.lastLineEnd) {
        log.pop_back();
    }
    writeFilterList("a=Filler\n");
    setFilter(c.filter);
    setGeolocation(true);
    importLog(writeLog("long.log", log));

    const std::vector<VisitorRecord> table = records();
    ASSERT_EQ(table.size(), 4 + lines.size());
    std::vector<std::string> ips;  // in the order of their rows
    std::vector<std::int64_t> visits;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const VisitorRecord& record = table[4 + i];
        const std::string at = "line " + std::to_string(i) + " ";
        EXPECT_TRUE(sameText(at + "ip", record.ip, extractIp(line)));
        EXPECT_TRUE(sameText(at + "method", record.method, extractMethod(line)));
        EXPECT_TRUE(sameText(at + "time", record.time, extractTime(line)));
        EXPECT_TRUE(sameText(at + "url", record.url, extractUrl(line)));
        EXPECT_TRUE(sameText(at + "user agent", record.userAgent, extractUserAgent(line)));
        for (const Text* text : {&record.method, &record.time, &record.url, &record.userAgent}) {
            longest = std::max(longest, text->size());
        }
        const auto known = std::find(ips.begin(), ips.end(), record.ip);
        if (known == ips.end()) {
            ips.push_back(record.ip);
            visits.push_back(1);
        } else {
            ++visits[static_cast<std::size_t>(known - ips.begin())];
        }
    }
    EXPECT_GT(longest, std::size_t{1} << 20);
    for (std::size_t k = 0; k < ips.size(); ++k) {
        const int row = windowState.findRow(ips[k]);
        ASSERT_GE(row, 0) << ips[k];
        const std::string& first = *std::find_if(
            lines.begin(), lines.end(), [&](const auto& l) { return extractIp(l) == ips[k]; });
        EXPECT_EQ(windowState.cellText(row, kVisitsColumn), std::to_string(visits[k]));
        EXPECT_EQ(windowState.cellText(row, kLocationColumn), "");
        EXPECT_TRUE(sameText(ips[k] + " method cell", windowState.cellText(row, kMethodColumn),
                             extractMethod(first)));
        EXPECT_TRUE(sameText(ips[k] + " user agent cell",
                             windowState.cellText(row, kUserAgentColumn), extractUserAgent(first)));
    }
    EXPECT_EQ(rows().size(), ips.size() + (c.filter ? 0 : 4));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongLines,
    ::testing::Values(
        LongLineCase{
            "AgentOnTheLastLineWithoutLineEnd",
            [] { return std::vector{combinedLine("1.2.3.4", "GET", longText(3 << 20, 1))}; }, false,
            false},
        LongLineCase{"AgentBetweenNormalLines",
                     [] {
                         return std::vector{combinedLine("1.2.3.4", "GET", "Before/1"),
                                            combinedLine("5.6.7.8", "POST", longText(2 << 20, 2)),
                                            combinedLine("5.6.7.8", "GET", "After/1"),
                                            combinedLine("1.2.3.4", "HEAD", "After/2")};
                     },
                     true, false},
        LongLineCase{"TwoLongAgentsOfOneAddressFiltered",
                     [] {
                         return std::vector{combinedLine("5.6.7.8", "GET", longText(2 << 20, 3)),
                                            combinedLine("5.6.7.8", "GET", longText(2 << 20, 4)),
                                            combinedLine("9.8.7.6")};
                     },
                     true, true},
        LongLineCase{"AgentWithQuotes",  // its quotes go: the agent is not a part of the line
                     [] {
                         return std::vector{
                             combinedLine("1.2.3.4", "GET",
                                          longText(3 << 19, 5) + "\" \"" + longText(1 << 20, 6)),
                             combinedLine("2.3.4.5")};
                     },
                     true, false},
        LongLineCase{"LongUrl",
                     [] {
                         return std::vector{
                             requestLine("1.2.3.4",
                                         "http://example.com/" + longText(2 << 20, 7, false),
                                         "Agent/1"),
                             combinedLine("1.2.3.4")};
                     },
                     false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvex::test
