// orvex: the program's window. It takes no arguments of its own and keeps no settings.
#include <QApplication>

#include "app/default_environment.h"
#include "app/program.h"
#include "app/window_events.h"
#include "qtwindow/icons/orvex_icon.h"
#include "qtwindow/qt_dialogs.h"
#include "qtwindow/qt_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvex"));
    QApplication::setDesktopFileName(QStringLiteral("orvex"));
    QApplication::setWindowIcon(orvex::orvexIcon());

    orvex::WindowState state;
    orvex::QtWindow window(state);
    orvex::QtDialogs dialogs(state);
    orvex::Program program(orvex::defaultEnvironment(argc > 0 ? argv[0] : ""), window, dialogs);
    orvex::ProgramEvents events(program);
    window.setEvents(&events);
    program.windowCreated();
    window.show();
    // Closing the window stops the workers (windowDestroyed) and ends the loop.
    const int code = QApplication::exec();
    program.windowDestroyed();
    return code;
}
