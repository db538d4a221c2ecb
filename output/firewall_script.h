// The firewall blocking script of the checked addresses: shown in IP_编辑框 and saved as
// iptables.sh.
#pragma once

#include <stop_token>

#include "app/program_state.h"
#include "ui/window_ops.h"

namespace orvex {

void scriptButtonClicked(ProgramState& state, WindowOps& window);
void buildFirewallScript(ProgramState& state, WindowOps& window, std::stop_token stop = {});

}  // namespace orvex
