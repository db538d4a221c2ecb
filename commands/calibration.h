// Location calibration: a row whose location is still the database's location for its
// address gets the online location instead. A failed online lookup (an empty answer) changes
// nothing and is no replacement: the row keeps its location and is tried again next time.
// The handlers on the user-interface thread wait for their online lookups while letting the
// window's events through, so the window stays responsive and can be closed meanwhile.
#pragma once

#include <stop_token>

#include "state/program_state.h"
#include "ui/window.h"

namespace orvex {

bool relocateRow(ProgramState& state, WindowControls& window, int row, std::stop_token stop = {});
void calibrateLocations(ProgramState& state, WindowControls& window, std::stop_token stop = {});
// The same on the user-interface thread (the import command's bulk calibration): each online
// request runs on a helper thread while the window's events are let through, and the run
// ends at once when the window closes meanwhile.
void calibrateLocationsWhileHandlingEvents(ProgramState& state, const Window& window);
void calibrateButtonClicked(ProgramState& state, const Window& window);
void visitorListCheckToggled(ProgramState& state, const Window& window, int row, int checkState);
void visitorListClicked(ProgramState& state, const Window& window);

}  // namespace orvex
