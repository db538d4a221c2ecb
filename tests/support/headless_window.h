// The controls over a WindowState and the scripted dialogs in one object, as the tests use
// them: a subclass may watch or change any operation, a control or a dialog.
#pragma once

#include <filesystem>

#include "ui/scripted_dialogs.h"
#include "ui/state_controls.h"
#include "ui/window.h"

namespace orvex {

class HeadlessWindow : public StateControls, public ScriptedDialogs {
  public:
    explicit HeadlessWindow(WindowState& state, std::filesystem::path desktop = {})
        : StateControls(state), ScriptedDialogs(state, std::move(desktop)) {}

    // What a handler gets.
    Window handlerWindow() { return Window{*this, *this}; }
};

}  // namespace orvex
