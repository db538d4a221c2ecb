/*
 * Answers dialogs from queues instead of showing them, and keeps a record of the message boxes
 * asked for. It writes the chosen file into the WindowState it was given by reference, which must
 * outlive it. Event processing is left to the pump callback, and one mutex guards the queues and
 * the record.
 */
#include "ui/scripted_dialogs.h"

#include "ui/desktop_folder.h"

namespace orvex {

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

ScriptedDialogs::ScriptedDialogs(WindowState& state, std::filesystem::path desktop,
                                 std::function<void()> pump)
    : state_(state), desktop_(std::move(desktop)), pump_(std::move(pump)) {}

void ScriptedDialogs::queueDialogAnswer(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    dialogAnswers_.push_back(std::move(path));
}

void ScriptedDialogs::queueMessageAnswer(int code) {
    std::lock_guard lock(mutex_);
    messageAnswers_.push_back(code);
}

std::vector<ShownMessage> ScriptedDialogs::takeMessages() {
    std::lock_guard lock(mutex_);
    std::vector<ShownMessage> taken;
    taken.swap(messages_);
    return taken;
}

bool ScriptedDialogs::openFileDialog() {
    std::optional<std::filesystem::path> answer;
    {
        // The lock covers only the queue, so the file system checks below do not hold up threads
        // that queue answers.
        std::lock_guard lock(mutex_);
        if (!dialogAnswers_.empty()) {
            answer = std::move(dialogAnswers_.front());
            dialogAnswers_.pop_front();
        }
    }
    // Like the real dialog, only an existing file (not a folder) can be confirmed.
    std::error_code error;
    // The error_code overloads report a failed check as false instead of throwing.
    if (!answer || !std::filesystem::exists(*answer, error) ||
        std::filesystem::is_directory(*answer, error)) {
        return false;
    }
    state_.setChosenFileName(std::filesystem::absolute(*answer, error));
    return true;
}

int ScriptedDialogs::messageBox(const Text& text, int style, const Text& title) {
    std::lock_guard lock(mutex_);
    // Recorded before an answer is picked, so the box shows up in takeMessages whether or not a
    // code was queued.
    messages_.push_back(ShownMessage{style, title, text});
    if (messageAnswers_.empty()) {
        return firstButtonCode(style);
    }
    const int code = messageAnswers_.front();
    messageAnswers_.pop_front();
    return code;
}

void ScriptedDialogs::processPendingEvents() {
    // Calling an empty std::function would throw, so having no pump means doing nothing. The mutex
    // is not held here, so the pump may itself queue answers or open dialogs.
    if (pump_) {
        pump_();
    }
}

std::filesystem::path ScriptedDialogs::desktopFolder() {
    return desktop_.empty() ? platformDesktopFolder() : desktop_;
}

}  // namespace orvex
