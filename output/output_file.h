// Where the output files go and how they are written.
//
// Output files are replaced atomically: the bytes go to a new temporary file in the target's
// folder, which is flushed to disk and then renamed over the target. A crash or a full disk
// leaves either the old file or the new one, never a half-written one.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "text/gbk_text.h"
#include "ui/window_dialogs.h"

namespace orvex {

// The folder for output files: the desktop folder when it is given and exists, else the
// user's home folder when known, else the desktop folder as given (which may be empty).
std::filesystem::path chooseOutputFolder(const std::filesystem::path& desktop,
                                         const std::filesystem::path& home);

// The output folder of this window: its desktop folder or the user's home folder.
std::filesystem::path outputFolder(WindowDialogs& dialogs);

// Replaces `target` by `bytes` atomically. An existing target keeps its permission bits.
// Gives the error that stopped the write; the target is then unchanged.
std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Writes `bytes` atomically as the file `name` in `folder` (an output folder); `file` is set
// to the file's path. Gives the error that stopped the write.
std::error_code writeOutputFile(const std::filesystem::path& folder, std::string_view name,
                                std::string_view bytes, std::filesystem::path& file);

// A file's full path as a text for messages.
Text fullPathText(const std::filesystem::path& path);

// The message box text and title for a file that could not be written or read (GBK).
Text writeFailureText(const std::filesystem::path& file, std::error_code error);
Text readFailureText(const std::filesystem::path& file, std::error_code error);
const Text& fileErrorTitle();

}  // namespace orvex
