// The HTML visitor report: blocks per record of every checked address, progress, the file.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "output/html_report.h"
#include "tests/output/output_fixture.h"

namespace orvex {
namespace {

using test::gbk;

// Filled by position, in the argument order of the fixture's addRecord. The block shows location
// before url, so the two orders must not be confused.
struct Fields {
    std::string ip, method, time, url, location, userAgent;
};

// One block as the report shows it, fields given already escaped.
std::string expectedBlock(const Fields& f, int visits) {
    // The labels are converted to GBK because the report is in that encoding. Nothing is escaped
    // here, so a caller whose fields hold markup characters must pass the escaped form. The visits
    // value is the total for the address, the same in each of its blocks.
    return gbk("<br>\r\n<b>*来访IP地址: ") + f.ip + gbk("</b><br>\r\n*访问次数: <b>") +
           std::to_string(visits) + gbk("</b><br>\r\n*访问类型: ") + f.method +
           gbk("<br>\r\n*访问时间: ") + f.time + gbk("<br>\r\n*来源地区: ") + f.location +
           gbk("<br>\r\n*访问页面: ") + f.url + "<br>\r\n*User-Agent: " + f.userAgent + "<br>\r\n";
}

const std::string& finalCaption() {
    static const std::string caption = gbk("所有信息处理完毕! ");
    return caption;
}

class Report : public test::OutputTest {
  protected:
    void addRecord(const Fields& f) {
        // The qualified name is needed: this one-argument overload hides the base method of the
        // same name.
        test::OutputTest::addRecord(f.ip, f.method, f.time, f.url, f.location, f.userAgent);
    }
    // The report runs on the clicking thread and is finished when the click returns, so the tests
    // check results without waiting for workers.
    void runReport() { program.controlClicked(Control::按钮2); }

    // The file must be the declared head, the blocks, a footer of six links and the tail.
    void expectReportFile(const std::string& body) {
        const std::string file = desktopFile("iptables.html");
        const std::string head =
            gbk("<html>\r\n<head>\r\n<meta charset=\"gbk\">\r\n<title>Apache "
                "Web日志分析工具报告</title>\r\n");
        const std::string tail = "<head>\r\n</html>";
        // Checked with ASSERT before the subtractions below: on a shorter file the unsigned
        // lengths would wrap around.
        ASSERT_GE(file.size(), head.size() + body.size() + tail.size());
        EXPECT_EQ(file.substr(0, head.size()), head);
        EXPECT_EQ(file.substr(head.size(), body.size()), body);
        EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
        // The footer is whatever lies between the body and the tail. Only its shape is checked,
        // not its link targets or texts.
        const std::string footer = file.substr(
            head.size() + body.size(), file.size() - head.size() - body.size() - tail.size());
        EXPECT_EQ(footer.rfind("<br><br><a href=\"https://", 0), 0u) << footer;
        EXPECT_TRUE(footer.ends_with("</a>")) << footer;
        std::size_t links = 0;
        for (std::size_t at = footer.find("<a href="); at != std::string::npos;
             at = footer.find("<a href=", at + 1)) {
            ++links;
        }
        EXPECT_EQ(links, 6u);
        std::size_t separators = 0;
        // Five joints of this exact form among six links mean that each link is joined to the next
        // by a single bar.
        for (std::size_t at = footer.find("</a>|<a "); at != std::string::npos;
             at = footer.find("</a>|<a ", at + 1)) {
            ++separators;
        }
        EXPECT_EQ(separators, 5u);
        EXPECT_EQ(footer.find('\n'), std::string::npos);
    }
};

const Fields kFirst{
    "10.0.0.2",         "GET", "10/Oct/2023:13:55:36 +0000", "/index.html", gbk("北京市 联通"),
    "Mozilla/5.0 (X11)"};
const Fields kOther{"10.0.0.1", "GET", "10/Oct/2023:13:55:37 +0000", "/", "", "curl/8.0"};
const Fields kSecond{"10.0.0.2", "POST",        "10/Oct/2023:13:55:38 +0000",
                     "/login",   gbk("北京市"), "Mozilla/5.0 (X11)"};

TEST_F(Report, CheckedAddressGivesOneBlockPerRecordWithItsCount) {
    addRow("10.0.0.1", false);
    addRow("10.0.0.2", true);
    addRow("10.0.0.3", false);
    addRecord(kFirst);
    addRecord(kOther);
    addRecord(kSecond);
    test::writeFile(onDesktop("iptables.html"), std::string(100000, 'x'));  // replaced whole

    runReport();

    // Both blocks say 2, the total for the address, not a running 1 and 2. They follow the order
    // in which the records were added.
    const std::string body = expectedBlock(kFirst, 2) + expectedBlock(kSecond, 2);
    EXPECT_EQ(state().reportBody, body);
    expectReportFile(body);
    EXPECT_EQ(window.caption(Control::标签4), finalCaption());
}

TEST_F(Report, RowsWithoutAMatchingRecordAddNothing) {
    addRow("10.0.0.9", true);  // no record at all
    // Addresses are compared byte for byte, so Host-A matches neither host-a nor HOST-A.
    addRow("Host-A", true);    // records differ in letter case only
    addRecord({"host-a", "GET", "t", "/", "", "ua"});
    addRecord({"HOST-A", "GET", "t", "/", "", "ua"});

    runReport();

    EXPECT_EQ(state().reportBody, "");
    expectReportFile("");
    EXPECT_EQ(window.caption(Control::标签4), finalCaption());
}

TEST_F(Report, EmptyFieldsLeaveNothingBetweenThePieces) {
    addRow("10.0.0.5", true);
    addRecord({"10.0.0.5", "", "", "", "", ""});
    runReport();
    // The labels stay even when their fields are empty, and the record still counts as one visit.
    EXPECT_EQ(state().reportBody, expectedBlock({"10.0.0.5", "", "", "", "", ""}, 1));
}

TEST_F(Report, FieldsFromTheLogAreShownAsText) {
    addRow("10.0.0.6", true);
    // Covers the five characters with a special meaning in HTML, plus two traps. An &amp; already
    // in the log must be escaped again to be shown as it was logged. The byte \x81 can begin a
    // two-byte GBK character, but the < after it must still be escaped and not be swallowed as its
    // second half.
    const Fields hostile{
        "10.0.0.6",     "<b>GET",
        "[x]&amp;",     "/q?a=1&b=\"x\"&c='y'",
        gbk("北京<i>"), "<script>alert(1)</script>\x81<img src=x onerror=alert(2)>"};
    addRecord(hostile);

    runReport();

    const Fields escaped{"10.0.0.6",
                         "&lt;b&gt;GET",
                         "[x]&amp;amp;",
                         "/q?a=1&amp;b=&quot;x&quot;&amp;c=&#39;y&#39;",
                         gbk("北京&lt;i&gt;"),
                         "&lt;script&gt;alert(1)&lt;/script&gt;\x81&lt;img src=x "
                         "onerror=alert(2)&gt;"};
    EXPECT_EQ(state().reportBody, expectedBlock(escaped, 1));
    const std::string file = desktopFile("iptables.html");
    // Searches the whole file, so the head and the footer are covered as well as the blocks.
    EXPECT_EQ(file.find("<script"), std::string::npos);
    EXPECT_EQ(file.find("<img"), std::string::npos);
    EXPECT_EQ(file.find("<i>"), std::string::npos);
}

TEST_F(Report, EveryRunHoldsOnlyItsOwnBlocks) {
    // The returned row index is kept so that this row can be unchecked later.
    const int first = addRow("10.0.0.1", true);
    addRow("10.0.0.2", false);
    addRecord(kFirst);
    addRecord(kOther);
    addRecord(kSecond);

    runReport();
    const std::string firstFile = desktopFile("iptables.html");
    runReport();
    EXPECT_EQ(desktopFile("iptables.html"), firstFile);
    // After two runs the body holds one block: each run starts from an empty body.
    EXPECT_EQ(state().reportBody, expectedBlock(kOther, 1));

    windowState.setRowChecked(first, false);
    windowState.setRowChecked(1, true);
    runReport();
    const std::string body = expectedBlock(kFirst, 2) + expectedBlock(kSecond, 2);
    EXPECT_EQ(state().reportBody, body);
    expectReportFile(body);
}

// A list with rows but no check mark still yields a complete file with an empty body, unlike the
// empty list in the next test.
TEST_F(Report, NoCheckedRowStillWritesTheFrame) {
    addRow("10.0.0.1", false);
    addRecord(kOther);
    runReport();
    expectReportFile("");
    EXPECT_EQ(window.caption(Control::标签4), finalCaption());
}

TEST_F(Report, EmptyListDoesNothing) {
    // A record is present, so it is the empty row list alone that stops the report before it
    // touches the file or the caption.
    addRecord(kOther);
    window.setCaption(Control::标签4, "before");
    runReport();
    EXPECT_FALSE(onDesktopExists("iptables.html"));
    EXPECT_EQ(window.caption(Control::标签4), "before");
    EXPECT_TRUE(window.takeMessages().empty());
}

TEST_F(Report, UnwritableFileIsReportedAndNotCalledDone) {
    addRow("10.0.0.1", true);
    addRecord(kOther);
    makeDesktopUnwritable();

    runReport();

    // The closing caption claims success, so it must not appear when the file could not be
    // written.
    EXPECT_NE(window.caption(Control::标签4), finalCaption());
    const auto messages = window.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].style, kStyleOk);
    EXPECT_NE(messages[0].text.find((desktop / "iptables.html").string()), std::string::npos);
    // The expected wording comes from the standard library itself, so the check holds whatever
    // text or language it uses for this error.
    EXPECT_NE(messages[0].text.find(std::make_error_code(std::errc::not_a_directory).message()),
              std::string::npos);
    EXPECT_EQ(test::readFile(desktop), "not a folder");
}

// A window that records the progress captions and lets a test act where the report lets
// pending events through.
class WatchingWindow : public HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;
    void processPendingEvents() override {
        ++events;
        if (onEvents) {
            // Emptied before the call because the action may run a report that comes back here;
            // otherwise it would start itself again without end.
            auto action = std::move(onEvents);
            onEvents = nullptr;
            action();
        }
    }
    void setCaption(Control label, const Text& text) override {
        // Only the progress label is recorded. Every caption still goes on to the base window, so
        // caption() keeps working.
        if (label == Control::标签4) {
            progress.push_back(text);
        }
        HeadlessWindow::setCaption(label, text);
    }

    int events = 0;
    std::vector<Text> progress;
    std::function<void()> onEvents;  // run once, at the next event pass
};

class WatchedReport : public test::OutputTestWith<WatchingWindow> {
  protected:
    void addRecord(const Fields& f) {
        OutputTestWith::addRecord(f.ip, f.method, f.time, f.url, f.location, f.userAgent);
    }
};

TEST_F(WatchedReport, ProgressAndEventsAfterEveryRowAndEveryRecord) {
    addRow("10.0.0.1", true);   // one record
    addRow("10.0.0.7", false);  // skipped
    addRow("10.0.0.2", true);   // two records
    addRow("10.0.0.8", true);   // no record
    addRecord(kFirst);
    addRecord(kOther);
    addRecord(kSecond);
    addRecord({"10.0.0.7", "GET", "t", "/", "", "ua"});

    writeHtmlReport(state(), window.handlerWindow());

    EXPECT_EQ(window.events, 4 + 3);
    const std::vector<Text> progress = {gbk("正在处理: 10.0.0.1"), gbk("正在处理: 10.0.0.2"),
                                        gbk("正在处理: 10.0.0.2"), finalCaption()};
    EXPECT_EQ(window.progress, progress);
    // Blocks follow the row order, so kOther comes first although kFirst was added before it.
    EXPECT_EQ(state().reportBody,
              expectedBlock(kOther, 1) + expectedBlock(kFirst, 2) + expectedBlock(kSecond, 2));
}

TEST_F(WatchedReport, ReportStartedWhileOneRunsDoesNotMixIntoIt) {
    addRow("10.0.0.1", true);
    addRow("10.0.0.2", true);
    addRecord(kFirst);
    addRecord(kOther);
    // Starts a second full report from inside the first one's event pass; the first then carries
    // on with its remaining work.
    window.onEvents = [this] { writeHtmlReport(state(), window.handlerWindow()); };

    writeHtmlReport(state(), window.handlerWindow());

    const std::string body = expectedBlock(kOther, 1) + expectedBlock(kFirst, 1);
    EXPECT_EQ(state().reportBody, body);
    const std::string file = desktopFile("iptables.html");
    // Equal first and last positions mean the body occurs once. The next check rules out that both
    // are npos.
    EXPECT_EQ(file.find(body), file.rfind(body));
    EXPECT_NE(file.find(body), std::string::npos);
}

TEST_F(WatchedReport, ImportResetWhileRunningSkipsWhatIsGone) {
    addRow("10.0.0.2", true);
    addRow("10.0.0.1", true);
    addRecord(kFirst);
    addRecord(kOther);
    addRecord(kSecond);
    window.onEvents = [this] {
        window.deleteAllRows();
        state().visitorTable.clear();
    };

    writeHtmlReport(state(), window.handlerWindow());

    // The block still says 2 because it was built before the table was cleared. What was left is
    // skipped, and the run ends as usual.
    EXPECT_EQ(state().reportBody, expectedBlock(kFirst, 2));
    EXPECT_EQ(window.caption(Control::标签4), finalCaption());
}

}  // namespace
}  // namespace orvex
