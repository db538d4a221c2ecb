// The visitor list's view: a report-style table with a check box in front of each row. It
// toggles the check boxes itself (the model is read-only) and raises the list's two events:
//   listClicked   after every single left click inside the list (rows, check boxes, empty
//                 space), once the list has handled the click;
//   checkToggled  after every left or right click, single or double, on a row's check box,
//                 and after the space bar (row with the focus), with the row's state then.
// When one click raises both, listClicked comes first. Rows checked by the program raise
// neither.
#pragma once

#include <QTableView>

// moc does not read the form's names (they are not ASCII).
#ifndef Q_MOC_RUN
#include "ui/window_state.h"
#endif

namespace orvex {

class VisitorListModel;

class VisitorListView : public QTableView {
    Q_OBJECT

  public:
    VisitorListView(WindowState& state, VisitorListModel& model, QWidget* parent = nullptr);

    // Where the check box of `row` is drawn, in viewport coordinates; empty for a missing row.
    QRect checkBoxRect(int row) const;
    // Takes the column widths from the model.
    void applyColumnWidths();

  signals:
    void listClicked();
    void checkToggled(int row, int checkState);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void press(QMouseEvent* event, bool isDouble);
    int checkBoxRowAt(const QPoint& pos) const;
    void toggle(int row);
    void syncCurrentRow();

    WindowState& state_;
    VisitorListModel& model_;
    // The press that the next release completes.
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    bool pressWasDouble_ = false;
    int pressedBoxRow_ = -1;
};

}  // namespace orvex
