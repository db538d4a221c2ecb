// The import worker: reads the accepted access log line by line from the resume offset, keeps
// one visitor record per line in the visitor table and one row per client address in the
// visitor list, and checks rows by the auto-check list and the visit-count threshold.
#pragma once

#include <stop_token>

#include "state/program_state.h"
#include "text/file_identity.h"
#include "text/line_reader.h"
#include "ui/window_controls.h"

namespace orvex {

// What one import reads: the log the import command accepted, open since its check, and the
// identity of that open file, under which the resume offset is recorded.
struct ImportSource {
    std::filesystem::path path;
    SharedFile file;  // empty when the file could not be opened
    LogFileIdentity identity;
};

// Opens the log at `path` for an import.
ImportSource openImportSource(const std::filesystem::path& path);

// The body of the import worker thread: reads `source` from the resume offset. It stops at
// the next line once `stop` is requested; a stopped run changes nothing more.
void importWorker(ProgramState& state, WindowControls& window, const ImportSource& source,
                  std::stop_token stop);

}  // namespace orvex
