// The window's message loop, and the pass over waiting messages that long commands make.
#pragma once

#include <windows.h>

namespace orvex {

// Runs until the window is destroyed; gives the exit code of WM_QUIT.
int runMessageLoop(HWND window);
// Handles every message waiting for this thread and returns when none is left; false when
// the program is ending (WM_QUIT, which is posted again for the loop).
bool pumpPendingMessages(HWND window);

}  // namespace orvex
