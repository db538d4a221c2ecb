// The list and control operations over a WindowState, the same for every front end: the
// window's widgets follow the state, so workers change it without waiting for the
// user-interface thread.
#pragma once

#include "ui/window_controls.h"
#include "ui/window_state.h"

namespace orvex {

class StateControls : public WindowControls {
  public:
    explicit StateControls(WindowState& state) : state_(state) {}

    WindowState& state() { return state_; }

    int rowCount() override { return state_.rowCount(); }
    Text cellText(int row, int column) override { return state_.cellText(row, column); }
    void setCellText(int row, int column, const Text& text) override {
        state_.setCellText(row, column, text);
    }
    int checkState(int row) override { return state_.checkState(row); }
    void checkRow(int row) override { state_.setRowChecked(row, true); }
    int findRow(const Text& text) override { return state_.findRow(text); }
    int appendRow() override { return state_.appendRow(); }
    void deleteAllRows() override { state_.deleteAllRows(); }
    int currentRow() override { return state_.currentRow(); }
    void insertColumn(int position, const Text& title, int width) override {
        state_.insertColumn(position, title, width);
    }

    Text caption(Control label) override { return state_.text(label); }
    void setCaption(Control label, const Text& text) override { state_.setText(label, text); }
    Text editText(Control box) override { return state_.text(box); }
    void setEditText(Control box, const Text& text) override { state_.setText(box, text); }
    void appendEditText(Control box, const Text& text) override { state_.appendText(box, text); }
    bool isChecked(Control box) override { return state_.isChecked(box); }
    bool isEnabled(Control control) override { return state_.isEnabled(control); }
    void setEnabled(Control control, bool enabled) override { state_.setEnabled(control, enabled); }
    std::filesystem::path chosenFileName() override { return state_.chosenFileName(); }

  private:
    WindowState& state_;
};

}  // namespace orvex
