// The import command of 导入_按钮 and the log acceptance check.
#pragma once

#include <filesystem>
#include <string_view>

#include "app/program_state.h"
#include "ui/window_ops.h"

namespace orvex {

void importButtonClicked(ProgramState& state, WindowOps& window);

// True when the text holds more than three matches of the IPv4-shaped pattern.
bool acceptLogText(ProgramState& state, std::string_view text);

}  // namespace orvex
