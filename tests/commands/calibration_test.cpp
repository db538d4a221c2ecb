// Calibration: rows whose location is still the database's location get the online one,
// from the calibration worker (counting in 标签3) and from the list's check and click
// handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/calibration.h"
#include "commands/import_worker.h"
#include "state/program_state.h"
#include "tests/support/headless_window.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "ui/form_data.h"
#include "ui/window_state.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using test::gbk;
using test::HttpResponse;
using test::HttpTestServer;

// Records every caption 标签3 is given.
class RecordingWindow : public HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;

    // The calibration worker calls this while the test thread may read the list, hence the mutex.
    // It is released before the base call, which needs no part of progress_.
    void setCaption(Control label, const Text& text) override {
        if (label == Control::标签3) {
            std::lock_guard lock(mutex_);
            progress_.push_back(text);
        }
        HeadlessWindow::setCaption(label, text);
    }

    std::vector<Text> takeProgress() {
        std::lock_guard lock(mutex_);
        return std::exchange(progress_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<Text> progress_;
};

std::string servicePage(const std::string& address, const std::string& location) {
    return "<strong>" + address + " ==>> " + address + " ==>> " + location + "</strong>";
}

// A database file with one range over every address: country and area as given (GBK).
std::string oneRangeDatabase(const std::string& country, const std::string& area) {
    // Appends the low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    auto put32 = [](std::string& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    std::string file;
    // The index offset is not known until the record has been written, so eight bytes are held
    // free and the record begins at offset 8.
    put32(file, 0);  // first index record, filled in below
    put32(file, 0);  // last index record
    const std::uint32_t record = static_cast<std::uint32_t>(file.size());
    put32(file, 0xFFFFFFFF);  // end address of the range
    file += country + '\0' + area + '\0';
    // With 测试省 and 测试网, six GBK bytes each, the record takes 4 + 7 + 7 = 18 bytes from offset 8,
    // so the index starts at 26.
    const std::uint32_t index = static_cast<std::uint32_t>(file.size());
    put32(file, 0);  // start address of the range
    // The index entry ends with a three-byte offset, low byte first, which makes it 7 bytes long;
    // the record at 8 gives 08 00 00.
    file += static_cast<char>(record & 0xFF);
    file += static_cast<char>((record >> 8) & 0xFF);
    file += static_cast<char>((record >> 16) & 0xFF);
    std::string header;
    // One index entry is both the first and the last, so the same offset goes into both header
    // fields. Replacing eight bytes by eight leaves the offsets computed above valid.
    put32(header, index);
    put32(header, index);
    file.replace(0, 8, header);
    return file;
}

const Text kFinished = gbk("IP校准完毕:");

// Gives each test a local lookup server, a recording window and a program state whose lookups go
// to that server. Tests call the command handlers directly, so no Program stands between.
class Calibration : public ::testing::Test {
  protected:
    // Serves `location` (UTF-8) for `address`.
    void serve(const std::string& address, const std::string& location) {
        server.respond("/?IP=" + address, HttpResponse::page(servicePage(address, location)));
    }

    // An omitted location leaves column 2 empty. Without a database file that equals the
    // database's location, so the row is due for calibration.
    int addRow(const std::string& address, const Text& location = {}) {
        const int row = window.appendRow();
        window.setCellText(row, 0, address);
        window.setCellText(row, 2, location);
        return row;
    }

    std::vector<std::string> requestedTargets() const {
        std::vector<std::string> targets;
        for (const auto& request : server.requests()) {
            targets.push_back(request.target);
        }
        return targets;
    }

    test::TempDir programDir;  // no database and no keyword lists unless a test writes them
    // Must come before state, whose initializer asks for the server's base URL.
    HttpTestServer server;
    WindowState windowState;
    RecordingWindow window{windowState, programDir.path()};
    // Declared last: its destructor stops the workers before the window and server go.
    ProgramState state{ProgramEnvironment{programDir.path(), server.baseUrl()}};
};

TEST_F(Calibration, CountsEachReplacementInTheLabelThenFinishes) {
    window.setCaption(Control::标签3, gbk("校准中"));
    window.takeProgress();
    for (const char* address : {"1.1.1.1", "2.2.2.2", "3.3.3.3"}) {
        addRow(address);
        serve(address, std::string("地点 ") + address);
    }

    calibrateButtonClicked(state, window.handlerWindow());
    waitForWorkers(state);

    // 校准中 has no leading number, so counting starts from zero. The finishing text replaces the
    // last count, which is why the whole sequence is recorded.
    EXPECT_EQ(window.takeProgress(), (std::vector<Text>{"1", "2", "3", kFinished}));
    EXPECT_EQ(window.cellText(0, 2), gbk("地点 1.1.1.1"));
    EXPECT_EQ(window.cellText(1, 2), gbk("地点 2.2.2.2"));
    EXPECT_EQ(window.cellText(2, 2), gbk("地点 3.3.3.3"));
    EXPECT_EQ(requestedTargets(),
              (std::vector<std::string>{"/?IP=1.1.1.1", "/?IP=2.2.2.2", "/?IP=3.3.3.3"}));
}

TEST_F(Calibration, CountsOnFromALeadingNumber) {
    serve("1.1.1.1", "某地");
    // The caption is the counter: the number at its start plus one. Leading blanks, a sign and
    // full-width digits are accepted, and text after the number is ignored, so " -3 rows" gives -2
    // and １２ gives 13. The finishing text has no leading number and gives 1. A number too large
    // stops at the largest 64-bit value instead of wrapping.
    for (const auto& [caption, next] :
         std::vector<std::pair<Text, Text>>{{"41", "42"},
                                            {" -3 rows", "-2"},
                                            {gbk("１２"), "13"},
                                            {kFinished, "1"},
                                            {"99999999999999999999", "9223372036854775807"}}) {
        window.setCaption(Control::标签3, caption);
        window.takeProgress();
        // The row of the previous pass now holds 某地 and would be skipped, so each pass needs a new
        // one.
        windowState.deleteAllRows();
        addRow("1.1.1.1");  // the empty location is the empty database's location
        calibrateLocations(state, window);
        EXPECT_EQ(window.takeProgress(), (std::vector<Text>{next, kFinished})) << caption;
    }
}

TEST_F(Calibration, LeavesRowsThatNoLongerHoldTheDatabaseLocation) {
    // An answer is ready for the hand-edited row too, so the single request below shows that it
    // was passed over and not that its lookup failed.
    serve("1.1.1.1", "北京");
    serve("2.2.2.2", "上海");
    addRow("1.1.1.1", gbk("手工 地点"));
    addRow("2.2.2.2");

    calibrateLocations(state, window);

    EXPECT_EQ(window.cellText(0, 2), gbk("手工 地点"));
    EXPECT_EQ(window.cellText(1, 2), gbk("上海"));
    EXPECT_EQ(requestedTargets(), std::vector<std::string>{"/?IP=2.2.2.2"});
    EXPECT_EQ(window.takeProgress(), (std::vector<Text>{"1", kFinished}));
}

TEST_F(Calibration, SecondRunAsksAgainOnlyWhereTheOnlineLocationWasTheDatabaseLocation) {
    serve("1.1.1.1", "北京");
    server.respond("/?IP=2.2.2.2", HttpResponse::page("no markers here"));  // online gives ""
    serve("3.3.3.3", "上海");
    for (const char* address : {"1.1.1.1", "2.2.2.2", "3.3.3.3"}) {
        addRow(address);
    }

    calibrateLocations(state, window);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(window.takeProgress(), (std::vector<Text>{"1", "2", kFinished}));

    calibrateLocations(state, window);
    EXPECT_EQ(requestedTargets().back(), "/?IP=2.2.2.2");
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_EQ(window.takeProgress(), (std::vector<Text>{kFinished}));
}

// A failed online lookup gives the empty text. It never replaces a location: the row keeps
// the database location, is not counted, and the next calibration tries it again. Every
// kind of failure, through each caller of the rule.
TEST_F(Calibration, FailedLookupLeavesTheLocationForEveryCaller) {
    test::writeFile(programDir / "QQWry.dat", oneRangeDatabase(gbk("测试省"), gbk("测试网")));
    const Text databaseLocation = gbk("测试省测试网");
    // Checks the premise: if the file were not read, the rows' location would not match the
    // database's and they would be skipped without a lookup.
    ASSERT_EQ(state.ipLocationDb.lookup("1.1.1.1"), databaseLocation);

    HttpResponse serverError = HttpResponse::page("");
    serverError.status = 500;
    serverError.reason = "Internal Server Error";
    const std::pair<const char*, std::optional<HttpResponse>> failures[] = {
        {"nothing listens", std::nullopt},
        {"page without markers", HttpResponse::page("no markers here")},
        {"empty page", HttpResponse::page("")},
        {"error status", serverError},
        {"invalid UTF-8", HttpResponse::page(servicePage("1.1.1.1", "\xFF\xFE"))},
        {"blanks only", HttpResponse::page(servicePage("1.1.1.1", "   "))},
    };
    // Each caller gets the row, though the button goes through the whole list. Its entry waits for
    // the worker, so that the checks after the call see a finished run.
    const std::pair<const char*, std::function<void(int)>> callers[] = {
        {"calibration button",
         [&](int) {
             calibrateButtonClicked(state, window.handlerWindow());
             waitForWorkers(state);
         }},
        {"check box",
         [&](int row) {
             window.checkRow(row);
             visitorListCheckToggled(state, window.handlerWindow(), row, 1);
         }},
        {"click",
         [&](int row) {
             windowState.setCurrentRow(row);
             visitorListClicked(state, window.handlerWindow());
         }},
    };
    // Six failures times three callers make 18 passes over one server and one window, so rows,
    // caption and base URL are set anew in each.
    for (const auto& [failureName, failure] : failures) {
        for (const auto& [callerName, call] : callers) {
            SCOPED_TRACE(std::string(failureName) + ", " + callerName);
            windowState.deleteAllRows();
            const int row = addRow("1.1.1.1", databaseLocation);
            window.setCaption(Control::标签3, "7");
            window.takeProgress();
            // No lock guards this string, so it is changed between calls, when no worker runs.
            state.environment.lookupBaseUrl =
                failure ? server.baseUrl() : test::closedLoopbackUrl();
            if (failure) {
                server.respond("/?IP=1.1.1.1", *failure);
            }
            const std::size_t requests = server.requestCount();

            call(row);
            EXPECT_EQ(window.cellText(row, 2), databaseLocation);
            // The button's run ends with the finishing text even when no row was replaced; the two
            // list handlers leave the 7 alone.
            EXPECT_EQ(window.caption(Control::标签3),
                      std::string(callerName) == "calibration button" ? kFinished : Text("7"));
            // The count runs on over all passes, hence the comparison with the value taken before
            // the call. With nothing listening the server sees no request.
            EXPECT_EQ(server.requestCount(), requests + (failure ? 1u : 0u));

            // Tried again next time; an answer then replaces it.
            state.environment.lookupBaseUrl = server.baseUrl();
            serve("1.1.1.1", "北京");
            window.takeProgress();
            call(row);
            EXPECT_EQ(window.cellText(row, 2), gbk("北京"));
            if (std::string(callerName) == "calibration button") {
                // The count is 1 and not 8, because the failed run left the finishing text where
                // the 7 had been.
                EXPECT_EQ(window.takeProgress(), (std::vector<Text>{"1", kFinished}));
            }
        }
    }
}

// The fourth caller: the import worker with 自动校准, for a new row whose first online
// location equalled the database location and whose second lookup fails.
TEST_F(Calibration, ImportWorkerKeepsTheLocationWhenItsRelocationFails) {
    test::writeFile(programDir / "QQWry.dat", oneRangeDatabase(gbk("测试省"), gbk("测试网")));
    ASSERT_EQ(state.ipLocationDb.lookup("1.1.1.1"), gbk("测试省测试网"));
    std::atomic<int> asked{0};
    // The first answer repeats the database's own location, so the new row stays due for
    // calibration; the second has no markers and counts as a failed lookup.
    server.setHandler([&asked](const test::HttpRequest&) {
        return ++asked == 1 ? HttpResponse::page(servicePage("1.1.1.1", "测试省测试网"))
                            : HttpResponse::page("unexpected page");
    });
    const auto log = programDir / "access.log";
    test::writeFile(log, "1.1.1.1 - - [10/Oct/2023:13:55:36 +0000] \"GET / HTTP/1.1\" 200 1\n");
    windowState.setChecked(Control::选择框3, true);
    state.geolocationEnabled = true;

    importWorker(state, window, openImportSource(log), {});

    ASSERT_EQ(window.rowCount(), 1);
    // One request locates the new row and one tries to relocate it; a count of 1 would mean that
    // the second step never ran.
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(window.cellText(0, 2), gbk("测试省测试网"));
}

TEST_F(Calibration, StoppedRunKeepsItsCountAndWritesNothingMore) {
    test::writeFile(programDir / "QQWry.dat", oneRangeDatabase(gbk("测试省"), gbk("测试网")));
    const Text databaseLocation = gbk("测试省测试网");
    ASSERT_EQ(state.ipLocationDb.lookup("1.1.1.1"), databaseLocation);
    for (int i = 0; i < 8; ++i) {
        const std::string address = "10.0.0." + std::to_string(i);
        addRow(address, databaseLocation);
        serve(address, "地点" + std::to_string(i));
    }
    HttpResponse slow = HttpResponse::page(servicePage("10.0.0.5", "慢"));
    slow.delayBeforeHeaders = 10s;
    // Replaces the answer stored for row 5 in the loop. Its ten-second delay keeps the worker
    // inside that request when the stop comes.
    server.respond("/?IP=10.0.0.5", slow);
    window.takeProgress();

    calibrateButtonClicked(state, window.handlerWindow());
    // Rows are asked one after another, so a sixth request means that rows 0 to 4 are already
    // written and counted.
    ASSERT_TRUE(server.waitForRequests(6));
    const auto stopping = std::chrono::steady_clock::now();
    stopWorkers(state);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);

    // A stopped run leaves out the finishing text. The label keeps 5, which the next run reads as
    // its starting count.
    EXPECT_EQ(window.takeProgress(), (std::vector<Text>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(window.caption(Control::标签3), "5");
    EXPECT_EQ(window.cellText(4, 2), gbk("地点4"));
    for (int row = 5; row < 8; ++row) {
        EXPECT_EQ(window.cellText(row, 2), databaseLocation) << row;  // the aborted one too
    }
    EXPECT_EQ(server.requestCount(), 6u);

    serve("10.0.0.5", "地点5");
    calibrateButtonClicked(state, window.handlerWindow());
    waitForWorkers(state);
    // Rows 5 to 7 are still due, so the count goes on from 5 to 6, 7 and 8, and the requests go
    // from 6 to 9.
    EXPECT_EQ(window.takeProgress(), (std::vector<Text>{"6", "7", "8", kFinished}));
    EXPECT_EQ(window.cellText(5, 2), gbk("地点5"));
    EXPECT_EQ(server.requestCount(), 9u);
}

TEST_F(Calibration, ClickWhileRunningIsIgnored) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server.setHandler([released](const test::HttpRequest& request) {
        // Holds the first request open until the second click has been made. The time limit lets
        // the handler end even if the test fails before set_value.
        released.wait_for(10s);
        const std::string address = request.target.substr(request.target.find('=') + 1);
        return HttpResponse::page(servicePage(address, "某地"));
    });
    addRow("1.1.1.1");
    addRow("2.2.2.2");

    calibrateButtonClicked(state, window.handlerWindow());
    ASSERT_TRUE(server.waitForRequests(1));
    calibrateButtonClicked(state, window.handlerWindow());
    EXPECT_TRUE(state.calibrationThread.isRunning());
    release.set_value();
    waitForWorkers(state);

    EXPECT_EQ(requestedTargets(), (std::vector<std::string>{"/?IP=1.1.1.1", "/?IP=2.2.2.2"}));
    EXPECT_EQ(window.takeProgress(), (std::vector<Text>{"1", "2", kFinished}));

    // Once it has ended, a click starts the next calibration.
    addRow("3.3.3.3");
    calibrateButtonClicked(state, window.handlerWindow());
    waitForWorkers(state);
    EXPECT_EQ(window.cellText(2, 2), gbk("某地"));
}

// A window whose event loop is a hook: handlers call processPendingEvents while they wait.
class PumpingWindow : public HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;
    void processPendingEvents() override {
        if (onPump) {
            onPump();
        }
    }
    std::function<void()> onPump;
};

// The handlers on the user-interface thread (check box, click, the import command's bulk
// calibration) wait for a server that never answers while letting the window's events
// through; a close during the wait stops the request at once and changes nothing.
TEST_F(Calibration, HandlersLetEventsThroughWhileWaitingAndAClosingWindowStopsThem) {
    HttpResponse never = HttpResponse::page(servicePage("1.1.1.1", "迟到"));
    never.delayBeforeHeaders = 60s;
    server.setHandler([never](const test::HttpRequest&) { return never; });
    const std::pair<const char*, std::function<void(ProgramState&, const Window&, int)>>
        handlers[] = {
            {"check box",
             [](ProgramState& s, const Window& w, int row) {
                 w.controls.checkRow(row);
                 visitorListCheckToggled(s, w, row, 1);
             }},
            {"click",
             [&](ProgramState& s, const Window& w, int row) {
                 windowState.setCurrentRow(row);
                 visitorListClicked(s, w);
             }},
            {"bulk calibration", [](ProgramState& s, const Window& w,
                                    int) { calibrateLocationsWhileHandlingEvents(s, w); }},
        };
    for (const auto& [name, handler] : handlers) {
        SCOPED_TRACE(name);
        // A stop_source cannot be reset once a stop is requested, so each handler gets its own
        // state.
        ProgramState fresh{ProgramEnvironment{programDir.path(), server.baseUrl()}};
        // Shares windowState with the fixture's window, so rows added or read through either one
        // are the same rows.
        PumpingWindow pumping(windowState, programDir.path());
        windowState.deleteAllRows();
        const int row = addRow("1.1.1.1");  // no database: the empty location is its location
        addRow("2.2.2.2");
        pumping.setCaption(Control::标签3, "7");
        const std::size_t requests = server.requestCount();
        int passes = 0;
        // Both conditions are needed: twenty passes show that events keep flowing, and a new
        // request shows that the handler is waiting for the server when the close comes.
        pumping.onPump = [&] {
            // The window goes on working while the request waits; then the user closes it.
            if (++passes >= 20 && server.requestCount() > requests) {
                fresh.closing.request_stop();
            }
        };

        const auto started = std::chrono::steady_clock::now();
        handler(fresh, pumping.handlerWindow(), row);
        const auto took = std::chrono::steady_clock::now() - started;

        EXPECT_GE(passes, 20);
        EXPECT_LT(took, 5s);                             // the request's own limit is 10 s
        EXPECT_EQ(server.requestCount(), requests + 1);  // the second row was never asked
        EXPECT_EQ(window.cellText(row, 2), "");
        EXPECT_EQ(window.caption(Control::标签3), "7");
    }
}

TEST_F(Calibration, ButtonDoesNothingForAnEmptyList) {
    window.setCaption(Control::标签3, "7");
    window.takeProgress();
    calibrateButtonClicked(state, window.handlerWindow());
    EXPECT_FALSE(state.calibrationThread.isRunning());
    waitForWorkers(state);
    // An empty recording rules out the finishing text as well, so no run took place at all.
    EXPECT_TRUE(window.takeProgress().empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Calibration, CheckingARowRelocatesItUncheckingDoesNot) {
    serve("1.1.1.1", "北京");
    serve("2.2.2.2", "上海");
    const int first = addRow("1.1.1.1");
    const int second = addRow("2.2.2.2");

    // The user unchecks a row (or right-clicks an unchecked one): nothing happens.
    visitorListCheckToggled(state, window.handlerWindow(), second, 0);
    EXPECT_EQ(window.cellText(second, 2), "");
    EXPECT_EQ(server.requestCount(), 0u);

    // The list's check state decides, not the event's argument.
    window.checkRow(first);
    visitorListCheckToggled(state, window.handlerWindow(), first, 0);
    EXPECT_EQ(window.cellText(first, 2), gbk("北京"));
    EXPECT_EQ(server.requestCount(), 1u);

    // Checking again after unchecking: the location is no longer the database's.
    windowState.setRowChecked(first, false);
    visitorListCheckToggled(state, window.handlerWindow(), first, 0);
    window.checkRow(first);
    visitorListCheckToggled(state, window.handlerWindow(), first, 1);
    EXPECT_EQ(window.cellText(first, 2), gbk("北京"));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(window.takeProgress().empty());  // the handlers do not count
}

TEST_F(Calibration, ClickRelocatesTheCurrentRowAndAppliesTheAutoCheckList) {
    // Written after state was built, so the list has to be read later than construction for the
    // checks below to hold.
    test::writeFile(programDir / "auto.ini", gbk("[auto]\r\n1=美国\r\n"));
    serve("1.1.1.1", "美国 加州");
    serve("2.2.2.2", "日本 东京");
    serve("3.3.3.3", "美国 纽约");
    const int relocated = addRow("1.1.1.1");
    const int notMatching = addRow("2.2.2.2");
    const int alreadyMatching = addRow("3.3.3.3", gbk("美国 纽约"));
    const int checkedNotMatching = addRow("4.4.4.4", gbk("法国"));
    window.checkRow(checkedNotMatching);
    const Text label2 = window.caption(Control::标签2);

    windowState.setCurrentRow(relocated);
    visitorListClicked(state, window.handlerWindow());
    EXPECT_EQ(window.cellText(relocated, 2), gbk("美国 加州"));
    EXPECT_EQ(window.checkState(relocated), 1);

    windowState.setCurrentRow(notMatching);
    visitorListClicked(state, window.handlerWindow());
    EXPECT_EQ(window.cellText(notMatching, 2), gbk("日本 东京"));
    EXPECT_EQ(window.checkState(notMatching), 0);

    windowState.setCurrentRow(alreadyMatching);
    visitorListClicked(state, window.handlerWindow());
    EXPECT_EQ(window.checkState(alreadyMatching), 1);

    windowState.setCurrentRow(checkedNotMatching);
    visitorListClicked(state, window.handlerWindow());
    EXPECT_EQ(window.checkState(checkedNotMatching), 1);  // never unchecked

    EXPECT_EQ(requestedTargets(), (std::vector<std::string>{"/?IP=1.1.1.1", "/?IP=2.2.2.2"}));
    EXPECT_EQ(window.caption(Control::标签2), label2);
    EXPECT_EQ(state.autoCheckedCount.load(), 0);
}

TEST_F(Calibration, ClickOnEmptySpaceChangesNoRow) {
    test::writeFile(programDir / "auto.ini", gbk("1=美国\r\n"));
    // Answers 美国 whatever is asked, and the auto-check list holds 美国, so a click wrongly applied
    // to a row would leave a new location or a check mark.
    server.setHandler(
        [](const test::HttpRequest&) { return HttpResponse::page(servicePage("", "美国")); });
    addRow("1.1.1.1");
    addRow("2.2.2.2", gbk("美国"));
    windowState.setCurrentRow(-1);

    visitorListClicked(state, window.handlerWindow());

    EXPECT_EQ(window.cellText(0, 2), "");
    EXPECT_EQ(window.cellText(1, 2), gbk("美国"));
    EXPECT_EQ(window.checkState(0), 0);
    EXPECT_EQ(window.checkState(1), 0);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace orvex
