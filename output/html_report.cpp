#include "output/html_report.h"

namespace orvex {

void writeHtmlReport(ProgramState&, WindowOps&) {}
void appendVisitorBlocks(ProgramState&, WindowOps&, std::string_view) {}

}  // namespace orvex
