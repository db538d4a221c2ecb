// The window program: the state, the window, its dialogs and the program, and the message
// loop until the window is closed. orvex.exe runs it with the real dialogs; the window tests
// run it with scripted ones.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "app/program.h"
#include "ui/window_dialogs.h"
#include "winwindow/win_window.h"

namespace orvex {

struct WindowProgramOptions {
    // The dialogs; the real ones (WinDialogs) when not given.
    std::function<std::unique_ptr<WindowDialogs>(WindowState&, HWND)> makeDialogs;
};

// Gives the exit code: 0 after the window was closed, 1 when it could not be created.
int runWindowProgram(HINSTANCE instance, int showCommand, ProgramEnvironment environment,
                     const WindowProgramOptions& options = {});

}  // namespace orvex
