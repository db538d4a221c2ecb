// Dialogs without a screen: the open-file dialog and the message boxes take their answers
// from queues filled by a script or a test, and every message box shown is recorded. The
// headless driver and the window tests use them in place of the real dialogs.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ui/window_dialogs.h"
#include "ui/window_state.h"

namespace orvex {

struct ShownMessage {
    int style = 0;
    Text title;
    Text text;
};

class ScriptedDialogs : public WindowDialogs {
  public:
    // A confirmed dialog sets the chosen file name of `state`. `desktop` empty: the
    // platform's desktop folder. `pump` is what processPendingEvents does (nothing without).
    explicit ScriptedDialogs(WindowState& state, std::filesystem::path desktop = {},
                             std::function<void()> pump = {});

    // The next open-file dialog confirms `path`, or is cancelled (nullopt). Without a queued
    // answer the dialog is cancelled.
    void queueDialogAnswer(std::optional<std::filesystem::path> path);
    // The next message box returns `code`. Without a queued answer it returns the code of
    // its first button.
    void queueMessageAnswer(int code);
    // Every message box shown since the last call; the record is emptied.
    std::vector<ShownMessage> takeMessages();

    bool openFileDialog() override;
    int messageBox(const Text& text, int style, const Text& title) override;
    void processPendingEvents() override;
    std::filesystem::path desktopFolder() override;

  private:
    WindowState& state_;
    std::mutex mutex_;
    std::deque<std::optional<std::filesystem::path>> dialogAnswers_;
    std::deque<int> messageAnswers_;
    std::vector<ShownMessage> messages_;
    std::filesystem::path desktop_;
    std::function<void()> pump_;
};

// The code of the first button of a message box style.
int firstButtonCode(int style);

}  // namespace orvex
