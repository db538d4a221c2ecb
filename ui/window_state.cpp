#include "ui/window_state.h"

#include <algorithm>
#include <charconv>
#include <utility>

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
    RowsOfKey& rows = rowIndex_[key];
    if (rows.first < 0) {
        rows.first = row;
        return;
    }
    if (row < rows.first) {
        std::swap(row, rows.first);
    }
    rows.more.insert(std::lower_bound(rows.more.begin(), rows.more.end(), row), row);
}

void WindowState::indexRemove(const Text& key, int row) {
    auto it = rowIndex_.find(key);
    if (it == rowIndex_.end()) {
        return;
    }
    RowsOfKey& rows = it->second;
    if (rows.first == row) {
        if (rows.more.empty()) {
            rowIndex_.erase(it);
            return;
        }
        rows.first = rows.more.front();
        rows.more.erase(rows.more.begin());
        return;
    }
    rows.more.erase(std::remove(rows.more.begin(), rows.more.end(), row), rows.more.end());
}

WindowState::Held WindowState::held() const {
    return Held(const_cast<WindowState&>(*this));
}

// Each operation takes the lock and does what the held state does.
int WindowState::rowCount() const {
    std::lock_guard lock(mutex_);
    return held().rowCount();
}
Text WindowState::cellText(int row, int column) const {
    std::lock_guard lock(mutex_);
    return held().cellText(row, column);
}
void WindowState::setCellText(int row, int column, const Text& text) {
    std::lock_guard lock(mutex_);
    return held().setCellText(row, column, text);
}
void WindowState::setCellText(int row, int column, Text&& text) {
    std::lock_guard lock(mutex_);
    return held().setCellText(row, column, std::move(text));
}
void WindowState::setCellNumber(int row, int column, std::int64_t number) {
    std::lock_guard lock(mutex_);
    return held().setCellNumber(row, column, number);
}
int WindowState::checkState(int row) const {
    std::lock_guard lock(mutex_);
    return held().checkState(row);
}
void WindowState::setRowChecked(int row, bool checked) {
    std::lock_guard lock(mutex_);
    return held().setRowChecked(row, checked);
}
int WindowState::findRow(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return held().findRow(text);
}
int WindowState::appendRow() {
    std::lock_guard lock(mutex_);
    return held().appendRow();
}
void WindowState::deleteAllRows() {
    std::lock_guard lock(mutex_);
    return held().deleteAllRows();
}
int WindowState::currentRow() const {
    std::lock_guard lock(mutex_);
    return held().currentRow();
}
void WindowState::setCurrentRow(int row) {
    std::lock_guard lock(mutex_);
    return held().setCurrentRow(row);
}
void WindowState::insertColumn(int position, const Text& title, int width) {
    std::lock_guard lock(mutex_);
    return held().insertColumn(position, title, width);
}
std::vector<VisitorListColumn> WindowState::columns() const {
    std::lock_guard lock(mutex_);
    return held().columns();
}
Text WindowState::text(Control control) const {
    std::lock_guard lock(mutex_);
    return held().text(control);
}
void WindowState::setText(Control control, const Text& text) {
    std::lock_guard lock(mutex_);
    return held().setText(control, text);
}
void WindowState::setTextNumber(Control control, std::string_view prefix, std::int64_t number) {
    std::lock_guard lock(mutex_);
    return held().setTextNumber(control, prefix, number);
}
void WindowState::appendText(Control control, const Text& text) {
    std::lock_guard lock(mutex_);
    return held().appendText(control, text);
}
bool WindowState::isChecked(Control control) const {
    std::lock_guard lock(mutex_);
    return held().isChecked(control);
}
void WindowState::setChecked(Control control, bool checked) {
    std::lock_guard lock(mutex_);
    return held().setChecked(control, checked);
}
bool WindowState::isEnabled(Control control) const {
    std::lock_guard lock(mutex_);
    return held().isEnabled(control);
}
void WindowState::setEnabled(Control control, bool enabled) {
    std::lock_guard lock(mutex_);
    return held().setEnabled(control, enabled);
}
std::filesystem::path WindowState::chosenFileName() const {
    std::lock_guard lock(mutex_);
    return held().chosenFileName();
}
void WindowState::setChosenFileName(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    return held().setChosenFileName(path);
}

int WindowState::Held::rowCount() const {
    return static_cast<int>(s_.rows_.size());
}

namespace {

// `number` in plain decimal digits.
Text digitsOf(std::int64_t number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return Text(digits, end);
}

}  // namespace

Text WindowState::Held::cellText(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kVisitorColumnCount) {
        return {};
    }
    const auto r = static_cast<std::size_t>(row);
    if (s_.cellNumbers_[r].column == column) {
        return digitsOf(s_.cellNumbers_[r].value);
    }
    return s_.rows_[r].cells[column];
}

void WindowState::Held::settleNumber(std::size_t row) {
    CellNumber& pending = s_.cellNumbers_[row];
    if (pending.column >= 0) {
        s_.rows_[row].cells[pending.column] = digitsOf(pending.value);
        pending.column = -1;
    }
}

void WindowState::Held::setCellText(int row, int column, const Text& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kVisitorColumnCount) {
        return;
    }
    const auto r = static_cast<std::size_t>(row);
    if (s_.cellNumbers_[r].column == column) {
        s_.cellNumbers_[r].column = -1;
    }
    Text& cell = s_.rows_[r].cells[column];
    if (column == 0) {
        s_.indexRemove(cell, row);
        s_.indexAdd(text, row);
    }
    cell = text;
    s_.touchList();
}

void WindowState::Held::setCellText(int row, int column, Text&& text) {
    if (row < 0 || row >= rowCount() || column <= 0 || column >= kVisitorColumnCount) {
        setCellText(row, column, static_cast<const Text&>(text));  // cell 0 is indexed
        return;
    }
    const auto r = static_cast<std::size_t>(row);
    if (s_.cellNumbers_[r].column == column) {
        s_.cellNumbers_[r].column = -1;
    }
    s_.rows_[r].cells[column] = std::move(text);
    s_.touchList();
}

void WindowState::Held::setCellNumber(int row, int column, std::int64_t number) {
    if (column == 0) {
        setCellText(row, column, digitsOf(number));  // cell 0 is indexed by its text
        return;
    }
    if (row < 0 || row >= rowCount() || column < 0 || column >= kVisitorColumnCount) {
        return;
    }
    const auto r = static_cast<std::size_t>(row);
    CellNumber& pending = s_.cellNumbers_[r];
    if (pending.column != column) {
        settleNumber(r);
        pending.column = column;
    }
    pending.value = number;
    s_.touchList();
}

int WindowState::Held::checkState(int row) const {
    if (row < 0 || row >= rowCount()) {
        return -1;
    }
    return s_.rows_[static_cast<std::size_t>(row)].checked ? 1 : 0;
}

void WindowState::Held::setRowChecked(int row, bool checked) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    s_.rows_[static_cast<std::size_t>(row)].checked = checked;
    s_.touchList();
}

int WindowState::Held::findRow(std::string_view text) const {
    const auto it = s_.rowIndex_.find(text);
    return it == s_.rowIndex_.end() ? -1 : it->second.first;
}

int WindowState::Held::appendRow() {
    const int row = rowCount();
    s_.rows_.grownTo(static_cast<std::size_t>(row)) = Row{};
    s_.cellNumbers_.grownTo(static_cast<std::size_t>(row)) = CellNumber{};
    s_.indexAdd(Text(), row);
    s_.touchList();
    return row;
}

void WindowState::Held::deleteAllRows() {
    s_.rows_.clear();  // gives the memory back
    s_.cellNumbers_.clear();
    s_.rowIndex_.clear();
    s_.currentRow_ = -1;
    s_.listGeneration_.fetch_add(1);
    s_.touchList();
}

int WindowState::Held::currentRow() const {
    return s_.currentRow_;
}

void WindowState::Held::setCurrentRow(int row) {
    s_.currentRow_ = (row >= 0 && row < rowCount()) ? row : -1;
    s_.touchList();
}

void WindowState::Held::insertColumn(int position, const Text& title, int width) {
    position = std::clamp(position, 0, static_cast<int>(s_.columns_.size()));
    s_.columns_.insert(s_.columns_.begin() + position, VisitorListColumn{title, width});
    s_.listGeneration_.fetch_add(1);
    s_.touchList();
}

std::vector<VisitorListColumn> WindowState::Held::columns() const {
    return s_.columns_;
}

Text WindowState::Held::text(Control control) const {
    const auto i = static_cast<std::size_t>(control);
    if (!s_.numberPending_[i]) {
        return s_.texts_[i];
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, s_.numbers_[i]).ptr;
    Text text;
    text.reserve(s_.texts_[i].size() + static_cast<std::size_t>(end - digits));
    text += s_.texts_[i];
    text.append(digits, end);
    return text;
}

void WindowState::Held::setText(Control control, const Text& text) {
    const auto i = static_cast<std::size_t>(control);
    s_.texts_[i] = text;
    s_.numberPending_[i] = false;
    s_.touchControls();
}

void WindowState::Held::setTextNumber(Control control, std::string_view prefix,
                                      std::int64_t number) {
    const auto i = static_cast<std::size_t>(control);
    if (!s_.numberPending_[i] || s_.texts_[i] != prefix) {
        s_.texts_[i].assign(prefix);
        s_.numberPending_[i] = true;
    }
    s_.numbers_[i] = number;
    s_.touchControls();
}

void WindowState::Held::appendText(Control control, const Text& text) {
    const auto i = static_cast<std::size_t>(control);
    if (s_.numberPending_[i]) {
        s_.texts_[i] = this->text(control);
        s_.numberPending_[i] = false;
    }
    s_.texts_[i] += text;
    s_.touchControls();
}

bool WindowState::Held::isChecked(Control control) const {
    return s_.checked_[static_cast<std::size_t>(control)];
}

void WindowState::Held::setChecked(Control control, bool checked) {
    s_.checked_[static_cast<std::size_t>(control)] = checked;
    s_.touchControls();
}

bool WindowState::Held::isEnabled(Control control) const {
    return s_.enabled_[static_cast<std::size_t>(control)];
}

void WindowState::Held::setEnabled(Control control, bool enabled) {
    s_.enabled_[static_cast<std::size_t>(control)] = enabled;
    s_.touchControls();
}

std::filesystem::path WindowState::Held::chosenFileName() const {
    return s_.chosenFileName_;
}

void WindowState::Held::setChosenFileName(const std::filesystem::path& path) {
    s_.chosenFileName_ = path;
}

}  // namespace orvex
