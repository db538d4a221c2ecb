/*
 * Builds a Qt widget for each entry of formControls() that belongs in the window and keeps those
 * widgets in step with WindowState in both directions. User input travels from a widget signal
 * into the state and then, for clicks and presses, through raise() to the connected events.
 * Changes made by the program travel the other way: the timer calls refresh(), which compares
 * revision numbers and touches only widgets that differ. shownEditText_ and updatingWidgets_ keep
 * the two directions from feeding each other. buildControls() must run before connectControls()
 * and before the first refresh, because it creates the list and model that both use without a null
 * check.
 */
#include "qtwindow/qt_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>

#include "qtwindow/gbk_qstring.h"
#include "qtwindow/icons/orvex_icon.h"
#include "qtwindow/visitor_list_model.h"
#include "qtwindow/visitor_list_view.h"

namespace orvex {

namespace {

// At 200 ms the timer fires about five times a second, so a change made by a worker can take that
// long to show unless something calls refresh() sooner.
constexpr int kRefreshIntervalMs = 200;

// The multi-line box keeps CR LF in the state and shows plain line feeds.
QString toDisplayLines(std::string_view gbk) {
    QString text = fromGbk(gbk);
    // The pair goes first, then the lone CR. In the other order "a\r\nb" would become "a\n\nb" and
    // show an empty line that the state does not have.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The way back from toDisplayLines: "a\nb" becomes "a\r\nb". It expects text with plain line feeds
// only, as toPlainText() returns it; a CR LF passed in would come out as CR CR LF. A lone CR that
// was in the state does not survive the round trip, it returns as CR LF.
Text fromDisplayLines(const QString& shown) {
    QString text = shown;
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return toGbk(text);
}

// The smallest client area that holds every control of the form.
QSize formExtent() {
    // Takes the furthest right and bottom edge over all entries. A control at left 700 with width
    // 100 pushes the right edge to 800, so the width returned is at least 802.
    int right = 0;
    int bottom = 0;
    for (const ControlForm& form : formControls()) {
        right = std::max(right, form.left + form.width);
        bottom = std::max(bottom, form.top + form.height);
    }
    return {right + 2, bottom + 3};
}

}  // namespace

// The top-level widget: hands its closing and the presses in the threshold box to the window.
class MainForm : public QWidget {
  public:
    explicit MainForm(QtWindow& window) : window_(window) {}

  protected:
    // Accepting the event only hides the form, since it is not set to delete itself on close; the
    // QtWindow destructor still owns and deletes it.
    void closeEvent(QCloseEvent* event) override {
        window_.windowClosing();
        event->accept();
    }
    // The frame size may become known only when the window is shown or first moved, so both events
    // lead to fitOuterSize(). It returns early once the size fits.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        window_.fitOuterSize();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        window_.fitOuterSize();
    }
    // Watches the single-line edit boxes, on which buildControls() installs it. The filter runs
    // before the box handles the press, so the event is raised first; the base call then lets the
    // press go on to the box, which still takes focus and places its cursor.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type is tested first because the cast to QMouseEvent is only valid for mouse events.
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            for (const ControlForm& form : formControls()) {
                if (form.kind == ControlKind::LineEdit &&
                    window_.widgets_[static_cast<std::size_t>(form.id)] == watched) {
                    window_.userPressedEditBox(form.id);
                }
            }
        }
        return QWidget::eventFilter(watched, event);
    }

  private:
    QtWindow& window_;
};

QtWindow::QtWindow(WindowState& state) : StateControls(state) {
    form_ = new MainForm(*this);
    form_->setWindowTitle(
        QString::fromUtf8(kWindowTitle.data(), static_cast<qsizetype>(kWindowTitle.size())));
    form_->setWindowIcon(orvexIcon());
    form_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    form_->setFixedSize(kWindowOuterWidth, kWindowOuterHeight);
    // Filling the multi-line box emits textChanged, so the signals are connected only after the
    // initial texts are in. connectControls() also needs list_, which buildControls() creates.
    buildControls();
    connectControls();

    refreshTimer_ = new QTimer(form_);
    refreshTimer_->setInterval(kRefreshIntervalMs);
    // The form is the context object, so the connection ends with the form and the lambda cannot
    // run after the form is deleted.
    QObject::connect(refreshTimer_, &QTimer::timeout, form_, [this] { refresh(); });
    refreshTimer_->start();
}

// The form has no parent and is deleted here. Its children go with it: the timer, the model, the
// list and the other controls, which is why none of those pointers is deleted separately.
QtWindow::~QtWindow() {
    if (refreshTimer_ != nullptr) {
        refreshTimer_->stop();
    }
    delete form_;
}

void QtWindow::setEvents(WindowEvents* events) {
    events_.connect(events);
}

QWidget* QtWindow::form() const {
    return form_;
}

// Null for the file dialog's entry, for which buildControls() makes no widget, so callers that
// walk all controls have to allow for that.
QWidget* QtWindow::widget(Control control) const {
    return widgets_[static_cast<std::size_t>(control)];
}

VisitorListView* QtWindow::visitorList() const {
    return list_;
}

VisitorListModel* QtWindow::visitorListModel() const {
    return model_;
}

// Creates the widgets as children of the form, takes their first text, check mark and enabled flag
// from the state, and files each one in widgets_ under its control id. The other methods find
// widgets only through that array or through list_ and model_.
void QtWindow::buildControls() {
    // Created in the form's order, which is also the tab order.
    for (const ControlForm& form : formControls()) {
        const QString text = fromGbk(state().text(form.id));
        QWidget* w = nullptr;
        switch (form.kind) {
            case ControlKind::CheckBox: {
                auto* box = new QCheckBox(text, form_);
                box->setChecked(state().isChecked(form.id));
                w = box;
                break;
            }
            case ControlKind::LineEdit: {
                auto* edit = new QLineEdit(form_);
                edit->setText(text);
                edit->setFrame(true);
                // QLineEdit cuts text at 32767 characters by default; the limit is lifted so that
                // a long text from the state is shown whole and is not shortened when the user
                // edits it.
                edit->setMaxLength(std::numeric_limits<int>::max());
                edit->installEventFilter(form_);
                // Remembers the state's text as already shown, so the first refresh does not write
                // it into the box again.
                shownEditText_[static_cast<std::size_t>(form.id)] = state().text(form.id);
                w = edit;
                break;
            }
            case ControlKind::TextEdit: {
                auto* edit = new QPlainTextEdit(form_);
                edit->setLineWrapMode(QPlainTextEdit::NoWrap);
                edit->setWordWrapMode(QTextOption::NoWrap);
                edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                // Tab moves on to the next control instead of being typed into the text, as in the
                // other boxes.
                edit->setTabChangesFocus(true);
                edit->setPlainText(toDisplayLines(state().text(form.id)));
                shownEditText_[static_cast<std::size_t>(form.id)] = state().text(form.id);
                w = edit;
                break;
            }
            case ControlKind::Button: {
                auto* button = new QPushButton(text, form_);
                // Without this, Enter could press a button that the user did not choose.
                button->setAutoDefault(false);
                button->setDefault(false);
                w = button;
                break;
            }
            case ControlKind::ListView: {
                // The model comes first because the view takes a reference to it. Both belong to
                // the form.
                model_ = new VisitorListModel(state(), form_);
                list_ = new VisitorListView(state(), *model_, form_);
                w = list_;
                break;
            }
            case ControlKind::Label: {
                auto* label = new QLabel(text, form_);
                label->setTextFormat(Qt::PlainText);
                label->setFrameShape(QFrame::NoFrame);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                label->setFocusPolicy(Qt::NoFocus);
                w = label;
                break;
            }
            case ControlKind::FileDialog:
                continue;  // shown on demand, not part of the window
        }
        w->setObjectName(
            QString::fromUtf8(form.name.data(), static_cast<qsizetype>(form.name.size())));
        w->setGeometry(form.left, form.top, form.width, form.height);
        w->setEnabled(state().isEnabled(form.id));
        widgets_[static_cast<std::size_t>(form.id)] = w;
    }
}

// Picks signals that report the user's own actions: clicked is not emitted by setChecked(), nor
// textEdited by setText(), so refreshControls() can update those widgets without raising events.
void QtWindow::connectControls() {
    for (const ControlForm& form : formControls()) {
        QWidget* w = widget(form.id);
        const Control id = form.id;
        switch (form.kind) {
            case ControlKind::CheckBox:
                QObject::connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, form_,
                                 [this, id](bool checked) {
                                     // The new check mark is stored before the event is raised, so
                                     // a handler that reads the state sees the value the user just
                                     // chose.
                                     state().setChecked(id, checked);
                                     userClicked(id);
                                 });
                break;
            case ControlKind::Button:
                QObject::connect(static_cast<QPushButton*>(w), &QPushButton::clicked, form_,
                                 [this, id] { userClicked(id); });
                break;
            case ControlKind::LineEdit:
                QObject::connect(static_cast<QLineEdit*>(w), &QLineEdit::textEdited, form_,
                                 [this, id] { userEdited(id); });
                break;
            case ControlKind::TextEdit:
                // QPlainTextEdit has no signal for user edits alone; textChanged also fires when
                // the program fills the box. updatingWidgets_ filters those out, otherwise a
                // refresh would write its own text back into the state as if typed.
                QObject::connect(static_cast<QPlainTextEdit*>(w), &QPlainTextEdit::textChanged,
                                 form_, [this, id] {
                                     if (!updatingWidgets_) {
                                         userEdited(id);
                                     }
                                 });
                break;
            default:
                break;
        }
    }
    QObject::connect(list_, &VisitorListView::listClicked, form_,
                     [this] { raise([](WindowEvents& e) { e.visitorListClicked(); }); });
    // The list has already stored the new check mark in the state by the time it emits this, so
    // only the event is left to raise.
    QObject::connect(list_, &VisitorListView::checkToggled, form_, [this](int row, int check) {
        raise([row, check](WindowEvents& e) { e.visitorListCheckToggled(row, check); });
    });
}

// Gives the outlet the event together with a refresh() it can run, so the widgets need not wait
// for the timer. The body is in this source file, so raise() can only be used from here.
template <typename F>
void QtWindow::raise(F&& f) {
    events_.raise(std::forward<F>(f), [this] { refresh(); });
}

void QtWindow::userClicked(Control control) {
    raise([control](WindowEvents& e) { e.controlClicked(control); });
}

void QtWindow::userPressedEditBox(Control control) {
    raise([control](WindowEvents& e) { e.editBoxPressed(control); });
}

// Copies the box's content into the state as GBK, with CR LF line ends for the multi-line box. No
// event is raised for typing; the program finds the text in the state.
void QtWindow::userEdited(Control control) {
    const auto i = static_cast<std::size_t>(control);
    Text text;
    if (auto* line = qobject_cast<QLineEdit*>(widgets_[i])) {
        text = toGbk(line->text());
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(widgets_[i])) {
        text = fromDisplayLines(box->toPlainText());
    } else {
        return;
    }
    // Recorded as shown so that the next refresh finds the state equal to the box and leaves it
    // alone. Without this it would set the text again and move the cursor while the user types.
    shownEditText_[i] = text;
    state().setText(control, text);
}

// Does its work only if beginClosing() agrees. The timer is stopped before the closing is told, so
// no timed refresh runs from then on.
void QtWindow::windowClosing() {
    if (!events_.beginClosing()) {
        return;
    }
    refreshTimer_->stop();
    events_.tellClosed();
}

void QtWindow::show() {
    // Brings the widgets up to date before they become visible, so the window does not open with
    // old content.
    refresh();
    const QRect screen =
        form_->screen() != nullptr ? form_->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // Centres by the intended outer size, since the real frame is not known yet; fitOuterSize()
    // corrects this after the window is up.
    form_->move(screen.center() - QPoint(kWindowOuterWidth / 2, kWindowOuterHeight / 2));
    form_->show();
}

void QtWindow::fitOuterSize() {
    // The outer size includes the frame, which the window manager reports only once the
    // window is up: the client area is what remains of 850 x 475.
    const QRect frame = form_->frameGeometry();
    const QRect client = form_->geometry();
    const int frameWidth = frame.width() - client.width();
    const int frameHeight = frame.height() - client.height();
    const QSize minimum = formExtent();
    // With a frame that adds 10 to the width and 30 to the height, the client area becomes 840 x
    // 445. If the controls need more than that, their extent wins and the window grows beyond the
    // intended outer size.
    const QSize wanted(std::max(kWindowOuterWidth - frameWidth, minimum.width()),
                       std::max(kWindowOuterHeight - frameHeight, minimum.height()));
    if (wanted == form_->size()) {
        return;
    }
    // The size is set before the move because moving can enter this method again through
    // moveEvent(). That inner call finds the size already as wanted and returns, which ends the
    // recursion.
    form_->setFixedSize(wanted);
    const QRect screen =
        form_->screen() != nullptr ? form_->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    form_->move(screen.center() -
                QPoint((wanted.width() + frameWidth) / 2, (wanted.height() + frameHeight) / 2));
}

void QtWindow::refresh() {
    // A true result means that the columns were replaced, so the view has to take their widths
    // again.
    if (model_->refresh()) {
        list_->applyColumnWidths();
    }
    refreshControls();
}

void QtWindow::refreshControls() {
    const std::uint64_t revision = state().controlsRevision();
    if (revision == controlsRevision_) {
        return;
    }
    // The revision was read before the contents. A change that arrives during the loop therefore
    // carries a newer number and is picked up by the next pass; reading the number afterwards
    // could lose it. The starting value of all ones makes the first pass visit the controls.
    controlsRevision_ = revision;
    updatingWidgets_ = true;
    for (const ControlForm& form : formControls()) {
        QWidget* w = widget(form.id);
        if (w == nullptr) {
            continue;
        }
        const bool enabled = state().isEnabled(form.id);
        // Here and below a widget is only set when its value differs, which spares needless
        // repaints.
        if (w->isEnabled() != enabled) {
            w->setEnabled(enabled);
        }
        switch (form.kind) {
            case ControlKind::CheckBox: {
                auto* box = static_cast<QCheckBox*>(w);
                const QString text = fromGbk(state().text(form.id));
                if (box->text() != text) {
                    box->setText(text);
                }
                const bool checked = state().isChecked(form.id);
                if (box->isChecked() != checked) {
                    box->setChecked(checked);
                }
                break;
            }
            case ControlKind::Button: {
                auto* button = static_cast<QPushButton*>(w);
                const QString text = fromGbk(state().text(form.id));
                if (button->text() != text) {
                    button->setText(text);
                }
                break;
            }
            case ControlKind::Label: {
                auto* label = static_cast<QLabel*>(w);
                const QString text = fromGbk(state().text(form.id));
                if (label->text() != text) {
                    label->setText(text);
                }
                break;
            }
            case ControlKind::LineEdit:
            case ControlKind::TextEdit: {
                const Text text = state().text(form.id);
                // Compares with the text last put in or typed, not with the widget, so a long text
                // need not be converted on each pass.
                if (text != shownEditText_[static_cast<std::size_t>(form.id)]) {
                    pushEditText(form.id, text);
                }
                break;
            }
            default:
                break;
        }
    }
    updatingWidgets_ = false;
}

// Writes a text from the state into an edit box and records it as shown. Called with
// updatingWidgets_ set, which keeps the multi-line box's textChanged from coming back as a user
// edit.
void QtWindow::pushEditText(Control control, const Text& text) {
    const auto i = static_cast<std::size_t>(control);
    Text& shown = shownEditText_[i];
    if (auto* line = qobject_cast<QLineEdit*>(widgets_[i])) {
        line->setText(fromGbk(text));
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(widgets_[i])) {
        // Text added at the end (the script growing line by line) is appended, so a long
        // text is not laid out again; anything else replaces the content.
        const bool appended = !shown.empty() && text.size() > shown.size() &&
                              text.compare(0, shown.size(), shown) == 0 &&
                              static_cast<unsigned char>(shown.back()) < 0x80 &&
                              shown.back() != '\r';
        // With "one\r\n" shown and "one\r\ntwo" in the state, only "two" is inserted. A last byte
        // of 0x80 or more might be the first half of a GBK character whose second half is just
        // arriving, so the text is replaced whole. The same goes for a final CR: its LF would come
        // in separately and show as a second line break.
        if (appended) {
            QTextCursor cursor(box->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(toDisplayLines(std::string_view(text).substr(shown.size())));
            // Follows the growing text by moving the box's cursor to the end, so the newest line
            // stays in view.
            box->moveCursor(QTextCursor::End);
            box->ensureCursorVisible();
        } else {
            box->setPlainText(toDisplayLines(text));
        }
    }
    // Assigned last, because the comparison and the cut above still need the old text.
    shown = text;
}

}  // namespace orvex
