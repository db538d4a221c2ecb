/*
 * Builds the parts from the shared state outward, connects them, and runs the message loop between
 * windowCreated and windowDestroyed.
 */
#include "winwindow/window_program.h"

#include "app/window_events.h"
#include "winwindow/message_loop.h"
#include "winwindow/win_dialogs.h"

namespace orvex {

int runWindowProgram(HINSTANCE instance, int showCommand, ProgramEnvironment environment,
                     const WindowProgramOptions& options) {
    // Locals are destroyed in reverse order, so the state outlives everything built on it.
    WindowState state;
    WinWindow window(state, instance);
    if (!window.create()) {
        return 1;
    }
    // Must follow create(), which makes the handle passed here.
    std::unique_ptr<WindowDialogs> dialogs =
        options.makeDialogs ? options.makeDialogs(state, window.handle())
                            : std::make_unique<WinDialogs>(state, window.handle());
    Program program(std::move(environment), window, *dialogs);
    ProgramEvents events(program);
    // Connected while the window is still hidden, so the user's first action already reaches the
    // program.
    window.setEvents(&events);
    program.windowCreated();
    window.show(showCommand);
    // Closing the window stops the workers (windowDestroyed) and ends the loop.
    const int code = runMessageLoop(window.handle());
    program.windowDestroyed();
    return code;
}

}  // namespace orvex
