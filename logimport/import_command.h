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

// The same check over the bytes of a file before its first 0 byte, read in blocks and ended
// at the fourth match, so a large log is never held in memory whole. A file that cannot be
// opened or read counts as the empty text.
bool acceptLogFile(ProgramState& state, const std::filesystem::path& path);

}  // namespace orvex
