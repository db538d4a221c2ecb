// The import command: the reset, the dialog, the acceptance check, the threshold default,
// the refusal message and the bulk calibration at its end.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>

#include "logimport/log_acceptance.h"
#include "tests/commands/import_fixture.h"
#include "tests/support/gzip.h"

namespace orvex::test {
namespace {

std::string fourLines() {
    return combinedLine("1.1.1.1") + "\n" + combinedLine("2.2.2.2") + "\n" +
           combinedLine("3.3.3.3") + "\n" + combinedLine("4.4.4.4") + "\n";
}

class ImportCommand : public ImportFixture {
  protected:
    void expectRefusal() {
        const std::vector<ShownMessage> shown = headless.takeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].style, kStyleRetryCancel);
        EXPECT_EQ(shown[0].title, "Error");
        EXPECT_EQ(shown[0].text, gbk("You choose the file does not match, please re-select.\r\n"
                                     "您选择的文件中没有匹配的内容，请重新选择."));
    }

    // Makes every line of an import take a while (until `slow` is cleared), so that a test
    // can act while the worker runs.
    void slowDownEveryLine() {
        window.onCaption = [this](Control label, const Text&) {
            if (label == Control::标签1 && slow.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        };
    }
    std::atomic<bool> slow{true};
};

struct AcceptanceCase {
    const char* name;
    std::string bytes;
    bool accepted;
};

class Acceptance : public ImportCommand, public ::testing::WithParamInterface<AcceptanceCase> {};

TEST_P(Acceptance, AcceptsMoreThanThreeAddressShapedTextsBeforeTheFirstZeroByte) {
    const AcceptanceCase& c = GetParam();
    const auto path = writeLog("access.log", c.bytes);
    EXPECT_EQ(acceptLogText(state().patternMatcher,
                            std::string_view(c.bytes).substr(0, c.bytes.find('\0'))),
              c.accepted);
    EXPECT_EQ(acceptLogFile(state().patternMatcher, path), c.accepted);

    windowState.setText(Control::编辑框1, "7");
    importLog(path);
    if (c.accepted) {
        EXPECT_TRUE(headless.takeMessages().empty());
    } else {
        expectRefusal();
        EXPECT_EQ(state().visitorTable.size(), 0u);  // no worker ran
        EXPECT_EQ(caption(Control::编辑框1), "7");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, Acceptance,
    ::testing::Values(
        AcceptanceCase{"Empty", "", false},
        AcceptanceCase{"ThreeAddresses", "1.1.1.1\n2.2.2.2\n3.3.3.3\n", false},
        AcceptanceCase{"FourAddresses", "1.1.1.1\n2.2.2.2\n3.3.3.3\n4.4.4.4", true},
        AcceptanceCase{"ShapeOnly", "999.999.999.999 x 0.0.0.0 1.2.3.4/5.6.7.8", true},
        // Adjacent shapes share no bytes: 1.2.3.45.6.7.8 holds one match, not two.
        AcceptanceCase{"RunTogether", "1.2.3.45.6.7.8 1.1.1.1 2.2.2.2", false},
        AcceptanceCase{"FourthAfterZeroByte",
                       std::string("1.1.1.1 2.2.2.2 3.3.3.3\0 4.4.4.4 5.5.5.5", 39), false},
        AcceptanceCase{"FourBeforeZeroByte",
                       std::string("1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4\0junk", 36), true},
        // A log of IPv6 clients only: more than three lines with an IPv6 client field.
        AcceptanceCase{"FourIpv6Clients",
                       combinedLine("2001:db8::1") + "\n" + combinedLine("[2001:db8::2]:80") +
                           "\r\n" + combinedLine("h:443 2001:db8::3") + "\n" +
                           combinedLine("fe80::4"),
                       true},
        AcceptanceCase{"ThreeIpv6Clients",
                       combinedLine("2001:db8::1") + "\n" + combinedLine("2001:db8::2") + "\n" +
                           combinedLine("2001:db8::3") + "\nhost.example - 2001:db8::4\n",
                       false},
        AcceptanceCase{"Ipv6OutsideTheClientField",
                       "- 2001:db8::1\n- 2001:db8::2\n- 2001:db8::3\n- 2001:db8::4\n", false},
        AcceptanceCase{"FourthIpv6LineAfterZeroByte",
                       "::1 a\n::2 b\n::3 c\n" + std::string("\0", 1) + "\n::4 d\n", false},
        AcceptanceCase{"FourthIpv6LineAfter1A", "::1 a\n::2 b\n::3 c\n\x1A\n::4 d\n", false},
        AcceptanceCase{"FourIpv6LinesLastWithoutLineEnd", "::1 a\n::2 b\n::3 c\n::4", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The file is read in blocks (a small one, then larger ones); around a block's end the count
// must equal that of a search over the whole text, whatever straddles the boundary.
TEST_F(ImportCommand, BlockBoundariesDoNotSplitOrDoubleCountMatches) {
    constexpr std::size_t kBlock = kFirstAcceptanceBlock;
    constexpr std::size_t kSecondEnd = kFirstAcceptanceBlock + kAcceptanceBlock;
    std::mt19937 random(42);
    const char alphabet[] = "0123456789.....x";
    int compared = 0;
    for (std::size_t back = 0; back <= 40; ++back) {
        for (int round = 0; round < 6; ++round) {
            // The end of the first block, or of the second (rounds 4 and 5).
            const std::size_t end = round < 4 ? kBlock : kSecondEnd;
            std::string bytes(end - back, 'x');
            for (int i = 0; i < 48; ++i) {
                bytes.push_back(alphabet[random() % (sizeof alphabet - 1)]);
            }
            bytes.append(round % 2 == 0 ? "" : " 9.9.9.9");
            const auto path = writeLog("block.log", bytes);
            ASSERT_EQ(acceptLogFile(state().patternMatcher, path),
                      acceptLogText(state().patternMatcher, bytes))
                << "back " << back << " bytes " << bytes.substr(end - back);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 41 * 6);

    // Exactly three matches, then a fourth that becomes one only with the next block's bytes.
    std::string bytes = "1.1.1.1 2.2.2.2 3.3.3.3 " + std::string(kBlock - 24 - 5, 'x') + "4.4.4";
    EXPECT_FALSE(acceptLogFile(state().patternMatcher, writeLog("a.log", bytes)));
    EXPECT_TRUE(acceptLogFile(state().patternMatcher, writeLog("b.log", bytes + ".4")));
    EXPECT_FALSE(
        acceptLogFile(state().patternMatcher, writeLog("c.log", bytes + std::string("\0.4", 3))));
}

// A compressed log is checked by its decompressed bytes, whatever its name.
TEST_F(ImportCommand, CompressedLogsAreCheckedDecompressed) {
    std::string big;
    for (int i = 0; i < 30000; ++i) {
        big += "x - - [10/Oct/2023:13:55:36 +0000] \"GET / HTTP/1.1\" 200 1 \"-\" \"a\"\n";
    }
    const std::string ipv6Lines = "2001:db8::1 a\n2001:db8::2 b\n2001:db8::3 c\n2001:db8::4 d\n";
    const struct {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"four addresses", fourLines(), true},
        {"three addresses", "1.1.1.1\n2.2.2.2\n3.3.3.3\n", false},
        {"four ipv6 clients", ipv6Lines, true},
        {"fourth address after a megabyte", big + "1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4\n", true},
        {"fourth address after a zero byte", big + "1.1.1.1 2.2.2.2 3.3.3.3\0 4.4.4.4\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = writeLog("access.log.2.gz", gzipMember(c.bytes));
        EXPECT_EQ(acceptLogFile(state().patternMatcher, path), c.accepted);
        // Two members, split inside the data.
        const std::size_t half = c.bytes.size() / 2;
        const auto split = writeLog(
            "access.log", gzipMember(c.bytes.substr(0, half)) + gzipMember(c.bytes.substr(half)));
        EXPECT_EQ(acceptLogFile(state().patternMatcher, split), c.accepted);
    }
    // Compressed bytes are not text: a plain check of them finds nothing.
    EXPECT_FALSE(acceptLogText(state().patternMatcher, gzipMember(ipv6Lines)));
}

TEST_F(ImportCommand, MissingFileIsRefused) {
    EXPECT_FALSE(acceptLogFile(state().patternMatcher, dir / "missing.log"));
}

TEST_F(ImportCommand, ResetWithRowsAndCancelledDialogEmptiesListAndTable) {
    importLog(writeLog("a.log", fourLines()));
    ASSERT_EQ(rows().size(), 4u);
    ASSERT_EQ(state().visitorTable.size(), 4u);
    ASSERT_GT(state().resumeOffset.load(), 0);

    pressImport(std::nullopt);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(state().visitorTable.size(), 0u);
    EXPECT_EQ(state().resumeOffset.load(), 0);
    EXPECT_TRUE(headless.takeMessages().empty());
}

TEST_F(ImportCommand, ResetWithRowsAndRefusedFileShowsTheMessage) {
    importLog(writeLog("a.log", fourLines()));
    pressImport(writeLog("b.log", "no addresses here\n"));
    expectRefusal();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(state().visitorTable.size(), 0u);
}

TEST_F(ImportCommand, WithAnEmptyListNothingIsReset) {
    setFilter(true);
    writeFilterList("k=Agent/1.0\n");  // every line filtered: the list stays empty
    importLog(writeLog("a.log", fourLines()));
    ASSERT_TRUE(rows().empty());
    const std::int64_t offset = state().resumeOffset.load();
    pressImport(std::nullopt);
    EXPECT_EQ(state().visitorTable.size(), 4u);
    EXPECT_EQ(state().resumeOffset.load(), offset);
}

// The reset stops a running worker before it empties the list and the table, so nothing the
// worker was adding survives it.
TEST_F(ImportCommand, ResetDuringAnImportLeavesNothingBehind) {
    std::string log;
    for (int i = 0; i < 200000; ++i) {
        log +=
            combinedLine("10.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250)) +
            "\n";
    }
    slowDownEveryLine();
    pressImport(writeLog("big.log", log));
    ASSERT_TRUE(waitUntil([&] { return windowState.rowCount() > 0; }));
    pressImport(std::nullopt);
    EXPECT_FALSE(state().importThread.isRunning());
    EXPECT_EQ(windowState.rowCount(), 0);
    EXPECT_EQ(state().visitorTable.size(), 0u);
    EXPECT_EQ(state().resumeOffset.load(), 0);
}

TEST_F(ImportCommand, ANewImportStopsTheWorkerThatStillRuns) {
    setFilter(true);
    writeFilterList("k=Agent/1.0\n");  // no rows, so the second press does not reset
    std::string log;
    for (int i = 0; i < 300000; ++i) {
        log += combinedLine("10.0.0." + std::to_string(i % 200)) + "\n";
    }
    slowDownEveryLine();
    pressImport(writeLog("big.log", log));
    ASSERT_TRUE(waitUntil([&] { return state().visitorTable.size() > 0; }));
    pressImport(writeLog("small.log", fourLines()));
    waitForWorkers(state());
    // The first run stopped part way; the second read the small file from its start.
    const std::vector<VisitorRecord> all = records();
    ASSERT_LT(all.size(), 300004u);
    ASSERT_GE(all.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        const std::string digit = std::to_string(i + 1);
        EXPECT_EQ(all[all.size() - 4 + i].ip, digit + "." + digit + "." + digit + "." + digit);
    }
    EXPECT_EQ(state().resumeOffset.load(), static_cast<std::int64_t>(fourLines().size()));
}

struct DefaultCase {
    const char* name;
    bool enableBox4;
    const char* before;
    const char* after;
};

class ThresholdDefault : public ImportCommand, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(ThresholdDefault, AnAcceptedFileFillsAnEmptyEnabledThresholdWith100) {
    const DefaultCase& c = GetParam();
    if (c.enableBox4) {
        program.editBoxPressed(Control::编辑框1);
    }
    windowState.setText(Control::编辑框1, gbk(c.before));
    importLog(writeLog("a.log", fourLines()));
    EXPECT_EQ(caption(Control::编辑框1), gbk(c.after));
}

INSTANTIATE_TEST_SUITE_P(Boxes, ThresholdDefault,
                         ::testing::Values(DefaultCase{"EnabledEmpty", true, "", "100"},
                                           DefaultCase{"EnabledHolding20", true, "20", "20"},
                                           DefaultCase{"DisabledEmpty", false, "", ""},
                                           DefaultCase{"DisabledHint", false, "自动勾选阈值",
                                                       "自动勾选阈值"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With 选择框3 checked the bulk calibration runs at the end of every press: after a cancel,
// after a refusal and after an accepted file. With an empty list it only sets 标签3.
TEST_F(ImportCommand, BulkCalibrationRunsAfterEveryPressWhenAutomaticCalibrationIsOn) {
    windowState.setChecked(Control::选择框3, true);
    const Text finished = gbk("IP校准完毕:");
    for (int press = 0; press < 3; ++press) {
        windowState.setText(Control::标签3, "x");
        if (press == 0) {
            pressImport(std::nullopt);
        } else if (press == 1) {
            pressImport(writeLog("bad.log", "1.1.1.1"));
        } else {
            setFilter(true);
            writeFilterList("k=Agent/1.0\n");  // the list stays empty
            pressImport(writeLog("a.log", fourLines()));
        }
        waitForWorkers(state());
        EXPECT_EQ(caption(Control::标签3), finished) << "press " << press;
    }
}

TEST_F(ImportCommand, WithoutAutomaticCalibrationLabel3IsLeftAlone) {
    windowState.setText(Control::标签3, "x");
    pressImport(std::nullopt);
    importLog(writeLog("a.log", fourLines()));
    EXPECT_EQ(caption(Control::标签3), "x");
}

}  // namespace
}  // namespace orvex::test
