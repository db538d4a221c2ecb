/*
 * Shows the program's form as a Win32 window and keeps it in step with a WindowState. User input
 * goes from windowProc, or from the subclass procedures of the list and the line edits, into the
 * state and out as events through raise. Changes in the state come back through refresh, which a
 * timer runs and which compares revision counters and the values last shown, so that unchanged
 * controls are left alone. The list stores no rows of its own: it asks the state for cell texts
 * and check marks. create must succeed before show is called.
 */
#include "winwindow/win_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "text/wide_text.h"
#include "winwindow/resources.h"

namespace orvex {

namespace {

constexpr wchar_t kWindowClass[] = L"OrvexMainWindow";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshIntervalMs = 200;
constexpr UINT_PTR kSubclassId = 1;
// The form's positions and sizes are pixels at this resolution; scaled converts from it.
constexpr UINT kDefaultDpi = 96;

// The dots per inch of a window (of the system before Windows 10, which cannot tell).
UINT windowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // The function is looked up at run time because linking to it would keep the program from
    // starting where user32.dll lacks it. There, and when it returns 0, the screen's vertical
    // resolution is used, and 96 when even that cannot be read.
    if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
        if (FARPROC proc = GetProcAddress(user, "GetDpiForWindow")) {
            const auto getDpi =
                reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void (*)()>(proc));
            if (const UINT dpi = getDpi(window); dpi != 0) {
                return dpi;
            }
        }
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

// The default dialog font at the window's resolution. Every control gets it: a control left
// on the system font shows no Chinese where that font has none.
HFONT makeDialogFont(UINT dpi) {
    LOGFONTW font{};
    // A negative height asks for the size of the characters themselves, without internal leading.
    // Nine points are 9 * 96 / 72 = 12 pixels at 96 dots per inch and 18 at 144.
    font.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) != FALSE) {
        font.lfQuality = metrics.lfMessageFont.lfQuality;
    }
    wcscpy_s(font.lfFaceName, L"MS Shell Dlg 2");
    return CreateFontIndirectW(&font);
}

// Whether a GBK text ends after a whole character, so that text added to it converts alone.
bool endsOnCharacter(std::string_view gbk) {
    // A byte from 0x80 up is counted as the first of a pair. For "A" and one such byte, at goes
    // from 1 to 3, past the size of 2, so the answer is false; with the second byte present the
    // size is 3 and it is true.
    std::size_t at = 0;
    while (at < gbk.size()) {
        at += static_cast<unsigned char>(gbk[at]) >= 0x80 ? 2 : 1;
    }
    return at == gbk.size();
}

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One extra place for the terminator that GetWindowTextW writes. The reported length may
    // exceed the real one, so the text is cut afterwards to the count actually copied.
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

}  // namespace

WinWindow::WinWindow(WindowState& state, HINSTANCE instance)
    : StateControls(state), instance_(instance) {}

// The window goes before the font, since its controls draw with that font until they are
// destroyed. After a normal close window_ is already null, cleared at WM_NCDESTROY, and only the
// font is left to delete.
WinWindow::~WinWindow() {
    if (window_ != nullptr) {
        events_.silence();  // no events from a window being taken down
        DestroyWindow(window_);
    }
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
}

bool WinWindow::create() {
    INITCOMMONCONTROLSEX common{sizeof(common), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);

    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    // Registering the same class name twice in one process fails, so a second WinWindow reuses the
    // class that the first one registered.
    if (GetClassInfoExW(instance_, kWindowClass, &existing) == FALSE) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &WinWindow::windowProc;
        windowClass.hInstance = instance_;
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kWindowClass;
        windowClass.hIcon = static_cast<HICON>(
            LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                       GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
        windowClass.hIconSm = static_cast<HICON>(
            LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        if (RegisterClassExW(&windowClass) == 0) {
            return false;
        }
    }

    // Fixed border, system menu, minimize but no maximize button.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const std::wstring title = toWide(gbkText(kWindowTitle));
    // The object travels as the creation parameter, and windowProc picks it up at WM_NCCREATE. The
    // size given here is unscaled, as the resolution is asked of the finished window; show sets
    // the scaled size.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, title.c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, kWindowOuterWidth, kWindowOuterHeight,
                              nullptr, nullptr, instance_, this);
    if (window_ == nullptr) {
        return false;
    }
    // The order matters: the resolution decides the font, createControls hands the font out and
    // places the controls at unscaled positions, and layOut then scales them. refresh needs the
    // controls to exist, so it comes after both.
    dpi_ = windowDpi(window_);
    font_ = makeDialogFont(dpi_);
    createControls();
    layOut();
    refresh();
    SetTimer(window_, kRefreshTimer, kRefreshIntervalMs, nullptr);
    return true;
}

void WinWindow::setEvents(WindowEvents* events) {
    events_.connect(events);
}

void WinWindow::show(int showCommand) {
    refresh();
    const int width = scaled(kWindowOuterWidth);
    const int height = scaled(kWindowOuterHeight);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    RECT area{0, 0, 1024, 768};
    if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor) != FALSE) {
        area = monitor.rcWork;
    }
    // Centred in the work area, which leaves out the taskbar. With an area from 0 to 1920 and a
    // width of 800, left is (1920 - 800) / 2 = 560; a window wider than the area sticks out evenly
    // on both sides.
    const int left = area.left + (area.right - area.left - width) / 2;
    const int top = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
}

// Rounds to the nearest pixel: 100 becomes 125 at 120 dots per inch and 150 at 144.
int WinWindow::scaled(int pixels) const {
    return MulDiv(pixels, static_cast<int>(dpi_), static_cast<int>(kDefaultDpi));
}

void WinWindow::createControls() {
    // Created in the form's order, which is also the tab order.
    for (const ControlForm& form : formControls()) {
        const wchar_t* windowClass = nullptr;
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        switch (form.kind) {
            case ControlKind::CheckBox:
                windowClass = L"BUTTON";
                // BS_AUTOCHECKBOX flips the mark itself before BN_CLICKED is sent, so command
                // reads the new value from the box instead of working it out.
                style |= BS_AUTOCHECKBOX | WS_TABSTOP;
                break;
            case ControlKind::Button:
                windowClass = L"BUTTON";
                style |= BS_PUSHBUTTON | WS_TABSTOP;
                break;
            case ControlKind::LineEdit:
                windowClass = L"EDIT";
                style |= ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case ControlKind::TextEdit:
                windowClass = L"EDIT";
                style |= ES_LEFT | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_WANTRETURN |
                         WS_HSCROLL | WS_VSCROLL | WS_TABSTOP;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case ControlKind::ListView:
                windowClass = WC_LISTVIEWW;
                style |= LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDATA | LVS_NOSORTHEADER | WS_TABSTOP;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case ControlKind::Label:
                windowClass = L"STATIC";
                style |= SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE;
                break;
            case ControlKind::FileDialog:
                continue;  // shown on demand, not part of the window
        }
        const Text& text = state().text(form.id);
        HWND control = CreateWindowExW(
            exStyle, windowClass, toWide(text).c_str(), style, form.left, form.top, form.width,
            form.height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId(form.id))),
            instance_, nullptr);
        if (control == nullptr) {
            continue;
        }
        controls_[index(form.id)] = control;
        shownText_[index(form.id)] = text;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        EnableWindow(control, state().isEnabled(form.id) ? TRUE : FALSE);
        switch (form.kind) {
            case ControlKind::CheckBox:
                SendMessageW(control, BM_SETCHECK,
                             state().isChecked(form.id) ? BST_CHECKED : BST_UNCHECKED, 0);
                break;
            case ControlKind::LineEdit:
                SendMessageW(control, EM_SETLIMITTEXT, 0, 0);  // no length limit
                SetWindowSubclass(control, &WinWindow::editProc, kSubclassId,
                                  reinterpret_cast<DWORD_PTR>(this));
                break;
            case ControlKind::TextEdit:
                SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
                break;
            case ControlKind::ListView: {
                const DWORD extended =
                    LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_FLATSB;
                SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
                // The rows' check marks live in the state: the list asks for them.
                SendMessageW(control, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
                // listProc takes mouse presses and the space bar before the list sees them, which
                // lets the marks change in the state instead of in the list.
                SetWindowSubclass(control, &WinWindow::listProc, kSubclassId,
                                  reinterpret_cast<DWORD_PTR>(this));
                break;
            }
            default:
                break;
        }
    }
}

// Runs at creation and again after a change of resolution. It sends the font each time because
// after such a change font_ is a new object and the old one is about to be deleted.
void WinWindow::layOut() {
    for (const ControlForm& form : formControls()) {
        if (HWND control = controls_[index(form.id)]) {
            SetWindowPos(control, nullptr, scaled(form.left), scaled(form.top), scaled(form.width),
                         scaled(form.height), SWP_NOZORDER | SWP_NOACTIVATE);
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
        }
    }
    shownColumns_.clear();  // widths follow the resolution
    refreshColumns();
}

LRESULT CALLBACK WinWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE arrives while CreateWindowExW is still running, so window_ is set here for the
    // messages that follow during creation. Messages earlier than this one find no object and get
    // the default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<WinWindow*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // This is the window's last message. With the stored pointer and window_ cleared, nothing
    // reaches the object through this handle again and the destructor does not destroy the window
    // a second time.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handleMessage(message, wParam, lParam);
}

LRESULT WinWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (lParam != 0) {
                command(LOWORD(wParam), HIWORD(wParam));
            }
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header != nullptr && header->hwndFrom == control(Control::ip_超级列表框)) {
                return listNotification(*header);
            }
            break;
        }
        case WM_TIMER:
            if (wParam == kRefreshTimer && !events_.closing()) {
                refresh();
            }
            return 0;
        case WM_CLOSE:
            windowClosing();
            return 0;
        case WM_DESTROY:
            KillTimer(window_, kRefreshTimer);
            if (events_.closing()) {
                PostQuitMessage(0);
            }
            return 0;
        case 0x02E0: {  // WM_DPICHANGED: the window moved to a screen of another resolution
            dpi_ = HIWORD(wParam) != 0 ? HIWORD(wParam) : kDefaultDpi;
            HFONT old = font_;
            // The new font is made, and handed to the controls by layOut, before the old one is
            // deleted, as a font must not be deleted while a control may still draw with it. dpi_
            // is set first because both the font and layOut depend on it.
            font_ = makeDialogFont(dpi_);
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            layOut();
            if (old != nullptr) {
                DeleteObject(old);
            }
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void WinWindow::command(int id, int code) {
    // Control ids are the values of Control counted from kFirstControlId. The range check keeps a
    // foreign id from indexing outside controls_.
    const int at = id - kFirstControlId;
    if (at < 0 || at >= kControlCount) {
        return;
    }
    const auto control = static_cast<Control>(at);
    HWND w = controls_[index(control)];
    // Both are asked because the state can run ahead of the window: a control just disabled in the
    // state stays enabled on the screen until the next refresh.
    if (!state().isEnabled(control) || IsWindowEnabled(w) == FALSE) {
        // A disabled control takes no clicks, also none sent to it as messages.
        if (controlForm(control).kind == ControlKind::CheckBox) {
            // The automatic check box may have flipped its mark already, so the state's value is
            // put back.
            SendMessageW(w, BM_SETCHECK, state().isChecked(control) ? BST_CHECKED : BST_UNCHECKED,
                         0);
        }
        return;
    }
    switch (controlForm(control).kind) {
        case ControlKind::CheckBox:
            if (code == BN_CLICKED) {
                const bool checked = SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED;
                state().setChecked(control, checked);
                raise([control](WindowEvents& e) { e.controlClicked(control); });
            }
            break;
        case ControlKind::Button:
            if (code == BN_CLICKED) {
                raise([control](WindowEvents& e) { e.controlClicked(control); });
            }
            break;
        case ControlKind::LineEdit:
        case ControlKind::TextEdit:
            // Setting a line edit's text from refreshControls makes it send EN_CHANGE too. Without
            // the flag that echo would pass for typing, and text converted to UTF-16 and back
            // would be written over the state.
            if (code == EN_CHANGE && !updatingControls_) {
                userEdited(control);
            }
            break;
        default:
            break;
    }
}

template <typename F>
void WinWindow::raise(F&& f) {
    events_.raise(std::forward<F>(f), [this] { refresh(); });
}

void WinWindow::userEdited(Control control) {
    const Text text = fromWide(windowText(controls_[index(control)]));
    // Recording the text as shown keeps the next refresh from writing it back, which would move
    // the caret while the user types. A character without a GBK form is thus kept as "?" here
    // while the box still displays the character itself.
    shownText_[index(control)] = text;
    state().setText(control, text);
}

void WinWindow::windowClosing() {
    // When beginClosing refuses, nothing below runs, so the listeners are not told and the window
    // is not destroyed from here. Otherwise the timer stops first and the window is destroyed
    // last, which means it still exists while tellClosed runs.
    if (!events_.beginClosing()) {
        return;
    }
    KillTimer(window_, kRefreshTimer);
    events_.tellClosed();
    DestroyWindow(window_);
}

// The visitor list.

LRESULT CALLBACK WinWindow::listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR /*id*/, DWORD_PTR self) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(list, &WinWindow::listProc, kSubclassId);
        return DefSubclassProc(list, message, wParam, lParam);
    }
    return reinterpret_cast<WinWindow*>(self)->listMessage(message, wParam, lParam);
}

LRESULT WinWindow::listMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND list = control(Control::ip_超级列表框);
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            // listPressed calls the list's own handling where it is wanted, so the message must
            // not be passed on a second time from here.
            listPressed(message, wParam, lParam);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) {
                // The space bar toggles the row with the focus, once per press.
                const bool repeated = (lParam & (LPARAM{1} << 30)) != 0;
                const int row = static_cast<int>(
                    SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
                // Bit 30 of lParam is set when the key was already down, so holding the space bar
                // gives one toggle. The row is checked against the state because the state may
                // hold fewer rows than the list still shows.
                if (!repeated && row >= 0 && row < state().rowCount()) {
                    toggle(row);
                    raise([this, row](WindowEvents& e) {
                        e.visitorListCheckToggled(row, state().checkState(row) == 1 ? 1 : 0);
                    });
                }
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == L' ') {
                return 0;  // no search for a blank
            }
            break;
        default:
            break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

void WinWindow::listPressed(UINT message, WPARAM keys, LPARAM where) {
    HWND list = control(Control::ip_超级列表框);
    const POINT at{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
    const bool left = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
    // The second press of a quick pair arrives as a double click. Two quick left presses on a box
    // therefore flip its mark twice and raise the check event twice, but raise the click event
    // only once.
    const bool isDouble = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK;
    const int boxRow = checkBoxRowAt(at);
    if (boxRow >= 0) {
        // A press on a check box selects its row as a press on the row's cells does; the
        // check mark is the state's, so the box is toggled here and not by the list.
        SetFocus(list);
        LVITEMW clear{};
        clear.stateMask = LVIS_SELECTED;
        // Item -1 stands for every row: with the mask set and the state zero, the whole selection
        // is removed before boxRow alone gets selection and focus.
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(&clear));
        LVITEMW select{};
        select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        select.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(boxRow),
                     reinterpret_cast<LPARAM>(&select));
        SendMessageW(list, LVM_SETSELECTIONMARK, 0, boxRow);
        if (left) {
            toggle(boxRow);
        }
    } else {
        DefSubclassProc(list, message, keys, where);
    }
    // The state learns the new current row before the events go out, so a handler that asks for it
    // gets the row just pressed.
    syncCurrentRow();
    // The list has handled the press: first the click event, then the check-box event.
    if (left && !isDouble) {
        raise([](WindowEvents& e) { e.visitorListClicked(); });
    }
    if (boxRow >= 0) {
        // The mark is read when the event runs, not when the box was pressed, so a change made by
        // the click handler is included.
        raise([this, boxRow](WindowEvents& e) {
            e.visitorListCheckToggled(boxRow, state().checkState(boxRow) == 1 ? 1 : 0);
        });
    }
}

int WinWindow::checkBoxRowAt(POINT at) {
    LVHITTESTINFO hit{};
    hit.pt = at;
    const auto row = static_cast<int>(SendMessageW(control(Control::ip_超级列表框), LVM_HITTEST, 0,
                                                   reinterpret_cast<LPARAM>(&hit)));
    // LVHT_ONITEM holds all three parts: a press anywhere on a full-row-select row gives all
    // of them, a press on the box gives the state icon alone.
    if (row < 0 || (hit.flags & LVHT_ONITEM) != LVHT_ONITEMSTATEICON) {
        return -1;
    }
    // The list may still show rows that the state has dropped since the last refresh; a press on
    // one of those counts as no hit.
    return row < state().rowCount() ? row : -1;
}

// Only 1 counts as checked, so a row with another value becomes checked. The list holds no mark
// itself: redrawing the row makes it ask again through LVN_GETDISPINFOW.
void WinWindow::toggle(int row) {
    state().setRowChecked(row, state().checkState(row) != 1);
    SendMessageW(control(Control::ip_超级列表框), LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
}

void WinWindow::syncCurrentRow() {
    const auto row = static_cast<int>(SendMessageW(control(Control::ip_超级列表框), LVM_GETNEXTITEM,
                                                   static_cast<WPARAM>(-1), LVNI_SELECTED));
    // row is -1 when nothing is selected and goes to the state as that. The comparison avoids
    // setting the same row again, since one press can lead here several times.
    if (row != state().currentRow()) {
        state().setCurrentRow(row);
    }
}

LRESULT WinWindow::listNotification(NMHDR& header) {
    switch (header.code) {
        case LVN_GETDISPINFOW: {
            LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
            if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
                cellBuffer_ = toWide(state().cellText(item.iItem, item.iSubItem));
                // cchTextMax counts the terminator as well: a buffer of 260 takes at most 259
                // characters, and a longer cell text is cut.
                const std::size_t length =
                    std::min(cellBuffer_.size(), static_cast<std::size_t>(item.cchTextMax - 1));
                std::copy_n(cellBuffer_.data(), length, item.pszText);
                item.pszText[length] = L'\0';
            }
            if ((item.mask & LVIF_STATE) != 0) {
                const bool checked = state().checkState(item.iItem) == 1;
                // The check-box style draws state image 1 as an empty box and image 2 as a ticked
                // one. Only the image bits are replaced; the other state bits stay.
                item.state =
                    (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(checked ? 2U : 1U);
                item.stateMask |= LVIS_STATEIMAGEMASK;
            }
            return 0;
        }
        case LVN_ITEMCHANGED:
        case LVN_ODSTATECHANGED:
            syncCurrentRow();
            return 0;
        case LVN_ODFINDITEMW:
            return -1;  // typing does not jump to a row
        default:
            return 0;
    }
}

LRESULT CALLBACK WinWindow::editProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR /*id*/, DWORD_PTR selfData) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(edit, &WinWindow::editProc, kSubclassId);
        return DefSubclassProc(edit, message, wParam, lParam);
    }
    // The edit box handles the press first, so that focus and caret are in place before the event
    // goes out.
    const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
    if (message == WM_LBUTTONDOWN) {
        auto* self = reinterpret_cast<WinWindow*>(selfData);
        const auto control = static_cast<Control>(GetDlgCtrlID(edit) - kFirstControlId);
        self->raise([control](WindowEvents& e) { e.editBoxPressed(control); });
    }
    return result;
}

// Catching up with the state.

void WinWindow::refresh() {
    // raise passes refresh along with each event, and the handler may have closed the window by
    // the time it runs.
    if (window_ == nullptr) {
        return;
    }
    refreshList();
    refreshControls();
}

void WinWindow::refreshList() {
    // The counters first: a change made while the list is read shows at the next refresh.
    const std::uint64_t generation = state().listGeneration();
    const std::uint64_t revision = state().listRevision();
    if (generation == listGeneration_ && revision == listRevision_) {
        return;
    }
    HWND list = control(Control::ip_超级列表框);
    refreshColumns();
    const int rows = state().rowCount();
    // A new generation means a different set of rows. If 500 rows are replaced by 500 others, the
    // count alone shows no change, so without the drop to 0 the old selection would stay on an
    // unrelated row.
    if (generation != listGeneration_ && shownRows_ > 0) {
        SendMessageW(list, LVM_SETITEMCOUNT, 0, 0);  // every row went: no selection stays
        shownRows_ = 0;
    }
    if (rows != shownRows_) {
        SendMessageW(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows),
                     LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
        shownRows_ = rows;
    }
    InvalidateRect(list, nullptr, FALSE);
    listGeneration_ = generation;
    listRevision_ = revision;
}

void WinWindow::refreshColumns() {
    HWND list = control(Control::ip_超级列表框);
    const std::vector<VisitorListColumn> columns = state().columns();
    const bool same = std::equal(
        columns.begin(), columns.end(), shownColumns_.begin(), shownColumns_.end(),
        [](const auto& a, const auto& b) { return a.title == b.title && a.width == b.width; });
    if (same) {
        return;
    }
    while (SendMessageW(list, LVM_DELETECOLUMN, 0, 0) != FALSE) {
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::wstring title = toWide(columns[i].title);
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = scaled(columns[i].width);
        column.pszText = title.data();
        column.iSubItem = static_cast<int>(i);
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    shownColumns_ = columns;
}

void WinWindow::refreshControls() {
    const std::uint64_t revision = state().controlsRevision();
    if (revision == controlsRevision_) {
        return;
    }
    // The number was read before any control is compared, so a change that comes during the pass
    // leaves the state with a different one and is picked up by the next refresh.
    controlsRevision_ = revision;
    updatingControls_ = true;
    for (const ControlForm& form : formControls()) {
        HWND w = controls_[index(form.id)];
        if (w == nullptr) {
            continue;
        }
        const bool enabled = state().isEnabled(form.id);
        if ((IsWindowEnabled(w) != FALSE) != enabled) {
            EnableWindow(w, enabled ? TRUE : FALSE);
        }
        switch (form.kind) {
            case ControlKind::CheckBox: {
                const bool checked = state().isChecked(form.id);
                if ((SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED) != checked) {
                    SendMessageW(w, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
                }
                // A check box has a caption too, so it goes on to the text comparison that buttons
                // and labels use.
                [[fallthrough]];
            }
            case ControlKind::Button:
            case ControlKind::Label: {
                const Text text = state().text(form.id);
                if (text != shownText_[index(form.id)]) {
                    SetWindowTextW(w, toWide(text).c_str());
                    shownText_[index(form.id)] = text;
                }
                break;
            }
            case ControlKind::LineEdit:
            case ControlKind::TextEdit: {
                const Text text = state().text(form.id);
                if (text != shownText_[index(form.id)]) {
                    pushEditText(form.id, text);
                }
                break;
            }
            default:
                break;
        }
    }
    updatingControls_ = false;
}

void WinWindow::pushEditText(Control control, const Text& text) {
    HWND edit = controls_[index(control)];
    Text& shown = shownText_[index(control)];
    // Text added at the end (the script growing) is appended, so a long text is not laid out
    // again; anything else replaces the content. The box holds CR LF as the state does.
    const bool appended = controlForm(control).kind == ControlKind::TextEdit && !shown.empty() &&
                          text.size() > shown.size() && text.compare(0, shown.size(), shown) == 0 &&
                          endsOnCharacter(shown);
    // With "ab" shown and "abc" as the new text, only "c" is inserted. If the shown text ended on
    // the first byte of a pair, the rest would start in the middle of a character, so in that case
    // the whole text is set.
    if (appended) {
        const std::wstring added = toWide(std::string_view(text).substr(shown.size()));
        // The end is asked of the control, in UTF-16 units; shown.size() counts GBK bytes and is
        // larger for Chinese text. Equal start and end select nothing, so EM_REPLACESEL inserts
        // without overwriting.
        const int end = GetWindowTextLengthW(edit);
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
        SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    } else {
        SetWindowTextW(edit, toWide(text).c_str());
    }
    shown = text;
}

}  // namespace orvex
