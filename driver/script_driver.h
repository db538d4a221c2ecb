// The scripted driver: runs the program's logic against the headless window, one command per
// line, and writes what `dump` commands show. Used by end-to-end tests, benchmarks and batch
// runs (orvex-script).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace orvex {

struct ScriptOptions {
    std::filesystem::path programDir;
    std::filesystem::path desktop;  // empty: the platform's desktop folder
    std::string lookupBaseUrl;
};

// Runs the commands of `in` and returns the exit code: 0 after the last command, 2 for an
// unknown command or control (reported on `err` with its line number).
int runScript(const ScriptOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

// Writes a GBK text for a dump: "\" as "\\", tab, CR and LF as \t \r \n, every other byte
// below 0x20 as \xHH; all other bytes unchanged.
std::string escapeForDump(std::string_view text);

}  // namespace orvex
