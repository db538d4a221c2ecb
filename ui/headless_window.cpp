/*
 * Plays the main window without a screen: file dialogs and message boxes are answered from queues
 * filled beforehand, in first-in, first-out order. Each message box is also recorded until
 * takeMessages collects it. One mutex guards both queues and the record, so answers may be queued
 * from another thread.
 */
#include "ui/headless_window.h"

#include "ui/desktop_folder.h"

namespace orvex {

// The answer for a box when no code is queued; any style other than the two named counts as having
// OK first.
int firstButtonCode(int style) {
    switch (style) {
        case kStyleYesNo:
            return kResultYes;
        case kStyleRetryCancel:
            return kResultRetry;
        default:
            return kResultOk;
    }
}

HeadlessWindow::HeadlessWindow(WindowState& state, std::filesystem::path desktop)
    : StateWindow(state), desktop_(std::move(desktop)) {}

void HeadlessWindow::queueDialogAnswer(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    dialogAnswers_.push_back(std::move(path));
}

void HeadlessWindow::queueMessageAnswer(int code) {
    std::lock_guard lock(mutex_);
    messageAnswers_.push_back(code);
}

std::vector<ShownMessage> HeadlessWindow::takeMessages() {
    std::lock_guard lock(mutex_);
    std::vector<ShownMessage> taken;
    // The swap empties the record under the lock, so each message is handed out once.
    taken.swap(messages_);
    return taken;
}

bool HeadlessWindow::openFileDialog() {
    std::optional<std::filesystem::path> answer;
    {
        std::lock_guard lock(mutex_);
        if (!dialogAnswers_.empty()) {
            answer = std::move(dialogAnswers_.front());
            dialogAnswers_.pop_front();
        }
    }
    // Like the real dialog, only an existing file can be confirmed.
    std::error_code error;
    // An empty queue and a queued nullopt both act as a cancelled dialog. A rejected path is
    // already off the queue and is not tried again.
    if (!answer || !std::filesystem::is_regular_file(*answer, error)) {
        return false;
    }
    state().setChosenFileName(std::filesystem::absolute(*answer, error));
    return true;
}

int HeadlessWindow::messageBox(const Text& text, int style, const Text& title) {
    std::lock_guard lock(mutex_);
    messages_.push_back(ShownMessage{style, title, text});
    if (messageAnswers_.empty()) {
        return firstButtonCode(style);
    }
    const int code = messageAnswers_.front();
    messageAnswers_.pop_front();
    return code;
}

std::filesystem::path HeadlessWindow::desktopFolder() {
    return desktop_.empty() ? platformDesktopFolder() : desktop_;
}

}  // namespace orvex
