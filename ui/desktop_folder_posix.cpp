// The desktop folder on freedesktop systems.
#include "ui/desktop_folder.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace orvex {

namespace {

std::filesystem::path environmentPath(const char* name) {
    // The program never changes its environment, so reading it is safe on any thread.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    // A variable that is unset and one set to nothing both come back as an empty path, so callers
    // need only test empty().
    return (value != nullptr && *value != '\0') ? std::filesystem::path(value)
                                                : std::filesystem::path();
}

// Reads XDG_DESKTOP_DIR="..." from a user-dirs.dirs file: "$HOME/..." or an absolute path.
std::filesystem::path desktopFromUserDirs(const std::filesystem::path& file,
                                          const std::filesystem::path& home) {
    // A file that cannot be opened simply yields no lines, and the result stays empty.
    std::ifstream in(file);
    std::string line;
    std::filesystem::path found;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        const auto start = line.find_first_not_of(" \t");
        // The key must be the first thing after blanks, so a line commented out with # does not
        // match.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        std::string value = line.substr(start + key.size());
        if (value.size() < 2 || value.front() != '"') {
            continue;
        }
        const auto close = value.find('"', 1);
        if (close == std::string::npos) {
            continue;
        }
        // For "$HOME/Desktop" in quotes the closing quote is at 14, so 13 characters from position
        // 1 remain.
        value = value.substr(1, close - 1);
        if (value.rfind("$HOME", 0) == 0) {
            if (home.empty()) {
                continue;
            }
            std::string rest = value.substr(5);
            // Appending a path that starts with a slash would replace home instead of extending
            // it, so leading slashes go first.
            while (!rest.empty() && rest.front() == '/') {
                rest.erase(0, 1);
            }
            found = rest.empty() ? home : home / rest;
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    // The last usable line wins; a malformed one leaves an earlier find in place.
    return found;
}

}  // namespace

std::filesystem::path homeFolder() {
    return environmentPath("HOME");
}

std::filesystem::path platformDesktopFolder() {
    const std::filesystem::path home = homeFolder();
    std::filesystem::path config = environmentPath("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) {
        config = home / ".config";
    }
    if (!config.empty()) {
        std::filesystem::path fromFile = desktopFromUserDirs(config / "user-dirs.dirs", home);
        if (!fromFile.empty()) {
            return fromFile;
        }
    }
    // With no home the result stays empty rather than becoming a relative "Desktop".
    return home.empty() ? home : home / "Desktop";
}

}  // namespace orvex
