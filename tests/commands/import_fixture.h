// A program on a headless window with a program folder of its own, and helpers to write
// logs and keyword lists, import them and read the list back. Every call the logic makes on
// the window passes through a recording wrapper, so tests can see the order of the calls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "commands/import_command.h"
#include "commands/import_worker.h"
#include "tests/support/headless_window.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orvex::test {

// Forwards every operation to a headless window and records the list and label changes.
class RecordingWindow : public WindowControls, public WindowDialogs {
  public:
    explicit RecordingWindow(HeadlessWindow& inner) : inner_(inner) {}

    // Called (on the calling thread) after every caption change, with the label and text.
    std::function<void(Control, const Text&)> onCaption;
    // Called (on the calling thread) after every recorded call, with its record: the import
    // makes at least one for each line it lists.
    std::function<void(const std::string&)> onCall;

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    int rowCount() override { return inner_.rowCount(); }
    Text cellText(int row, int column) override { return inner_.cellText(row, column); }
    using WindowControls::setCellText;  // a text taken over is recorded all the same
    void setCellText(int row, int column, const Text& text) override {
        inner_.setCellText(row, column, text);
        record("cell " + std::to_string(row) + " " + std::to_string(column) + " " + text);
    }
    int checkState(int row) override { return inner_.checkState(row); }
    void checkRow(int row) override {
        inner_.checkRow(row);
        record("check " + std::to_string(row));
    }
    int findRow(const Text& text) override { return inner_.findRow(text); }
    int appendRow() override {
        const int row = inner_.appendRow();
        record("append " + std::to_string(row));
        return row;
    }
    void deleteAllRows() override {
        inner_.deleteAllRows();
        record("delete all");
    }
    int currentRow() override { return inner_.currentRow(); }
    void insertColumn(int position, const Text& title, int width) override {
        inner_.insertColumn(position, title, width);
    }
    Text caption(Control label) override { return inner_.caption(label); }
    void setCaption(Control label, const Text& text) override {
        inner_.setCaption(label, text);
        if (onCaption) {
            onCaption(label, text);
        }
    }
    Text editText(Control box) override { return inner_.editText(box); }
    void setEditText(Control box, const Text& text) override { inner_.setEditText(box, text); }
    void appendEditText(Control box, const Text& text) override {
        inner_.appendEditText(box, text);
    }
    bool isChecked(Control box) override { return inner_.isChecked(box); }
    bool isEnabled(Control control) override { return inner_.isEnabled(control); }
    void setEnabled(Control control, bool enabled) override { inner_.setEnabled(control, enabled); }
    bool openFileDialog() override { return inner_.openFileDialog(); }
    std::filesystem::path chosenFileName() override { return inner_.chosenFileName(); }
    int messageBox(const Text& text, int style, const Text& title) override {
        return inner_.messageBox(text, style, title);
    }
    void processPendingEvents() override { inner_.processPendingEvents(); }
    std::filesystem::path desktopFolder() override { return inner_.desktopFolder(); }

  private:
    void record(std::string call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        if (onCall) {
            onCall(call);
        }
    }

    HeadlessWindow& inner_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

struct ListRow {
    bool checked;
    std::vector<Text> cells;
};

// A combined-format line whose fields are known: ip, method, "[10/Oct/2023:13:55:36 +0000] ",
// no URL, and `agent` as user agent.
inline std::string combinedLine(const std::string& ip, const std::string& method = "GET",
                                const std::string& agent = "Agent/1.0") {
    return ip + " - - [10/Oct/2023:13:55:36 +0000] \"" + method +
           " /index.html HTTP/1.1\" 200 512 \"-\" \"" + agent + "\"";
}

class ImportFixture : public ::testing::Test {
  protected:
    ImportFixture()
        : made_(makeFolders()),
          headless(windowState, dir / "desktop"),
          window(headless),
          program(ProgramEnvironment{programDir(), closedLoopbackUrl()}, window, window) {
        program.windowCreated();
    }

    std::filesystem::path programDir() const { return dir / "prog"; }
    ProgramState& state() { return program.state(); }

    std::filesystem::path writeLog(const std::string& name, std::string_view bytes) {
        const std::filesystem::path path = dir / name;
        writeFile(path, bytes);
        return path;
    }
    void writeFilterList(std::string_view lines) { writeFile(programDir() / "kestra.ini", lines); }
    void writeAutoCheckList(std::string_view lines) { writeFile(programDir() / "auto.ini", lines); }

    void clickBox(Control box) {
        windowState.setChecked(box, !windowState.isChecked(box));
        program.controlClicked(box);
    }
    void setFilter(bool on) {
        if (windowState.isChecked(Control::选择框1) != on) {
            clickBox(Control::选择框1);
        }
    }
    void setGeolocation(bool on) {
        if (windowState.isChecked(Control::选择框2) != on) {
            clickBox(Control::选择框2);
        }
    }
    // Enables 选择框4 the way the user does (a click into 编辑框1), types the threshold and
    // checks the box.
    void setThreshold(const std::string& utf8Text) {
        program.editBoxPressed(Control::编辑框1);
        windowState.setText(Control::编辑框1, gbk(utf8Text));
        windowState.setChecked(Control::选择框4, true);
    }

    // Presses 导入_按钮 with `path` as the dialog's answer (nullopt: cancel).
    void pressImport(std::optional<std::filesystem::path> path) {
        headless.queueDialogAnswer(std::move(path));
        program.controlClicked(Control::导入_按钮);
    }
    // Imports and waits for the worker to finish.
    void importLog(const std::filesystem::path& path) {
        pressImport(path);
        waitForWorkers(state());
    }

    std::vector<ListRow> rows() {
        std::vector<ListRow> out;
        const int count = windowState.rowCount();
        for (int row = 0; row < count; ++row) {
            ListRow r{windowState.checkState(row) == 1, {}};
            for (int column = 0; column < kVisitorColumnCount; ++column) {
                r.cells.push_back(windowState.cellText(row, column));
            }
            out.push_back(std::move(r));
        }
        return out;
    }

    std::vector<VisitorRecord> records() {
        std::vector<VisitorRecord> out;
        const std::size_t size = state().visitorTable.size();
        for (std::size_t i = 0; i < size; ++i) {
            out.push_back(state().visitorTable.at(i));
        }
        return out;
    }

    Text caption(Control label) { return windowState.text(label); }

    // Waits until `condition` holds; false after a generous timeout.
    static bool waitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    TempDir dir;

  private:
    bool makeFolders() {
        std::filesystem::create_directories(dir / "prog");
        std::filesystem::create_directories(dir / "desktop");
        return true;
    }
    bool made_;

  protected:
    WindowState windowState;
    HeadlessWindow headless;
    RecordingWindow window;
    Program program;
};

}  // namespace orvex::test
