/*
 * Turns window events into calls of the command handlers, passing along the window and, where
 * needed, the program state. Column setup and the report's fixed texts come first, in
 * windowCreated; later clicks and presses are dispatched by control, and those without a handler
 * are dropped. Shutdown goes through windowDestroyed, which the destructor calls as well.
 */
#include "app/program.h"

#include "commands/calibration.h"
#include "commands/import_command.h"
#include "commands/window_handlers.h"
#include "output/firewall_script.h"
#include "output/html_report.h"
#include "output/rule_dedupe.h"

namespace orvex {

Program::Program(ProgramEnvironment environment, WindowControls& controls, WindowDialogs& dialogs)
    : state_(std::move(environment)), window_{controls, dialogs} {}

Program::~Program() {
    windowDestroyed();
}

void Program::windowCreated() {
    for (int column = 0; column < kVisitorColumnCount; ++column) {
        const ColumnForm& form = visitorListColumns()[column];
        window_.controls.insertColumn(column, gbkText(form.title), form.width);
    }
    state_.reportHead =
        gbkText("<html>\r\n<head>\r\n<title>Apache Web日志分析工具报告</title>\r\n");
    state_.reportTail = gbkText("<head>\r\n</html>");
}

void Program::windowDestroyed() {
    // The window may have reported its end before the destructor runs, so a second call must do
    // nothing.
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    // The closing signal goes out before stopWorkers starts waiting, so whatever watches it can
    // give up early.
    state_.closing.request_stop();
    stopWorkers(state_);
}

void Program::controlClicked(Control control) {
    switch (control) {
        case Control::选择框1:
            filterBoxClicked(state_, window_);
            break;
        case Control::选择框2:
            geolocationBoxClicked(state_, window_);
            break;
        case Control::导入_按钮:
            importButtonClicked(state_, window_);
            break;
        case Control::ip_按钮:
            calibrateButtonClicked(state_, window_);
            break;
        case Control::按钮2:
            writeHtmlReport(state_, window_);
            break;
        case Control::ip_按钮2:
            scriptButtonClicked(state_, window_);
            break;
        case Control::优化_按钮:
            dedupeRules(window_);
            break;
        case Control::About_按钮:
            showAbout(state_, window_);
            break;
        default:
            break;  // the other controls have no click handler
    }
}

void Program::editBoxPressed(Control control) {
    if (control == Control::编辑框1) {
        thresholdBoxPressed(state_, window_);
    }
}

void Program::visitorListClicked() {
    // The orvex:: qualifier is needed: this member hides the free handler of the same name, and
    // the call would not compile without it.
    orvex::visitorListClicked(state_, window_);
}

void Program::visitorListCheckToggled(int row, int checkState) {
    orvex::visitorListCheckToggled(state_, window_, row, checkState);
}

}  // namespace orvex
