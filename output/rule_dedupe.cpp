#include "output/rule_dedupe.h"

namespace orvex {

void dedupeRules(ProgramState&, WindowOps&) {}

}  // namespace orvex
