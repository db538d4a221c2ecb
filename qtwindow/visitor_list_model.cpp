/*
 * Presents the visitor list of WindowState to Qt as a flat, read-only table. Cell texts and check
 * marks are read from the state when the view asks, while the row count and columns are local
 * copies that only refresh() changes. Qt has to be told of a change in shape as it happens, so the
 * copies may lag behind the state until the next refresh() announces the difference.
 */
#include "qtwindow/visitor_list_model.h"

#include "text/encoding.h"

namespace orvex {

namespace {

QString fromGbk(const Text& text) {
    return QString::fromStdString(gbkToUtf8(text));
}

}  // namespace

VisitorListModel::VisitorListModel(WindowState& state, QObject* parent)
    : QAbstractTableModel(parent), state_(state) {}

// Returns the count already announced to the view, not the state's current one, since rows added
// by a worker must not appear without beginInsertRows(). A valid parent has no rows because cells
// have no children.
int VisitorListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int VisitorListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant VisitorListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return fromGbk(state_.cellText(index.row(), index.column()));
        case Qt::CheckStateRole:
            if (index.column() == 0) {
                // Only the value 1 counts as checked; anything else shows as unchecked.
                return state_.checkState(index.row()) == 1 ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        default:
            return {};
    }
}

QVariant VisitorListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns_.size())) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return fromGbk(columns_[static_cast<std::size_t>(section)].title);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

Qt::ItemFlags VisitorListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0) {
        // Lets the check box be drawn as usable. The model does not override setData(), so the
        // delegate's own attempt to toggle has no effect and VisitorListView does the toggling.
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

// Compares two numbers with the state: a new generation resets the whole table, a new revision
// alone adds rows and repaints. Both are read before the contents, so a change arriving meanwhile
// is seen at the next call.
bool VisitorListModel::refresh() {
    const std::uint64_t generation = state_.listGeneration();
    const std::uint64_t revision = state_.listRevision();
    if (generation != generation_) {
        // All rows were deleted or a column was inserted: start over.
        beginResetModel();
        // The copies must change between the begin and end calls, as the view reads the new shape
        // when the reset ends.
        generation_ = generation;
        revision_ = revision;
        columns_ = state_.columns();
        rows_ = state_.rowCount();
        endResetModel();
        return true;
    }
    if (revision == revision_) {
        return false;
    }
    revision_ = revision;
    const int rows = state_.rowCount();
    const int shown = rows_;
    if (rows > rows_) {
        // With 3 rows shown and 5 in the state, rows 3 to 4 are announced as new. The data change
        // below then covers rows 0 to 2 only, as the new ones are read fresh anyway.
        beginInsertRows(QModelIndex(), rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        // Rows only go away all at once, with a new generation; be safe anyway.
        beginResetModel();
        rows_ = rows;
        endResetModel();
        return false;
    }
    // Cells and check marks of the rows already shown may have changed; the view repaints
    // only what is visible.
    if (shown > 0 && !columns_.empty()) {
        emit dataChanged(index(0, 0), index(shown - 1, static_cast<int>(columns_.size()) - 1),
                         {Qt::DisplayRole, Qt::CheckStateRole});
    }
    return false;
}

void VisitorListModel::rowChanged(int row) {
    // A row that has not been announced yet is skipped; its check mark is read when it is first
    // shown.
    if (row >= 0 && row < rows_ && !columns_.empty()) {
        emit dataChanged(index(row, 0), index(row, static_cast<int>(columns_.size()) - 1),
                         {Qt::CheckStateRole});
    }
}

}  // namespace orvex
