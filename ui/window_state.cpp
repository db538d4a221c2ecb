#include "ui/window_state.h"

#include <algorithm>

namespace orvex {

std::size_t WindowState::FoldedHash::operator()(std::string_view s) const {
    // FNV-1a over the ASCII-folded bytes.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= foldAsciiCase(c);
        h *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(h);
}

bool WindowState::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAsciiCase(static_cast<unsigned char>(a[i])) !=
            foldAsciiCase(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

WindowState::WindowState() {
    for (const ControlForm& form : formControls()) {
        const auto i = static_cast<std::size_t>(form.id);
        texts_[i] = gbkText(form.initialText);
        enabled_[i] = form.initiallyEnabled;
        checked_[i] = false;
    }
}

void WindowState::indexAdd(const Text& key, int row) {
    std::vector<int>& rows = rowIndex_[key];
    rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
}

void WindowState::indexRemove(const Text& key, int row) {
    auto it = rowIndex_.find(key);
    if (it == rowIndex_.end()) {
        return;
    }
    std::vector<int>& rows = it->second;
    rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
    if (rows.empty()) {
        rowIndex_.erase(it);
    }
}

int WindowState::rowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

Text WindowState::cellText(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
        column >= kVisitorColumnCount) {
        return {};
    }
    return rows_[row].cells[column];
}

void WindowState::setCellText(int row, int column, const Text& text) {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 ||
        column >= kVisitorColumnCount) {
        return;
    }
    Text& cell = rows_[row].cells[column];
    if (column == 0) {
        indexRemove(cell, row);
        indexAdd(text, row);
    }
    cell = text;
    touchList();
}

int WindowState::checkState(int row) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return -1;
    }
    return rows_[row].checked ? 1 : 0;
}

void WindowState::setRowChecked(int row, bool checked) {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return;
    }
    rows_[row].checked = checked;
    touchList();
}

int WindowState::findRow(std::string_view text) const {
    std::lock_guard lock(mutex_);
    const auto it = rowIndex_.find(text);
    return it == rowIndex_.end() ? -1 : it->second.front();
}

int WindowState::appendRow() {
    std::lock_guard lock(mutex_);
    rows_.emplace_back();
    const int row = static_cast<int>(rows_.size()) - 1;
    indexAdd(Text(), row);
    touchList();
    return row;
}

void WindowState::deleteAllRows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    rows_.shrink_to_fit();
    rowIndex_.clear();
    currentRow_ = -1;
    listGeneration_.fetch_add(1);
    touchList();
}

int WindowState::currentRow() const {
    std::lock_guard lock(mutex_);
    return currentRow_;
}

void WindowState::setCurrentRow(int row) {
    std::lock_guard lock(mutex_);
    currentRow_ = (row >= 0 && row < static_cast<int>(rows_.size())) ? row : -1;
    touchList();
}

void WindowState::insertColumn(int position, const Text& title, int width) {
    std::lock_guard lock(mutex_);
    position = std::clamp(position, 0, static_cast<int>(columns_.size()));
    columns_.insert(columns_.begin() + position, VisitorListColumn{title, width});
    listGeneration_.fetch_add(1);
    touchList();
}

std::vector<VisitorListColumn> WindowState::columns() const {
    std::lock_guard lock(mutex_);
    return columns_;
}

Text WindowState::text(Control control) const {
    std::lock_guard lock(mutex_);
    return texts_[static_cast<std::size_t>(control)];
}

void WindowState::setText(Control control, const Text& text) {
    std::lock_guard lock(mutex_);
    texts_[static_cast<std::size_t>(control)] = text;
    touchControls();
}

void WindowState::appendText(Control control, const Text& text) {
    std::lock_guard lock(mutex_);
    texts_[static_cast<std::size_t>(control)] += text;
    touchControls();
}

bool WindowState::isChecked(Control control) const {
    std::lock_guard lock(mutex_);
    return checked_[static_cast<std::size_t>(control)];
}

void WindowState::setChecked(Control control, bool checked) {
    std::lock_guard lock(mutex_);
    checked_[static_cast<std::size_t>(control)] = checked;
    touchControls();
}

bool WindowState::isEnabled(Control control) const {
    std::lock_guard lock(mutex_);
    return enabled_[static_cast<std::size_t>(control)];
}

void WindowState::setEnabled(Control control, bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_[static_cast<std::size_t>(control)] = enabled;
    touchControls();
}

std::filesystem::path WindowState::chosenFileName() const {
    std::lock_guard lock(mutex_);
    return chosenFileName_;
}

void WindowState::setChosenFileName(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    chosenFileName_ = path;
}

}  // namespace orvex
