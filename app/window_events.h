// What the user does in the window, as events for the program. The window raises them in
// the order the user caused them; `ProgramEvents` hands them to the program's handlers.
#pragma once

#include "app/program.h"
#include "ui/form_data.h"

namespace orvex {

class WindowEvents {
  public:
    virtual ~WindowEvents() = default;

    // A button was clicked, or a check box was clicked (it has toggled itself by then).
    virtual void controlClicked(Control control) = 0;
    // The left mouse button went down inside an edit box.
    virtual void editBoxPressed(Control control) = 0;
    // A left click anywhere inside the visitor list, after the list has handled it.
    virtual void visitorListClicked() = 0;
    // A row's check box was clicked (left or right, single or double) or the space bar was
    // pressed; `checkState` is the row's state now (1 checked, 0 unchecked).
    virtual void visitorListCheckToggled(int row, int checkState) = 0;
    // The window is about to go away; the program then ends.
    virtual void windowDestroyed() = 0;
};

class ProgramEvents : public WindowEvents {
  public:
    explicit ProgramEvents(Program& program) : program_(program) {}

    void controlClicked(Control control) override { program_.controlClicked(control); }
    void editBoxPressed(Control control) override { program_.editBoxPressed(control); }
    void visitorListClicked() override { program_.visitorListClicked(); }
    void visitorListCheckToggled(int row, int checkState) override {
        program_.visitorListCheckToggled(row, checkState);
    }
    void windowDestroyed() override { program_.windowDestroyed(); }

  private:
    Program& program_;
};

}  // namespace orvex
