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
#include <unordered_map>
#include <vector>

#include "text/gbk_text.h"
#include "ui/form_data.h"

namespace orvex {

struct VisitorListColumn {
    Text title;
    int width = 0;
};

class WindowState {
  public:
    WindowState();  // every control in its initial state, the list without columns or rows

    // Visitor list.
    int rowCount() const;
    Text cellText(int row, int column) const;
    void setCellText(int row, int column, const Text& text);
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
    struct Row {
        std::array<Text, 5> cells;
        bool checked = false;
    };
    // Case-insensitive (ASCII) hashing and comparison of addresses for `findRow`.
    struct FoldedHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    void indexAdd(const Text& key, int row);
    void indexRemove(const Text& key, int row);
    void touchList() { listRevision_.fetch_add(1, std::memory_order_relaxed); }
    void touchControls() { controlsRevision_.fetch_add(1, std::memory_order_relaxed); }

    mutable std::mutex mutex_;
    std::vector<VisitorListColumn> columns_;
    std::vector<Row> rows_;
    // Rows by cell 0, each key with its rows in ascending order (usually one).
    std::unordered_map<Text, std::vector<int>, FoldedHash, FoldedEqual> rowIndex_;
    int currentRow_ = -1;
    std::array<Text, kControlCount> texts_;
    std::array<bool, kControlCount> checked_{};
    std::array<bool, kControlCount> enabled_{};
    std::filesystem::path chosenFileName_;

    std::atomic<std::uint64_t> listGeneration_{0};
    std::atomic<std::uint64_t> listRevision_{0};
    std::atomic<std::uint64_t> controlsRevision_{0};
};

}  // namespace orvex
