// The import command of 导入_按钮.
#pragma once

#include "state/program_state.h"
#include "ui/window.h"

namespace orvex {

// Resets a listed import, lets the user choose a log, checks it and starts the import
// worker; with 自动校准 checked it then calibrates the list.
void importButtonClicked(ProgramState& state, const Window& window);

}  // namespace orvex
