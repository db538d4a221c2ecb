#include "commands/calibration.h"

#include <limits>

#include "geo/online_lookup.h"
#include "ui/form_data.h"

namespace orvex {

namespace {

// Whether the row's location is still exactly the database's location for its address.
bool holdsDatabaseLocation(ProgramState& state, WindowControls& window, int row) {
    const Text location = window.cellText(row, kLocationColumn);
    const Text databaseLocation = state.ipLocationDb.lookup(window.cellText(row, kAddressColumn));
    return location == databaseLocation;
}

// Puts the online location into the row, also when it is empty. A lookup cut short by a stop
// request writes nothing; false then.
bool writeOnlineLocation(ProgramState& state, WindowControls& window, int row,
                         const std::stop_token& stop) {
    const Text online = queryOnlineLocation(window.cellText(row, kAddressColumn),
                                            state.environment.lookupBaseUrl, stop);
    if (stop.stop_requested()) {
        return false;
    }
    window.setCellText(row, kLocationColumn, online);
    return true;
}

// The calibration count lives in the caption of 标签3: its leading number plus one.
void countReplacement(WindowControls& window) {
    std::int64_t count = textToInteger(window.caption(Control::标签3));
    if (count < std::numeric_limits<std::int64_t>::max()) {
        ++count;
    }
    window.setCaption(Control::标签3, integerToText(count));
}

}  // namespace

bool relocateRow(ProgramState& state, WindowControls& window, int row, std::stop_token stop) {
    if (!holdsDatabaseLocation(state, window, row)) {
        return false;
    }
    return writeOnlineLocation(state, window, row, stop);
}

void calibrateLocations(ProgramState& state, WindowControls& window, std::stop_token stop) {
    const int rows = window.rowCount();
    for (int row = 0; row < rows; ++row) {
        if (stop.stop_requested()) {
            return;  // a stopped calibration leaves its last count
        }
        if (relocateRow(state, window, row, stop)) {
            countReplacement(window);
        }
    }
    if (stop.stop_requested()) {
        return;
    }
    window.setCaption(Control::标签3, gbkText("IP校准完毕:"));
}

void calibrateButtonClicked(ProgramState& state, const Window& window) {
    WindowControls& controls = window.controls;
    if (controls.rowCount() < 1) {
        return;
    }
    // One calibration at a time: a click while one runs is ignored.
    if (state.calibrationThread.isRunning()) {
        return;
    }
    startWorker(state.calibrationThread, [&state, &controls](std::stop_token stop) {
        calibrateLocations(state, controls, stop);
    });
}

void visitorListCheckToggled(ProgramState& state, const Window& handlerWindow, int row,
                             int /*checkState*/) {
    WindowControls& window = handlerWindow.controls;
    // The row's state as the list has it now; a row just unchecked keeps its location.
    if (window.checkState(row) != 1) {
        return;
    }
    if (holdsDatabaseLocation(state, window, row)) {
        writeOnlineLocation(state, window, row, {});
    }
}

void visitorListClicked(ProgramState& state, const Window& handlerWindow) {
    WindowControls& window = handlerWindow.controls;
    const int current = window.currentRow();
    // A click on empty space with no row selected has nothing to relocate or check.
    if (current < 0) {
        return;
    }
    relocateRow(state, window, current);
    if (state.keywordLists.matchesAutoCheckList(window.cellText(current, kLocationColumn))) {
        window.checkRow(current);
    }
}

}  // namespace orvex
