// Special files where the import expects regular ones: as the log, and as the keyword lists
// the worker tests every line against. Nothing waits on them, and closing always ends promptly.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/commands/import_fixture.h"
#include "tests/support/any_entry_dialog.h"
#include "tests/support/special_files.h"

namespace orvex::test {
namespace {

class HostileFiles : public ImportFixture {};

// A log that is not a regular file (typed into the dialog) is refused with the import's
// message, on the spot.
TEST_F(HostileFiles, LogThatIsNotARegularFileIsRefused) {
    for (const SpecialFile kind : allSpecialFiles()) {
        SCOPED_TRACE(specialFileName(kind));
        const auto log = dir / ("log-" + specialFileName(kind));
        const auto pipes = makeSpecialFile(log, kind);
        WindowState listState;
        AnyEntryDialogWindow anyEntry(listState, dir / "desktop");
        Program hostile(ProgramEnvironment{programDir(), ""}, anyEntry, anyEntry);
        hostile.windowCreated();
        EXPECT_TRUE(runWithoutHanging(
            [&] {
                anyEntry.queueEntry(log);
                hostile.controlClicked(Control::导入_按钮);
                waitForWorkers(hostile.state());
            },
            std::chrono::seconds(2), pipes));
        const std::vector<ShownMessage> shown = anyEntry.takeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].style, kStyleRetryCancel);
        EXPECT_EQ(shown[0].title, "Error");
        EXPECT_EQ(hostile.state().visitorTable.size(), 0u);
        EXPECT_EQ(listState.rowCount(), 0);
    }
}

// Keyword lists that are FIFOs, links to a FIFO or to an endless device: the import runs as
// with no lists at all, and closing the window while it runs ends within a second.
TEST_F(HostileFiles, KeywordListsThatAreNotRegularFilesNeverBlockTheImport) {
    for (const SpecialFile kind :
         {SpecialFile::Fifo, SpecialFile::LinkToFifo, SpecialFile::LinkToDevZero}) {
        const auto& here = allSpecialFiles();  // what this system can make
        if (std::find(here.begin(), here.end(), kind) == here.end()) {
            continue;
        }
        SCOPED_TRACE(specialFileName(kind));
        TempDir folder;
        auto pipes = makeSpecialFile(folder / "kestra.ini", kind);
        const auto more = makeSpecialFile(folder / "auto.ini", kind);
        pipes.insert(pipes.end(), more.begin(), more.end());

        WindowState listState;
        HeadlessWindow listWindow(listState, dir / "desktop");
        auto program = std::make_unique<Program>(ProgramEnvironment{folder.path(), ""}, listWindow,
                                                 listWindow);
        program->windowCreated();
        listState.setChecked(Control::选择框1, true);  // filtering tests kestra.ini
        program->controlClicked(Control::选择框1);
        std::string log;
        for (int i = 0; i < 2000; ++i) {
            log += combinedLine("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                                "GET", "Agent/" + std::to_string(i)) +
                   "\n";
        }
        const auto path = writeLog("access.log", log);
        listWindow.queueDialogAnswer(path);
        program->controlClicked(Control::导入_按钮);

        // Closed while the worker runs (or right after it ended).
        EXPECT_TRUE(
            runWithoutHanging([&] { program->windowDestroyed(); }, std::chrono::seconds(1), pipes));
        program.reset();

        // Run to its end, the import lists every address: nothing matched.
        auto again = std::make_unique<Program>(ProgramEnvironment{folder.path(), ""}, listWindow,
                                               listWindow);
        listWindow.deleteAllRows();
        again->windowCreated();
        again->controlClicked(Control::选择框1);  // still checked: filtering on
        listWindow.queueDialogAnswer(path);
        EXPECT_TRUE(runWithoutHanging(
            [&] {
                again->controlClicked(Control::导入_按钮);
                waitForWorkers(again->state());
            },
            std::chrono::seconds(20), pipes));
        EXPECT_EQ(listState.rowCount(), 2000);
        EXPECT_EQ(listState.checkState(0), 0);
        again.reset();
    }
}

}  // namespace
}  // namespace orvex::test
