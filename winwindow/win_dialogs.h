// The real dialogs of the Win32 window: the standard open-file dialog, task-modal message
// boxes, the pass over waiting messages and the desktop folder.
#pragma once

#include <windows.h>

#include <chrono>

#include "ui/window_dialogs.h"
#include "ui/window_state.h"

namespace orvex {

class WinDialogs : public WindowDialogs {
  public:
    // A confirmed file becomes the chosen file name of `state`; `owner` is the main window.
    WinDialogs(WindowState& state, HWND owner);

    bool openFileDialog() override;
    int messageBox(const Text& text, int style, const Text& title) override;
    void processPendingEvents() override;
    std::filesystem::path desktopFolder() override;

  private:
    WindowState& state_;
    HWND owner_;
    std::chrono::steady_clock::time_point lastPass_{};
};

// The program's code of a message box button (IDOK, IDCANCEL, ...); -1 for another value.
int messageBoxResultCode(int button);
// The MessageBoxW type of a message box style (0, 4, 5), task-modal and without an icon.
UINT messageBoxType(int style);

}  // namespace orvex
