// The main window on Qt Widgets. Every list and control operation works on the shared
// WindowState (StateControls), so workers change it without waiting for the user-interface
// thread; the widgets catch up with it in batches on a timer, a few times per second. What
// the user does goes into the state at once and is raised as an event for the program. The
// dialogs are QtDialogs, apart from the window.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>

#include "app/window_events.h"
#include "ui/state_controls.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace orvex {

class VisitorListModel;
class VisitorListView;
class MainForm;

class QtWindow : public StateControls {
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

    WindowEventOutlet events_;
    MainForm* form_ = nullptr;
    VisitorListModel* model_ = nullptr;
    VisitorListView* list_ = nullptr;
    std::array<QWidget*, kControlCount> widgets_{};
    QTimer* refreshTimer_ = nullptr;
    std::uint64_t controlsRevision_ = ~std::uint64_t{0};
    // The GBK text each edit box shows, to tell the program's changes from what is shown.
    std::array<Text, kControlCount> shownEditText_;
    bool updatingWidgets_ = false;
};

}  // namespace orvex
