// Things that are not regular files, left where the program expects one (a careless user, or
// an attacker), and a way to run code against them without letting a test hang.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvex::test {

enum class SpecialFile {
    Fifo,           // a named pipe nobody writes to
    LinkToFifo,     // a symlink to such a pipe
    Folder,         // a folder
    LinkToDevZero,  // a symlink to /dev/zero: endless bytes
    LinkToDevNull,  // a symlink to /dev/null: a character device that reads empty
    DanglingLink,   // a symlink to nothing
};

std::string specialFileName(SpecialFile kind);
const std::vector<SpecialFile>& allSpecialFiles();

// Makes `path` the special file; a pipe that a link points to is made beside it, with
// ".target" added to the name. Gives every pipe made, for runWithoutHanging.
std::vector<std::filesystem::path> makeSpecialFile(const std::filesystem::path& path,
                                                   SpecialFile kind);

// Runs `action` on a thread of its own. True when it ended within `limit`. Otherwise false,
// after freeing it: every pipe in `pipes` is opened for writing and closed again, over and
// over, so that a reader stuck in opening or reading one gets to the end, until the action
// has ended.
bool runWithoutHanging(const std::function<void()>& action, std::chrono::milliseconds limit,
                       const std::vector<std::filesystem::path>& pipes);

}  // namespace orvex::test
