// The operations through which the program's logic reads and changes the main window.
// The Qt window and the headless window both implement them; the logic knows nothing else
// of the window. Texts are GBK. Rows and columns count from 0.
#pragma once

#include <filesystem>

#include "text/gbk_text.h"
#include "ui/form_data.h"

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

class WindowOps {
  public:
    virtual ~WindowOps() = default;

    // The visitor list `ip_超级列表框`. Callable from any thread; none of these raises a list
    // event.
    virtual int rowCount() = 0;
    virtual Text cellText(int row, int column) = 0;  // empty for a missing row or cell
    virtual void setCellText(int row, int column, const Text& text) = 0;
    virtual int checkState(int row) = 0;  // 1 checked, 0 unchecked, -1 no such row
    virtual void checkRow(int row) = 0;
    virtual int findRow(
        const Text& text) = 0;  // first row whose cell 0 equals text, ASCII case ignored
    virtual int appendRow() = 0;
    virtual void deleteAllRows() = 0;
    virtual int currentRow() = 0;  // -1 when no row is selected
    virtual void insertColumn(int position, const Text& title, int width) = 0;

    // Labels, edit boxes, check boxes and enabled states. Callable from any thread.
    virtual Text caption(Control label) = 0;
    virtual void setCaption(Control label, const Text& text) = 0;
    virtual Text editText(Control box) = 0;  // IP_编辑框 gives its line breaks as CR LF
    virtual void setEditText(Control box, const Text& text) = 0;
    virtual void appendEditText(Control box, const Text& text) = 0;
    virtual bool isChecked(Control box) = 0;
    virtual bool isEnabled(Control control) = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;

    // Dialogs and the event loop: user-interface thread only.
    // Shows the open-file dialog; true when the user confirmed a file, which then becomes the
    // chosen file name. A cancel keeps the previous chosen file name.
    virtual bool openFileDialog() = 0;
    virtual std::filesystem::path chosenFileName() = 0;  // callable from any thread
    virtual int messageBox(const Text& text, int style, const Text& title) = 0;
    virtual void processPendingEvents() = 0;
    // The user's desktop folder; empty when the platform cannot give it.
    virtual std::filesystem::path desktopFolder() = 0;
};

}  // namespace orvex
