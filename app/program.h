// The program: its state and the wiring from the window's events to the handlers. Both the
// Qt window and the headless driver create one and forward what the user does.
#pragma once

#include "state/program_state.h"
#include "ui/form_data.h"
#include "ui/window.h"

namespace orvex {

class Program {
  public:
    Program(ProgramEnvironment environment, WindowControls& controls, WindowDialogs& dialogs);
    ~Program();

    ProgramState& state() { return state_; }
    const Window& window() const { return window_; }

    // The window's own events.
    void windowCreated();
    void windowDestroyed();  // stops every worker; the caller then ends with exit code 0

    // The user's events. A check box has already toggled itself when its click arrives.
    void controlClicked(Control control);
    void editBoxPressed(Control control);
    void visitorListClicked();
    void visitorListCheckToggled(int row, int checkState);

  private:
    ProgramState state_;
    Window window_;
    bool destroyed_ = false;
};

}  // namespace orvex
