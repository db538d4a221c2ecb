/*
 * Feeds text commands to the program as if a user worked its window, and prints the resulting
 * state as tab-separated text. runScript builds one Session, which owns the window state, the
 * dialogs and the program, and hands it one line at a time until the script ends, closes the
 * window or fails. Where a command both changes the shared state and calls a handler of the
 * program, the state changes first, so the handler finds the new values. Bad commands throw
 * ScriptError, which runScript turns into exit code 2.
 */
#include "driver/script_driver.h"

#include <charconv>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

#include "app/program.h"
#include "text/encoding.h"
#include "ui/scripted_dialogs.h"
#include "ui/state_controls.h"

namespace orvex {

std::string escapeForDump(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a GBK byte such as 0xD6 is negative and would pass the test below
        // 0x20; the cast keeps it at 214, so it is copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (c < 0x20) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

namespace {

// Does not derive from std::exception; runScript catches this type alone, so other exceptions pass
// through it.
class ScriptError {
  public:
    explicit ScriptError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

// Cuts at the first space only: "type name a b" gives "type" and "name a b", and a second call
// gives "name" and "a b". The views point into the caller's line and last no longer than it does.
std::pair<std::string_view, std::string_view> splitWord(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return {line, {}};
    }
    return {line.substr(0, space), line.substr(space + 1)};
}

int parseNumber(std::string_view word) {
    int value = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word has to be used up: "-1" is accepted, while "", "+1", "12x" and a value beyond
    // int are errors.
    if (result.ec != std::errc() || result.ptr != word.data() + word.size()) {
        throw ScriptError("not a number: " + std::string(word));
    }
    return value;
}

// One run of the program. Whoever creates it must call close() before letting go of it, since no
// destructor here does.
class Session {
  public:
    Session(const ScriptOptions& options, std::ostream& out)
        : controls_(state_),
          dialogs_(state_, options.desktop),
          program_(ProgramEnvironment{options.programDir, options.lookupBaseUrl}, controls_,
                   dialogs_),
          out_(out) {
        program_.windowCreated();
    }

    bool closed() const { return closed_; }

    // May be called twice: runScript calls it at the end even when the script's own "close" came
    // first, and windowDestroyed still runs once.
    void close() {
        if (!closed_) {
            program_.windowDestroyed();
            closed_ = true;
        }
    }

    void execute(std::string_view line) {
        const auto [command, rest] = splitWord(line);
        if (command == "click") {
            click(control(rest));
        } else if (command == "press") {
            const Control c = control(rest);
            // The kind is checked before the enabled state, so the wrong kind of control is an
            // error even when disabled, whereas pressing a disabled edit box does nothing.
            if (controlForm(c).kind != ControlKind::LineEdit) {
                throw ScriptError("only an edit box can be pressed: " + std::string(rest));
            }
            if (state_.isEnabled(c)) {
                program_.editBoxPressed(c);
            }
        } else if (command == "type") {
            const auto [name, text] = splitWord(rest);
            const Control c = control(name);
            const ControlKind kind = controlForm(c).kind;
            if (kind != ControlKind::LineEdit && kind != ControlKind::TextEdit) {
                throw ScriptError("only an edit box takes typing: " + std::string(name));
            }
            // Goes straight to the state, without asking whether the box is enabled and without a
            // call to the program.
            state_.setText(c, utf8ToGbk(text));
        } else if (command == "dialog") {
            dialogs_.queueDialogAnswer(std::filesystem::path(std::string(rest)));
        } else if (command == "dialog-cancel") {
            dialogs_.queueDialogAnswer(std::nullopt);
        } else if (command == "answer") {
            dialogs_.queueMessageAnswer(parseNumber(rest));
        } else if (command == "check-row" || command == "uncheck-row") {
            const int row = parseNumber(rest);
            // The state the row must have now, 0 for unchecked and 1 for checked, not the one it
            // gets. "check-row 3" on a checked row compares 1 with 0 and does nothing.
            const int wanted = command == "check-row" ? 0 : 1;
            if (state_.checkState(row) == wanted) {
                // visitorListClicked is given no row, so the current row is set first; the check
                // mark also changes before either handler runs.
                state_.setCurrentRow(row);
                state_.setRowChecked(row, wanted == 0);
                program_.visitorListClicked();
                program_.visitorListCheckToggled(row, state_.checkState(row));
            }
        } else if (command == "click-row") {
            state_.setCurrentRow(parseNumber(rest));
            program_.visitorListClicked();
        } else if (command == "click-empty") {
            state_.setCurrentRow(-1);
            program_.visitorListClicked();
        } else if (command == "wait") {
            // A dump does not wait by itself, so a script that wants to see a worker's result puts
            // "wait" before it.
            waitForWorkers(program_.state());
        } else if (command == "dump") {
            dump(rest);
        } else if (command == "close") {
            close();
        } else {
            throw ScriptError("unknown command: " + std::string(command));
        }
    }

  private:
    static Control control(std::string_view name) {
        const std::optional<Control> c = controlByName(name);
        if (!c) {
            throw ScriptError("unknown control: " + std::string(name));
        }
        return *c;
    }

    void click(Control c) {
        const ControlKind kind = controlForm(c).kind;
        if (kind != ControlKind::Button && kind != ControlKind::CheckBox) {
            throw ScriptError("only a button or a check box can be clicked: " +
                              std::string(controlForm(c).name));
        }
        if (!state_.isEnabled(c)) {
            return;
        }
        // The box flips before the program is told, as controlClicked gets only the control and
        // not its new state.
        if (kind == ControlKind::CheckBox) {
            state_.setChecked(c, !state_.isChecked(c));
        }
        program_.controlClicked(c);
    }

    void dump(std::string_view what) {
        if (what == "list") {
            const int rows = state_.rowCount();
            for (int row = 0; row < rows; ++row) {
                out_ << row << '\t' << (state_.checkState(row) == 1 ? 1 : 0);
                for (int column = 0; column < kVisitorColumnCount; ++column) {
                    out_ << '\t' << escapeForDump(state_.cellText(row, column));
                }
                out_ << '\n';
            }
        } else if (what == "labels" || what == "edits" || what == "boxes") {
            for (const ControlForm& form : formControls()) {
                const bool isEdit =
                    form.kind == ControlKind::LineEdit || form.kind == ControlKind::TextEdit;
                if ((what == "labels" && form.kind == ControlKind::Label) ||
                    (what == "edits" && isEdit)) {
                    out_ << form.name << '\t' << escapeForDump(state_.text(form.id)) << '\n';
                } else if (what == "boxes" && form.kind == ControlKind::CheckBox) {
                    out_ << form.name << '\t' << (state_.isChecked(form.id) ? 1 : 0) << '\t'
                         << (state_.isEnabled(form.id) ? 1 : 0) << '\n';
                }
            }
        } else if (what == "table") {
            const VisitorTable& table = program_.state().visitorTable;
            const std::size_t size = table.size();
            for (std::size_t i = 0; i < size; ++i) {
                const VisitorRecord r = table.at(i);
                out_ << escapeForDump(r.ip) << '\t' << escapeForDump(r.method) << '\t'
                     << escapeForDump(r.time) << '\t' << escapeForDump(r.url) << '\t'
                     << escapeForDump(r.location) << '\t' << escapeForDump(r.userAgent) << '\n';
            }
        } else if (what.starts_with("file ")) {
            // A file's bytes on one line, or "(missing)".
            std::ifstream in(std::string(what.substr(5)), std::ios::binary);
            if (!in) {
                out_ << "(missing)\n";
            } else {
                // An empty file gives an empty line, since inserting an empty rdbuf() only sets
                // failbit on content; that keeps it apart from "(missing)".
                std::ostringstream content;
                content << in.rdbuf();
                out_ << escapeForDump(content.str()) << '\n';
            }
        } else if (what == "messages") {
            for (const ShownMessage& m : dialogs_.takeMessages()) {
                out_ << m.style << '\t' << escapeForDump(m.title) << '\t' << escapeForDump(m.text)
                     << '\n';
            }
        } else {
            throw ScriptError("unknown dump: " + std::string(what));
        }
        out_.flush();
    }

    // The order matters because members are built top to bottom and destroyed bottom to top:
    // controls_ and dialogs_ are given state_, and program_ is given both.
    WindowState state_;
    StateControls controls_;
    ScriptedDialogs dialogs_;
    Program program_;
    std::ostream& out_;
    bool closed_ = false;
};

}  // namespace

int runScript(const ScriptOptions& options, std::istream& in, std::ostream& out,
              std::ostream& err) {
    Session session(options, out);
    std::string line;
    int lineNumber = 0;
    while (!session.closed() && std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        try {
            session.execute(line);
        } catch (const ScriptError& error) {
            // A wrong kind of control, a bad number or an unknown dump ends here too, after the
            // output of earlier commands has been written.
            err << "orvex-script: line " << lineNumber << ": " << error.message() << '\n';
            session.close();
            return 2;
        }
    }
    session.close();
    return 0;
}

}  // namespace orvex
