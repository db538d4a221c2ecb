#include "qtwindow/qt_dialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <vector>

#include "qtwindow/gbk_qstring.h"
#include "ui/desktop_folder.h"

namespace orvex {

namespace {

// processPendingEvents lets events through at most this often; commands call it after every
// step, which may be a million times.
constexpr qint64 kEventPassIntervalMs = 15;

}  // namespace

QtDialogs::QtDialogs(WindowState& state) : state_(state) {
    clock_.start();
}

bool QtDialogs::openFileDialog() {
    // The standard dialog: its own title, every file listed, the file must exist.
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    const QByteArray native = QFile::encodeName(dialog.selectedFiles().first());
    state_.setChosenFileName(std::filesystem::path(native.toStdString()));
    return true;
}

int QtDialogs::messageBox(const Text& text, int style, const Text& title) {
    QString shownText = fromGbk(text);
    shownText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(nullptr);
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(fromGbk(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(shownText);
    // Each button with its code; closing the box counts as the last one (OK, No, Cancel).
    struct Choice {
        QMessageBox::StandardButton button;
        int code;
    };
    std::vector<Choice> choices;
    switch (style) {
        case kStyleYesNo:
            choices = {{QMessageBox::Yes, kResultYes}, {QMessageBox::No, kResultNo}};
            break;
        case kStyleRetryCancel:
            choices = {{QMessageBox::Retry, kResultRetry}, {QMessageBox::Cancel, kResultCancel}};
            break;
        default:
            choices = {{QMessageBox::Ok, kResultOk}};
            break;
    }
    for (const Choice& choice : choices) {
        box.addButton(choice.button);
    }
    box.setDefaultButton(choices.front().button);
    box.setEscapeButton(choices.back().button);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (const Choice& choice : choices) {
        if (clicked == box.button(choice.button)) {
            return choice.code;
        }
    }
    return choices.back().code;
}

void QtDialogs::processPendingEvents() {
    const qint64 now = clock_.elapsed();
    if (lastEventPass_ >= 0 && now - lastEventPass_ < kEventPassIntervalMs) {
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastEventPass_ = clock_.elapsed();
}

std::filesystem::path QtDialogs::desktopFolder() {
    return platformDesktopFolder();
}

}  // namespace orvex
