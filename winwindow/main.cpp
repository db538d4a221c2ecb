// orvex.exe: the program's window. It takes no arguments of its own and keeps no settings.
#include <windows.h>

#include "app/default_environment.h"
#include "winwindow/window_program.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
    return orvex::runWindowProgram(instance, showCommand, orvex::defaultEnvironment(""));
}
