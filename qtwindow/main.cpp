// orvex: the program's window. It takes no arguments of its own and keeps no settings.
#include <QApplication>

#include "app/program.h"
#include "app/program_folder.h"
#include "qtwindow/icons/orvex_icon.h"
#include "qtwindow/qt_window.h"
#include "qtwindow/window_events.h"

#ifndef ORVEX_LOOKUP_BASE_URL
#define ORVEX_LOOKUP_BASE_URL ""
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvex"));
    QApplication::setDesktopFileName(QStringLiteral("orvex"));
    QApplication::setWindowIcon(orvex::orvexIcon());

    orvex::WindowState state;
    orvex::QtWindow window(state);
    orvex::Program program(orvex::ProgramEnvironment{orvex::programFolder(argc > 0 ? argv[0] : ""),
                                                     ORVEX_LOOKUP_BASE_URL},
                           window);
    orvex::ProgramEvents events(program);
    window.setEvents(&events);
    program.windowCreated();
    window.show();
    // Closing the window stops the workers (windowDestroyed) and ends the loop.
    const int code = QApplication::exec();
    program.windowDestroyed();
    return code;
}
