// The visitor list as a table model over the window state. It never copies the rows: the
// view asks for the cells it shows, and `refresh` (called a few times per second) brings the
// row count and the columns up to date in one step however many rows a worker added.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

// moc does not read the form's names (they are not ASCII).
#ifndef Q_MOC_RUN
#include "ui/window_state.h"
#endif

namespace orvex {

class VisitorListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit VisitorListModel(WindowState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Catches up with the state. True when the columns changed (the view then takes their
    // widths again).
    bool refresh();
    // One row changed from the window itself (a check box the user toggled).
    void rowChanged(int row);

    const std::vector<VisitorListColumn>& columns() const { return columns_; }

  private:
    WindowState& state_;
    int rows_ = 0;
    std::vector<VisitorListColumn> columns_;
    std::uint64_t generation_ = ~std::uint64_t{0};
    std::uint64_t revision_ = ~std::uint64_t{0};
};

}  // namespace orvex
