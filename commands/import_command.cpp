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

    const std::filesystem::path chosen =
        window.dialogs.openFileDialog() ? controls.chosenFileName() : std::filesystem::path();
    if (!chosen.empty()) {
        // The file is opened once: the check and the worker read the same open file, so a
        // later dialog (of this command or of 优化规则) or a file renamed over the path changes
        // nothing for this import.
        ImportSource source = openImportSource(chosen);
        if (acceptLogFile(state.patternMatcher, source.file.get())) {
            if (controls.isEnabled(Control::选择框4) &&
                controls.editText(Control::编辑框1).empty()) {
                controls.setEditText(Control::编辑框1, "100");
            }
            // The slot stops an import worker that still runs before it starts this one, so
            // only one import runs at a time.
            startWorker(state.importThread,
                        [&state, &controls, source = std::move(source)](std::stop_token stop) {
                            importWorker(state, controls, source, std::move(stop));
                        });
        } else {
            window.dialogs.messageBox(
                gbkText("You choose the file does not match, please re-select.\r\n"
                        "您选择的文件中没有匹配的内容，请重新选择."),
                kStyleRetryCancel, "Error");
        }
    }

    if (controls.isChecked(Control::选择框3)) {
        calibrateLocationsWhileHandlingEvents(state, window);
    }
}

}  // namespace orvex
