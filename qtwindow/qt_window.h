// The main window on Qt Widgets. Every list and control operation works on the shared
// WindowState (StateWindow), so workers change it without waiting for the user-interface
// thread; the widgets catch up with it in batches on a timer, a few times per second. What
// the user does goes into the state at once and is raised as an event for the program.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "qtwindow/window_events.h"
#include "ui/state_window.h"

class QCheckBox;
class QElapsedTimer;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace orvex {

class VisitorListModel;
class VisitorListView;
class MainForm;

// A message box the window has shown (or answered from a queued answer).
struct ShownMessageBox {
    int style = 0;
    QString title;
    QString text;
};

class QtWindow : public StateWindow {
  public:
    explicit QtWindow(WindowState& state);
    ~QtWindow() override;
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;

    // Where the user's actions go. Without it they only change the state.
    void setEvents(WindowEvents* events);

    // Shows the window centred on the screen with its outer size (frame included).
    void show();

    // The widgets.
    QWidget* form() const;
    QWidget* widget(Control control) const;
    VisitorListView* visitorList() const;
    VisitorListModel* visitorListModel() const;

    // Brings every widget up to date with the state now (the timer does it regularly).
    void refresh();

    // Answers for the next dialogs instead of the user, so tests never block on one: a file
    // name confirms the open-file dialog, nullopt cancels it; a code is what the next message
    // box returns.
    void setNextFileName(std::optional<std::filesystem::path> path);
    void setNextAnswer(int code);
    // Every message box shown since the last call.
    std::vector<ShownMessageBox> takeShownMessages();

    bool openFileDialog() override;
    int messageBox(const Text& text, int style, const Text& title) override;
    void processPendingEvents() override;
    std::filesystem::path desktopFolder() override;

  private:
    friend class MainForm;

    void buildControls();
    void connectControls();
    void userClicked(Control control);
    void userPressedEditBox(Control control);
    void userEdited(Control control);
    void windowClosing();
    void fitOuterSize();
    void refreshControls();
    void pushEditText(Control control, const Text& text);

    // Runs a user event; handlers may take long and let events through meanwhile.
    template <typename F>
    void raise(F&& f);

    WindowEvents* events_ = nullptr;
    MainForm* form_ = nullptr;
    VisitorListModel* model_ = nullptr;
    VisitorListView* list_ = nullptr;
    std::array<QWidget*, kControlCount> widgets_{};
    QTimer* refreshTimer_ = nullptr;
    std::uint64_t controlsRevision_ = ~std::uint64_t{0};
    // The GBK text each edit box shows, to tell the program's changes from what is shown.
    std::array<Text, kControlCount> shownEditText_;
    bool updatingWidgets_ = false;
    int handlerDepth_ = 0;
    bool closing_ = false;
    std::int64_t lastEventPass_ = -1;
    std::unique_ptr<QElapsedTimer> clock_;

    std::deque<std::optional<std::filesystem::path>> nextFileNames_;
    std::deque<int> nextAnswers_;
    std::vector<ShownMessageBox> shownMessages_;
};

}  // namespace orvex
