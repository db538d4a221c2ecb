// The program shell: start-up, the window's handlers, workers and shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/program.h"
#include "commands/window_handlers.h"
#include "tests/support/headless_window.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;

// Runs a whole Program against a HeadlessWindow, with no lookup address. Members are built in
// declaration order: window needs state and dir, and program needs window, so program is also
// destroyed before what it uses.
class Shell : public ::testing::Test {
  protected:
    Shell()
        : window(state, dir.path()), program(ProgramEnvironment{dir.path(), ""}, window, window) {
        program.windowCreated();
    }
    // Toggles the box before the handler is told, as a real click would, so that a handler reading
    // the box sees its new state.
    void clickBox(Control box) {
        state.setChecked(box, !state.isChecked(box));
        program.controlClicked(box);
    }

    test::TempDir dir;
    WindowState state;
    HeadlessWindow window;
    Program program;
};

TEST_F(Shell, WindowCreationInsertsTheFiveColumnsAndReportTexts) {
    const auto columns = state.columns();
    ASSERT_EQ(columns.size(), 5u);
    const std::pair<const char*, int> expected[] = {{"IP地址", 150},
                                                    {"访问次数", 50},
                                                    {"IP所在地址", 250},
                                                    {"协议模式", 50},
                                                    {"User-Agent", 350}};
    for (std::size_t i = 0; i < 5; ++i) {
        // Titles are compared as GBK bytes, because the literals here are UTF-8 and test::gbk
        // converts them.
        EXPECT_EQ(columns[i].title, test::gbk(expected[i].first));
        EXPECT_EQ(columns[i].width, expected[i].second);
    }
    EXPECT_EQ(program.state().reportHead,
              test::gbk("<html>\r\n<head>\r\n<title>Apache Web日志分析工具报告</title>\r\n"));
    EXPECT_EQ(program.state().reportTail, "<head>\r\n</html>");
}

TEST_F(Shell, FlagsFollowTheirBoxes) {
    ProgramState& s = program.state();
    EXPECT_FALSE(s.filterEnabled);
    EXPECT_FALSE(s.geolocationEnabled);
    clickBox(Control::选择框1);
    EXPECT_TRUE(s.filterEnabled);
    clickBox(Control::选择框2);
    EXPECT_TRUE(s.geolocationEnabled);
    clickBox(Control::选择框1);
    EXPECT_FALSE(s.filterEnabled);
    EXPECT_EQ(s.filterEnabled.load(), state.isChecked(Control::选择框1));
    clickBox(Control::选择框2);
    EXPECT_FALSE(s.geolocationEnabled);
}

TEST_F(Shell, ThresholdBoxPressClearsItAndEnablesTheAutoCheckBox) {
    EXPECT_FALSE(state.isEnabled(Control::选择框4));
    program.editBoxPressed(Control::编辑框1);
    EXPECT_EQ(state.text(Control::编辑框1), "");
    EXPECT_TRUE(state.isEnabled(Control::选择框4));
    // The second press starts with text in the box and 选择框4 already enabled, which shows that a
    // press clears the text again and enables rather than toggles.
    state.setText(Control::编辑框1, "50");
    program.editBoxPressed(Control::编辑框1);
    EXPECT_EQ(state.text(Control::编辑框1), "");
    EXPECT_TRUE(state.isEnabled(Control::选择框4));
}

TEST_F(Shell, AboutBoxHasOneOkButtonAndAFramedText) {
    program.controlClicked(Control::About_按钮);
    const auto shown = window.takeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].style, kStyleOk);
    EXPECT_EQ(shown[0].title, test::gbk(" 鹬鸮 Orvex Web Log Analysis Tool--KESTRA"));
    const std::vector<Text> lines = splitText(shown[0].text, "\r\n");
    ASSERT_GE(lines.size(), 3u);
    // find_first_not_of gives npos when the line holds nothing but asterisks, so the first and
    // last lines are the frame's borders.
    EXPECT_EQ(lines.front().find_first_not_of('*'), std::string::npos);
    EXPECT_EQ(lines.back().find_first_not_of('*'), std::string::npos);
    // Writing i + 1 < size keeps the last border out without subtracting from an unsigned size;
    // with three lines only index 1 is tested.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("**") && lines[i].ends_with("**")) << lines[i];
    }
    EXPECT_EQ(firstButtonCode(kStyleOk), 0);
}

TEST(Workers, StopWithoutWorkersDoesNothing) {
    test::TempDir dir;
    ProgramState state(ProgramEnvironment{dir.path(), ""});
    // The second call, and the destructor's call after it, find slots with no joinable thread and
    // return without waiting.
    stopWorkers(state);
    stopWorkers(state);
    EXPECT_FALSE(state.importThread.isRunning());
}

TEST(Workers, StopEndsARunningWorkerAndNothingChangesAfterwards) {
    test::TempDir dir;
    ProgramState state(ProgramEnvironment{dir.path(), ""});
    std::atomic<int> steps{0};
    std::atomic<bool> started{false};
    startWorker(state.importThread, [&](std::stop_token stop) {
        started = true;
        while (!stop.stop_requested()) {
            ++steps;
            std::this_thread::sleep_for(1ms);
        }
    });
    // isRunning is already true when start returns, so the test waits for the routine's own flag;
    // otherwise the stop could come before the loop had begun.
    while (!started) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(state.importThread.isRunning());
    const auto before = std::chrono::steady_clock::now();
    stopWorkers(state);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(state.importThread.isRunning());
    // stop has joined the thread, so the count is final. The 20 ms pause would allow about twenty
    // more steps if the loop were still alive.
    const int afterStop = steps;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(steps, afterStop);
}

TEST(Workers, StartingASlotAgainStopsItsEarlierWorker) {
    test::TempDir dir;
    ProgramState state(ProgramEnvironment{dir.path(), ""});
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    auto routine = [&](std::stop_token stop) {
        // Counts overlapping routines. Each start joins the earlier worker before making a thread,
        // so now is 1 each time; an overlap would push maxRunning to 2.
        const int now = ++running;
        maxRunning = std::max(maxRunning.load(), now);
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
        --running;
    };
    startWorker(state.scriptThread, routine);
    startWorker(state.scriptThread, routine);
    startWorker(state.scriptThread, routine);
    stopWorkers(state);
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(running, 0);
}

TEST(Workers, WaitLetsWorkersFinish) {
    test::TempDir dir;
    ProgramState state(ProgramEnvironment{dir.path(), ""});
    std::atomic<bool> done{false};
    // The routine ignores its token and finishes by itself. waitForWorkers joins without a stop
    // request, so done is set by the time it returns.
    startWorker(state.calibrationThread, [&](std::stop_token) {
        std::this_thread::sleep_for(10ms);
        done = true;
    });
    waitForWorkers(state);
    EXPECT_TRUE(done);
    EXPECT_FALSE(state.calibrationThread.isRunning());
}

TEST(Workers, ClosingTheWindowStopsWorkers) {
    test::TempDir dir;
    WindowState windowState;
    HeadlessWindow window(windowState, dir.path());
    Program program(ProgramEnvironment{dir.path(), ""}, window, window);
    std::atomic<bool> stopped{false};
    startWorker(program.state().importThread, [&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
        stopped = true;
    });
    program.windowDestroyed();
    // Checked with no wait in between: windowDestroyed must have joined the worker, since stopped
    // is set only as the routine's last step.
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace orvex
