/*
 * Shows the visitor list and turns mouse and keyboard input into check marks, a current row and
 * two signals. A press selects and toggles at once and leaves its button, box row and double-click
 * flag in three members; the matching release reads them and emits the signals. The space bar does
 * both steps in one go. Check marks are stored in WindowState, and the model is then told to
 * repaint the row.
 */
#include "qtwindow/visitor_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "qtwindow/visitor_list_model.h"

namespace orvex {

VisitorListView::VisitorListView(WindowState& state, VisitorListModel& model, QWidget* parent)
    : QTableView(parent), state_(state), model_(model) {
    // Must come before the connections below, because setModel() creates the selection model that
    // selectionModel() returns.
    setModel(&model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Allows columns narrower than the style's usual minimum, so the widths from the state are
    // taken as they are.
    header->setMinimumSectionSize(0);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 5);

    // The selection is only highlighted while the list has the keyboard focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::Text));
    setPalette(p);

    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { applyColumnWidths(); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { syncCurrentRow(); });
}

void VisitorListView::applyColumnWidths() {
    const auto& columns = model_.columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        horizontalHeader()->resizeSection(static_cast<int>(i), columns[i].width);
    }
}

// Stores the selected row in the state, or -1 when nothing is selected, for example after a click
// on empty space.
void VisitorListView::syncCurrentRow() {
    const QModelIndexList selected = selectionModel()->selectedRows();
    int row = -1;
    for (const QModelIndex& index : selected) {
        if (row < 0 || index.row() < row) {
            row = index.row();
        }
    }
    state_.setCurrentRow(row);
}

// Asks the style for the check box's place, using an option with the check mark and text features
// set as for a normal cell, so that the hit test agrees with what is drawn.
QRect VisitorListView::checkBoxRect(int row) const {
    const QModelIndex index = model_.index(row, 0);
    if (!index.isValid()) {
        return {};
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.checkState =
        state_.checkState(row) == 1 ? Qt::Checked : Qt::Unchecked;  // size does not depend on it
    option.index = index;
    option.text = index.data(Qt::DisplayRole).toString();
    option.features |= QStyleOptionViewItem::HasDisplay;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

// Returns the row only if the point is on the check box itself. The rest of the first column, the
// other columns and empty space give -1.
int VisitorListView::checkBoxRowAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || index.column() != 0) {
        return -1;
    }
    return checkBoxRect(index.row()).contains(pos) ? index.row() : -1;
}

// Changes the state first and then tells the model, since the repaint reads the state. It emits
// nothing; the callers do that when their action is complete.
void VisitorListView::toggle(int row) {
    state_.setRowChecked(row, state_.checkState(row) != 1);
    model_.rowChanged(row);
}

void VisitorListView::mousePressEvent(QMouseEvent* event) {
    press(event, false);
}

void VisitorListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (pressedButton_ == event->button()) {
        // The second press of a double click came as a press already: it toggled and selected
        // like one, but it is no single click.
        pressWasDouble_ = true;
        return;
    }
    // After a normal double click the first release has already cleared pressedButton_, so the
    // second press toggles again. A box that starts unchecked goes to 1, with listClicked and
    // checkToggled(row, 1), then back to 0, with checkToggled(row, 0) alone.
    press(event, true);
}

void VisitorListView::press(QMouseEvent* event, bool isDouble) {
    const QPoint pos = event->position().toPoint();
    // Found before the base class handles the press, as that can scroll the list and move the box
    // away from the pointer.
    const int boxRow = checkBoxRowAt(pos);
    if (event->button() == Qt::LeftButton && !indexAt(pos).isValid()) {
        // A click on empty space takes the selection away.
        selectionModel()->clearSelection();
    }
    QTableView::mousePressEvent(event);
    if (boxRow >= 0 && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
        // A click on a check box selects its row as a click on the row's cells does.
        setCurrentIndex(model_.index(boxRow, 0));
        // A right click on a box selects its row but leaves the check mark as it is; the release
        // still reports the current value.
        if (event->button() == Qt::LeftButton) {
            toggle(boxRow);
        }
    }
    pressedButton_ = event->button();
    pressWasDouble_ = isDouble;
    pressedBoxRow_ = boxRow;
}

void VisitorListView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    // Only the button pressed last counts. If a second button goes down before the first is
    // released, the first one's release emits nothing.
    if (event->button() != pressedButton_) {
        return;
    }
    const Qt::MouseButton button = pressedButton_;
    const bool wasDouble = pressWasDouble_;
    const int boxRow = pressedBoxRow_;
    // The press is copied and cleared before the signals go out, because a handler may let further
    // events through and a new press would overwrite these members.
    pressedButton_ = Qt::NoButton;
    pressedBoxRow_ = -1;
    if (button == Qt::LeftButton && !wasDouble) {
        emit listClicked();
    }
    if ((button == Qt::LeftButton || button == Qt::RightButton) && boxRow >= 0) {
        // The row comes from the press, even if the pointer has moved since. The check mark is
        // read only now, so it includes anything a listClicked handler changed.
        emit checkToggled(boxRow, state_.checkState(boxRow) == 1 ? 1 : 0);
    }
}

void VisitorListView::keyPressEvent(QKeyEvent* event) {
    // Repeats from a held key go to the base class, so holding the space bar toggles the row once
    // and does not make it flicker.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            const int row = current.row();
            toggle(row);
            emit checkToggled(row, state_.checkState(row) == 1 ? 1 : 0);
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace orvex
