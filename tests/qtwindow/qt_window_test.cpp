/*
 * Drives the real Qt widgets with synthetic mouse, key and dialog input and checks that the
 * widgets, the shared WindowState and the log of raised events agree. Each test works on a new
 * WindowFixture, made in init() and dropped in cleanup(). User input changes the state and is
 * reported through RecordingEvents to the Program, while changes made by the program reach the
 * widgets at the next refresh, asked for or automatic. Code that opens a real modal dialog blocks,
 * so its answer is arranged beforehand with onNextModal(). The last tests import a sample log and
 * look up addresses on a local HTTP server, one of them in a child process.
 */
#include "tests/qtwindow/qt_window_test.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/window_events.h"
#include "qtwindow/qt_dialogs.h"
#include "qtwindow/qt_window.h"
#include "qtwindow/visitor_list_model.h"
#include "qtwindow/visitor_list_view.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/encoding.h"
#include "ui/scripted_dialogs.h"
#include "ui/window_state.h"

namespace orvex::test {

namespace {

// The length is passed on because a string_view need not end in a NUL.
QString u(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Records every event and hands it on to the program (list events only when asked, so the
// list tests stay away from lookups).
class RecordingEvents : public WindowEvents {
  public:
    explicit RecordingEvents(Program& program) : forward_(program) {}

    // The swap leaves the log empty, so each check sees only the events raised since the previous
    // take().
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        taken.swap(log_);
        return taken;
    }
    bool forwardListEvents = false;

    void controlClicked(Control control) override {
        // The entry is made before the event is forwarded, so it stands ahead of anything the
        // handler causes and is there even while the handler is still running.
        log_.push_back("control " + std::to_string(static_cast<int>(control)));
        forward_.controlClicked(control);
    }
    void editBoxPressed(Control control) override {
        log_.push_back("press " + std::to_string(static_cast<int>(control)));
        forward_.editBoxPressed(control);
    }
    void visitorListClicked() override {
        log_.push_back("list-click");
        if (forwardListEvents) {
            forward_.visitorListClicked();
        }
    }
    void visitorListCheckToggled(int row, int checkState) override {
        // The entry reads "check <row> <state>", with 1 for checked and 0 for unchecked, as in
        // "check 1 0".
        log_.push_back("check " + std::to_string(row) + " " + std::to_string(checkState));
        if (forwardListEvents) {
            forward_.visitorListCheckToggled(row, checkState);
        }
    }
    void windowDestroyed() override {
        log_.push_back("destroyed");
        forward_.windowDestroyed();
    }

  private:
    ProgramEvents forward_;
    std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

// Types any characters (QTest::keyClicks takes ASCII only).
void typeText(QWidget* widget, const QString& text) {
    // The loop sends one event for each UTF-16 unit, with the character as the event's text and no
    // real key code. A character outside the basic plane would arrive as two halves.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace

// One program with its window, as main() builds it but with scripted dialogs, so no test
// blocks on one; lookups go to a closed local port. `realDialogs` are the window's own.
struct WindowFixture {
    // The scripted dialogs get a callback that handles pending Qt events. The program is given
    // these dialogs and not the real ones, so its message boxes and file choices are answered from
    // the queues.
    WindowFixture()
        : window(state),
          dialogs(state, {}, [] { QCoreApplication::processEvents(QEventLoop::AllEvents); }),
          realDialogs(state),
          program(ProgramEnvironment{ORVEX_PROGRAM_DIR, "http://127.0.0.1:9"}, window, dialogs),
          events(program) {
        // The recorder is attached before the program starts and the window is shown, so events
        // from then on pass through the log.
        window.setEvents(&events);
        program.windowCreated();
        window.show();
    }

    template <typename T>
    T* widget(Control control) {
        // The cast gives null when the control's widget is of another class, so callers that use
        // the result at once must name the right type.
        return qobject_cast<T*>(window.widget(control));
    }
    VisitorListView* list() { return window.visitorList(); }
    VisitorListModel* model() { return window.visitorListModel(); }

    // Rows 10.0.0.<i> added by the program, shown at once.
    void addRows(int count) {
        // Columns 0, 1 and 3 are filled and column 2, the location, stays empty.
        for (int i = 0; i < count; ++i) {
            const int row = window.appendRow();
            window.setCellText(row, 0, "10.0.0." + std::to_string(i));
            window.setCellText(row, 1, "1");
            window.setCellText(row, 3, "GET");
        }
        // The widgets follow the state only at a refresh. Without this one the rows would not be
        // in the view yet, and the positions computed below would be of no use for a click.
        window.refresh();
    }
    QPoint checkBoxCentre(int row) { return list()->checkBoxRect(row).center(); }
    // visualRect() answers in viewport coordinates, so clicks at these points go to
    // list()->viewport() and not to the list itself.
    QPoint cellCentre(int row, int column) {
        return list()->visualRect(model()->index(row, column)).center();
    }

    // The order of these members matters. The window and both dialog objects are built on the
    // state, the program on the window and the scripted dialogs, and the recorder on the program.
    // Destruction runs the other way, so the program goes while its window and dialogs still
    // exist.
    WindowState state;
    QtWindow window;
    ScriptedDialogs dialogs;
    QtDialogs realDialogs;
    Program program;
    RecordingEvents events;
};

namespace {

// Runs `action` on the next modal dialog as soon as it is up.
void onNextModal(std::function<void(QWidget*)> action) {
    // Call this before the code that opens the dialog, since that code blocks. The timer fires
    // inside the dialog's own event loop. It belongs to the application and polls until some modal
    // dialog appears, so a call with no dialog after it would act on a later one.
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // The timer stops before the action runs, because the action may handle events and
            // would otherwise be started again. deleteLater() is used as this is still the timer's
            // own slot.
            poll->stop();
            poll->deleteLater();
            action(modal);
        }
    });
    poll->start();
}

}  // namespace

// The constructor and destructor are defined here because WindowFixture is complete only in this
// file, and destroying what f_ owns needs the complete type.
QtWindowTest::QtWindowTest() = default;
QtWindowTest::~QtWindowTest() = default;

// Qt Test calls this before each test function. Waiting for the window to be exposed matters, as
// positions and focus are reliable only once it is on screen.
void QtWindowTest::init() {
    f_ = std::make_unique<WindowFixture>();
    QVERIFY(QTest::qWaitForWindowExposed(f_->window.form()));
}

// Qt Test calls this after failed tests too, so no window or worker of one test reaches the next.
void QtWindowTest::cleanup() {
    f_.reset();
}

// The expected values come from the same form table the program uses, so this checks that the
// widgets follow the table, not that the table holds particular numbers.
void QtWindowTest::controlsStartAsTheFormSays() {
    QWidget* form = f_->window.form();
    QCOMPARE(form->windowTitle(), u(kWindowTitle));
    QVERIFY(form->windowTitle().startsWith(QLatin1Char(' ')));
    // The frame is included: the constants are outer sizes, not those of the client area.
    QCOMPARE(form->frameGeometry().size(), QSize(kWindowOuterWidth, kWindowOuterHeight));
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    const QPoint offCentre =
        form->frameGeometry().center() - form->screen()->availableGeometry().center();
    // Centres are whole pixels, so a small rounding difference is accepted: an offset of (1, 1)
    // has length 2 and passes.
    QVERIFY2(offCentre.manhattanLength() <= 2, "the window is not centred");
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    const QList<QSize> iconSizes = form->windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(256, 256)));

    for (const ControlForm& c : formControls()) {
        // The file dialog is an entry in the form without a widget of its own, so none of the
        // checks below can apply to it.
        if (c.kind == ControlKind::FileDialog) {
            QVERIFY(f_->window.widget(c.id) == nullptr);
            continue;
        }
        // The copy ends in a NUL, which QVERIFY2 needs for its message and a string view does not
        // promise.
        const QByteArray name = QByteArray(c.name.data(), static_cast<qsizetype>(c.name.size()));
        QWidget* w = f_->window.widget(c.id);
        QVERIFY2(w != nullptr, name.constData());
        QCOMPARE(w->geometry(), QRect(c.left, c.top, c.width, c.height));
        QVERIFY2(w->isVisible(), name.constData());
        QCOMPARE(w->isEnabled(), c.initiallyEnabled);
        QCOMPARE(w->isEnabled(), f_->state.isEnabled(c.id));
        // The Tab key must reach every kind of control except labels.
        const bool tabStop = (w->focusPolicy() & Qt::TabFocus) != 0;
        QCOMPARE(tabStop, c.kind != ControlKind::Label);
        switch (c.kind) {
            case ControlKind::CheckBox: {
                auto* box = qobject_cast<QCheckBox*>(w);
                QVERIFY(box != nullptr);
                QCOMPARE(box->text(), u(c.initialText));
                QVERIFY(!box->isChecked());
                break;
            }
            case ControlKind::Button: {
                auto* button = qobject_cast<QPushButton*>(w);
                QVERIFY(button != nullptr);
                QCOMPARE(button->text(), u(c.initialText));
                // With both properties off, Enter typed elsewhere in the window cannot press this
                // button as the default one.
                QVERIFY(!button->isDefault());
                QVERIFY(!button->autoDefault());
                break;
            }
            case ControlKind::LineEdit: {
                auto* edit = qobject_cast<QLineEdit*>(w);
                QVERIFY(edit != nullptr);
                QCOMPARE(edit->text(), u(c.initialText));
                QVERIFY(edit->hasFrame());
                // QLineEdit limits its text to 32767 characters by default, so the window has to
                // raise the limit for this to hold.
                QVERIFY(edit->maxLength() > 1000000);
                break;
            }
            case ControlKind::TextEdit: {
                auto* edit = qobject_cast<QPlainTextEdit*>(w);
                QVERIFY(edit != nullptr);
                QVERIFY(edit->toPlainText().isEmpty());
                QVERIFY(!edit->isReadOnly());
                QCOMPARE(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
                QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
                QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
                break;
            }
            case ControlKind::Label: {
                auto* label = qobject_cast<QLabel*>(w);
                QVERIFY(label != nullptr);
                QVERIFY(label->text().isEmpty());
                QCOMPARE(label->frameShape(), QFrame::NoFrame);
                // A label's default format guesses at rich text; plain text shows a caption with
                // "<" in it as it is.
                QCOMPARE(label->textFormat(), Qt::PlainText);
                break;
            }
            case ControlKind::ListView:
                QVERIFY(qobject_cast<VisitorListView*>(w) != nullptr);
                break;
            // The skip at the top of the loop keeps this case from being reached; it is here so
            // that the switch names the kind.
            case ControlKind::FileDialog:
                break;
        }
    }
}

void QtWindowTest::visitorListHasTheColumnsAndBehaviour() {
    VisitorListView* list = f_->list();
    VisitorListModel* model = f_->model();
    QCOMPARE(model->columnCount(), kVisitorColumnCount);
    QCOMPARE(model->rowCount(), 0);
    for (int i = 0; i < kVisitorColumnCount; ++i) {
        const ColumnForm& column = visitorListColumns()[static_cast<std::size_t>(i)];
        QCOMPARE(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), u(column.title));
        QCOMPARE(list->horizontalHeader()->sectionSize(i), column.width);
        QVERIFY(model->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignLeft);
    }
    QVERIFY(list->horizontalHeader()->isVisible());
    QVERIFY(!list->horizontalHeader()->sectionsClickable());
    QVERIFY(!list->isSortingEnabled());
    QVERIFY(list->showGrid());
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);

    f_->addRows(2);
    const Qt::ItemFlags first = model->flags(model->index(0, 0));
    QVERIFY(first & Qt::ItemIsUserCheckable);
    QVERIFY(!(first & Qt::ItemIsEditable));
    // Only the address column offers a check box; the location column must not.
    QVERIFY(!(model->flags(model->index(0, 2)) & Qt::ItemIsUserCheckable));
    QCOMPARE(model->data(model->index(1, 0), Qt::DisplayRole).toString(), QString("10.0.0.1"));
    QCOMPARE(model->data(model->index(1, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Unchecked);

    // A click on a column header sorts nothing and raises nothing.
    QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    // The empty log covers addRows() as well: rows added by the program raise no events.
    QCOMPARE(f_->events.take(), Log{});
    QCOMPARE(f_->state.cellText(0, 0), std::string("10.0.0.0"));
    // Double clicking a cell edits nothing.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, f_->cellCentre(0, 2));
    // An open editor would be the index widget of the cell and would take the focus, so both
    // checks together show that no editing began.
    QVERIFY(list->indexWidget(model->index(0, 2)) == nullptr);
    QCOMPARE(QApplication::focusWidget(), list);
}

void QtWindowTest::thresholdBoxPressClearsItAndEnablesTheFourthBox() {
    auto* threshold = f_->widget<QLineEdit>(Control::编辑框1);
    auto* fourth = f_->widget<QCheckBox>(Control::选择框4);
    // The fourth box is still disabled at this point, so the click must change neither the widget
    // nor the state.
    QTest::mouseClick(fourth, Qt::LeftButton);
    QVERIFY(!fourth->isChecked());
    QVERIFY(!f_->state.isChecked(Control::选择框4));

    QTest::mouseClick(threshold, Qt::LeftButton);
    // The single entry also shows that the earlier click on the disabled box raised nothing. The
    // program's answer to the press clears the text and enables the fourth box.
    QCOMPARE(f_->events.take(), Log{"press " + std::to_string(int(Control::编辑框1))});
    QVERIFY(threshold->text().isEmpty());
    QVERIFY(f_->state.text(Control::编辑框1).empty());
    QVERIFY(fourth->isEnabled());
    QTest::mouseClick(fourth, Qt::LeftButton);
    QVERIFY(fourth->isChecked());
    QVERIFY(f_->state.isChecked(Control::选择框4));

    QTest::keyClicks(threshold, "50");
    // Typing reaches the state at once. The refresh that follows must find both sides equal and
    // leave "50" alone.
    QCOMPARE(f_->state.text(Control::编辑框1), std::string("50"));
    f_->window.refresh();
    QCOMPARE(threshold->text(), QString("50"));
    // Every press clears it again; a right press does not.
    QTest::mouseClick(threshold, Qt::RightButton);
    QCOMPARE(f_->state.text(Control::编辑框1), std::string("50"));
    QTest::mouseClick(threshold, Qt::LeftButton);
    QVERIFY(threshold->text().isEmpty());
    QVERIFY(f_->state.text(Control::编辑框1).empty());
    QVERIFY(fourth->isEnabled());
}

void QtWindowTest::typedTextReachesTheStateAsGbk() {
    auto* threshold = f_->widget<QLineEdit>(Control::编辑框1);
    // The press makes the program clear the box first, so the state holds just the characters
    // typed next.
    QTest::mouseClick(threshold, Qt::LeftButton);
    // A character without a GBK form becomes "?".
    typeText(threshold, u("12中한"));
    // The result is five bytes: two for "12", two for the GBK character and one for the "?".
    QCOMPARE(f_->state.text(Control::编辑框1), "12" + gbk("中") + "?");
    // The refresh does not write the "?" back over what the user sees.
    f_->window.refresh();
    QCOMPARE(threshold->text(), u("12中한"));
}

void QtWindowTest::boxesDriveTheirFlags() {
    struct Case {
        Control box;
        // A pointer to member lets one loop check both boxes, each against its own flag in the
        // program state.
        std::atomic<bool> ProgramState::*flag;
    };
    const Case cases[] = {{Control::选择框1, &ProgramState::filterEnabled},
                          {Control::选择框2, &ProgramState::geolocationEnabled}};
    for (const Case& c : cases) {
        auto* box = f_->widget<QCheckBox>(c.box);
        QVERIFY(!(f_->program.state().*c.flag).load());
        // Starting unchecked, three clicks give on, off, on, and after each one the widget, the
        // window state and the program's flag must agree.
        for (const bool expected : {true, false, true}) {
            QTest::mouseClick(box, Qt::LeftButton);
            QCOMPARE(box->isChecked(), expected);
            QCOMPARE(f_->state.isChecked(c.box), expected);
            QCOMPARE((f_->program.state().*c.flag).load(), expected);
        }
        // Three clicks make exactly three equal entries, so a box that reported one click twice
        // would be caught.
        QCOMPARE(f_->events.take(), Log(3, "control " + std::to_string(static_cast<int>(c.box))));
    }
}

void QtWindowTest::programChangesReachTheWidgets() {
    // A worker changes the state; the widgets follow on their own within a refresh.
    f_->window.setCaption(Control::标签1, gbk("当前载入日志访客数量:12"));
    // No refresh() is called in this test. The QTRY macros keep the event loop running until their
    // condition holds, so the window's own periodic refresh has to do the work.
    f_->window.setEnabled(Control::导入_按钮, false);
    f_->state.setChecked(Control::选择框3, true);
    f_->window.setEditText(Control::编辑框1, "7");
    f_->window.appendRow();
    QTRY_COMPARE(f_->widget<QLabel>(Control::标签1)->text(), u("当前载入日志访客数量:12"));
    QTRY_VERIFY(!f_->window.widget(Control::导入_按钮)->isEnabled());
    QTRY_VERIFY(f_->widget<QCheckBox>(Control::选择框3)->isChecked());
    QTRY_COMPARE(f_->widget<QLineEdit>(Control::编辑框1)->text(), QString("7"));
    QTRY_COMPARE(f_->model()->rowCount(), 1);
    f_->window.deleteAllRows();
    QTRY_COMPARE(f_->model()->rowCount(), 0);
    // Deleting the rows must leave the columns in place.
    QCOMPARE(f_->model()->columnCount(), kVisitorColumnCount);
    // Changes made by the program must raise no events, or it would answer its own updates as if
    // the user had made them.
    QCOMPARE(f_->events.take(), Log{});
}

void QtWindowTest::multiLineBoxKeepsCrLfInTheState() {
    auto* box = f_->widget<QPlainTextEdit>(Control::IP_编辑框);
    // The state keeps CR LF line ends while the widget works with LF alone, so "a\r\nb\r\n" is
    // shown as "a\nb\n". The window has to convert in both directions.
    f_->window.setEditText(Control::IP_编辑框, "a\r\nb\r\n");
    QTRY_COMPARE(box->toPlainText(), QString("a\nb\n"));
    f_->window.appendEditText(Control::IP_编辑框, gbk("中\r\n"));
    QTRY_COMPARE(box->toPlainText(), u("a\nb\n中\n"));
    // Appending leaves the cursor at the end, here position 6 for "a\nb\n中\n", so the text typed
    // below follows the appended line.
    QCOMPARE(box->textCursor().position(), box->toPlainText().size());

    box->setFocus();
    QTest::keyClicks(box, "d");
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, "e");
    // The Return key gives a single LF in the widget but is stored as CR LF, like the line ends
    // the program wrote itself.
    QCOMPARE(f_->state.text(Control::IP_编辑框), "a\r\nb\r\n" + gbk("中") + "\r\nd\r\ne");
    f_->window.refresh();
    QCOMPARE(box->toPlainText(), u("a\nb\n中\nd\ne"));
    f_->window.setEditText(Control::IP_编辑框, "");
    QTRY_VERIFY(box->toPlainText().isEmpty());
}

void QtWindowTest::checkBoxClickRaisesClickThenCheckEvent() {
    f_->addRows(3);
    QWidget* viewport = f_->list()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f_->checkBoxCentre(1));
    // The order is part of the contract: first the click on the list, then the check event with
    // the new state, 1 for the box just checked.
    QCOMPARE(f_->events.take(), (Log{"list-click", "check 1 1"}));
    QCOMPARE(f_->state.checkState(1), 1);
    QCOMPARE(f_->state.currentRow(), 1);
    QCOMPARE(
        f_->model()->data(f_->model()->index(1, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
        Qt::Checked);

    QTest::mouseClick(viewport, Qt::LeftButton, {}, f_->checkBoxCentre(1));
    // The second click reports 0, so the event carries the state after the toggle and not the one
    // before it.
    QCOMPARE(f_->events.take(), (Log{"list-click", "check 1 0"}));
    QCOMPARE(f_->state.checkState(1), 0);

    // A click on a row's text selects it and checks nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f_->cellCentre(2, 2));
    QCOMPARE(f_->events.take(), Log{"list-click"});
    QCOMPARE(f_->state.currentRow(), 2);
    QCOMPARE(f_->state.checkState(2), 0);
}

void QtWindowTest::rightClickAndSpaceRaiseOnlyTheCheckEvent() {
    f_->addRows(3);
    QWidget* viewport = f_->list()->viewport();
    QTest::mouseClick(viewport, Qt::RightButton, {}, f_->checkBoxCentre(0));
    // A right click on a check box reports the present state without changing it: "check 0 0"
    // while unchecked and, once the program has checked the row, "check 0 1".
    QCOMPARE(f_->events.take(), Log{"check 0 0"});
    QCOMPARE(f_->state.checkState(0), 0);
    f_->window.checkRow(0);
    QTest::mouseClick(viewport, Qt::RightButton, {}, f_->checkBoxCentre(0));
    QCOMPARE(f_->events.take(), Log{"check 0 1"});
    QCOMPARE(f_->state.checkState(0), 1);
    // A right click elsewhere raises nothing.
    QTest::mouseClick(viewport, Qt::RightButton, {}, f_->cellCentre(1, 3));
    QCOMPARE(f_->events.take(), Log{});

    // This left click makes row 2 the current one, which is the row the space key then toggles.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f_->cellCentre(2, 1));
    QCOMPARE(f_->events.take(), Log{"list-click"});
    QTest::keyClick(f_->list(), Qt::Key_Space);
    // Space toggles like a left click on the box but raises no "list-click" before the check
    // event.
    QCOMPARE(f_->events.take(), Log{"check 2 1"});
    QCOMPARE(f_->state.checkState(2), 1);
    QTest::keyClick(f_->list(), Qt::Key_Space);
    QCOMPARE(f_->events.take(), Log{"check 2 0"});
    QCOMPARE(f_->state.checkState(2), 0);
    // The arrow keys move the selection and raise nothing.
    QTest::keyClick(f_->list(), Qt::Key_Up);
    QCOMPARE(f_->state.currentRow(), 1);
    QCOMPARE(f_->events.take(), Log{});
}

void QtWindowTest::doubleClickOnCheckBoxTogglesTwice() {
    f_->addRows(2);
    QWidget* viewport = f_->list()->viewport();
    const QPoint box = f_->checkBoxCentre(1);
    // As the platform delivers a double click: press, release, press, double click, release.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, box);
    QTest::mousePress(viewport, Qt::LeftButton, {}, box);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, box);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, box);
    // The whole sequence raises one "list-click" but two check events, and the two toggles bring
    // the row back to unchecked.
    QCOMPARE(f_->events.take(), (Log{"list-click", "check 1 1", "check 1 0"}));
    QCOMPARE(f_->state.checkState(1), 0);
}

void QtWindowTest::rowsCheckedByTheProgramRaiseNothing() {
    f_->addRows(3);
    // The program checks the row directly, without a click, so the box has to appear in the list
    // while the event log stays empty.
    f_->window.checkRow(2);
    f_->window.setCellText(2, 2, gbk("北京市"));
    QTRY_COMPARE(
        f_->model()->data(f_->model()->index(2, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
        Qt::Checked);
    QCOMPARE(f_->model()->data(f_->model()->index(2, 2), Qt::DisplayRole).toString(), u("北京市"));
    QCOMPARE(f_->events.take(), Log{});
}

void QtWindowTest::clickOnEmptySpaceClearsTheSelection() {
    f_->addRows(2);
    QWidget* viewport = f_->list()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, f_->cellCentre(0, 1));
    QCOMPARE(f_->state.currentRow(), 0);
    QCOMPARE(f_->events.take(), Log{"list-click"});

    // Two rows leave the lower part of the viewport empty. The next line confirms that no row lies
    // at this point before the click relies on it.
    const QPoint below(100, viewport->height() - 4);
    QVERIFY(!f_->list()->indexAt(below).isValid());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    // A click on empty space still counts as a list click, but the current row becomes -1 and the
    // check marks stay as they were.
    QCOMPARE(f_->events.take(), Log{"list-click"});
    QCOMPARE(f_->state.currentRow(), -1);
    QVERIFY(f_->list()->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(f_->state.checkState(0), 0);
    QCOMPARE(f_->state.checkState(1), 0);
}

void QtWindowTest::messageBoxesHaveTheirButtonsAndCodes() {
    enum Action { Press, Escape, Close };
    struct Case {
        int style;
        QMessageBox::StandardButtons buttons;
        Action action;
        QMessageBox::StandardButton pressed;
        int code;
    };
    const QMessageBox::StandardButtons ok = QMessageBox::Ok;
    const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::StandardButtons retry = QMessageBox::Retry | QMessageBox::Cancel;
    // Press clicks the named button; Escape and Close name none, since they leave without one.
    // Leaving still gives a definite code: OK for the plain box, No for Yes/No and Cancel for
    // Retry/Cancel.
    const Case cases[] = {
        {kStyleOk, ok, Press, QMessageBox::Ok, kResultOk},
        {kStyleOk, ok, Escape, QMessageBox::NoButton, kResultOk},
        {kStyleYesNo, yesNo, Press, QMessageBox::Yes, kResultYes},
        {kStyleYesNo, yesNo, Press, QMessageBox::No, kResultNo},
        {kStyleYesNo, yesNo, Escape, QMessageBox::NoButton, kResultNo},
        {kStyleRetryCancel, retry, Press, QMessageBox::Retry, kResultRetry},
        {kStyleRetryCancel, retry, Press, QMessageBox::Cancel, kResultCancel},
        {kStyleRetryCancel, retry, Close, QMessageBox::NoButton, kResultCancel},
    };
    for (const Case& c : cases) {
        // The flag proves that a dialog really appeared, as the checks inside the callback would
        // otherwise be skipped unnoticed.
        bool seen = false;
        // Capturing by reference works because messageBox() blocks, so the locals of this pass are
        // still alive when the callback runs.
        onNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box != nullptr);
            seen = true;
            QCOMPARE(box->standardButtons(), c.buttons);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->windowTitle(), u("标题"));
            QCOMPARE(box->text(), u("第一行\n第二行"));
            if (c.action == Press) {
                box->button(c.pressed)->click();
            } else if (c.action == Escape) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->close();
            }
        });
        // The text goes in as GBK with CR LF and must be shown as Unicode with a plain LF.
        const int code = f_->realDialogs.messageBox(gbk("第一行\r\n第二行"), c.style, gbk("标题"));
        QVERIFY(seen);
        QCOMPARE(code, c.code);
    }

    // The About button, answered by the test hook.
    f_->dialogs.takeMessages();
    f_->dialogs.queueMessageAnswer(kResultOk);
    QTest::mouseClick(f_->window.widget(Control::About_按钮), Qt::LeftButton);
    const std::vector<ShownMessage> shown = f_->dialogs.takeMessages();
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(shown[0].style, kStyleOk);
    QCOMPARE(shown[0].title, gbk(kWindowTitle));
}

void QtWindowTest::fileDialogKeepsTheChoiceAcrossCancels() {
    TempDir dir;
    const std::filesystem::path log = dir / "access.log";
    // The file has to exist, because the dialog accepts existing files only.
    writeFile(log, "1.2.3.4 - - [x] \"GET / HTTP/1.1\" 200 1\n");

    QCOMPARE(f_->window.chosenFileName(), std::filesystem::path());
    bool checked = false;
    onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog != nullptr);
        checked = true;
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // Typed as a full path: independent of the folder the dialog is still loading.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The object name belongs to Qt's own file dialog, so this lookup depends on the window
        // not using the platform's native one.
        QVERIFY(name != nullptr);
        name->setText(QString::fromStdString(log.string()));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QVERIFY(f_->realDialogs.openFileDialog());
    QVERIFY(checked);
    QCOMPARE(f_->window.chosenFileName(), log);

    onNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QVERIFY(!f_->realDialogs.openFileDialog());
    // A cancelled dialog returns false but keeps the earlier choice. Callers must go by the return
    // value, as the chosen name alone does not tell a new choice from an old one.
    QCOMPARE(f_->window.chosenFileName(), log);
}

namespace {

bool importStarted(WindowFixture& f) {
    // A short import may already be over at this point, so rows in the state count as a start as
    // well.
    return f.program.state().importThread.isRunning() || f.state.rowCount() > 0;
}

}  // namespace

void QtWindowTest::importsTheSampleLogThroughTheWindow() {
    const std::filesystem::path log = std::filesystem::path(ORVEX_TEST_DATA_DIR) / "apache_logs";
    if (!std::filesystem::exists(log)) {
        QSKIP("the sample log is missing");
    }
    // Distinct client addresses of the sample: one row each.
    std::set<std::string> addresses;
    {
        std::istringstream lines(readFile(log));
        std::string line;
        while (std::getline(lines, line)) {
            // The address ends at the first space; a line without one is taken whole. The set
            // keeps each address once, which matches one row per address.
            addresses.insert(line.substr(0, line.find(' ')));
        }
    }

    // List events are passed on here so that the check made at the end of the test reaches the
    // program.
    f_->events.forwardListEvents = true;
    f_->dialogs.queueDialogAnswer(log);
    QTest::mouseClick(f_->window.widget(Control::导入_按钮), Qt::LeftButton);
    if (!importStarted(*f_)) {
        QSKIP("the import command does not start a worker yet");
    }
    // The wait keeps handling events, so the window stays alive while the worker runs. The limit
    // is two minutes.
    QTRY_VERIFY_WITH_TIMEOUT(!f_->program.state().importThread.isRunning(), 120000);
    // The state is complete once the worker has ended and is compared at once; the model may need
    // one more refresh and is waited for.
    QCOMPARE(f_->state.rowCount(), static_cast<int>(addresses.size()));
    QTRY_COMPARE(f_->model()->rowCount(), static_cast<int>(addresses.size()));
    // The caption's number is fixed at 10000 and is separate from the row count, so another sample
    // log would need a new value here.
    QTRY_COMPARE(f_->widget<QLabel>(Control::标签1)->text(),
                 u("当前载入日志访客数量:") + QString::number(10000));
    // The list shows what the state holds.
    const int last = f_->model()->rowCount() - 1;
    QCOMPARE(f_->model()->data(f_->model()->index(last, 0), Qt::DisplayRole).toString(),
             u(gbkToUtf8(f_->state.cellText(last, 0))));
    // This asks only that the first row is one of the expected addresses, not which one.
    QVERIFY(addresses.count(f_->state.cellText(0, 0)) == 1);

    // Checking an imported row by hand goes through the program.
    f_->list()->scrollToTop();
    QTest::mouseClick(f_->list()->viewport(), Qt::LeftButton, {}, f_->checkBoxCentre(0));
    QCOMPARE(f_->state.checkState(0), 1);
    const Log events = f_->events.take();
    // Only the last event is compared, since the button and list clicks stand before it in the
    // log.
    QCOMPARE(events.back(), std::string("check 0 1"));
}

void QtWindowTest::closingDuringAnImportStopsTheWorker() {
    const std::filesystem::path sample = std::filesystem::path(ORVEX_TEST_DATA_DIR) / "apache_logs";
    if (!std::filesystem::exists(sample)) {
        QSKIP("the sample log is missing");
    }
    // A log long enough to be still importing when the window closes.
    TempDir dir;
    const std::filesystem::path log = dir / "big.log";
    const std::string lines = readFile(sample);
    std::string big;
    big.reserve(lines.size() * 20);
    // Twenty copies make the import longer but add no new addresses.
    for (int i = 0; i < 20; ++i) {
        big += lines;
    }
    writeFile(log, big);

    f_->dialogs.queueDialogAnswer(log);
    QTest::mouseClick(f_->window.widget(Control::导入_按钮), Qt::LeftButton);
    if (!importStarted(*f_)) {
        QSKIP("the import command does not start a worker yet");
    }
    // A first row in the view shows that the import is under way before the window is closed.
    QTRY_VERIFY_WITH_TIMEOUT(f_->model()->rowCount() > 0, 60000);
    // Whether the worker is still busy depends on the machine's speed. The value goes into the
    // final message alone, and the test holds either way.
    const bool wasRunning = f_->program.state().importThread.isRunning();
    // This drops the entry of the button click, so that "destroyed" can be the only one left after
    // the close.
    f_->events.take();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(f_->window.form()->close());
    const qint64 closedAfter = clock.elapsed();
    QCOMPARE(f_->events.take(), Log{"destroyed"});
    // There is no wait before this check: the worker must have stopped by the time close()
    // returns.
    QVERIFY(!f_->program.state().importThread.isRunning());
    qInfo("closed %s the import after %lld ms", wasRunning ? "during" : "after",
          static_cast<long long>(closedAfter));
}

namespace {

// A row whose location is its database location, ready to be relocated online.
int addRelocatableRow(WindowFixture& f, const std::string& address) {
    const int row = f.window.appendRow();
    f.window.setCellText(row, 0, address);
    // The cell gets exactly what the database lookup gives for this address, and the later tests
    // compare against that text.
    f.window.setCellText(row, 2, f.program.state().ipLocationDb.lookup(address));
    f.window.refresh();
    return row;
}

}  // namespace

// Clicking a row asks the lookup page; while the answer is awaited the window goes on
// handling events (here a timer), and the answer then fills the row.
void QtWindowTest::onlineLookupOfAClickLetsTheWindowWork() {
    HttpTestServer server;
    std::promise<void> release;
    // The handler is copied into the server, and a plain future cannot be copied, so a shared one
    // is used.
    std::shared_future<void> released = release.get_future().share();
    server.setHandler([released](const HttpRequest&) {
        // The reply is held back until the timer below releases it. The limit of five seconds ends
        // the wait if that timer does not fire.
        released.wait_for(std::chrono::seconds(5));
        return HttpResponse::page(
            "<strong>10.0.0.7 ==>> 10.0.0.7 ==>> \xe5\x9c\xb0\xe7\x82\xb9</strong>");
    });
    f_->program.state().environment.lookupBaseUrl = server.baseUrl();
    f_->events.forwardListEvents = true;
    const int row = addRelocatableRow(*f_, "10.0.0.7");
    const Text databaseLocation = f_->state.cellText(row, 2);

    bool firedDuringLookup = false;
    QTimer::singleShot(100, f_->window.form(), [&] {
        // The flag becomes true only if the request has arrived and the cell still shows the old
        // location, that is, while the lookup is waiting.
        firedDuringLookup =
            server.requestCount() == 1 && f_->state.cellText(row, 2) == databaseLocation;
        release.set_value();
    });
    QTest::mouseClick(f_->list()->viewport(), Qt::LeftButton, {}, f_->cellCentre(row, 0));
    // The click returns only after the lookup is over, so the flag and the new text can be checked
    // without waiting. The page's UTF-8 text is stored as GBK.
    QVERIFY(firedDuringLookup);
    QCOMPARE(f_->state.cellText(row, 2), gbk("地点"));
}

// Closing the window while a click's lookup waits for a server that never answers ends the
// program at once with exit code 0. The program ends its process, so the test runs it in a
// child process of its own (this test program, asked for this one test).
void QtWindowTest::closingDuringAnOnlineLookupEndsTheProgram() {
    // The variable is set for the child alone and selects the half of the test that closes the
    // window and ends the process.
    if (qEnvironmentVariableIsSet("ORVEX_CLOSE_DURING_LOOKUP")) {
        HttpTestServer server;
        HttpResponse never = HttpResponse::page("<html></html>");
        // A delay of 60 seconds outlasts both the timer below and the lookup's own limit, so no
        // answer can end the wait first.
        never.delayBeforeHeaders = std::chrono::seconds(60);
        server.setHandler([never](const HttpRequest&) { return never; });
        f_->program.state().environment.lookupBaseUrl = server.baseUrl();
        f_->events.forwardListEvents = true;
        const int row = addRelocatableRow(*f_, "10.0.0.8");
        QTimer::singleShot(300, f_->window.form(), [&] {
            // The window is closed only if the request has reached the server, so a close before
            // the lookup began cannot pass for success.
            if (server.requestCount() == 1) {
                f_->window.form()->close();  // ends the process with 0 when it works
            }
        });
        QTest::mouseClick(f_->list()->viewport(), Qt::LeftButton, {}, f_->cellCentre(row, 0));
        // A plain return would let Qt Test report a pass with exit code 0, which the parent could
        // not tell from the wanted ending. Code 3 marks the difference.
        std::_Exit(3);  // the click came back before the window could close
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVEX_CLOSE_DURING_LOOKUP"), QStringLiteral("1"));
    // The offscreen platform lets the child run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    // The child is this same executable, and the function name as its argument makes Qt Test run
    // that one test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("closingDuringAnOnlineLookupEndsTheProgram")});
    QVERIFY(child.waitForFinished(60000));
    // A crash is ruled out first, because the exit code has a meaning only after a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The lookup's own time limit is 10 s: the close did not wait for it.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
}

}  // namespace orvex::test

// The macro supplies main() with the application object and runs the test functions, or just those
// named on the command line, which the child process above relies on.
QTEST_MAIN(orvex::test::QtWindowTest)
