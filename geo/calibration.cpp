/*
 * These definitions leave the program state and window untouched and ignore stop requests;
 * relocateRow answers false for every row.
 */
#include "geo/calibration.h"

namespace orvex {

bool relocateRow(ProgramState&, WindowOps&, int, std::stop_token) { return false; }
void calibrateLocations(ProgramState&, WindowOps&, std::stop_token) {}
void calibrateButtonClicked(ProgramState&, WindowOps&) {}
void visitorListCheckToggled(ProgramState&, WindowOps&, int, int) {}
void visitorListClicked(ProgramState&, WindowOps&) {}

}  // namespace orvex
