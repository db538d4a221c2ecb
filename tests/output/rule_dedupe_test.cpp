// Rule de-duplication: confirmation, file choice, the kept lines and the closing message.
#include <gtest/gtest.h>

#include "output/output_file.h"
#include "output/rule_dedupe.h"
#include "tests/output/output_fixture.h"
#include "tests/support/any_entry_dialog.h"
#include "tests/support/special_files.h"

namespace orvex {
namespace {

using test::gbk;

// Each test takes the user's path: a click on the command's button, a Yes/No question, a file
// dialog and then one closing message. The window and the fresh desktop folder come from the base
// fixture, so upiptables.sh does not exist until a test or the command writes it.
class Dedupe : public test::OutputTest {
  protected:
    // Answers Yes, chooses `file` and runs the command; gives the messages shown.
    std::vector<ShownMessage> dedupe(const std::filesystem::path& file) {
        // Both answers have to be queued before the click, because controlClicked() asks its
        // questions and finishes the work before it returns.
        window.queueMessageAnswer(kResultYes);
        window.queueDialogAnswer(file);
        program.controlClicked(Control::优化_按钮);
        // Taking the messages also clears them, so a second call in the same test again gets just
        // its own two: the confirmation at index 0 and the result at index 1.
        return window.takeMessages();
    }
    // The count and the output path are the variable parts. Tests compare the full text, so a
    // change to the program's wording has to be made here too.
    std::string completion(int dropped, const std::filesystem::path& written) {
        return gbk("** 所有优化操作完毕! **\r\n** 总共优化了: ") + std::to_string(dropped) +
               gbk(" 项重复项目 **\r\n** 更新后的文件路径: ") + written.string();
    }
};

// The input lines are a, b, a. The second a is dropped, which gives a count of 1, and the output
// has LF endings although the input has CR LF.
TEST_F(Dedupe, RepeatedLineIsDroppedAndEachRunCountsItsOwn) {
    const auto rules = dir / "rules.sh";
    test::writeFile(rules, "a\r\nb\r\na\r\n");

    auto messages = dedupe(rules);

    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].style, kStyleYesNo);
    EXPECT_EQ(messages[0].title, gbk("  鹬鸮 Orvex Web Log Analysis Tool--KESTRA"));
    const std::string stars(56, '*');
    const std::string& confirm = messages[0].text;
    // rfind() with position 0 can match at the very start alone, so a result of 0 means "starts
    // with".
    EXPECT_EQ(
        confirm.rfind(
            stars + "\r\n" + gbk("** 程序将自动清除优化iptbales规则里的重复规则 **") + "\r\n**", 0),
        0u);
    EXPECT_TRUE(confirm.ends_with("**\r\n" + stars));
    // Three LFs make four lines: stars, two lines of text and stars again.
    EXPECT_EQ(std::count(confirm.begin(), confirm.end(), '\n'), 3);
    EXPECT_EQ(messages[1].style, kStyleOk);
    EXPECT_EQ(messages[1].title, "** All operations completed **");
    EXPECT_EQ(messages[1].text, completion(1, onDesktop("upiptables.sh")));
    EXPECT_EQ(desktopFile("upiptables.sh"), "a\nb\n");
    EXPECT_EQ(test::readFile(rules), "a\r\nb\r\na\r\n");  // only read

    // The same input must report 1 again. A total or a set of seen lines carried over from the
    // first run would give a larger number.
    messages = dedupe(rules);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, completion(1, onDesktop("upiptables.sh")));
}

TEST_F(Dedupe, LinesAreComparedByteForByte) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        int dropped;
    };
    // Lines are compared before their text is tidied, which is why an output may hold equal lines.
    // In "  a\n  b\na\n" the first line is compared as "  a", so the later "a" is no repeat; the
    // blanks go afterwards and "a" stands twice with 0 dropped. In "\n\nx\n\n" lines two and four
    // repeat the empty line one, which gives 2.
    const Case cases[] = {
        {"case and trailing blanks count", "rule\nRULE\nrule \nrule\n", "rule\nRULE\nrule \n", 1},
        {"leading blanks of the first line only", "  a\n  b\na\n", "a\n  b\na\n", 0},
        {"full-width leading blank", gbk("　 x\nx\n"), "x\nx\n", 0},
        {"CR CR LF keeps one CR, then CRs go", "a\r\r\na\r\n", "a\na\n", 0},
        {"CR alone separates nothing", "a\rb\rc", "abc\n", 0},
        {"last line without LF", "a\nb\na", "a\nb\n", 1},
        {"empty file", "", "", 0},
        {"empty lines repeat too", "\n\nx\n\n", "\nx\n", 2},
        {"GBK lead byte takes the LF", "\x81\na\na\n", "\x81\na\na\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one input path and one output path, so each run must replace the earlier
        // output in full and not append to it.
        const auto rules = dir / "rules.txt";
        test::writeFile(rules, c.input);
        const auto messages = dedupe(rules);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].text, completion(c.dropped, onDesktop("upiptables.sh")));
        EXPECT_EQ(desktopFile("upiptables.sh"), c.output);
    }
}

// A 0x00 or 0x1A byte ends the text: what stands before it is written, and the closing
// message says that reading stopped early and on which line, unless nothing follows the byte.
TEST_F(Dedupe, TextEndingEarlyIsReportedWithItsLine) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        int stoppedAt;  // 0: the normal completion message
    };
    const Case cases[] = {
        {"NUL ends the text", std::string("a\nb\0a\nc\n", 8), "a\nb\n", 2},
        {"0x1A inside the first line",
         "ab\x1A"
         "cd\nef\n",
         "ab\n", 1},
        {"0x00 inside the first line", std::string("x\0y\ny\n", 6), "x\n", 1},
        {"0x00 first byte", std::string("\0a\nb\n", 5), "", 1},
        {"at the start of line three",
         "a\nb\n\x1A"
         "b\n",
         "a\nb\n", 3},
        {"after a lead byte", std::string("a\nb\x81\0c\n", 7), "a\nb\x81\n", 2},
        {"empty line before it",
         "a\n\n\x1A"
         "z",
         "a\n\n", 3},
        {"end-of-file mark at the very end", "a\nb\n\x1A", "a\nb\n", 0},
        {"lone 0x00 closing the last line", std::string("a\nb\0", 4), "a\nb\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rules = dir / "rules.txt";
        test::writeFile(rules, c.input);
        const auto messages = dedupe(rules);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(desktopFile("upiptables.sh"), c.output);
        EXPECT_EQ(messages[1].style, kStyleOk);
        // The count is 0 in all these cases: a repeat such as the second "y" in "x\0y\ny\n" stands
        // after the ending byte and is not counted.
        const std::string done = completion(0, onDesktop("upiptables.sh"));
        // Here the ending byte is the last one of the file, so no text is lost and the normal
        // message is expected.
        if (c.stoppedAt == 0) {
            EXPECT_EQ(messages[1].text, done);
            EXPECT_EQ(messages[1].title, "** All operations completed **");
            continue;
        }
        const std::string line = std::to_string(c.stoppedAt);
        // The note follows the complete normal message, in Chinese and then in English, with the
        // same line number in both.
        EXPECT_EQ(messages[1].text,
                  done + gbk("\r\n** 注意: 读取在第 ") + line +
                      gbk(" 行提前结束 (遇到 0x00 或 0x1A 字节), 其后的内容未处理! **\r\n") +
                      "** Note: reading stopped early at line " + line +
                      " (a 0x00 or 0x1A byte); the rest of the file was not processed. **");
        EXPECT_EQ(messages[1].title, "** Reading stopped early **");
    }
}

// A rules file that is not a regular file (typed into the dialog) is never waited for: it is
// reported as unreadable and upiptables.sh stays as it was.
using AnyEntryDedupe = test::OutputTestWith<test::AnyEntryDialogWindow>;

TEST_F(AnyEntryDedupe, SpecialFileIsReportedAsUnreadable) {
    for (const test::SpecialFile kind : test::allSpecialFiles()) {
        SCOPED_TRACE(test::specialFileName(kind));
        const auto rules = dir / ("rules-" + test::specialFileName(kind));
        const auto pipes = test::makeSpecialFile(rules, kind);
        // With an earlier output in place, the last check can tell an untouched file from one that
        // was emptied or replaced.
        test::writeFile(onDesktop("upiptables.sh"), "earlier\n");
        std::vector<ShownMessage> messages;
        // The command gets two seconds, so a read that waits for data shows up as a failed
        // expectation.
        EXPECT_TRUE(test::runWithoutHanging(
            [&] {
                window.queueMessageAnswer(kResultYes);
                window.queueEntry(rules);
                program.controlClicked(Control::优化_按钮);
                messages = window.takeMessages();
            },
            std::chrono::seconds(2), pipes));
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].title, fileErrorTitle());
        EXPECT_NE(messages[1].text.find(rules.string()), std::string::npos);
        EXPECT_EQ(desktopFile("upiptables.sh"), "earlier\n");
    }
}

TEST_F(Dedupe, NoOrCancelStopsTheCommand) {
    const auto log = dir / "access.log";
    test::writeFile(log, "x\nx\n");
    // This makes a file with a repeated line the current choice, so a command that wrongly fell
    // back on it would produce an output file.
    window.queueDialogAnswer(log);
    ASSERT_TRUE(window.openFileDialog());  // an earlier choice, as the import makes it

    window.queueMessageAnswer(kResultNo);
    program.controlClicked(Control::优化_按钮);
    // The one message is the confirmation itself; after No there is no result message.
    EXPECT_EQ(window.takeMessages().size(), 1u);
    EXPECT_FALSE(onDesktopExists("upiptables.sh"));

    window.queueMessageAnswer(kResultYes);
    window.queueDialogAnswer(std::nullopt);  // the earlier file is not used instead
    program.controlClicked(Control::优化_按钮);
    EXPECT_EQ(window.takeMessages().size(), 1u);
    EXPECT_FALSE(onDesktopExists("upiptables.sh"));
}

TEST_F(Dedupe, OwnOutputFileCanBeChosen) {
    // Of the lines "  x", "y", "x", "y" the second "y" is dropped. Input and output are the same
    // path here, so reading has to be complete before the file is replaced.
    test::writeFile(onDesktop("upiptables.sh"), "  x\ny\nx\ny\n");
    const auto messages = dedupe(onDesktop("upiptables.sh"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, completion(1, onDesktop("upiptables.sh")));
    EXPECT_EQ(desktopFile("upiptables.sh"), "x\ny\nx\n");
}

TEST_F(Dedupe, UnwritableOutputIsReportedInsteadOfDone) {
    const auto rules = dir / "rules.sh";
    test::writeFile(rules, "a\na\n");
    // The rules file lies outside the desktop and stays readable. The folder choice keeps a
    // desktop path that is a file, so the write below it fails with not_a_directory.
    makeDesktopUnwritable();
    const auto messages = dedupe(rules);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].style, kStyleOk);
    EXPECT_NE(messages[1].title, "** All operations completed **");
    EXPECT_NE(messages[1].text.find((desktop / "upiptables.sh").string()), std::string::npos);
    EXPECT_NE(messages[1].text.find(std::make_error_code(std::errc::not_a_directory).message()),
              std::string::npos);
    EXPECT_EQ(test::readFile(desktop), "not a folder");
}

// A window whose chosen file disappears right after the dialog confirmed it.
class VanishingFileWindow : public HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;
    bool openFileDialog() override {
        // The base call comes first because it sets the chosen name. Its result is passed on, so
        // the command goes ahead and reads a path that no longer exists.
        const bool confirmed = HeadlessWindow::openFileDialog();
        std::filesystem::remove(chosenFileName());
        return confirmed;
    }
};

using VanishingDedupe = test::OutputTestWith<VanishingFileWindow>;

TEST_F(VanishingDedupe, UnreadableFileIsReportedAndOutputKept) {
    const auto rules = dir / "rules.sh";
    test::writeFile(rules, "a\n");
    // The earlier output must survive, which shows that a failed read ends the command before it
    // writes.
    test::writeFile(onDesktop("upiptables.sh"), "earlier\n");
    window.queueMessageAnswer(kResultYes);
    window.queueDialogAnswer(rules);

    program.controlClicked(Control::优化_按钮);

    const auto messages = window.takeMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].style, kStyleOk);
    EXPECT_NE(messages[1].text.find(rules.string()), std::string::npos);
    EXPECT_NE(
        messages[1].text.find(std::make_error_code(std::errc::no_such_file_or_directory).message()),
        std::string::npos);
    EXPECT_EQ(desktopFile("upiptables.sh"), "earlier\n");
}

}  // namespace
}  // namespace orvex
