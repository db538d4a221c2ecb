// Location calibration: a row whose location is still the database's location for its
// address gets the online location instead. A failed online lookup (an empty answer) changes
// nothing and is no replacement: the row keeps its location and is tried again next time.
#pragma once

#include <stop_token>

#include "app/program_state.h"
#include "ui/window_ops.h"

namespace orvex {

bool relocateRow(ProgramState& state, WindowOps& window, int row, std::stop_token stop = {});
void calibrateLocations(ProgramState& state, WindowOps& window, std::stop_token stop = {});
void calibrateButtonClicked(ProgramState& state, WindowOps& window);
void visitorListCheckToggled(ProgramState& state, WindowOps& window, int row, int checkState);
void visitorListClicked(ProgramState& state, WindowOps& window);

}  // namespace orvex
