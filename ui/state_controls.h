// The list and control operations over a WindowState, the same for every front end: the
// window's widgets follow the state, so workers change it without waiting for the
// user-interface thread.
#pragma once

#include <utility>

#include "ui/window_controls.h"
#include "ui/window_state.h"

namespace orvex {

// Passes each list and control operation straight on to one shared WindowState, so callers written
// against WindowControls need not know who draws the window. Single calls go to the state one at a
// time; inBatch instead has the state held once and gives the work a HeldControls, which offers
// the same operations on the held state. Code that takes a WindowControls& therefore runs
// unchanged inside or outside a batch, and a batch started within a batch simply continues on the
// same object. Neither class keeps data of its own beyond a reference, so an operation added to
// one needs its counterpart in the other.
class StateControls : public WindowControls {
  public:
    // Only a reference is kept: the state must outlive this object.
    explicit StateControls(WindowState& state) : state_(state) {}

    WindowState& state() { return state_; }

    int rowCount() override { return state_.rowCount(); }
    Text cellText(int row, int column) override { return state_.cellText(row, column); }
    void setCellText(int row, int column, const Text& text) override {
        state_.setCellText(row, column, text);
    }
    // Inside the function the named parameter is an lvalue, so without std::move it would be
    // passed on as a const reference and its buffer could not be taken over.
    void setCellText(int row, int column, Text&& text) override {
        state_.setCellText(row, column, std::move(text));
    }
    // The number is handed on as it is; no Text is built for it here.
    void setCellNumber(int row, int column, std::int64_t number) override {
        state_.setCellNumber(row, column, number);
    }
    int checkState(int row) override { return state_.checkState(row); }
    // Can only set the mark: this call always passes true, so it does not clear a row's check.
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
    void setCaptionNumber(Control label, std::string_view prefix, std::int64_t number) override {
        state_.setTextNumber(label, prefix, number);
    }
    // Captions and edit texts are read and written through the same text call of the state, told
    // apart by the Control alone.
    Text editText(Control box) override { return state_.text(box); }
    void setEditText(Control box, const Text& text) override { state_.setText(box, text); }
    void appendEditText(Control box, const Text& text) override { state_.appendText(box, text); }
    bool isChecked(Control box) override { return state_.isChecked(box); }
    bool isEnabled(Control control) override { return state_.isEnabled(control); }
    void setEnabled(Control control, bool enabled) override { state_.setEnabled(control, enabled); }
    std::filesystem::path chosenFileName() override { return state_.chosenFileName(); }

    // The state is held for the whole batch: one lock instead of one per operation.
    void inBatch(const std::function<void(WindowControls&)>& work) override {
        // The work must use the reference it is given and not this outer object, whose operations
        // go to state_ and lock one by one. The HeldControls is a local of the callback, so the
        // work must not keep that reference after it returns.
        state_.whileHeld([&](WindowState::Held& held) {
            HeldControls controls(held);
            work(controls);
        });
    }

  private:
    // The same operations on the held state.
    class HeldControls : public WindowControls {
      public:
        // Built on the stack for one batch; `held` comes from whileHeld and is not owned here.
        explicit HeldControls(WindowState::Held& held) : h_(held) {}

        int rowCount() override { return h_.rowCount(); }
        Text cellText(int row, int column) override { return h_.cellText(row, column); }
        void setCellText(int row, int column, const Text& text) override {
            h_.setCellText(row, column, text);
        }
        void setCellText(int row, int column, Text&& text) override {
            h_.setCellText(row, column, std::move(text));
        }
        void setCellNumber(int row, int column, std::int64_t number) override {
            h_.setCellNumber(row, column, number);
        }
        int checkState(int row) override { return h_.checkState(row); }
        void checkRow(int row) override { h_.setRowChecked(row, true); }
        int findRow(const Text& text) override { return h_.findRow(text); }
        int appendRow() override { return h_.appendRow(); }
        void deleteAllRows() override { h_.deleteAllRows(); }
        int currentRow() override { return h_.currentRow(); }
        void insertColumn(int position, const Text& title, int width) override {
            h_.insertColumn(position, title, width);
        }
        Text caption(Control label) override { return h_.text(label); }
        void setCaption(Control label, const Text& text) override { h_.setText(label, text); }
        void setCaptionNumber(Control label, std::string_view prefix,
                              std::int64_t number) override {
            h_.setTextNumber(label, prefix, number);
        }
        Text editText(Control box) override { return h_.text(box); }
        void setEditText(Control box, const Text& text) override { h_.setText(box, text); }
        void appendEditText(Control box, const Text& text) override { h_.appendText(box, text); }
        bool isChecked(Control box) override { return h_.isChecked(box); }
        bool isEnabled(Control control) override { return h_.isEnabled(control); }
        void setEnabled(Control control, bool enabled) override { h_.setEnabled(control, enabled); }
        std::filesystem::path chosenFileName() override { return h_.chosenFileName(); }
        // The two prefetch calls are overridden here and not in StateControls, so it is within a
        // batch that they are passed on to the state.
        void prefetchRow(int row) override { h_.prefetchRow(row); }
        void prefetchFindRow(std::string_view text) override { h_.prefetchFindRow(text); }
        // Already held: the batch goes on.
        void inBatch(const std::function<void(WindowControls&)>& work) override { work(*this); }

      private:
        WindowState::Held& h_;
    };

    WindowState& state_;
};

}  // namespace orvex
