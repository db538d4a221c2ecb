// Rule de-duplication: a copy of a chosen rules file without repeated lines, upiptables.sh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "ui/window.h"

namespace orvex {

// The click handler of 优化_按钮: after a Yes/No confirmation and the choice of a file,
// writes its lines without repetitions as upiptables.sh in the output folder and tells how
// many lines were dropped. Runs on the user-interface thread.
void dedupeRules(const Window& window);

struct UniqueLines {
    Text text;  // every kept line followed by LF, leading blanks removed
    std::int64_t linesRead = 0;
    std::int64_t linesKept = 0;
    std::error_code error;  // set when the file could not be read; text is then empty
    // When a 0x00 or 0x1A byte ended the text with bytes still after it: the number (from 1)
    // of the line that holds that byte. 0 when the file was read to its end.
    std::int64_t stoppedAtLine = 0;
};

// Reads the file's lines and keeps the first of every distinct line, in file order.
UniqueLines readUniqueLines(const std::filesystem::path& file);

// The confirmation and completion texts and titles (GBK).
const Text& dedupeConfirmationText();
const Text& dedupeConfirmationTitle();
Text dedupeCompletionText(std::int64_t dropped, const std::filesystem::path& written);
const Text& dedupeCompletionTitle();
// The completion text followed by the note that reading stopped early at `line`.
Text dedupeStoppedEarlyText(std::int64_t dropped, const std::filesystem::path& written,
                            std::int64_t line);
const Text& dedupeStoppedEarlyTitle();

}  // namespace orvex
