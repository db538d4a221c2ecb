// Rule de-duplication: a copy of a chosen rules file without repeated lines, upiptables.sh.
#pragma once

#include <filesystem>

#include "app/program_state.h"
#include "ui/window_ops.h"

namespace orvex {

void dedupeRules(ProgramState& state, WindowOps& window);

}  // namespace orvex
