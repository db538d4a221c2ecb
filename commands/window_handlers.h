// Handlers of the window's check boxes, threshold box and About button.
#pragma once

#include "state/program_state.h"
#include "ui/window.h"

namespace orvex {

void filterBoxClicked(ProgramState& state, const Window& window);
void geolocationBoxClicked(ProgramState& state, const Window& window);
void thresholdBoxPressed(ProgramState& state, const Window& window);
void showAbout(ProgramState& state, const Window& window);

// The About box's text (GBK).
Text aboutText();

}  // namespace orvex
