// orvex-script: the program's logic without a screen, driven by a script of commands.
//
//   orvex-script [--program-dir DIR] [--desktop DIR] [--lookup-url URL] [SCRIPT]
//
// Commands come from SCRIPT, or from standard input when it is missing or "-".
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "app/default_environment.h"
#include "driver/script_driver.h"

int main(int argc, char** argv) {
    orvex::ScriptOptions options;
    const orvex::ProgramEnvironment defaults = orvex::defaultEnvironment(argc > 0 ? argv[0] : "");
    options.programDir = defaults.programDir;
    options.lookupBaseUrl = defaults.lookupBaseUrl;
    std::string scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "orvex-script: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--program-dir") {
            options.programDir = value();
        } else if (arg == "--desktop") {
            options.desktop = value();
        } else if (arg == "--lookup-url") {
            options.lookupBaseUrl = value();
        } else if (arg == "-h" || arg == "--help") {
            std::cout << "usage: orvex-script [--program-dir DIR] [--desktop DIR] "
                         "[--lookup-url URL] [SCRIPT]\n";
            return 0;
        } else if (!scriptPath.empty()) {
            std::cerr << "orvex-script: more than one script given\n";
            return 2;
        } else {
            scriptPath = std::string(arg);
        }
    }
    if (scriptPath.empty() || scriptPath == "-") {
        return orvex::runScript(options, std::cin, std::cout, std::cerr);
    }
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        std::cerr << "orvex-script: cannot read " << scriptPath << '\n';
        return 2;
    }
    return orvex::runScript(options, in, std::cout, std::cerr);
}
