#include "commands/import_command.h"

#include "commands/calibration.h"
#include "commands/import_worker.h"
#include "logimport/log_acceptance.h"
#include "ui/form_data.h"

namespace orvex {

void importButtonClicked(ProgramState& state, const Window& window) {
    WindowControls& controls = window.controls;
    if (controls.rowCount() != 0) {
        // Reset. The workers are stopped before the list and the table are emptied, so a
        // running worker cannot add a row or a record that outlives the reset.
        stopWorkers(state);
        controls.deleteAllRows();
        state.visitorTable.clear();
        std::lock_guard lock(state.resumeMutex);
        state.resumeOffset = 0;
        state.resumeFile = LogFileIdentity{};
    }

    if (window.dialogs.openFileDialog() && !controls.chosenFileName().empty()) {
        if (acceptLogFile(state.patternMatcher, controls.chosenFileName())) {
            if (controls.isEnabled(Control::选择框4) &&
                controls.editText(Control::编辑框1).empty()) {
                controls.setEditText(Control::编辑框1, "100");
            }
            // The slot stops an import worker that still runs before it starts this one, so
            // only one import runs at a time.
            startWorker(state.importThread, [&state, &controls](std::stop_token stop) {
                importWorker(state, controls, std::move(stop));
            });
        } else {
            window.dialogs.messageBox(
                gbkText("You choose the file does not match, please re-select.\r\n"
                        "您选择的文件中没有匹配的内容，请重新选择."),
                kStyleRetryCancel, "Error");
        }
    }

    if (controls.isChecked(Control::选择框3)) {
        calibrateLocations(state, controls);
    }
}

}  // namespace orvex
