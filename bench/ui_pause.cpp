// How long the window's user-interface thread is kept from its events while an import runs.
//
//   ui_pause PROGRAM_DIR DESKTOP LOG LINES ROWS
//
// Opens the real Qt window (offscreen unless QT_QPA_PLATFORM says otherwise) over a program
// whose folder is PROGRAM_DIR (IP database and keyword lists), sets the controls as
// bench/import_run.sh does (选择框1 on, 选择框2 on, a press into 编辑框1 and 500 typed, 选择框4
// on), then clicks 导入_按钮 with LOG as the open-file dialog's answer. A 1 ms timer records
// when the event loop gets to it; every event the application delivers is timed. It stops
// once the import thread has ended and 标签1 shows LINES lines, then checks that the visitor
// list shows ROWS rows (what orvex-script dumps for the same log).
//
// Prints the longest gap between two firings of the timer, its 99th percentile, how many
// gaps exceed 50 and 100 ms, the time of the click itself (on the same thread), the time of
// the window's own refreshes from the state and the longest event deliveries with their
// receiver, and the wall time; last a tab-separated `result` line of the same figures for
// bench/ui_pause_run.sh. Exit code 0 when every check passed (whatever the pause), 1
// when a check failed, 2 on bad arguments.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/window_events.h"
#include "qtwindow/qt_window.h"
#include "qtwindow/visitor_list_model.h"
#include "ui/scripted_dialogs.h"
#include "ui/window_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One delivery of an event by the application, outermost only (nested deliveries, such as
// those of a handler that lets events through, are part of it).
struct Delivery {
    double ms = 0;
    double atMs = 0;  // since the click
    int type = 0;
    std::string receiver;
};

// The application with every event delivery timed.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording || depth_ > 0) {
            ++depth_;
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const int type = static_cast<int>(event->type());
        const Clock::time_point start = Clock::now();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const Clock::time_point end = Clock::now();
        const double ms = msBetween(start, end);
        if (receiver == refreshTimer && type == QEvent::Timer) {
            refreshes.push_back(ms);
        }
        if (ms >= 5.0 || longest.size() < kKept) {
            Delivery d{ms, msBetween(origin, start), type, receiver->metaObject()->className()};
            if (!receiver->objectName().isEmpty()) {
                d.receiver += " " + receiver->objectName().toStdString();
            }
            longest.push_back(std::move(d));
            std::sort(longest.begin(), longest.end(),
                      [](const Delivery& a, const Delivery& b) { return a.ms > b.ms; });
            if (longest.size() > kKept) {
                longest.pop_back();
            }
        }
        return handled;
    }

    static constexpr std::size_t kKept = 8;
    bool recording = false;
    Clock::time_point origin;
    const QObject* refreshTimer = nullptr;
    std::vector<double> refreshes;
    std::vector<Delivery> longest;

  private:
    int depth_ = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1));
    return values[at];
}

// A left press as a user's into a widget.
void pressInto(QWidget* w) {
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, local, w->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, w->mapToGlobal(local), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Types ASCII digits into a widget with key events.
void typeDigits(QWidget* w, const std::string& digits) {
    for (const char c : digits) {
        const auto key = static_cast<int>(Qt::Key_0) + (c - '0');
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(QLatin1Char(c)));
        QApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(QLatin1Char(c)));
        QApplication::sendEvent(w, &up);
    }
}

bool endsWithCount(const QString& text, long long count) {
    return text.endsWith(QLatin1Char(':') + QString::number(count));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: ui_pause PROGRAM_DIR DESKTOP LOG LINES ROWS\n");
        return 2;
    }
    const std::filesystem::path programDir = argv[1];
    const std::filesystem::path desktop = argv[2];
    const std::filesystem::path log = argv[3];
    const long long lines = std::atoll(argv[4]);
    const int rows = std::atoi(argv[5]);
    if (!std::filesystem::is_regular_file(log) || lines <= 0 || rows <= 0) {
        std::fprintf(stderr, "ui_pause: no log %s, or LINES / ROWS not positive\n", argv[3]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    TimedApplication app(argc, argv);
    orvex::WindowState state;
    orvex::QtWindow window(state);
    orvex::ScriptedDialogs dialogs(state, desktop,
                                   [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    // Lookups go to a closed local port: none is asked for by an import.
    orvex::Program program(orvex::ProgramEnvironment{programDir, "http://127.0.0.1:9"}, window,
                           dialogs);
    orvex::ProgramEvents events(program);
    window.setEvents(&events);
    program.windowCreated();
    window.show();

    const QList<QTimer*> formTimers =
        window.form()->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    if (formTimers.size() == 1) {
        app.refreshTimer = formTimers.front();
    } else {
        std::fprintf(stderr, "ui_pause: %d timers on the form; refreshes are not told apart\n",
                     static_cast<int>(formTimers.size()));
    }

    auto* filter = qobject_cast<QCheckBox*>(window.widget(orvex::Control::选择框1));
    auto* geolocation = qobject_cast<QCheckBox*>(window.widget(orvex::Control::选择框2));
    auto* threshold = qobject_cast<QLineEdit*>(window.widget(orvex::Control::编辑框1));
    auto* autoCheck = qobject_cast<QCheckBox*>(window.widget(orvex::Control::选择框4));
    auto* importButton = qobject_cast<QPushButton*>(window.widget(orvex::Control::导入_按钮));
    auto* loaded = qobject_cast<QLabel*>(window.widget(orvex::Control::标签1));
    if (!filter || !geolocation || !threshold || !autoCheck || !importButton || !loaded) {
        std::fprintf(stderr, "ui_pause: the window lacks a control\n");
        return 1;
    }

    // The settings of bench/import_run.sh, as a user makes them.
    const Clock::time_point setupStart = Clock::now();
    filter->click();
    geolocation->click();
    pressInto(threshold);
    typeDigits(threshold, "500");
    QCoreApplication::processEvents();
    autoCheck->click();
    const double setupMs = msBetween(setupStart, Clock::now());
    if (!state.isChecked(orvex::Control::选择框1) || !state.isChecked(orvex::Control::选择框2) ||
        !state.isChecked(orvex::Control::选择框4) || state.text(orvex::Control::编辑框1) != "500") {
        std::fprintf(stderr, "ui_pause: the controls are not set as import_run.sh sets them\n");
        return 1;
    }

    std::vector<double> gaps;
    gaps.reserve(1 << 20);
    Clock::time_point lastTick{};
    Clock::time_point clickStart{};
    Clock::time_point clickEnd{};
    Clock::time_point workerEnd{};
    Clock::time_point done{};
    bool finished = false;
    bool timedOut = false;
    constexpr double kTimeoutMs = 20 * 60 * 1000.0;

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        if (lastTick != Clock::time_point{}) {
            gaps.push_back(msBetween(lastTick, now));
        }
        lastTick = now;
        if (workerEnd == Clock::time_point{} && !program.state().importThread.isRunning()) {
            workerEnd = now;
        }
        if (workerEnd != Clock::time_point{} && endsWithCount(loaded->text(), lines)) {
            done = now;
            finished = true;
        } else if (msBetween(clickEnd, now) > kTimeoutMs ||
                   (workerEnd != Clock::time_point{} && msBetween(workerEnd, now) > 5000)) {
            // Still importing after the time allowed, or ended without showing every line.
            timedOut = true;
            done = now;
        }
        if (finished || timedOut) {
            probe.stop();
            QCoreApplication::quit();
        }
    });

    // The click runs from the event loop, as a user's does; the probe starts when it returns.
    QTimer::singleShot(0, [&] {
        dialogs.queueDialogAnswer(log);
        app.origin = Clock::now();
        app.recording = true;
        clickStart = Clock::now();
        importButton->click();
        clickEnd = Clock::now();
        lastTick = clickEnd;
        probe.start();
    });
    QApplication::exec();
    app.recording = false;

    bool ok = true;
    if (!finished) {
        std::fprintf(stderr,
                     "ui_pause: the import ended without 标签1 showing every line, or took over "
                     "%.0f s (标签1: %s)\n",
                     kTimeoutMs / 1000, loaded->text().toUtf8().constData());
        ok = false;
    }
    const std::vector<orvex::ShownMessage> messages = dialogs.takeMessages();
    if (!messages.empty()) {
        std::fprintf(stderr, "ui_pause: the import showed %d message box(es)\n",
                     static_cast<int>(messages.size()));
        ok = false;
    }
    window.refresh();
    const int shownRows = window.visitorListModel()->rowCount();
    const QByteArray label = loaded->text().toUtf8();

    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    const auto over = [&](double ms) {
        return std::count_if(gaps.begin(), gaps.end(), [ms](double g) { return g > ms; });
    };
    double refreshTotal = 0;
    for (const double r : app.refreshes) {
        refreshTotal += r;
    }
    std::printf("log: %s, %lld lines\n", log.c_str(), lines);
    std::printf("setting the controls: %.1f ms (before the click)\n", setupMs);
    std::printf(
        "click on the import button (its handler, same thread): %.1f ms, started at "
        "%.6f s of the steady clock (perf record -k CLOCK_MONOTONIC)\n",
        msBetween(clickStart, clickEnd),
        std::chrono::duration<double>(clickStart.time_since_epoch()).count());
    std::printf("wall time from the click: worker ended %.3f s, every line shown %.3f s\n",
                msBetween(clickStart, workerEnd) / 1000, msBetween(clickStart, done) / 1000);
    std::printf(
        "event loop gaps after the click (1 ms timer, %zu gaps): longest %.1f ms, "
        "99th percentile %.1f ms, median %.2f ms, over 50 ms: %td, over 100 ms: %td\n",
        gaps.size(), longest, percentile(gaps, 99), percentile(gaps, 50), over(50), over(100));
    std::printf(
        "window refreshes from the state (%zu): longest %.1f ms, 99th percentile %.1f "
        "ms, total %.0f ms\n",
        app.refreshes.size(), percentile(app.refreshes, 100), percentile(app.refreshes, 99),
        refreshTotal);
    std::printf("longest event deliveries (ms, at ms since the click, event type, receiver):\n");
    for (const Delivery& d : app.longest) {
        std::printf("  %8.1f  at %8.1f  type %3d  %s\n", d.ms, d.atMs, d.type, d.receiver.c_str());
    }
    std::printf("list rows: %d shown, %d in the state, %d expected; 标签1: %s\n", shownRows,
                state.rowCount(), rows, label.constData());
    if (shownRows != rows || state.rowCount() != rows) {
        std::fprintf(stderr, "ui_pause: the list has %d rows, orvex-script has %d\n", shownRows,
                     rows);
        ok = false;
    }
    const double pause = std::max(longest, msBetween(clickStart, clickEnd));
    std::printf(
        "longest pause of the user-interface thread (click included) %.1f ms: %s "
        "(target at most 100 ms)\n",
        pause, pause <= 100 ? "met" : "NOT met");

    // One line for scripts: longest gap, 99th percentile, gaps over 50 and 100 ms, the click,
    // the longest refresh (ms), the wall time until every line was shown (s), rows.
    std::printf("result\t%.1f\t%.1f\t%td\t%td\t%.1f\t%.1f\t%.3f\t%d\n", longest,
                percentile(gaps, 99), over(50), over(100), msBetween(clickStart, clickEnd),
                percentile(app.refreshes, 100), msBetween(clickStart, done) / 1000, shownRows);

    window.form()->close();
    program.windowDestroyed();
    return ok ? 0 : 1;
}
