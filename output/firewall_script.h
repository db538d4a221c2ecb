// The firewall blocking script of the checked addresses: shown in IP_编辑框 and saved as
// iptables.sh.
#pragma once

#include <stop_token>

#include "state/program_state.h"
#include "ui/window.h"

namespace orvex {

// The click handler of ip_按钮2: with rows in the list, starts the script worker. A script
// worker that is still running is stopped first, so two never write the box or the file at
// the same time.
void scriptButtonClicked(ProgramState& state, const Window& window);

// The script worker: builds the script in IP_编辑框 (CR LF) and saves the box's text as
// iptables.sh (LF) in `outputFolder`. A checked IPv6 address (one with a colon) gets an
// ip6tables line in list order, and the ip6tables service lines follow the iptables ones;
// a script of IPv4 addresses only has no ip6tables line. Once `stop` is requested it changes
// nothing more. A file that cannot be written is noted at the end of the box as a comment line.
void buildFirewallScript(WindowControls& window, const std::filesystem::path& outputFolder,
                         std::stop_token stop = {});

}  // namespace orvex
