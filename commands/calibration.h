// Location calibration: a row whose location is still the database's location for its
// address gets the online location instead.
#pragma once

#include <stop_token>

#include "state/program_state.h"
#include "ui/window.h"

namespace orvex {

bool relocateRow(ProgramState& state, WindowControls& window, int row, std::stop_token stop = {});
void calibrateLocations(ProgramState& state, WindowControls& window, std::stop_token stop = {});
void calibrateButtonClicked(ProgramState& state, const Window& window);
void visitorListCheckToggled(ProgramState& state, const Window& window, int row, int checkState);
void visitorListClicked(ProgramState& state, const Window& window);

}  // namespace orvex
