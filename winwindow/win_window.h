// The main window on the Win32 controls. Every list and control operation works on the shared
// WindowState (StateControls), so workers change it without waiting for the user-interface
// thread; the controls catch up with it in batches on a timer. The visitor list is a virtual
// ListView that asks the state for the rows it paints, so a million rows cost nothing. What
// the user does goes into the state at once and is raised as an event for the program.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "app/window_events.h"
#include "ui/state_controls.h"

namespace orvex {

class WinWindow : public StateControls {
  public:
    WinWindow(WindowState& state, HINSTANCE instance);
    ~WinWindow() override;
    WinWindow(const WinWindow&) = delete;
    WinWindow& operator=(const WinWindow&) = delete;

    // Creates the window and its controls, hidden; false when the system refuses.
    bool create();
    // Where the user's actions go. Without it they only change the state.
    void setEvents(WindowEvents* events);
    // Shows the window centred on its screen.
    void show(int showCommand = SW_SHOWNORMAL);

    HWND handle() const { return window_; }
    HWND control(Control control) const { return controls_[index(control)]; }

    // Brings every control up to date with the state now (the timer does it regularly).
    void refresh();

    // The command identifier of a control (WM_COMMAND, GetDlgCtrlID).
    static int controlId(Control control) { return kFirstControlId + index(control); }

  private:
    static constexpr int kFirstControlId = 100;
    static std::size_t index(Control control) { return static_cast<std::size_t>(control); }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    static LRESULT CALLBACK editProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT listMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT listNotification(NMHDR& header);

    void createControls();
    void layOut();
    int scaled(int pixels) const;
    void command(int id, int code);
    void listPressed(UINT message, WPARAM keys, LPARAM where);
    int checkBoxRowAt(POINT at);
    void toggle(int row);
    void syncCurrentRow();
    void userEdited(Control control);
    void windowClosing();

    void refreshList();
    void refreshColumns();
    void refreshControls();
    void pushEditText(Control control, const Text& text);

    // Runs a user event; handlers may take long and let messages through meanwhile.
    template <typename F>
    void raise(F&& f);

    HINSTANCE instance_;
    HWND window_ = nullptr;
    std::array<HWND, kControlCount> controls_{};
    HFONT font_ = nullptr;
    UINT dpi_ = 96;
    WindowEventOutlet events_;

    // What the controls show, to tell the program's changes from what is on screen.
    std::uint64_t controlsRevision_ = ~std::uint64_t{0};
    std::uint64_t listGeneration_ = ~std::uint64_t{0};
    std::uint64_t listRevision_ = ~std::uint64_t{0};
    int shownRows_ = 0;
    std::vector<VisitorListColumn> shownColumns_;
    std::array<Text, kControlCount> shownText_;
    std::wstring cellBuffer_;

    bool updatingControls_ = false;
};

}  // namespace orvex
