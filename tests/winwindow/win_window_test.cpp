// The Win32 window under Wine (or Windows): its form, its list events and its commands, driven
// through the window's own messages with scripted dialogs; and the window program as a process
// of its own (this program started again with --window-child), for the close time, the exit
// code and the responsiveness during a large import.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/default_environment.h"
#include "app/window_events.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/encoding.h"
#include "text/wide_text.h"
#include "ui/scripted_dialogs.h"
#include "winwindow/win_dialogs.h"
#include "winwindow/win_window.h"
#include "winwindow/window_program.h"

namespace orvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The expected values below, 10000 in the label and 1753 rows in the list, belong to this sample;
// another log in its place needs new numbers in importSample and in the import test.
const std::filesystem::path kSampleLog = std::filesystem::path(ORVEX_TEST_DATA_DIR) / "apache_logs";

// Lets this thread's windows handle their messages until `done` holds; false after `limit`.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    // A steady clock, so a change of the system time neither shortens nor lengthens the wait.
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        // The limit is looked at only after `done` has failed, so a condition that holds at once
        // gives true without a message being handled, and one that never holds turns the call into
        // a pump of fixed length, as SetUp uses it.
        if (Clock::now() > deadline) {
            return false;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            // WM_QUIT belongs to no window; it is taken off the queue and dropped, so the wait
            // goes on until `done` or the limit decides.
            if (message.message != WM_QUIT) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        // Sleeps until a message comes, but 10 ms at most: `done` may wait for something that
        // sends this thread no message, such as a file appearing on the desktop.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Text beyond 4095 characters is cut, as the buffer also holds the terminating zero. The buffer
// starts zeroed, so a failed call gives an empty text.
std::wstring textOf(HWND window) {
    wchar_t buffer[4096] = {};
    GetWindowTextW(window, buffer, 4096);
    return buffer;
}

// Goes through GBK and not straight to UTF-16, so an expected text can hold only what a GBK text
// of the program can hold.
std::wstring wide(std::string_view utf8) {
    return toWide(gbk(utf8));
}

// Records the window's events in order and hands them on to the program.
class RecordingEvents : public WindowEvents {
  public:
    explicit RecordingEvents(Program& program) : program_(program) {}

    // The entry is written before the program is called, here and in the other handlers, so events
    // that come while the program handles this one stand after it in the log.
    void controlClicked(Control control) override {
        log.push_back("control " + std::string(controlForm(control).name));
        program_.controlClicked(control);
    }
    void editBoxPressed(Control control) override {
        log.push_back("press " + std::string(controlForm(control).name));
        program_.editBoxPressed(control);
    }
    void visitorListClicked() override {
        log.push_back("click");
        program_.visitorListClicked();
    }
    void visitorListCheckToggled(int row, int checkState) override {
        log.push_back("check " + std::to_string(row) + " " + std::to_string(checkState));
        program_.visitorListCheckToggled(row, checkState);
    }
    void windowDestroyed() override {
        log.push_back("destroyed");
        program_.windowDestroyed();
    }

    // Entries are "control NAME", "press NAME", "click", "check ROW STATE" and "destroyed", with
    // names taken from the form; tests compare whole sequences, so an extra event fails as surely
    // as a missing one.
    std::vector<std::string> log;

  private:
    Program& program_;
};

// Runs the real window and the real program in this thread, with dialogs answered from a queue and
// a recorder between window and program. Tests send messages to the controls and then look at
// three places: the recorded events, state_ and what the controls themselves show.
class WinWindowTest : public testing::Test {
  protected:
    // The order matters: the window exists before the program is given it, and the recorder is in
    // place before windowCreated() runs, so no event after that point goes unrecorded.
    void SetUp() override {
        ASSERT_TRUE(window_.create());
        dialogs_ = std::make_unique<ScriptedDialogs>(state_, desktop_.path(), [this] {
            pumpUntil([] { return true; });
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        });
        program_ = std::make_unique<Program>(defaultEnvironment(""), window_, *dialogs_);
        events_ = std::make_unique<RecordingEvents>(*program_);
        window_.setEvents(events_.get());
        program_->windowCreated();
        window_.show(SW_SHOWNORMAL);
        // The condition never holds, so messages are handled for a full 100 ms and the window can
        // lay itself out and paint before the first test step. The false that comes back is
        // expected.
        pumpUntil([] { return false; }, 100ms);
    }
    // Calls the program directly, past the recorder. A test that closed the window itself has
    // already passed this event on, so the program then gets it a second time.
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp stopped at its assertion, and then there is no
        // program yet.
        if (program_) {
            program_->windowDestroyed();
        }
    }

    HWND control(Control c) const { return window_.control(c); }
    HWND list() const { return control(Control::ip_超级列表框); }

    // SendMessageW returns only when the click has been handled, so its direct effects can be
    // checked on the next line. A disabled button does nothing with it.
    void click(Control c) { SendMessageW(control(c), BM_CLICK, 0, 0); }

    // A point on the check box of `row`, as the list itself tells it.
    POINT checkBoxPoint(int row) {
        // LVM_GETITEMRECT reads from `left` which part of the row is wanted, then overwrites the
        // whole structure with the answer.
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        // The rectangle is in client coordinates at the present scroll position, so the row has to
        // be brought into view before it is asked for.
        SendMessageW(list(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        SendMessageW(list(), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&bounds));
        const int y = (bounds.top + bounds.bottom) / 2;
        // Walks along the middle of the row, pixel by pixel, instead of assuming a width for the
        // box, which differs with theme and scaling.
        for (int x = bounds.left; x < bounds.left + 48; ++x) {
            LVHITTESTINFO hit{};
            hit.pt = {x, y};
            // LVHT_ONITEM is the union of the icon, label and state-icon bits, so equality after
            // masking means the box and nothing else. The bit for the state icon is also the one
            // for LVHT_ABOVE, which is why the returned row is compared too.
            if (SendMessageW(list(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row &&
                (hit.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON) {
                return hit.pt;
            }
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the test goes on with a guessed point.
        ADD_FAILURE() << "no check box found for row " << row;
        return {bounds.left + 8, y};
    }
    POINT cellPoint(int row, int column) {
        RECT cell{};
        // LVM_GETSUBITEMRECT takes its input in the rectangle it fills: the column in `top` and
        // the wanted part in `left`.
        cell.top = column;
        cell.left = LVIR_LABEL;
        SendMessageW(list(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        SendMessageW(list(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&cell));
        return {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    }
    void mouse(UINT message, POINT at) {
        // A press or double press carries its own button as held down; a release carries none,
        // because the button is already up by then.
        const WPARAM keys = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK   ? MK_LBUTTON
                            : message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK ? MK_RBUTTON
                                                                                       : 0;
        SendMessageW(list(), message, keys, MAKELPARAM(at.x, at.y));
    }
    // Empties the log as it reads it, so each comparison covers only what happened since the last
    // call. Called without using the result, it discards earlier events.
    std::vector<std::string> takeEvents() {
        std::vector<std::string> log;
        log.swap(events_->log);
        return log;
    }
    // Bits 12 to 15 of the item state hold a state image number that counts from 1: unchecked is 1
    // and checked is 2. For a checked row, 0x2000 >> 12 is 2, less one gives 1; a row without any
    // image gives -1.
    int shownCheckState(int row) {
        const auto bits = static_cast<UINT>(
            SendMessageW(list(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
        return static_cast<int>((bits & LVIS_STATEIMAGEMASK) >> 12) - 1;
    }

    // The answer is queued before the click so that it is there when the file dialog asks for it.
    // Label and list are separate controls, so the wait ends only when both show the finished
    // import.
    void importSample() {
        dialogs_->queueDialogAnswer(kSampleLog);
        click(Control::导入_按钮);
        ASSERT_TRUE(pumpUntil([this] {
            return textOf(control(Control::标签1)) == L"当前载入日志访客数量:10000" &&
                   SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0) == 1753;
        })) << "标签1 shows "
            << fromWide(textOf(control(Control::标签1))) << ", the list "
            << SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0) << " rows";
    }

    // Members are built in this order and destroyed in reverse: window_ takes state_, program_
    // takes window_ and dialogs_, and events_ refers to program_, so events_ goes before program_,
    // and program_ before dialogs_ and window_.
    TempDir desktop_;
    WindowState state_;
    WinWindow window_{state_, GetModuleHandleW(nullptr)};
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<RecordingEvents> events_;
};

TEST_F(WinWindowTest, FormHasItsTitleSizeControlsAndColumns) {
    HWND main = window_.handle();
    EXPECT_EQ(textOf(main), L" 鹬鸮 Orvex Web Log Analysis Tool--KESTRA");
    RECT outer{};
    GetWindowRect(main, &outer);
    EXPECT_EQ(outer.right - outer.left, 850);
    EXPECT_EQ(outer.bottom - outer.top, 475);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // The window is centred in the work area, which leaves out the taskbar. One pixel is allowed
    // because halving an odd sum drops half a pixel on either side.
    EXPECT_NEAR((outer.left + outer.right) / 2, (monitor.rcWork.left + monitor.rcWork.right) / 2,
                1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, (monitor.rcWork.top + monitor.rcWork.bottom) / 2,
                1);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_NE(GetClassLongPtrW(main, GCLP_HICON), 0) << "the window has its icon";
    EXPECT_NE(GetClassLongPtrW(main, GCLP_HICONSM), 0);
    // The icon resource holds every size from 16 to 256 pixels.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        HICON icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        GetIconInfo(icon, &info);
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        // GetIconInfo makes new bitmaps that the caller must delete, and the icon itself was
        // loaded unshared, so all three are released in each round.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }

    for (const ControlForm& form : formControls()) {
        // A file dialog has an entry in the form but no child window, so there is nothing to
        // measure.
        if (form.kind == ControlKind::FileDialog) {
            continue;
        }
        SCOPED_TRACE(std::string(form.name));
        HWND c = control(form.id);
        ASSERT_NE(c, nullptr);
        RECT r{};
        GetWindowRect(c, &r);
        // GetWindowRect answers in screen coordinates, while the form counts from the top left of
        // the main window's client area. Mapping both corners keeps width and height unchanged.
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, form.left);
        EXPECT_EQ(r.top, form.top);
        EXPECT_EQ(r.right - r.left, form.width);
        EXPECT_EQ(r.bottom - r.top, form.height);
        EXPECT_TRUE(IsWindowVisible(c));
        // 选择框4 alone starts disabled; a press in 编辑框1 enables it, as the next test shows.
        EXPECT_EQ(IsWindowEnabled(c) != FALSE, form.id != Control::选择框4);
        EXPECT_NE(SendMessageW(c, WM_GETFONT, 0, 0), 0) << "every control has the dialog font";
        const bool tabStop = (GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP) != 0;
        EXPECT_EQ(tabStop, form.kind != ControlKind::Label);
        if (form.kind != ControlKind::ListView && form.kind != ControlKind::TextEdit) {
            EXPECT_EQ(textOf(c), wide(form.initialText));
        }
        if (form.kind == ControlKind::CheckBox) {
            EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        }
    }

    const auto listStyle = static_cast<DWORD>(GetWindowLongPtrW(list(), GWL_STYLE));
    // The view is a number in the low two bits and not a set of flags: LVS_LIST is 3 and contains
    // the bit of LVS_REPORT, so a plain bit test would take one for the other.
    EXPECT_EQ(listStyle & LVS_TYPEMASK, static_cast<DWORD>(LVS_REPORT));
    EXPECT_TRUE(listStyle & LVS_SINGLESEL);
    // With LVS_OWNERDATA the list stores no cells; it asks its parent for each text it shows, so
    // the program's state remains the one place where rows are kept.
    EXPECT_TRUE(listStyle & LVS_OWNERDATA);
    EXPECT_TRUE(listStyle & LVS_NOSORTHEADER);
    EXPECT_FALSE(listStyle & LVS_SHOWSELALWAYS);
    EXPECT_FALSE(listStyle & LVS_EDITLABELS);
    // These styles belong to the list control and are not part of GWL_EXSTYLE, so they have to be
    // asked for by message.
    const auto extended =
        static_cast<DWORD>(SendMessageW(list(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    for (const DWORD flag : {DWORD{LVS_EX_CHECKBOXES}, DWORD{LVS_EX_GRIDLINES},
                             DWORD{LVS_EX_FULLROWSELECT}, DWORD{LVS_EX_FLATSB}}) {
        EXPECT_TRUE(extended & flag) << std::hex << flag;
    }
    const auto editStyle =
        static_cast<DWORD>(GetWindowLongPtrW(control(Control::IP_编辑框), GWL_STYLE));
    for (const DWORD flag : {DWORD{ES_MULTILINE}, DWORD{ES_AUTOHSCROLL}, DWORD{ES_AUTOVSCROLL},
                             DWORD{ES_WANTRETURN}, DWORD{WS_HSCROLL}, DWORD{WS_VSCROLL}}) {
        EXPECT_TRUE(editStyle & flag) << std::hex << flag;
    }

    const wchar_t* titles[] = {L"IP地址", L"访问次数", L"IP所在地址", L"协议模式", L"User-Agent"};
    const int widths[] = {150, 50, 250, 50, 350};
    // The header's own count is checked first; the loop alone would not notice a sixth column.
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(SendMessageW(list(), LVM_GETHEADER, 0, 0)),
                           HDM_GETITEMCOUNT, 0, 0),
              5);
    for (int i = 0; i < 5; ++i) {
        wchar_t title[64] = {};
        LVCOLUMNW column{};
        // The mask names the fields the list is to fill in; a field left out would keep its zero.
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = title;
        column.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(list(), LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(title, titles[i]);
        EXPECT_EQ(column.cx, widths[i]);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
}

// The event comes from the press of the mouse button, so button messages are sent straight to the
// edit box. Each press must empty it again, also after text was typed and after 选择框4 was enabled.
TEST_F(WinWindowTest, ThresholdBoxClearsAtEveryPressAndEnablesTheFourthBox) {
    HWND box4 = control(Control::选择框4);
    HWND threshold = control(Control::编辑框1);
    click(Control::选择框4);  // disabled: no effect
    EXPECT_FALSE(state_.isChecked(Control::选择框4));

    SendMessageW(threshold, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(threshold, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(textOf(threshold), L"");
    EXPECT_TRUE(IsWindowEnabled(box4));
    EXPECT_TRUE(state_.isEnabled(Control::选择框4));

    // Typed text reaches the state as GBK; a character GBK lacks becomes "?".
    for (const wchar_t ch : {L'5', L'0', L'中', L'\x0E01'}) {
        // Sent as characters and not set as a text, because only input typed into the box tests
        // the way from the control back into the state.
        SendMessageW(threshold, WM_CHAR, ch, 1);
    }
    // Five bytes in all: "5", "0", two bytes for 中 and one "?" for the Thai letter.
    EXPECT_EQ(state_.text(Control::编辑框1), "50" + gbk("中") + "?");
    click(Control::选择框4);
    EXPECT_TRUE(state_.isChecked(Control::选择框4));

    SendMessageW(threshold, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(threshold, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(textOf(threshold), L"");
    EXPECT_EQ(state_.text(Control::编辑框1), "");
    // The log starts with the press: the click on 选择框4 while it was disabled raised no event.
    EXPECT_EQ(takeEvents(),
              (std::vector<std::string>{"press 编辑框1", "control 选择框4", "press 编辑框1"}));
}

TEST_F(WinWindowTest, CheckBoxesFollowTheirFlagsAndTheProgramsChangesShow) {
    click(Control::选择框1);
    EXPECT_TRUE(program_->state().filterEnabled);
    click(Control::选择框2);
    EXPECT_TRUE(program_->state().geolocationEnabled);
    click(Control::选择框1);
    EXPECT_FALSE(program_->state().filterEnabled);
    EXPECT_EQ(SendMessageW(control(Control::选择框1), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // What the program writes shows at the next refresh, GBK as Chinese, CR LF as held.
    window_.setCaption(Control::标签4, gbk("正在处理: 1.2.3.4"));
    window_.setEditText(Control::IP_编辑框, "# !/bin/bash");
    window_.appendEditText(Control::IP_编辑框, gbk("\r\n中文\r\nline"));
    // The setters above work on the window object; the controls are read only after this refresh
    // has carried the new texts over.
    window_.refresh();
    EXPECT_EQ(textOf(control(Control::标签4)), L"正在处理: 1.2.3.4");
    EXPECT_EQ(textOf(control(Control::IP_编辑框)), L"# !/bin/bash\r\n中文\r\nline");
    // Two CR LF pairs make three lines. A lone LF would not break a line in this kind of control,
    // so the count also shows that the pairs arrived whole.
    EXPECT_EQ(SendMessageW(control(Control::IP_编辑框), EM_GETLINECOUNT, 0, 0), 3);
}

TEST_F(WinWindowTest, ImportsTheSampleLogRaisesListEventsAndBuildsTheScript) {
    importSample();
    // An assertion inside importSample() only leaves that function; this one stops the test before
    // rows are touched that may not exist.
    ASSERT_EQ(state_.rowCount(), 1753);
    wchar_t cell[256] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = cell;
    item.cchTextMax = 256;
    SendMessageW(list(), LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(fromWide(cell), state_.cellText(0, 0));
    // Drops the click on 导入_按钮, so the sequences below start from an empty log.
    takeEvents();

    // A left click on a check box: the list selects the row, the box toggles, then the click
    // event, then the check-box event with the state at that moment.
    mouse(WM_LBUTTONDOWN, checkBoxPoint(2));
    mouse(WM_LBUTTONUP, checkBoxPoint(2));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"click", "check 2 1"}));
    EXPECT_EQ(state_.checkState(2), 1);
    EXPECT_EQ(shownCheckState(2), 1);
    EXPECT_EQ(state_.currentRow(), 2);

    // A right click on a box: the check-box event alone, nothing toggled.
    mouse(WM_RBUTTONDOWN, checkBoxPoint(2));
    mouse(WM_RBUTTONUP, checkBoxPoint(2));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"check 2 1"}));
    EXPECT_EQ(state_.checkState(2), 1);

    // A double click on a box toggles twice; the second press is no single click.
    const POINT box3 = checkBoxPoint(3);
    // Windows delivers a double click in this order, with the second press as WM_LBUTTONDBLCLK.
    // The box goes from 0 to 1 and back to 0, which leaves row 3 unchecked for the script below.
    for (const UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
        mouse(message, box3);
    }
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"click", "check 3 1", "check 3 0"}));
    EXPECT_EQ(state_.checkState(3), 0);

    // A click on a row's cells selects it and raises the click event alone.
    mouse(WM_LBUTTONDOWN, cellPoint(4, 2));
    mouse(WM_LBUTTONUP, cellPoint(4, 2));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"click"}));
    EXPECT_EQ(state_.currentRow(), 4);

    // The space bar toggles the row with the focus.
    SetFocus(list());
    // The focus is still on row 4 from the click above. The release carries bits 30 and 31, key
    // was down and key goes up, as Windows sets them for a real key.
    SendMessageW(list(), WM_KEYDOWN, VK_SPACE, 1);
    SendMessageW(list(), WM_CHAR, L' ', 1);
    SendMessageW(list(), WM_KEYUP, VK_SPACE, 1 | (3U << 30));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"check 4 1"}));
    EXPECT_EQ(state_.checkState(4), 1);

    // Rows checked by the program raise neither event.
    window_.checkRow(5);
    window_.refresh();
    EXPECT_EQ(shownCheckState(5), 1);
    EXPECT_TRUE(takeEvents().empty());

    // The script of the checked rows, in the box and on the desktop.
    click(Control::ip_按钮2);
    // At this point rows 2, 4 and 5 are checked and row 3 is not: row 2 has to be in the script
    // and row 3 must be absent.
    const std::wstring rule2 =
        L"iptables -I INPUT -s " + toWide(state_.cellText(2, 0)) + L" -j DROP\r\n";
    ASSERT_TRUE(pumpUntil([&] {
        const std::wstring script = textOf(control(Control::IP_编辑框));
        return script.find(L"service iptables restart") != std::wstring::npos;
    }));
    const std::wstring script = textOf(control(Control::IP_编辑框));
    EXPECT_EQ(script.rfind(L"# !/bin/bash\r\n", 0), 0u);
    EXPECT_NE(script.find(rule2), std::wstring::npos);
    EXPECT_EQ(script.find(toWide(state_.cellText(3, 0)) + L" -j DROP"), std::wstring::npos);
    // The box and the file are separate results, and the file may come later, so messages are
    // handled until it exists.
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(desktop_ / "iptables.sh"); }));

    SendMessageW(window_.handle(), WM_CLOSE, 0, 0);
    // The button and the close are all that was recorded since the last look: neither the
    // program's own checking of row 5 nor the building of the script raised a list event.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"control ip_按钮2", "destroyed"}));
    EXPECT_EQ(window_.handle(), nullptr);
}

TEST(WinDialogsTest, MessageBoxStylesAndButtonCodes) {
    // Button sets are numbers within a mask, not single bits, and MB_OK is 0, so the type is
    // compared as a whole after masking.
    EXPECT_EQ(messageBoxType(kStyleOk) & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    EXPECT_EQ(messageBoxType(kStyleYesNo) & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(messageBoxType(kStyleRetryCancel) & MB_TYPEMASK, static_cast<UINT>(MB_RETRYCANCEL));
    for (const int style : {kStyleOk, kStyleYesNo, kStyleRetryCancel}) {
        EXPECT_EQ(messageBoxType(style) & MB_MODEMASK, static_cast<UINT>(MB_TASKMODAL));
        EXPECT_EQ(messageBoxType(style) & MB_ICONMASK, 0u);
    }
    // Each code is the Windows button number less one: IDOK is 1 and gives 0, IDNO is 7 and gives
    // 6. MessageBoxW returns 0 when it fails, and -1 keeps that apart from every button.
    const std::pair<int, int> codes[] = {{IDOK, 0},     {IDCANCEL, 1}, {IDABORT, 2}, {IDRETRY, 3},
                                         {IDIGNORE, 4}, {IDYES, 5},    {IDNO, 6},    {0, -1}};
    for (const auto& [button, code] : codes) {
        EXPECT_EQ(messageBoxResultCode(button), code) << button;
    }
}

TEST(WideTextTest, GbkAndUtf16AtTheWindowsEdge) {
    EXPECT_EQ(toWide(gbk("当前载入日志访客数量:10")), L"当前载入日志访客数量:10");
    EXPECT_EQ(toWide("a\x81"), L"a\xFFFD");  // a cut-off character
    EXPECT_EQ(fromWide(L"中文 text"), gbk("中文 text"));
    // The surrogate pair is one character and gives one "?", not two; the lone half at the end
    // gives one of its own.
    EXPECT_EQ(fromWide(L"x\x0E01y\xD83D\xDE00z\xDC00"), "x?y?z?");
    EXPECT_EQ(fromWide(L""), "");
}

// The window program as a process of its own.

// Lines of a large log: `distinct` addresses, short lines.
void writeLargeLog(const std::filesystem::path& path, int lines, int distinct) {
    // Binary mode keeps each "\n" a single byte; text mode on Windows would write CR LF.
    std::ofstream out(path, std::ios::binary);
    std::string block;
    char line[256];
    for (int i = 0; i < lines; ++i) {
        const int a = static_cast<int>((static_cast<long long>(i) * 7919) % distinct);
        const int n = std::snprintf(line, sizeof(line),
                                    "10.%d.%d.%d - - [17/May/2015:10:05:03 +0000] \"GET /p/%d "
                                    "HTTP/1.1\" 200 512 \"-\" \"Mozilla/5.0 (agent %d)\"\n",
                                    a / 65536, (a / 256) % 256, a % 256, i % 1000, a % 7);
        block.append(line, static_cast<std::size_t>(n));
        // Lines are gathered and written about 1 MiB at a time, which keeps a million small writes
        // away from the stream.
        if (block.size() > (1u << 20)) {
            out << block;
            block.clear();
        }
    }
    out << block;
}

// Owns the process and thread handles of a started program. The window handles are only borrowed
// and are filled in by waitForWindow() and startChild().
struct Child {
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
    HWND label1 = nullptr;

    // Runs also when an assertion leaves the test early, so no window program stays behind. After
    // an orderly close the process has already ended, TerminateProcess changes nothing, and only
    // the handles are closed.
    ~Child() {
        if (process.hProcess != nullptr) {
            TerminateProcess(process.hProcess, 99);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
    }
};

BOOL CALLBACK findChildWindow(HWND window, LPARAM data) {
    auto* child = reinterpret_cast<Child*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // Both parts are needed: another running copy may have a window of the same class, and the
    // child process may have other top-level windows.
    if (pid == child->process.dwProcessId && std::wstring(name) == L"OrvexMainWindow") {
        child->window = window;
        // FALSE ends the enumeration, so EnumWindows stops at the first match.
        return FALSE;
    }
    return TRUE;
}

// Waits until the child's window is shown.
bool waitForWindow(Child& child) {
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        // The window is searched for only until it is found; later rounds merely ask whether that
        // window has become visible.
        if (child.window == nullptr) {
            EnumWindows(&findChildWindow, reinterpret_cast<LPARAM>(&child));
        }
        if (child.window != nullptr && IsWindowVisible(child.window) != FALSE) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Starts this program as the window program (--window-child) with `log` as the open-file
// dialog's answer; once the window answers, clicks 导入_按钮 (and 选择框3 before it).
void startChild(Child& child, const std::filesystem::path& log,
                const std::filesystem::path& desktop, const std::string& lookupUrl = {},
                bool calibrate = false) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The order must match what runChild() reads from argv[2] to argv[4]. An empty lookup address
    // still goes out as a pair of quotes, so the child counts five arguments either way.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --window-child \"" +
                               log.wstring() + L"\" \"" + desktop.wstring() + L"\" \"" +
                               std::wstring(lookupUrl.begin(), lookupUrl.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line, so it gets the string's own changeable
    // buffer and not a constant one.
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child.process));
    ASSERT_TRUE(waitForWindow(child)) << "the window program's window did not appear";
    child.label1 = GetDlgItem(child.window, WinWindow::controlId(Control::标签1));
    ASSERT_NE(child.label1, nullptr);
    // Started up and painted: the window answers.
    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutW(child.window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result), 0);
    if (calibrate) {
        // Sent, not posted: the box has taken its new state before the import button is pressed.
        SendMessageW(GetDlgItem(child.window, WinWindow::controlId(Control::选择框3)), BM_CLICK, 0,
                     0);
    }
    // Posted, not sent: the call returns at once, so the time the child spends on the click shows
    // up in the caller's measurements instead of being waited out here.
    PostMessageW(GetDlgItem(child.window, WinWindow::controlId(Control::导入_按钮)), BM_CLICK, 0,
                 0);
}

// Reads 标签1 through the window's own thread; how long that took is how long the window
// kept the user waiting.
std::wstring askLabel(const Child& child, std::chrono::microseconds& took) {
    wchar_t text[256] = {};
    DWORD_PTR result = 0;
    const auto start = Clock::now();
    // GetWindowTextW does not ask a control of another process, so WM_GETTEXT is sent. After 5
    // seconds without an answer the text stays empty and the measured time is far past the 2000 ms
    // the import test accepts.
    SendMessageTimeoutW(child.label1, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                        5000, &result);
    took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    return text;
}

// Closes the window and gives how long the process took to end, and its exit code.
std::pair<std::chrono::milliseconds, DWORD> closeChild(Child& child) {
    const auto start = Clock::now();
    PostMessageW(child.window, WM_CLOSE, 0, 0);
    const DWORD waited = WaitForSingleObject(child.process.hProcess, 10000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // A process still running after 10 seconds leaves this value in place; it is not 0, so the
    // callers' check of the exit code fails along with the one of the time.
    DWORD code = 259;
    if (waited == WAIT_OBJECT_0) {
        GetExitCodeProcess(child.process.hProcess, &code);
    }
    return {took, code};
}

// The number after the first colon: "当前载入日志访客数量:1000" gives 1000. A label without a colon, such as
// the empty one before the first question, gives -1, which lets the waiting loop start.
int labelNumber(const std::wstring& label) {
    const std::size_t colon = label.find(L':');
    return colon == std::wstring::npos ? -1 : _wtoi(label.c_str() + colon + 1);
}

// The two big logs are written once and shared by the tests of the suite, which only read them;
// the desktop folder is new for each test.
class WindowProgramTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        writeLargeLog(*folder_ / "large.log", 1000000, 20000);
        // Every line a new address, so a new row: an import that lasts several of the
        // window's refreshes, which the test of a close during the import needs (the log
        // above is read in less time than one refresh takes to come).
        writeLargeLog(*folder_ / "distinct.log", 1000000, 1000000);
    }
    // Deleted here and not by a static destructor, so the folder lasts exactly as long as the
    // suite; largeLog() and distinctLog() may be called only in between.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::filesystem::path largeLog() { return *folder_ / "large.log"; }
    static std::filesystem::path distinctLog() { return *folder_ / "distinct.log"; }
    static inline TempDir* folder_ = nullptr;
    TempDir desktop_;
};

TEST_F(WindowProgramTest, MillionLineImportKeepsTheWindowResponsiveAndClosesAtOnce) {
    Child child;
    // The assertions inside startChild() return from that function alone; this wrapper makes them
    // end the test.
    ASSERT_NO_FATAL_FAILURE(startChild(child, largeLog(), desktop_.path()));
    std::vector<std::chrono::microseconds> waits;
    std::chrono::microseconds took{0};
    std::wstring label;
    const auto start = Clock::now();
    while (Clock::now() - start < 180s) {
        label = askLabel(child, took);
        waits.push_back(took);
        if (took > 150ms) {
            std::printf(
                "  waited %lld ms at %lld ms, 标签1 then %s\n",
                static_cast<long long>(took.count() / 1000),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                        .count()),
                gbkToUtf8(fromWide(label)).c_str());
        }
        if (label == L"当前载入日志访客数量:1000000") {
            break;
        }
        // The pause keeps the questions themselves from filling the window's time and distorting
        // the waits.
        std::this_thread::sleep_for(5ms);
    }
    const auto importTime =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::sort(waits.begin(), waits.end());
    // Reads a percentile from the sorted waits: with 1000 of them, a share of 0.99 takes index
    // 990. The minimum keeps a share of 1 inside the vector, which is never empty because the loop
    // above ran at least once.
    const auto at = [&](double share) {
        return static_cast<long long>(
            waits[std::min(waits.size() - 1, static_cast<std::size_t>(share * waits.size()))]
                .count());
    };
    const auto over =
        std::count_if(waits.begin(), waits.end(), [](auto wait) { return wait > 150ms; });
    std::printf(
        "1M-line import in the window: %lld ms; %zu requests answered in median %lld us, "
        "99%% within %lld us, longest %lld us, %lld over 150 ms\n",
        static_cast<long long>(importTime.count()), waits.size(), at(0.5), at(0.99),
        static_cast<long long>(waits.back().count()), static_cast<long long>(over));
    EXPECT_EQ(label, L"当前载入日志访客数量:1000000");
    // The longest pause is a measurement (printed above, written down in bench/RESULTS.md);
    // on a shared machine a test can only tell a window that stopped answering.
    EXPECT_LE(waits.back(), 2000ms) << "the window stopped answering during the import";
    const auto [closeTime, code] = closeChild(child);
    std::printf("closed after the import in %lld ms\n", static_cast<long long>(closeTime.count()));
    EXPECT_LE(closeTime, 1000ms);
    EXPECT_EQ(code, 0u);
}

TEST_F(WindowProgramTest, ClosingDuringAnImportEndsTheProcessWithinOneSecond) {
    Child child;
    ASSERT_NO_FATAL_FAILURE(startChild(child, distinctLog(), desktop_.path()));
    std::chrono::microseconds took{0};
    std::wstring label;
    const auto start = Clock::now();
    // Stops once at least 1000 is shown, so the import is well under way but far from its end. The
    // two assertions after the loop confirm that; otherwise the test would measure an ordinary
    // close.
    while (Clock::now() - start < 60s && labelNumber(label) < 1000) {
        label = askLabel(child, took);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(labelNumber(label), 0);
    ASSERT_LT(labelNumber(label), 1000000) << "the import ended before the window was closed";
    const auto [closeTime, code] = closeChild(child);
    std::printf("closed during the import in %lld ms\n", static_cast<long long>(closeTime.count()));
    EXPECT_LE(closeTime, 1000ms);
    EXPECT_EQ(code, 0u);
}

TEST_F(WindowProgramTest, ClosingDuringAHangingLookupEndsTheProcessWithinOneSecond) {
    // Declared before the child, so it is destroyed after it: the child's process is gone before
    // the server it waits for.
    HttpTestServer server;
    server.setHandler([](const HttpRequest&) {
        HttpResponse response = HttpResponse::page("<html></html>");
        // Far longer than the 10 seconds closeChild() waits, so an answer from the server cannot
        // be what lets the process end.
        response.delayBeforeHeaders = 60s;  // never answers in time
        return response;
    });
    Child child;
    ASSERT_NO_FATAL_FAILURE(startChild(child, kSampleLog, desktop_.path(), server.baseUrl(), true));
    // The request must have arrived before the close; without this wait the window might be closed
    // while no lookup was hanging yet.
    ASSERT_TRUE(server.waitForRequests(1, 30s)) << "the import made no online lookup";
    const auto [closeTime, code] = closeChild(child);
    std::printf("closed during a hanging lookup in %lld ms\n",
                static_cast<long long>(closeTime.count()));
    EXPECT_LE(closeTime, 1000ms);
    EXPECT_EQ(code, 0u);
}

TEST_F(WindowProgramTest, OrvexExeStartsShowsItsWindowAndEndsWithZero) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The program itself is expected in the folder of this test program. It runs with its ordinary
    // dialogs, so the test only starts it, reads the title and closes it.
    const std::filesystem::path exe = std::filesystem::path(self).parent_path() / "orvex.exe";
    ASSERT_TRUE(std::filesystem::exists(exe));
    Child child;
    std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child.process));
    ASSERT_TRUE(waitForWindow(child));
    wchar_t title[128] = {};
    GetWindowTextW(child.window, title, 128);
    EXPECT_STREQ(title, L" 鹬鸮 Orvex Web Log Analysis Tool--KESTRA");
    const auto [closeTime, code] = closeChild(child);
    EXPECT_LE(closeTime, 1000ms);
    EXPECT_EQ(code, 0u);
}

// --window-child LOG DESKTOP LOOKUP_URL: the window program with scripted dialogs whose
// open-file dialog answers LOG.
int runChild(int argc, char** argv) {
    // Any result other than 0 would do: the tests accept 0 alone as an orderly end.
    if (argc < 5) {
        return 2;
    }
    const std::filesystem::path log = argv[2];
    const std::filesystem::path desktop = argv[3];
    ProgramEnvironment environment = defaultEnvironment("");
    // An empty address, as the large-log tests pass it, leaves the default environment's lookup
    // address in place.
    if (argv[4][0] != '\0') {
        environment.lookupBaseUrl = argv[4];
    }
    WindowProgramOptions options;
    // Captures `log` and `desktop` by reference; both live in this function until
    // runWindowProgram() has returned.
    options.makeDialogs = [&](WindowState& state, HWND) {
        auto dialogs = std::make_unique<ScriptedDialogs>(state, desktop);
        dialogs->queueDialogAnswer(log);
        return dialogs;
    };
    // What the window program returns becomes the exit code of the process, which closeChild()
    // reads in the parent.
    return runWindowProgram(GetModuleHandleW(nullptr), SW_SHOWNORMAL, environment, options);
}

}  // namespace
}  // namespace orvex::test

// The child mode is decided before GoogleTest sees the arguments, so a started child runs the
// window program and no tests.
int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--window-child") {
        return orvex::test::runChild(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
