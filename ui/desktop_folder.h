#pragma once

#include <filesystem>

namespace orvex {

// The current user's desktop folder as the platform names it; empty when it cannot be found.
// On freedesktop systems: XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (or
// ~/.config/user-dirs.dirs), else ~/Desktop. On Windows: the shell's known Desktop folder.
// The folder is not created.
std::filesystem::path platformDesktopFolder();

// The user's home folder; empty when unknown.
std::filesystem::path homeFolder();

}  // namespace orvex
