/*
 * Pairs the executable's folder with the lookup URL compiled in through the ORVEX_LOOKUP_BASE_URL
 * macro.
 */
#include "app/default_environment.h"

#include "app/program_folder.h"

namespace orvex {

const char* defaultLookupBaseUrl() {
    return ORVEX_LOOKUP_BASE_URL;
}

ProgramEnvironment defaultEnvironment(const char* argv0) {
    return ProgramEnvironment{programFolder(argv0), defaultLookupBaseUrl()};
}

}  // namespace orvex
