// What an import reads is fixed by the click: the file that passed the acceptance check, and
// nothing that happens afterwards (another dialog, the file renamed over or removed) changes it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "app/program.h"
#include "tests/commands/import_fixture.h"
#include "tests/support/headless_window.h"
#include "tests/support/temp_dir.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

// A window whose chosen file name makes any thread but the test's own wait until the test has
// done what it means to do after the click, so that a worker asking for the name late always
// asks after it.
class LateNameWindow : public HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;

    fs::path chosenFileName() override {
        if (std::this_thread::get_id() != testThread_) {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::seconds(10), [&] { return release_; });
        }
        return HeadlessWindow::chosenFileName();
    }

    void release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

  private:
    const std::thread::id testThread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

std::string linesFor(const std::vector<std::string>& addresses) {
    std::string bytes;
    for (const std::string& address : addresses) {
        bytes += combinedLine(address) + "\n";
    }
    return bytes;
}

TEST(ImportSource, WhatHappensAfterTheClickChangesNothingTheImportReads) {
    const std::vector<std::string> logAddresses = {"1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4"};
    const std::vector<std::string> otherAddresses = {"9.9.9.1", "9.9.9.2", "9.9.9.3", "9.9.9.4",
                                                     "9.9.9.5"};
    struct Case {
        const char* name;
        // Runs on the user-interface thread right after the import's click returned.
        std::function<void(Program&, HeadlessWindow&, const fs::path& log, const fs::path& other)>
            after;
    };
    const Case cases[] = {
        {"优化规则 chooses another file",
         [](Program& program, HeadlessWindow& window, const fs::path&, const fs::path& other) {
             window.queueMessageAnswer(kResultYes);
             window.queueDialogAnswer(other);
             program.controlClicked(Control::优化_按钮);
         }},
        {"a second dialog is cancelled after choosing another file",
         [](Program&, HeadlessWindow& window, const fs::path&, const fs::path& other) {
             window.queueDialogAnswer(other);
             ASSERT_TRUE(window.openFileDialog());
         }},
        {"another file is renamed over the log",
         [](Program&, HeadlessWindow&, const fs::path& log, const fs::path& other) {
             // Windows may refuse while the import holds the log open: nothing changes then.
             std::error_code refused;
             fs::rename(other, log, refused);
         }},
        {"the log is removed",
         [](Program&, HeadlessWindow&, const fs::path& log, const fs::path&) {
             std::error_code refused;  // as above
             fs::remove(log, refused);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "prog");
        fs::create_directories(dir / "desktop");
        const fs::path log = dir / "access.log";
        const fs::path other = dir / "rules.sh";
        writeFile(log, linesFor(logAddresses));
        writeFile(other, linesFor(otherAddresses));

        WindowState windowState;
        LateNameWindow window(windowState, dir / "desktop");
        Program program(ProgramEnvironment{dir / "prog", ""}, window, window);
        program.windowCreated();
        window.queueDialogAnswer(log);
        program.controlClicked(Control::导入_按钮);
        c.after(program, window, log, other);
        window.release();
        waitForWorkers(program.state());

        std::set<std::string> listed;
        for (int row = 0; row < windowState.rowCount(); ++row) {
            listed.insert(windowState.cellText(row, 0));
        }
        EXPECT_EQ(listed, std::set<std::string>(logAddresses.begin(), logAddresses.end()));
        EXPECT_EQ(program.state().visitorTable.size(), logAddresses.size());
    }
}

}  // namespace
}  // namespace orvex::test
