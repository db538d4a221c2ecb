// What the user does in the window, as events for the program. The window raises them in
// the order the user caused them; `ProgramEvents` hands them to the program's handlers.
#pragma once

#include <cstdlib>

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

// How a window hands what the user does to the program: events go out once a program listens
// and until the window closes, and after each handler the window shows the state, unless the
// handler closed it.
class WindowEventOutlet {
  public:
    void connect(WindowEvents* events) { events_ = events; }
    bool closing() const { return closing_; }
    // No more events: the window is taken down without closing.
    void silence() { closing_ = true; }

    template <typename Handler, typename Refresh>
    void raise(Handler&& handler, Refresh&& refresh) {
        if (events_ == nullptr || closing_) {
            return;
        }
        ++handlerDepth_;
        handler(*events_);
        --handlerDepth_;
        if (!closing_) {
            refresh();
        }
    }

    // The window starts closing; false when it had started already.
    bool beginClosing() {
        if (closing_) {
            return false;
        }
        closing_ = true;
        return true;
    }
    // Tells the program that the window is gone. Closed from inside a long command (one that
    // lets events through), the process ends now: the workers are stopped, and the command
    // has no window left to finish for.
    void tellClosed() {
        if (events_ != nullptr) {
            events_->windowDestroyed();
        }
        if (handlerDepth_ > 0) {
            std::_Exit(0);
        }
    }

  private:
    WindowEvents* events_ = nullptr;
    int handlerDepth_ = 0;
    bool closing_ = false;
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
