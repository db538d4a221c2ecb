// The HTML visitor report iptables.html of the checked addresses.
#pragma once

#include <string_view>

#include "app/program_state.h"
#include "ui/window_ops.h"

namespace orvex {

void writeHtmlReport(ProgramState& state, WindowOps& window);
void appendVisitorBlocks(ProgramState& state, WindowOps& window, std::string_view address);

}  // namespace orvex
