// The command line and the standard streams of a console program, the same everywhere: the
// arguments as UTF-8 texts, and standard input and output that pass bytes unchanged (no
// line-end translation).
#pragma once

#include <string>
#include <vector>

namespace orvex {

std::vector<std::string> commandLineArguments(int argc, char** argv);

void useBinaryStandardStreams();

}  // namespace orvex
