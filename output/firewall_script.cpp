#include "output/firewall_script.h"

namespace orvex {

void scriptButtonClicked(ProgramState&, WindowOps&) {}
void buildFirewallScript(ProgramState&, WindowOps&, std::stop_token) {}

}  // namespace orvex
