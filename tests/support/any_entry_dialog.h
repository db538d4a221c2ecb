// A headless window whose open-file dialog confirms any existing entry, as the real dialog
// does when the user types a name there: a FIFO, a link to a device or a folder included.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "tests/support/headless_window.h"

namespace orvex::test {

class AnyEntryDialogWindow : public HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;

    void queueEntry(const std::filesystem::path& path) {
        std::lock_guard lock(mutex_);
        entries_.push_back(path);
    }

    bool openFileDialog() override {
        std::filesystem::path answer;
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty()) {
                return HeadlessWindow::openFileDialog();
            }
            answer = entries_.front();
            entries_.pop_front();
        }
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(answer, error))) {
            return false;
        }
        StateControls::state().setChosenFileName(answer);
        return true;
    }

  private:
    std::mutex mutex_;
    std::deque<std::filesystem::path> entries_;
};

}  // namespace orvex::test
