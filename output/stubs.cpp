/*
 * Each function here ignores its arguments and returns at once, so a call changes no state, window
 * or file.
 */
#include "output/firewall_script.h"
#include "output/html_report.h"
#include "output/rule_dedupe.h"

namespace orvex {

void writeHtmlReport(ProgramState&, WindowOps&) {}
void appendVisitorBlocks(ProgramState&, WindowOps&, std::string_view) {}
void scriptButtonClicked(ProgramState&, WindowOps&) {}
void buildFirewallScript(ProgramState&, WindowOps&, std::stop_token) {}
void dedupeRules(ProgramState&, WindowOps&) {}

}  // namespace orvex
