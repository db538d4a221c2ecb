// Rule de-duplication: confirmation, file choice, the kept lines and the closing message.
#include <gtest/gtest.h>

#include "output/rule_dedupe.h"
#include "tests/output/output_fixture.h"

namespace orvex {
namespace {

using test::gbk;

class Dedupe : public test::OutputTest {
  protected:
    // Answers Yes, chooses `file` and runs the command; gives the messages shown.
    std::vector<ShownMessage> dedupe(const std::filesystem::path& file) {
        window.queueMessageAnswer(kResultYes);
        window.queueDialogAnswer(file);
        program.controlClicked(Control::优化_按钮);
        return window.takeMessages();
    }
    std::string completion(int dropped, const std::filesystem::path& written) {
        return gbk("** 所有优化操作完毕! **\r\n** 总共优化了: ") + std::to_string(dropped) +
               gbk(" 项重复项目 **\r\n** 更新后的文件路径: ") + written.string();
    }
};

TEST_F(Dedupe, RepeatedLineIsDroppedAndEachRunCountsItsOwn) {
    const auto rules = dir / "rules.sh";
    test::writeFile(rules, "a\r\nb\r\na\r\n");

    auto messages = dedupe(rules);

    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].style, kStyleYesNo);
    EXPECT_EQ(messages[0].title, gbk("  鹬鸮 Orvex Web Log Analysis Tool--KESTRA"));
    const std::string stars(56, '*');
    const std::string& confirm = messages[0].text;
    EXPECT_EQ(
        confirm.rfind(
            stars + "\r\n" + gbk("** 程序将自动清除优化iptbales规则里的重复规则 **") + "\r\n**", 0),
        0u);
    EXPECT_TRUE(confirm.ends_with("**\r\n" + stars));
    EXPECT_EQ(std::count(confirm.begin(), confirm.end(), '\n'), 3);
    EXPECT_EQ(messages[1].style, kStyleOk);
    EXPECT_EQ(messages[1].title, "** All operations completed **");
    EXPECT_EQ(messages[1].text, completion(1, onDesktop("upiptables.sh")));
    EXPECT_EQ(desktopFile("upiptables.sh"), "a\nb\n");
    EXPECT_EQ(test::readFile(rules), "a\r\nb\r\na\r\n");  // only read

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
    const Case cases[] = {
        {"case and trailing blanks count", "rule\nRULE\nrule \nrule\n", "rule\nRULE\nrule \n", 1},
        {"leading blanks of the first line only", "  a\n  b\na\n", "a\n  b\na\n", 0},
        {"full-width leading blank", gbk("　 x\nx\n"), "x\nx\n", 0},
        {"CR CR LF keeps one CR, then CRs go", "a\r\r\na\r\n", "a\na\n", 0},
        {"CR alone separates nothing", "a\rb\rc", "abc\n", 0},
        {"last line without LF", "a\nb\na", "a\nb\n", 1},
        {"empty file", "", "", 0},
        {"empty lines repeat too", "\n\nx\n\n", "\nx\n", 2},
        {"NUL ends the text", std::string("a\nb\0a\nc\n", 8), "a\nb\n", 0},
        {"GBK lead byte takes the LF", "\x81\na\na\n", "\x81\na\na\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rules = dir / "rules.txt";
        test::writeFile(rules, c.input);
        const auto messages = dedupe(rules);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].text, completion(c.dropped, onDesktop("upiptables.sh")));
        EXPECT_EQ(desktopFile("upiptables.sh"), c.output);
    }
}

TEST_F(Dedupe, NoOrCancelStopsTheCommand) {
    const auto log = dir / "access.log";
    test::writeFile(log, "x\nx\n");
    window.queueDialogAnswer(log);
    ASSERT_TRUE(window.openFileDialog());  // an earlier choice, as the import makes it

    window.queueMessageAnswer(kResultNo);
    program.controlClicked(Control::优化_按钮);
    EXPECT_EQ(window.takeMessages().size(), 1u);
    EXPECT_FALSE(onDesktopExists("upiptables.sh"));

    window.queueMessageAnswer(kResultYes);
    window.queueDialogAnswer(std::nullopt);  // the earlier file is not used instead
    program.controlClicked(Control::优化_按钮);
    EXPECT_EQ(window.takeMessages().size(), 1u);
    EXPECT_FALSE(onDesktopExists("upiptables.sh"));
}

TEST_F(Dedupe, OwnOutputFileCanBeChosen) {
    test::writeFile(onDesktop("upiptables.sh"), "  x\ny\nx\ny\n");
    const auto messages = dedupe(onDesktop("upiptables.sh"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, completion(1, onDesktop("upiptables.sh")));
    EXPECT_EQ(desktopFile("upiptables.sh"), "x\ny\nx\n");
}

TEST_F(Dedupe, UnwritableOutputIsReportedInsteadOfDone) {
    const auto rules = dir / "rules.sh";
    test::writeFile(rules, "a\na\n");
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
        const bool confirmed = HeadlessWindow::openFileDialog();
        std::filesystem::remove(chosenFileName());
        return confirmed;
    }
};

using VanishingDedupe = test::OutputTestWith<VanishingFileWindow>;

TEST_F(VanishingDedupe, UnreadableFileIsReportedAndOutputKept) {
    const auto rules = dir / "rules.sh";
    test::writeFile(rules, "a\n");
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
