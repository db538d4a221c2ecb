#include "logimport/import_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geo/calibration.h"
#include "logimport/field_extraction.h"
#include "logimport/import_worker.h"
#include "text/line_reader.h"
#include "ui/form_data.h"

namespace orvex {

namespace {

constexpr std::size_t kMatchesNeeded = 4;  // "more than three"

// A match of the IPv4-shaped pattern is at most 15 bytes, and deciding whether one starts at
// a position looks at no more than the 16 bytes from there. So a match that starts at least
// 16 bytes before the end of a block is the match a search over the whole text would find,
// and a search that found nothing before that point is final up to it.
constexpr std::size_t kMatchHorizon = 16;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool acceptLogText(ProgramState& state, std::string_view text) {
    state.patternMatcher.setPattern(kIpv4Pattern);
    return state.patternMatcher.findAll(text, kMatchesNeeded).size() >= kMatchesNeeded;
}

bool acceptLogFile(ProgramState& state, const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(openFileForReading(path));
    if (!file) {
        return false;
    }
    constexpr std::size_t kBlockSize = 1 << 20;
    std::vector<char> block(kBlockSize);
    std::string window;  // the unsettled tail of the previous block, then the new block
    std::size_t found = 0;
    bool final = false;
    while (!final) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
        if (got < block.size()) {
            final = true;  // end of file, or a read error: what was read is the text
        }
        std::size_t usable = got;
        if (const void* nul = std::memchr(block.data(), 0, got)) {
            usable = static_cast<std::size_t>(static_cast<const char*>(nul) - block.data());
            final = true;  // the text ends at its first 0 byte
        }
        window.append(block.data(), usable);

        // Same search as over the whole text, held by the shared matcher's pattern.
        state.patternMatcher.setPattern(kIpv4Pattern);
        const std::vector<Text> matches =
            state.patternMatcher.findAll(window, kMatchesNeeded - found);
        const std::size_t settledEnd =
            final ? window.size()
                  : (window.size() > kMatchHorizon ? window.size() - kMatchHorizon : 0);
        std::size_t searchFrom = 0;
        for (const Text& match : matches) {
            // The leftmost place where the match's text stands is where the search found it.
            const std::size_t at = std::string_view(window).find(match, searchFrom);
            if (at == std::string_view::npos || (!final && at >= settledEnd)) {
                break;  // decided again with the next block
            }
            searchFrom = at + match.size();
            if (++found >= kMatchesNeeded) {
                return true;
            }
        }
        // No match starts between searchFrom and settledEnd: keep only what is still open.
        window.erase(0, std::max(searchFrom, settledEnd));
    }
    return false;
}

void importButtonClicked(ProgramState& state, WindowOps& window) {
    if (window.rowCount() != 0) {
        // Reset. The workers are stopped before the list and the table are emptied, so a
        // running worker cannot add a row or a record that outlives the reset.
        stopWorkers(state);
        window.deleteAllRows();
        state.visitorTable.clear();
        std::lock_guard lock(state.resumeMutex);
        state.resumeOffset = 0;
        state.resumeFile = LogFileIdentity{};
    }

    if (window.openFileDialog() && !window.chosenFileName().empty()) {
        if (acceptLogFile(state, window.chosenFileName())) {
            if (window.isEnabled(Control::选择框4) && window.editText(Control::编辑框1).empty()) {
                window.setEditText(Control::编辑框1, "100");
            }
            // The slot stops an import worker that still runs before it starts this one, so
            // only one import runs at a time.
            startWorker(state.importThread, [&state, &window](std::stop_token stop) {
                importWorker(state, window, std::move(stop));
            });
        } else {
            window.messageBox(gbkText("You choose the file does not match, please re-select.\r\n"
                                      "您选择的文件中没有匹配的内容，请重新选择."),
                              kStyleRetryCancel, "Error");
        }
    }

    if (window.isChecked(Control::选择框3)) {
        calibrateLocations(state, window);
    }
}

}  // namespace orvex
