#include "winwindow/win_dialogs.h"

#include <commdlg.h>

#include <string>

#include "text/wide_text.h"
#include "ui/desktop_folder.h"
#include "winwindow/message_loop.h"

namespace orvex {

namespace {

// processPendingEvents lets messages through at most this often; commands call it after
// every step, which may be a million times.
constexpr std::chrono::milliseconds kPassInterval{15};

// Long enough for any path the system's wide-character calls accept.
constexpr std::size_t kPathCapacity = 32768;

}  // namespace

WinDialogs::WinDialogs(WindowState& state, HWND owner) : state_(state), owner_(owner) {}

bool WinDialogs::openFileDialog() {
    // The standard dialog: its own title, every file listed, no starting folder, the file and
    // its folder must exist, no read-only box.
    std::wstring file(kPathCapacity, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner_;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.Flags =
        OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetOpenFileNameW(&dialog) == FALSE) {
        return false;  // cancelled (or failed): the chosen file name stays
    }
    file.resize(file.find(L'\0'));
    if (file.empty()) {
        return false;
    }
    state_.setChosenFileName(std::filesystem::path(file));
    return true;
}

int WinDialogs::messageBox(const Text& text, int style, const Text& title) {
    const int button =
        MessageBoxW(nullptr, toWide(text).c_str(), toWide(title).c_str(), messageBoxType(style));
    const int code = messageBoxResultCode(button);
    if (code >= 0) {
        return code;
    }
    // No box could be shown: as if it was closed, which is its last button.
    return style == kStyleYesNo         ? kResultNo
           : style == kStyleRetryCancel ? kResultCancel
                                        : kResultOk;
}

void WinDialogs::processPendingEvents() {
    const auto now = std::chrono::steady_clock::now();
    if (lastPass_ != std::chrono::steady_clock::time_point{} && now - lastPass_ < kPassInterval) {
        return;
    }
    pumpPendingMessages(owner_);
    lastPass_ = std::chrono::steady_clock::now();
}

std::filesystem::path WinDialogs::desktopFolder() {
    return platformDesktopFolder();
}

int messageBoxResultCode(int button) {
    switch (button) {
        case IDOK:
            return kResultOk;
        case IDCANCEL:
            return kResultCancel;
        case IDABORT:
            return kResultAbort;
        case IDRETRY:
            return kResultRetry;
        case IDIGNORE:
            return kResultIgnore;
        case IDYES:
            return kResultYes;
        case IDNO:
            return kResultNo;
        default:
            return -1;
    }
}

UINT messageBoxType(int style) {
    UINT buttons = MB_OK;
    if (style == kStyleYesNo) {
        buttons = MB_YESNO;
    } else if (style == kStyleRetryCancel) {
        buttons = MB_RETRYCANCEL;
    }
    return buttons | MB_TASKMODAL | MB_SETFOREGROUND;
}

}  // namespace orvex
