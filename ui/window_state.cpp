#include "ui/window_state.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "text/same_bytes.h"

namespace orvex {

WindowState::WindowState() {
    // Must come first: a new Row's cells are all 0, so id 0 has to be the empty text.
    cellTexts_.intern({});  // text 0, every new cell's
    for (const ControlForm& form : formControls()) {
        const auto i = static_cast<std::size_t>(form.id);
        texts_[i] = gbkText(form.initialText);
        enabled_[i] = form.initiallyEnabled;
        checked_[i] = false;
    }
}

// Texts of up to 64 KiB are shared; a longer one is copied into a Text that the other overload can
// own.
std::uint32_t WindowState::storeCell(std::string_view text) {
    if (text.size() > kLongCellBytes) {
        return storeCell(Text(text));
    }
    return cellTexts_.intern(text);
}

std::uint32_t WindowState::storeCell(Text&& text) {
    if (text.size() <= kLongCellBytes) {
        return cellTexts_.intern(text);
    }
    std::uint32_t place = 0;
    // A place given back by releaseCell is used before the vector grows. With three places and
    // none free, the new one is 3 and the id becomes 0x80000003.
    if (!freeOwnedCells_.empty()) {
        place = freeOwnedCells_.back();
        freeOwnedCells_.pop_back();
        ownedCells_[place] = std::move(text);
    } else {
        place = static_cast<std::uint32_t>(ownedCells_.size());
        ownedCells_.push_back(std::move(text));
    }
    return place | kOwnedCell;
}

std::uint32_t WindowState::storeKeyCell(std::size_t row, std::string_view text) {
    if (text.size() > kLongCellBytes) {
        return storeCell(Text(text));
    }
    const std::uint32_t current = rows_[row].cells[0];
    // The owned bit is tested first because only ids without it belong to cellTexts_. placeCell
    // can take the same id back, as releaseCell leaves shared texts alone.
    if ((current & kOwnedCell) == 0 && cellTexts_.text(current) == text) {
        return current;  // set again: no second copy
    }
    return cellTexts_.append(text);
}

void WindowState::releaseCell(std::uint32_t id) {
    if ((id & kOwnedCell) != 0) {
        // Swapping with an empty Text frees the memory, which clear() need not do. Shared ids are
        // skipped, as other cells may use them; their texts stay until deleteAllRows.
        Text().swap(ownedCells_[id & ~kOwnedCell]);
        freeOwnedCells_.push_back(id & ~kOwnedCell);
    }
}

// The caller must hold mutex_. Held cannot be copied, so the result is built directly in the
// caller and its destructor runs once.
WindowState::Held WindowState::held() const {
    return Held(const_cast<WindowState&>(*this));
}

WindowState::Held::~Held() {
    // A single step however many changes were made. Relaxed order is enough, as the counter
    // carries no data: the state itself is read under the mutex.
    if (listTouched_) {
        s_.listRevision_.fetch_add(1, std::memory_order_relaxed);
    }
    if (controlsTouched_) {
        s_.controlsRevision_.fetch_add(1, std::memory_order_relaxed);
    }
}

// Each operation takes the lock and does what the held state does.
int WindowState::rowCount() const {
    // The lock is declared before the temporary Held, which ends with the return expression:
    // revisions have moved by the time the mutex is free.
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
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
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
    // A pending number is newer than the text the cell's id stands for, so it must be looked at
    // first.
    if (s_.cellNumbers_[r].column == column) {
        return digitsOf(s_.cellNumbers_[r].value);
    }
    return Text(s_.cellView(r, column));
}

// Frees the row's one pending slot for another column. Column 0 never has a pending number, so the
// row index needs no update here.
void WindowState::Held::settleNumber(std::size_t row) {
    CellNumber& pending = s_.cellNumbers_[row];
    if (pending.column >= 0) {
        std::uint32_t& cell = s_.rows_[row].cells[static_cast<std::size_t>(pending.column)];
        s_.releaseCell(cell);
        cell = s_.storeCell(std::string_view(digitsOf(pending.value)));
        pending.column = -1;
    }
}

void WindowState::Held::setCellText(int row, int column, const Text& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kVisitorColumnCount) {
        return;
    }
    const auto r = static_cast<std::size_t>(row);
    placeCell(r, column,
              column == 0 ? s_.storeKeyCell(r, text) : s_.storeCell(std::string_view(text)));
}

void WindowState::Held::setCellText(int row, int column, Text&& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kVisitorColumnCount) {
        return;
    }
    const auto r = static_cast<std::size_t>(row);
    // A long key skips storeKeyCell, which would copy it, and is moved into an owned place
    // instead.
    const bool key = column == 0 && text.size() <= kLongCellBytes;
    placeCell(r, column, key ? s_.storeKeyCell(r, text) : s_.storeCell(std::move(text)));
}

void WindowState::Held::placeCell(std::size_t row, int column, std::uint32_t id) {
    // Left in place, the old number would go on hiding the new text.
    if (s_.cellNumbers_[row].column == column) {
        s_.cellNumbers_[row].column = -1;
    }
    std::uint32_t& cell = s_.rows_[row].cells[static_cast<std::size_t>(column)];
    if (column == 0) {
        const int r = static_cast<int>(row);
        // Both hashes are taken before releaseCell, which can empty the old text and so change its
        // hash. Setting a new row's key to `Ab` removes the entry for the empty text and adds one
        // for `Ab`.
        s_.rowIndex_.remove(RowIndex::hashOf(s_.cellTextOf(cell)), r);
        s_.rowIndex_.add(RowIndex::hashOf(s_.cellTextOf(id)), r);
    }
    s_.releaseCell(cell);
    cell = id;
    touchList();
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
    // With 7 pending in column 2, setting 9 in column 3 first stores the text 7 in its cell;
    // setting 8 in column 2 only replaces the value, with no text made.
    if (pending.column != column) {
        settleNumber(r);
        pending.column = column;
    }
    pending.value = number;
    touchList();
}

void WindowState::Held::prefetchRow(int row) const {
    if (row >= 0) {
        s_.cellNumbers_.prefetch(static_cast<std::size_t>(row));  // only a row it holds
    }
}

void WindowState::Held::prefetchFindRow(std::string_view text) const {
    s_.rowIndex_.prefetch(RowIndex::hashOf(text));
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
    touchList();
}

int WindowState::Held::findRow(std::string_view text) const {
    // The index picks rows by hash and the comparison confirms them. Lengths are compared first so
    // that std::equal does not read past `text`.
    return s_.rowIndex_.find(RowIndex::hashOf(text), [&](int row) {
        const std::string_view key = s_.cellView(static_cast<std::size_t>(row), 0);
        return key.size() == text.size() &&
               std::equal(key.begin(), key.end(), text.begin(), [](char a, char b) {
                   return foldAsciiCase(static_cast<unsigned char>(a)) ==
                          foldAsciiCase(static_cast<unsigned char>(b));
               });
    });
}

int WindowState::Held::appendRow() {
    const int row = rowCount();
    // Both arrays grow together, so one row number fits both. The row is indexed under the empty
    // text at once, the entry placeCell removes when the key is set.
    s_.rows_.grownTo(static_cast<std::size_t>(row)) = Row{};
    s_.cellNumbers_.grownTo(static_cast<std::size_t>(row)) = CellNumber{};
    s_.rowIndex_.add(RowIndex::hashOf({}), row);
    touchList();
    return row;
}

void WindowState::Held::deleteAllRows() {
    s_.rows_.clear();  // gives the memory back
    s_.cellNumbers_.clear();
    s_.rowIndex_.clear();
    s_.cellTexts_.clear();
    // Id 0 must be the empty text again before a row is appended.
    s_.cellTexts_.intern({});
    s_.ownedCells_ = {};
    // Emptied with ownedCells_: a leftover free place would make storeCell write to an element
    // that is gone.
    s_.freeOwnedCells_ = {};
    s_.currentRow_ = -1;
    s_.listGeneration_.fetch_add(1);
    touchList();
}

int WindowState::Held::currentRow() const {
    return s_.currentRow_;
}

void WindowState::Held::setCurrentRow(int row) {
    s_.currentRow_ = (row >= 0 && row < rowCount()) ? row : -1;
    touchList();
}

void WindowState::Held::insertColumn(int position, const Text& title, int width) {
    // With two columns, position 9 becomes 2 and -1 becomes 0. Only the headings shift: the rows'
    // cells keep their column numbers.
    position = std::clamp(position, 0, static_cast<int>(s_.columns_.size()));
    s_.columns_.insert(s_.columns_.begin() + position, VisitorListColumn{title, width});
    s_.listGeneration_.fetch_add(1);
    touchList();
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
    // Otherwise text() would add the old number's digits to the new text.
    s_.numberPending_[i] = false;
    touchControls();
}

void WindowState::Held::setTextNumber(Control control, std::string_view prefix,
                                      std::int64_t number) {
    const auto i = static_cast<std::size_t>(control);
    // With the same prefix, going from 41 to 42 replaces only the number. With none pending,
    // texts_ holds a whole text, which the prefix must replace.
    if (!s_.numberPending_[i] || !sameText(s_.texts_[i], prefix)) {  // once a line: inline
        s_.texts_[i].assign(prefix);
        s_.numberPending_[i] = true;
    }
    s_.numbers_[i] = number;
    touchControls();
}

void WindowState::Held::appendText(Control control, const Text& text) {
    const auto i = static_cast<std::size_t>(control);
    // The digits are written out while the number still counts as pending, which text() needs.
    // Prefix `n=`, number 5 and appended `!` give `n=5!`; without this step it would read `n=!5`.
    if (s_.numberPending_[i]) {
        s_.texts_[i] = this->text(control);
        s_.numberPending_[i] = false;
    }
    s_.texts_[i] += text;
    touchControls();
}

bool WindowState::Held::isChecked(Control control) const {
    return s_.checked_[static_cast<std::size_t>(control)];
}

void WindowState::Held::setChecked(Control control, bool checked) {
    s_.checked_[static_cast<std::size_t>(control)] = checked;
    touchControls();
}

bool WindowState::Held::isEnabled(Control control) const {
    return s_.enabled_[static_cast<std::size_t>(control)];
}

void WindowState::Held::setEnabled(Control control, bool enabled) {
    s_.enabled_[static_cast<std::size_t>(control)] = enabled;
    touchControls();
}

std::filesystem::path WindowState::Held::chosenFileName() const {
    return s_.chosenFileName_;
}

void WindowState::Held::setChosenFileName(const std::filesystem::path& path) {
    // Neither revision moves, so a view watching the counters is not told of a new file name.
    s_.chosenFileName_ = path;
}

}  // namespace orvex
