// Where the running program finds its files and its online lookup page.
#pragma once

#include "state/program_state.h"

namespace orvex {

// The base URL of the online lookup page as built in (the CMake option
// ORVEX_LOOKUP_BASE_URL).
const char* defaultLookupBaseUrl();

// The program folder of the running executable (`argv0` where the platform cannot tell) and
// the built-in lookup URL.
ProgramEnvironment defaultEnvironment(const char* argv0);

}  // namespace orvex
