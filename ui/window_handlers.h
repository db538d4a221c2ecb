// Handlers of the window's check boxes, threshold box and About button.
#pragma once

#include "app/program_state.h"
#include "ui/window_ops.h"

namespace orvex {

void filterBoxClicked(ProgramState& state, WindowOps& window);
void geolocationBoxClicked(ProgramState& state, WindowOps& window);
void thresholdBoxPressed(ProgramState& state, WindowOps& window);
void showAbout(ProgramState& state, WindowOps& window);

// The About box's text (GBK).
Text aboutText();

}  // namespace orvex
