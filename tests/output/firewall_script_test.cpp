// The firewall blocking script: the box text, the file, and the worker's life.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "output/firewall_script.h"
#include "tests/output/output_fixture.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;

// Starts with a line break of its own. Each rule already ends in one, so a blank line separates
// the rules from the service lines, and with no rules it follows the first line.
constexpr std::string_view kScriptEnd = "\r\nservice iptables save\r\nservice iptables restart";

// Takes rules that each end in \r\n, or an empty string for none. It fits lists without a checked
// IPv6 row, since the ending names only the iptables service.
std::string scriptBox(std::string_view rules) {
    return "# !/bin/bash\r\n" + std::string(rules) + std::string(kScriptEnd);
}

// Turns box text into the file's form: \r\n becomes \n, while a \r without a following \n stays.
// For example "a\r\nb" gives "a\nb".
std::string asFile(std::string box) {
    std::string out;
    for (std::size_t i = 0; i < box.size(); ++i) {
        if (box[i] == '\r' && i + 1 < box.size() && box[i + 1] == '\n') {
            continue;
        }
        out += box[i];
    }
    return out;
}

class Script : public test::OutputTest {
  protected:
    // The click hands the script to a worker thread, so the box and the file may be read only
    // after the wait.
    void clickAndWait() {
        program.controlClicked(Control::ip_按钮2);
        waitForWorkers(state());
    }
    std::string box() { return window.editText(Control::IP_编辑框); }
};

TEST_F(Script, WorkedExampleGivesSixLines) {
    addRow("10.0.0.1", true);
    addRow("10.0.0.2", false);
    addRow("192.168.1.7", true);

    clickAndWait();

    EXPECT_EQ(box(),
              "# !/bin/bash\r\n"
              "iptables -I INPUT -s 10.0.0.1 -j DROP\r\n"
              "iptables -I INPUT -s 192.168.1.7 -j DROP\r\n"
              "\r\n"
              "service iptables save\r\n"
              "service iptables restart");
    EXPECT_EQ(desktopFile("iptables.sh"),
              "# !/bin/bash\n"
              "iptables -I INPUT -s 10.0.0.1 -j DROP\n"
              "iptables -I INPUT -s 192.168.1.7 -j DROP\n"
              "\n"
              "service iptables save\n"
              "service iptables restart");
}

TEST_F(Script, EdgeCasesOfTheList) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> rows;
        std::string rules;
    };
    const Case cases[] = {
        {"no checked row", {{"10.0.0.1", false}}, ""},
        {"empty address cell", {{"", true}}, "iptables -I INPUT -s  -j DROP\r\n"},
        {"cell kept as it is",
         {{" 10.0.0.1 ", true}, {test::gbk("主机"), true}},
         "iptables -I INPUT -s  10.0.0.1  -j DROP\r\niptables -I INPUT -s " + test::gbk("主机") +
             " -j DROP\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one window, so the rows of the previous case must go first.
        window.deleteAllRows();
        for (const auto& [address, checked] : c.rows) {
            addRow(address, checked);
        }
        clickAndWait();
        EXPECT_EQ(box(), scriptBox(c.rules));
        EXPECT_EQ(desktopFile("iptables.sh"), asFile(scriptBox(c.rules)));
    }
}

// IPv6 rows are dropped by ip6tables, in list order among the IPv4 rules, and its service
// is saved and restarted after the IPv4 one.
TEST_F(Script, Ipv6RowsUseIp6tables) {
    addRow("10.0.0.1", true);
    addRow("2001:db8::1", true);
    addRow("2001:db8::2", false);
    addRow("192.168.1.7", true);
    addRow("::1", true);
    clickAndWait();
    // Written out in full because scriptBox has no ip6tables service lines.
    const std::string expected =
        "# !/bin/bash\r\n"
        "iptables -I INPUT -s 10.0.0.1 -j DROP\r\n"
        "ip6tables -I INPUT -s 2001:db8::1 -j DROP\r\n"
        "iptables -I INPUT -s 192.168.1.7 -j DROP\r\n"
        "ip6tables -I INPUT -s ::1 -j DROP\r\n"
        "\r\n"
        "service iptables save\r\n"
        "service iptables restart\r\n"
        "service ip6tables save\r\n"
        "service ip6tables restart";
    EXPECT_EQ(box(), expected);
    EXPECT_EQ(desktopFile("iptables.sh"), asFile(expected));

    // An unchecked IPv6 row adds nothing: the script is the IPv4 one.
    window.deleteAllRows();
    addRow("10.0.0.1", true);
    addRow("2001:db8::1", false);
    clickAndWait();
    EXPECT_EQ(box(), scriptBox("iptables -I INPUT -s 10.0.0.1 -j DROP\r\n"));
}

TEST_F(Script, RunningTwiceGivesTheSameScript) {
    addRow("10.0.0.1", true);
    addRow("10.0.0.2", true);
    window.setEditText(Control::IP_编辑框, "old text typed by the user");
    // Longer than the new script, so any tail left from the old file would show in the comparison.
    test::writeFile(onDesktop("iptables.sh"), std::string(5000, 'x'));
    clickAndWait();
    const std::string first = box();
    const std::string firstFile = desktopFile("iptables.sh");
    EXPECT_EQ(first, scriptBox("iptables -I INPUT -s 10.0.0.1 -j DROP\r\n"
                               "iptables -I INPUT -s 10.0.0.2 -j DROP\r\n"));
    // The box already holds the script here; a run that appended to it instead of starting over
    // would double the text.
    clickAndWait();
    EXPECT_EQ(box(), first);
    EXPECT_EQ(desktopFile("iptables.sh"), firstFile);
    EXPECT_EQ(firstFile, asFile(first));
}

// Zero rows differ from zero checked rows: here neither the box nor the file is touched.
TEST_F(Script, EmptyListTouchesNothing) {
    window.setEditText(Control::IP_编辑框, "kept");
    clickAndWait();
    EXPECT_EQ(box(), "kept");
    EXPECT_FALSE(onDesktopExists("iptables.sh"));
}

TEST_F(Script, UnwritableFileIsNotedInTheBox) {
    addRow("10.0.0.1", true);
    // Afterwards the desktop path is a plain file holding "not a folder", so nothing can be
    // created beneath it.
    makeDesktopUnwritable();
    clickAndWait();
    const std::string text = box();
    const std::string script = scriptBox("iptables -I INPUT -s 10.0.0.1 -j DROP\r\n");
    // rfind with position 0 is a starts-with test: the whole script stays in the box and the note
    // comes after it.
    ASSERT_EQ(text.rfind(script, 0), 0u) << text;
    const std::string note = text.substr(script.size());
    EXPECT_EQ(note.rfind("\r\n# ", 0), 0u) << note;
    EXPECT_NE(note.find((desktop / "iptables.sh").string()), std::string::npos) << note;
    // Searching from 2 skips the break that opens the note. The next break must also be followed
    // by "# "; a note of one line gives npos on both sides.
    EXPECT_EQ(note.find("\r\n", 2), note.find("\r\n# ", 2));  // every note line a comment
    EXPECT_EQ(test::readFile(desktop), "not a folder");
    EXPECT_TRUE(window.takeMessages().empty());
}

// A window that acts when the script worker takes the row count or reads a check state.
class HookedWindow : public HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;
    // The count is taken before the hook runs, so rows the hook adds are missing from the returned
    // value.
    int rowCount() override {
        const int count = HeadlessWindow::rowCount();
        if (afterRowCount) {
            // The hook is moved out and cleared before it is called, so it runs once per
            // assignment and may call rowCount itself without starting again.
            auto action = std::move(afterRowCount);
            afterRowCount = nullptr;
            action();
        }
        return count;
    }
    // Here the hook comes first, so it can stop or hold the worker before the row's state is
    // known.
    int checkState(int row) override {
        if (beforeCheckState) {
            auto action = std::move(beforeCheckState);
            beforeCheckState = nullptr;
            action();
        }
        return HeadlessWindow::checkState(row);
    }
    std::function<void()> afterRowCount;
    std::function<void()> beforeCheckState;
};

using HookedScript = test::OutputTestWith<HookedWindow>;

TEST_F(HookedScript, RowsAddedAfterTheCountAreLeftOut) {
    addRow("10.0.0.1", true);
    window.afterRowCount = [this] { addRow("10.0.0.99", true); };
    // Called directly, the builder runs on the test's own thread, so no wait is needed before the
    // checks.
    buildFirewallScript(window, desktop);
    EXPECT_EQ(window.editText(Control::IP_编辑框),
              scriptBox("iptables -I INPUT -s 10.0.0.1 -j DROP\r\n"));
    // The hook did add its row: the count was 1 when taken and is 2 now, yet the script has one
    // rule.
    EXPECT_EQ(window.rowCount(), 2);
}

TEST_F(HookedScript, StoppedWorkerWritesNothingMore) {
    addRow("10.0.0.1", true);
    test::writeFile(onDesktop("iptables.sh"), "earlier script\n");

    std::stop_source stopped;
    // A stop made before the start must leave even the old box text in place.
    stopped.request_stop();
    window.setEditText(Control::IP_编辑框, "untouched");
    buildFirewallScript(window, desktop, stopped.get_token());
    EXPECT_EQ(window.editText(Control::IP_编辑框), "untouched");

    std::stop_source midway;
    // The stop arrives while the first row is being read, after the box has been given its first
    // line.
    window.beforeCheckState = [&] { midway.request_stop(); };
    buildFirewallScript(window, desktop, midway.get_token());
    // The row is checked, but its rule is not added once the stop is seen, and the file keeps the
    // earlier script.
    EXPECT_EQ(window.editText(Control::IP_编辑框), "# !/bin/bash");  // left partly built
    EXPECT_EQ(desktopFile("iptables.sh"), "earlier script\n");
}

TEST_F(HookedScript, ClickWhileAWorkerRunsLeavesOneScript) {
    addRow("10.0.0.1", true);
    std::mutex mutex;
    std::condition_variable changed;
    bool firstWorkerInside = false;
    bool released = false;
    // The first worker waits inside its row loop until the second click has been made.
    window.beforeCheckState = [&] {
        // The hook was cleared before this call, so only the first worker waits here; a restarted
        // one passes straight through.
        std::unique_lock lock(mutex);
        firstWorkerInside = true;
        changed.notify_all();
        // Waiting gives up the mutex, which the second click needs to set released. The 60 seconds
        // bound the wait if that never happens.
        changed.wait_for(lock, 60s, [&] { return released; });
    };
    program.controlClicked(Control::ip_按钮2);
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a worker that got inside before this wait began.
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return firstWorkerInside; }));
    }
    // The second click releases the first worker once it is on its way to restart it.
    window.afterRowCount = [&] {
        // The first worker is held in checkState, so the rowCount call that leads here comes from
        // the second click.
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    std::thread secondClick([&] { program.controlClicked(Control::ip_按钮2); });
    secondClick.join();
    waitForWorkers(state());

    // One rule, not two: nothing the first worker had put in the box may remain beside the second
    // script.
    const std::string expected = scriptBox("iptables -I INPUT -s 10.0.0.1 -j DROP\r\n");
    EXPECT_EQ(window.editText(Control::IP_编辑框), expected);
    EXPECT_EQ(desktopFile("iptables.sh"), asFile(expected));
}

}  // namespace
}  // namespace orvex
