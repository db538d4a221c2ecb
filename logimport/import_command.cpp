#include "logimport/import_command.h"

namespace orvex {

void importButtonClicked(ProgramState&, WindowOps&) {}

bool acceptLogText(ProgramState&, std::string_view) { return false; }

}  // namespace orvex
