// Arguments are already bytes (UTF-8 by convention) and streams never translate line ends.
#include "app/console.h"

namespace orvex {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void useBinaryStandardStreams() {}

}  // namespace orvex
