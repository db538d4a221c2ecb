// The state every window shows: the visitor list, the texts and states of the controls and
// the chosen file name. All of it is guarded here, so workers change it without waiting for
// the user-interface thread; a window refreshes its widgets from it in batches, watching the
// revision counters.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text/chunked_array.h"
#include "text/gbk_text.h"
#include "text/text_interner.h"
#include "ui/form_data.h"
#include "ui/row_index.h"

namespace orvex {

struct VisitorListColumn {
    Text title;
    int width = 0;
};

class WindowState {
  public:
    WindowState();  // every control in its initial state, the list without columns or rows

    class Held;
    // Runs `work(Held&)` holding the state for a batch of operations: calls from other
    // threads wait until it returns, so `work` must be short and wait for nothing (no dialog,
    // no network request, no other lock that a caller of this state may hold).
    template <typename Work>
    void whileHeld(Work&& work);

    // Visitor list.
    int rowCount() const;
    Text cellText(int row, int column) const;
    void setCellText(int row, int column, const Text& text);
    void setCellText(int row, int column, Text&& text);  // takes the text over
    // A cell (not cell 0) showing `number` in plain decimal digits: the number is kept as a
    // number and written out when the cell is read (a count set for every line read).
    void setCellNumber(int row, int column, std::int64_t number);
    int checkState(int row) const;
    void setRowChecked(int row, bool checked);  // nothing for a missing row
    int findRow(std::string_view text) const;
    int appendRow();
    void deleteAllRows();
    int currentRow() const;
    void setCurrentRow(int row);  // -1 clears the selection; a missing row clears it too
    void insertColumn(int position, const Text& title, int width);
    std::vector<VisitorListColumn> columns() const;

    // Controls: caption of a label or check box, text of an edit box.
    Text text(Control control) const;
    void setText(Control control, const Text& text);
    // The text `prefix` followed by `number` in plain decimal digits. The number is kept as a
    // number and written out when the text is read (a counter shown for every line read).
    void setTextNumber(Control control, std::string_view prefix, std::int64_t number);
    void appendText(Control control, const Text& text);
    bool isChecked(Control control) const;
    void setChecked(Control control, bool checked);
    bool isEnabled(Control control) const;
    void setEnabled(Control control, bool enabled);

    std::filesystem::path chosenFileName() const;
    void setChosenFileName(const std::filesystem::path& path);

    // Change counters for views. `listGeneration` grows when all rows are deleted,
    // `listRevision` on every change of the list, `controlsRevision` on every change of a
    // control's text or state.
    std::uint64_t listGeneration() const { return listGeneration_.load(); }
    std::uint64_t listRevision() const { return listRevision_.load(); }
    std::uint64_t controlsRevision() const { return controlsRevision_.load(); }

  private:
    // A row's cells are numbers of texts in cellTexts_: a list of tens of thousands of rows
    // repeats few locations, methods and user agents, and each is held once.
    struct Row {
        std::array<std::uint32_t, 5> cells{};  // 0: the empty text
        bool checked = false;
    };
    // A row's cell whose text is a number not yet written out, kept apart from the rows: a
    // count changes with every line, and this array is small enough to stay in the caches.
    struct CellNumber {
        std::int64_t value = 0;
        int column = -1;  // -1: none
    };
    // A cell's number with this bit set stands for a text of ownedCells_: a text longer than
    // kLongCellBytes (a user agent of megabytes) is held by its cell alone, taken over when
    // it is moved in, and given back when the cell changes.
    static constexpr std::uint32_t kOwnedCell = 0x80000000U;
    static constexpr std::size_t kLongCellBytes = std::size_t{64} * 1024;
    std::string_view cellTextOf(std::uint32_t id) const {
        return (id & kOwnedCell) != 0 ? std::string_view(ownedCells_[id & ~kOwnedCell])
                                      : cellTexts_.text(id);
    }
    std::string_view cellView(std::size_t row, int column) const {
        return cellTextOf(rows_[row].cells[static_cast<std::size_t>(column)]);
    }
    std::uint32_t storeCell(std::string_view text);
    std::uint32_t storeCell(Text&& text);
    // Cell 0 of `row` is the row's key (a client's address), which rows seldom share: its
    // text is stored without a look for it among the texts before, which in a big list is a
    // hash table of hundreds of thousands of addresses that finds none of them. The cell's
    // own text set again is not stored twice.
    std::uint32_t storeKeyCell(std::size_t row, std::string_view text);
    void releaseCell(std::uint32_t id);
    // The operations without the lock, for the state's own operations once locked (the
    // state itself is never const: only its readers are).
    Held held() const;

    mutable std::mutex mutex_;
    std::vector<VisitorListColumn> columns_;
    // Rows never move once made: a list of tens of thousands of rows grows without copying
    // them, in big blocks that fill with few page faults.
    ChunkedArray<Row, 12> rows_;
    // Each count of a chunk is written as the chunk is made (a count starts with no column),
    // so its chunks start as small as the rows' do: a last chunk far ahead of the rows would
    // fill memory that no row uses yet.
    ChunkedArray<CellNumber, 12> cellNumbers_;  // by row
    TextInterner cellTexts_;        // every text a cell has shown since the list was emptied
    std::vector<Text> ownedCells_;  // see kOwnedCell
    std::vector<std::uint32_t> freeOwnedCells_;  // places in ownedCells_ to use again
    RowIndex rowIndex_;                          // rows by cell 0
    int currentRow_ = -1;
    std::array<Text, kControlCount> texts_;  // with a number pending: the prefix
    std::array<bool, kControlCount> numberPending_{};
    std::array<std::int64_t, kControlCount> numbers_{};
    std::array<bool, kControlCount> checked_{};
    std::array<bool, kControlCount> enabled_{};
    std::filesystem::path chosenFileName_;

    std::atomic<std::uint64_t> listGeneration_{0};
    std::atomic<std::uint64_t> listRevision_{0};
    std::atomic<std::uint64_t> controlsRevision_{0};
};

// The state's operations while it is held (WindowState::whileHeld): the same as the
// state's own, without taking its lock.
class WindowState::Held {
  public:
    explicit Held(WindowState& state) : s_(state) {}
    // Moves the revisions of what changed through this view: once for all its changes (a
    // worker makes a few for every line it reads), and while the state is still held.
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    int rowCount() const;
    Text cellText(int row, int column) const;
    void setCellText(int row, int column, const Text& text);
    void setCellText(int row, int column, Text&& text);
    void setCellNumber(int row, int column, std::int64_t number);
    void prefetchRow(int row) const;                    // starts fetching the row's number
    void prefetchFindRow(std::string_view text) const;  // starts fetching findRow's first slot
    int checkState(int row) const;
    void setRowChecked(int row, bool checked);
    int findRow(std::string_view text) const;
    int appendRow();
    void deleteAllRows();
    int currentRow() const;
    void setCurrentRow(int row);
    void insertColumn(int position, const Text& title, int width);
    std::vector<VisitorListColumn> columns() const;
    Text text(Control control) const;
    void setText(Control control, const Text& text);
    void setTextNumber(Control control, std::string_view prefix, std::int64_t number);
    void appendText(Control control, const Text& text);
    bool isChecked(Control control) const;
    void setChecked(Control control, bool checked);
    bool isEnabled(Control control) const;
    void setEnabled(Control control, bool enabled);
    std::filesystem::path chosenFileName() const;
    void setChosenFileName(const std::filesystem::path& path);

  private:
    // Writes out a row's pending number into its cell.
    void settleNumber(std::size_t row);
    // Makes the stored text `id` the cell's text.
    void placeCell(std::size_t row, int column, std::uint32_t id);

    void touchList() { listTouched_ = true; }
    void touchControls() { controlsTouched_ = true; }

    WindowState& s_;
    bool listTouched_ = false;
    bool controlsTouched_ = false;
};

template <typename Work>
void WindowState::whileHeld(Work&& work) {
    std::lock_guard lock(mutex_);
    Held held(*this);
    work(held);
}

}  // namespace orvex
