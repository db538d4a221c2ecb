// The window's dialogs and its event loop. These belong to the user-interface thread: only
// handlers get this interface, workers never do, so no worker can show a dialog or wait for
// the user.
#pragma once

#include <filesystem>

#include "text/gbk_text.h"

namespace orvex {

// Message box styles and the codes of the buttons.
enum MessageBoxStyle : int { kStyleOk = 0, kStyleYesNo = 4, kStyleRetryCancel = 5 };
enum MessageBoxResult : int {
    kResultOk = 0,
    kResultCancel = 1,
    kResultAbort = 2,
    kResultRetry = 3,
    kResultIgnore = 4,
    kResultYes = 5,
    kResultNo = 6,
};

class WindowDialogs {
  public:
    virtual ~WindowDialogs() = default;

    // Shows the open-file dialog; true when the user confirmed a file, which then becomes the
    // chosen file name. A cancel keeps the previous chosen file name.
    virtual bool openFileDialog() = 0;
    // A modal message box; gives the code of the button pressed.
    virtual int messageBox(const Text& text, int style, const Text& title) = 0;
    // Lets waiting window events through (long commands call it between steps).
    virtual void processPendingEvents() = 0;
    // The user's desktop folder; empty when the platform cannot give it.
    virtual std::filesystem::path desktopFolder() = 0;
};

}  // namespace orvex
