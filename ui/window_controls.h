// The list and control operations through which the program's logic reads and changes the
// main window. Every one of them is safe to call from any thread: workers get this interface
// and nothing more. Texts are GBK. Rows and columns count from 0.
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "text/gbk_text.h"
#include "ui/form_data.h"

namespace orvex {

class WindowControls {
  public:
    virtual ~WindowControls() = default;

    // The visitor list `ip_超级列表框`. None of these raises a list event.
    virtual int rowCount() = 0;
    virtual Text cellText(int row, int column) = 0;  // empty for a missing row or cell
    virtual void setCellText(int row, int column, const Text& text) = 0;
    // The same, taking the text over: a long text (a user agent of a very long line) is then
    // not held twice.
    virtual void setCellText(int row, int column, Text&& text) {
        setCellText(row, column, static_cast<const Text&>(text));
    }
    // A cell showing `number` in plain decimal digits (a count a worker sets for every line:
    // a window may keep the number and write the text when it is shown).
    virtual void setCellNumber(int row, int column, std::int64_t number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        setCellText(row, column, Text(digits, end));
    }
    // A hint that `row`'s number will be set soon (a line or two ahead): a window may start
    // fetching where it keeps it. Changes nothing.
    virtual void prefetchRow(int row) { static_cast<void>(row); }
    // A hint that findRow(text) will be asked soon: a window may start fetching where it
    // looks such a text up. Changes nothing.
    virtual void prefetchFindRow(std::string_view text) { static_cast<void>(text); }
    virtual int checkState(int row) = 0;  // 1 checked, 0 unchecked, -1 no such row
    virtual void checkRow(int row) = 0;
    // The first row whose cell 0 equals `text`, ASCII letter case ignored; -1 when none.
    virtual int findRow(const Text& text) = 0;
    virtual int appendRow() = 0;
    virtual void deleteAllRows() = 0;
    virtual int currentRow() = 0;  // -1 when no row is selected
    virtual void insertColumn(int position, const Text& title, int width) = 0;

    // Labels, edit boxes, check boxes and enabled states.
    virtual Text caption(Control label) = 0;
    virtual void setCaption(Control label, const Text& text) = 0;
    // The caption `prefix` followed by `number` in plain decimal digits (a counter a worker
    // sets for every line: a window may keep the number and write the text when it is shown).
    virtual void setCaptionNumber(Control label, std::string_view prefix, std::int64_t number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        Text text(prefix);
        text.append(digits, end);
        setCaption(label, text);
    }
    virtual Text editText(Control box) = 0;  // IP_编辑框 gives its line breaks as CR LF
    virtual void setEditText(Control box, const Text& text) = 0;
    virtual void appendEditText(Control box, const Text& text) = 0;
    virtual bool isChecked(Control box) = 0;
    virtual bool isEnabled(Control control) = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;

    // The file last confirmed in the open-file dialog (empty before the first).
    virtual std::filesystem::path chosenFileName() = 0;

    // Runs `work` with controls that stand for these during a batch of operations (a
    // worker's next few hundred lines): a window may hold its state for the whole batch, so
    // other threads' operations wait until `work` returns. `work` must therefore be short and
    // wait for nothing: no dialog, no network request. The operations mean the same inside.
    virtual void inBatch(const std::function<void(WindowControls&)>& work) { work(*this); }
};

}  // namespace orvex
