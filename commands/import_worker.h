// The import worker: reads the chosen access log line by line from the resume offset, keeps
// one visitor record per line in the visitor table and one row per client address in the
// visitor list, and checks rows by the auto-check list and the visit-count threshold.
#pragma once

#include <stop_token>

#include "state/program_state.h"
#include "ui/window_controls.h"

namespace orvex {

// The body of the import worker thread. It stops at the next line once `stop` is requested;
// a stopped run changes nothing more.
void importWorker(ProgramState& state, WindowControls& window, std::stop_token stop);

}  // namespace orvex
