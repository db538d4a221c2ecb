// The real dialogs of the Qt window: the standard open-file dialog, modal message boxes, the
// event loop and the desktop folder.
#pragma once

#include <QElapsedTimer>

#include "ui/window_dialogs.h"
#include "ui/window_state.h"

namespace orvex {

class QtDialogs : public WindowDialogs {
  public:
    // A confirmed file becomes the chosen file name of `state`.
    explicit QtDialogs(WindowState& state);

    bool openFileDialog() override;
    int messageBox(const Text& text, int style, const Text& title) override;
    void processPendingEvents() override;
    std::filesystem::path desktopFolder() override;

  private:
    WindowState& state_;
    QElapsedTimer clock_;
    qint64 lastEventPass_ = -1;
};

}  // namespace orvex
