// A program with a headless window whose desktop is a fresh folder, for the output tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/program.h"
#include "tests/support/headless_window.h"
#include "tests/support/temp_dir.h"

namespace orvex::test {

// `Window` is the headless window or a subclass that watches what the logic does.
template <typename Window>
class OutputTestWith : public ::testing::Test {
  protected:
    OutputTestWith()
        : desktop(dir / "desktop"),
          window(windowState, desktop),
          program(ProgramEnvironment{dir / "prog", ""}, window, window) {
        std::filesystem::create_directories(desktop);
        program.windowCreated();
    }

    ProgramState& state() { return program.state(); }

    int addRow(std::string_view address, bool checked) {
        const int row = window.appendRow();
        window.setCellText(row, 0, Text(address));
        if (checked) {
            window.checkRow(row);
        }
        return row;
    }

    void addRecord(std::string_view ip, std::string_view method = "GET",
                   std::string_view time = "10/Oct/2023:13:55:36 +0000",
                   std::string_view url = "/index.html", std::string_view location = "",
                   std::string_view userAgent = "curl/8.0") {
        state().visitorTable.append(VisitorRecordView{ip, method, time, url, location, userAgent});
    }

    std::filesystem::path onDesktop(std::string_view name) const { return desktop / name; }
    std::string desktopFile(std::string_view name) const { return readFile(onDesktop(name)); }
    bool onDesktopExists(std::string_view name) const {
        return std::filesystem::exists(onDesktop(name));
    }

    // The desktop becomes a regular file, so nothing can be written into it.
    void makeDesktopUnwritable() {
        std::filesystem::remove_all(desktop);
        writeFile(desktop, "not a folder");
    }

    TempDir dir;
    std::filesystem::path desktop;
    WindowState windowState;
    Window window;
    Program program;  // last: its workers stop before the window goes away
};

using OutputTest = OutputTestWith<HeadlessWindow>;

}  // namespace orvex::test
