/*
 * Moves the thread's messages to their windows, either in a blocking loop until WM_QUIT or as one
 * pass that never waits for a message. Both go through dispatch, so the dialog keys work in
 * either.
 */
#include "winwindow/message_loop.h"

namespace orvex {

namespace {

void dispatch(HWND window, MSG& message) {
    // The dialog keys first: Tab and Shift+Tab move between the controls.
    if (window != nullptr && IsWindow(window) != FALSE && IsDialogMessageW(window, &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

}  // namespace

int runMessageLoop(HWND window) {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        // -1 means the call failed and message holds nothing usable, so the loop ends.
        if (got == -1) {
            return 1;
        }
        dispatch(window, message);
    }
}

bool pumpPendingMessages(HWND window) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        dispatch(window, message);
    }
    return true;
}

}  // namespace orvex
