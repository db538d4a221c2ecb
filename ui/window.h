// What a handler on the user-interface thread works with: the window's controls and its
// dialogs. Workers get the controls alone.
#pragma once

#include "ui/window_controls.h"
#include "ui/window_dialogs.h"

namespace orvex {

struct Window {
    WindowControls& controls;
    WindowDialogs& dialogs;
};

}  // namespace orvex
