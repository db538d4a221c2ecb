// orvex-script: the program's logic without a screen, driven by a script of commands.
//
//   orvex-script [--program-dir DIR] [--desktop DIR] [--lookup-url URL] [SCRIPT]
//
// Commands come from SCRIPT, or from standard input when it is missing or "-".
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "app/default_environment.h"
#include "driver/script_driver.h"
#include "text/encoding.h"

// Returns 2 for a bad command line or an unreadable script, 0 after the help text, else what
// runScript gives. Arguments are taken from left to right, so a repeated option keeps its last
// value.
int main(int argc, char** argv) {
    orvex::useBinaryStandardStreams();
    const std::vector<std::string> args = orvex::commandLineArguments(argc, argv);
    orvex::ScriptOptions options;
    // The defaults are stored before the arguments are read, so that an option replaces them.
    const orvex::ProgramEnvironment defaults = orvex::defaultEnvironment(argc > 0 ? argv[0] : "");
    options.programDir = defaults.programDir;
    options.lookupBaseUrl = defaults.lookupBaseUrl;
    std::string scriptPath;
    const std::size_t count = args.size();
    for (std::size_t i = 1; i < count; ++i) {
        const std::string_view arg = args[i];
        const bool takesValue =
            arg == "--program-dir" || arg == "--desktop" || arg == "--lookup-url";
        // Tested before value() moves on, which keeps its index in range: with "--desktop" as the
        // last of 2 arguments, i is 1 and 1 + 1 >= 2 ends the run.
        if (takesValue && i + 1 >= count) {
            std::cerr << "orvex-script: " << arg << " needs a value\n";
            return 2;
        }
        // Each call advances the loop's own index, so a branch must call it just once; the
        // argument taken is not then read as an option itself.
        auto value = [&]() -> std::string { return args[++i]; };
        if (arg == "--program-dir") {
            options.programDir = orvex::pathFromUtf8(value());
        } else if (arg == "--desktop") {
            options.desktop = orvex::pathFromUtf8(value());
        } else if (arg == "--lookup-url") {
            options.lookupBaseUrl = value();
        } else if (arg == "-h" || arg == "--help") {
            std::cout << "usage: orvex-script [--program-dir DIR] [--desktop DIR] "
                         "[--lookup-url URL] [SCRIPT]\n";
            return 0;
        } else if (!scriptPath.empty()) {
            // A "-" counts as a script too, so a name after it ends here.
            std::cerr << "orvex-script: more than one script given\n";
            return 2;
        } else {
            scriptPath = std::string(arg);
        }
    }
    if (scriptPath.empty() || scriptPath == "-") {
        return orvex::runScript(options, std::cin, std::cout, std::cerr);
    }
    // Binary mode hands the script's bytes over unchanged, line ends included.
    std::ifstream in(orvex::pathFromUtf8(scriptPath), std::ios::binary);
    if (!in) {
        std::cerr << "orvex-script: cannot read " << scriptPath << '\n';
        return 2;
    }
    return orvex::runScript(options, in, std::cout, std::cerr);
}
