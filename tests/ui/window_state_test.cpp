/*
 * Checks the state behind the visitor list and the form's controls without a real window, and the
 * headless dialogs that take the place of the system's. The list tests share a fixture that gives
 * each test an empty state; they fill rows and read them back by row, by cell and by the text of
 * cell 0. One test compares the search with a plain walk over a copy of the rows through thousands
 * of changes, and two bring in a second thread. In the dialog tests an answer must be queued
 * before the call that uses it.
 */
#include "ui/window_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/headless_window.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

class VisitorList : public ::testing::Test {
  protected:
    // Appending the row and setting its address are two separate calls, so another thread can see
    // the new row while cell 0 is still empty.
    int addRow(const Text& address) {
        const int row = state.appendRow();
        state.setCellText(row, 0, address);
        return row;
    }
    WindowState state;
};

TEST_F(VisitorList, FindRowMatchesTheWholeCellIgnoringAsciiCase) {
    addRow("10.0.0.10");
    addRow("10.0.0.1");
    addRow("host.EXAMPLE");
    EXPECT_EQ(state.findRow("10.0.0.1"), 1);
    EXPECT_EQ(state.findRow("10.0.0.10"), 0);
    EXPECT_EQ(state.findRow("HOST.example"), 2);
    EXPECT_EQ(state.findRow("10.0.0"), -1);
    // No cell 0 is empty here. An empty key does find a row whose first cell is empty, as the walk
    // test below expects.
    EXPECT_EQ(state.findRow(""), -1);
}

TEST_F(VisitorList, FindRowGivesTheFirstOfEqualRows) {
    addRow("a");
    addRow("b");
    addRow("A");
    EXPECT_EQ(state.findRow("a"), 0);
    state.setCellText(0, 0, "c");  // the key moves: the later row is found now
    EXPECT_EQ(state.findRow("a"), 2);
    EXPECT_EQ(state.findRow("C"), 0);
}

// Many rows changing their first cell among few keys (so that keys repeat and the index's
// probe runs overlap and are cut by removals): every search answers as a walk over the rows
// would, and every cell reads back what was last set.
TEST_F(VisitorList, FindRowAgreesWithAWalkOverTheRowsWhileKeysChange) {
    // The long keys are held by their cells alone (see WindowState::kOwnedCell).
    const std::vector<Text> keys = {"",
                                    "a",
                                    "A",
                                    "b",
                                    "10.0.0.1",
                                    "10.0.0.1 ",
                                    "x\xB1\xB1",
                                    Text(70000, 'k'),
                                    Text(70000, 'K')};
    // The index in this copy is the row number, so it must change in step with the state at every
    // append, set and clear.
    std::vector<Text> shown;  // cell 0 of each row
    auto walk = [&](std::string_view key) {
        for (std::size_t row = 0; row < shown.size(); ++row) {
            const Text& cell = shown[row];
            // The sizes are compared first because std::equal reads as many characters of the key
            // as the cell has.
            if (cell.size() == key.size() &&
                std::equal(cell.begin(), cell.end(), key.begin(), [](char x, char y) {
                    // Where char is signed, a byte such as 0xB1 is negative; the cast brings it to
                    // 0..255 before folding.
                    return foldAsciiCase(static_cast<unsigned char>(x)) ==
                           foldAsciiCase(static_cast<unsigned char>(y));
                })) {
                return static_cast<int>(row);
            }
        }
        return -1;
    };
    // A fixed seed gives the same changes in every run, so a failure comes back at the same step.
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t below) {
        seed = seed * 1103515245 + 12345;
        // The lowest bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return (seed >> 8) % below;
    };
    for (int step = 0; step < 20000; ++step) {
        const std::uint32_t what = next(100);
        // An empty list is always given a row first: next(0) in the branch below would divide by
        // zero.
        if (what < 30 || shown.empty()) {
            EXPECT_EQ(state.appendRow(), static_cast<int>(shown.size()));
            shown.emplace_back();
        } else if (what < 99) {
            const auto row = static_cast<int>(next(static_cast<std::uint32_t>(shown.size())));
            const Text& key = keys[next(static_cast<std::uint32_t>(keys.size()))];
            state.setCellText(row, 0, key);
            shown[static_cast<std::size_t>(row)] = key;
        } else if (step % 7 == 0) {
            // Reached when what is 99 and the step is a multiple of 7, about once in 700 steps, so
            // some 210 rows gather between two clears.
            state.deleteAllRows();
            shown.clear();
        }
        for (const Text& key : keys) {
            if (key.size() > 100 && step % 50 != 0) {
                continue;  // the long keys are slow to compare: looked for now and then
            }
            ASSERT_EQ(state.findRow(key), walk(key))
                << "step " << step << " key of " << key.size() << " bytes: " << key.substr(0, 12);
        }
    }
    for (std::size_t row = 0; row < shown.size(); ++row) {
        EXPECT_EQ(state.cellText(static_cast<int>(row), 0), shown[row]);
    }
}

TEST_F(VisitorList, MissingRowsAndCells) {
    addRow("1.1.1.1");
    addRow("2.2.2.2");
    addRow("3.3.3.3");
    // Only rows 0 to 2 exist. A missing cell reads as an empty text, while a missing row's check
    // state is -1, distinct from the 0 of an unchecked row.
    EXPECT_EQ(state.cellText(5, 0), "");
    EXPECT_EQ(state.cellText(0, 7), "");
    EXPECT_EQ(state.cellText(-1, 0), "");
    EXPECT_EQ(state.checkState(5), -1);
    state.setCellText(5, 1, "x");  // nothing happens
    state.setRowChecked(5, true);
    EXPECT_EQ(state.rowCount(), 3);
}

TEST_F(VisitorList, NewRowsAreEmptyAndUnchecked) {
    const int row = state.appendRow();
    EXPECT_EQ(row, 0);
    EXPECT_EQ(state.checkState(row), 0);
    for (int column = 0; column < kVisitorColumnCount; ++column) {
        EXPECT_EQ(state.cellText(row, column), "");
    }
    state.setRowChecked(row, true);
    EXPECT_EQ(state.checkState(row), 1);
}

TEST_F(VisitorList, DeleteAllRowsKeepsColumnsAndClearsSelection) {
    state.insertColumn(0, "IP", 150);
    addRow("1.1.1.1");
    state.setCurrentRow(0);
    // Taken after the row was added, so the growth checked below comes from deleteAllRows alone.
    const auto generation = state.listGeneration();
    state.deleteAllRows();
    EXPECT_EQ(state.rowCount(), 0);
    EXPECT_EQ(state.currentRow(), -1);
    EXPECT_EQ(state.findRow("1.1.1.1"), -1);
    EXPECT_EQ(state.columns().size(), 1u);
    EXPECT_GT(state.listGeneration(), generation);
}

TEST_F(VisitorList, ConcurrentWritersAndReaders) {
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            addRow("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
        }
    });
    int found = 0;
    // Ends once all 2000 rows are counted. What the cells read is not checked, since a row may be
    // seen before its address is set.
    while (found < 2000) {
        const int rows = state.rowCount();
        for (int r = found; r < rows; ++r) {
            state.cellText(r, 0);
        }
        found = rows;
    }
    // The count reaches 2000 before the last address is set, so the search has to wait for the
    // writer to finish. That address belongs to i = 1999, which is 7 * 256 + 207.
    writer.join();
    EXPECT_EQ(state.findRow("10.0.7.207"), 7 * 256 + 207);
}

// A count kept as a number reads as its digits, gives way to any other change of its cell,
// and is written out before another cell of the row takes a number.
TEST_F(VisitorList, NumbersKeptInCellsReadAsTheirDigits) {
    const int row = addRow("1.2.3.4");
    state.setCellNumber(row, 1, 7);
    EXPECT_EQ(state.cellText(row, 1), "7");
    state.setCellNumber(row, 1, -12345678901234);
    EXPECT_EQ(state.cellText(row, 1), "-12345678901234");
    state.setCellNumber(row, 2, 5);  // the count of cell 1 stays
    EXPECT_EQ(state.cellText(row, 1), "-12345678901234");
    EXPECT_EQ(state.cellText(row, 2), "5");
    state.setCellText(row, 2, "x");
    EXPECT_EQ(state.cellText(row, 2), "x");
    state.setCellNumber(row, 0, 9);  // cell 0 is found by its text
    EXPECT_EQ(state.findRow("9"), row);
    state.setCellNumber(row + 1, 1, 1);  // a missing row: nothing
    EXPECT_EQ(state.rowCount(), 1);
    // The new row 0 must not show a number kept for the old one.
    state.deleteAllRows();
    EXPECT_EQ(addRow("a"), 0);
    EXPECT_EQ(state.cellText(0, 1), "");
}

// Held for a batch, the state answers as it does call by call, and other threads wait.
TEST_F(VisitorList, HeldStateAnswersAsTheStateDoes) {
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::thread reader;
    state.whileHeld([&](WindowState::Held& held) {
        const int row = held.appendRow();
        held.setCellText(row, 0, "h.I");
        held.setCellNumber(row, 1, 3);
        held.setRowChecked(row, true);
        held.setTextNumber(Control::标签1, "n:", 4);
        EXPECT_EQ(held.findRow("H.i"), row);
        EXPECT_EQ(held.cellText(row, 1), "3");
        EXPECT_EQ(held.checkState(row), 1);
        EXPECT_EQ(held.text(Control::标签1), "n:4");
        // Started inside the batch, so its rowCount has to wait; if it got through early, released
        // would still be false.
        reader = std::thread([&] {
            EXPECT_EQ(state.rowCount(), 1);  // waits for the batch to end
            EXPECT_TRUE(released.load());
        });
        holding = true;
        // Gives the reader time to reach its call while the state is still held.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        released = true;
    });
    // Joined only after the batch: inside it, the reader would wait for the state and the batch
    // for the reader.
    reader.join();
    EXPECT_TRUE(holding.load());
    EXPECT_EQ(state.cellText(0, 1), "3");
}

TEST(Controls, NumbersInTextsReadAsTheirDigits) {
    WindowState state;
    state.setTextNumber(Control::标签1, "count:", 12);
    EXPECT_EQ(state.text(Control::标签1), "count:12");
    state.setTextNumber(Control::标签1, "count:", 13);
    EXPECT_EQ(state.text(Control::标签1), "count:13");
    state.setTextNumber(Control::标签1, "other ", -1);
    EXPECT_EQ(state.text(Control::标签1), "other -1");
    // The text goes after the digits of the kept number, not in place of them.
    state.appendText(Control::标签1, "!");
    EXPECT_EQ(state.text(Control::标签1), "other -1!");
    state.setTextNumber(Control::标签1, "x", 0);
    state.setText(Control::标签1, "plain");
    EXPECT_EQ(state.text(Control::标签1), "plain");
}

TEST(Controls, StartInTheirFormState) {
    WindowState state;
    EXPECT_FALSE(state.isEnabled(Control::选择框4));
    EXPECT_TRUE(state.isEnabled(Control::选择框1));
    EXPECT_FALSE(state.isChecked(Control::选择框1));
    EXPECT_EQ(state.text(Control::编辑框1), gbkText("大于此数自动勾选"));
    EXPECT_EQ(state.text(Control::导入_按钮), "..\xB5\xBC\xC8\xEB");  // "..导入"
    EXPECT_EQ(state.text(Control::标签1), "");
    EXPECT_EQ(state.text(Control::IP_编辑框), "");
    EXPECT_TRUE(state.columns().empty());
}

TEST(Controls, AppendTextAddsNothingInBetween) {
    WindowState state;
    state.setText(Control::IP_编辑框, "# !/bin/bash");
    state.appendText(Control::IP_编辑框, "\r\nrest");
    EXPECT_EQ(state.text(Control::IP_编辑框), "# !/bin/bash\r\nrest");
}

TEST(HeadlessDialogs, CancelKeepsTheEarlierChoice) {
    WindowState state;
    test::TempDir dir;
    const auto folder = dir.path();  // a folder is not a file
    HeadlessWindow window(state);
    const std::filesystem::path log = dir / "access.log";
    test::writeFile(log, "1.2.3.4\n");
    window.queueDialogAnswer(log);
    ASSERT_TRUE(window.openFileDialog());
    EXPECT_EQ(window.chosenFileName(), std::filesystem::absolute(log));
    // An empty answer stands for Cancel. It and the folder queued next both make the dialog return
    // false and leave the chosen name as it was.
    window.queueDialogAnswer(std::nullopt);
    EXPECT_FALSE(window.openFileDialog());
    window.queueDialogAnswer(folder);
    EXPECT_FALSE(window.openFileDialog());
    EXPECT_EQ(window.chosenFileName(), std::filesystem::absolute(log));
}

TEST(HeadlessDialogs, MessageBoxesAnswerTheirFirstButtonUnlessToldOtherwise) {
    WindowState state;
    HeadlessWindow window(state);
    EXPECT_EQ(window.messageBox("a", kStyleOk, "t"), kResultOk);
    EXPECT_EQ(window.messageBox("b", kStyleYesNo, "t"), kResultYes);
    EXPECT_EQ(window.messageBox("c", kStyleRetryCancel, "t"), kResultRetry);
    // Without a queued answer the boxes above gave OK, Yes and Retry; a queued one is used by the
    // next box.
    window.queueMessageAnswer(kResultNo);
    EXPECT_EQ(window.messageBox("d", kStyleYesNo, "t"), kResultNo);
    // Taking the messages gives them in the order shown and empties the store, so a second call
    // returns none.
    const auto shown = window.takeMessages();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1].style, kStyleYesNo);
    EXPECT_EQ(shown[3].text, "d");
    EXPECT_TRUE(window.takeMessages().empty());
}

}  // namespace
}  // namespace orvex
