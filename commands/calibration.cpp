#include "commands/calibration.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "geo/online_lookup.h"
#include "ui/form_data.h"

namespace orvex {

namespace {

// How often the wait for an online answer on the user-interface thread lets events through.
constexpr std::chrono::milliseconds kEventPassInterval{5};

// The calibration rule for one row, with the online lookup done by `query` (address → the
// location, or nullopt when the lookup was stopped). A row whose location is not exactly the
// database's location is left alone. An empty answer (the lookup failed: no network, an
// unexpected page) leaves the row as it is, so that it still holds the database location
// and a later calibration tries it again. True when the location was replaced.
template <typename Query>
bool relocateRowWith(ProgramState& state, WindowControls& window, int row, Query&& query) {
    const Text address = window.cellText(row, kAddressColumn);
    if (window.cellText(row, kLocationColumn) != state.ipLocationDb.lookup(address)) {
        return false;
    }
    const std::optional<Text> online = query(address);
    if (!online || online->empty()) {
        return false;
    }
    // Events let through during the lookup may have emptied or refilled the list: the answer
    // goes only to the row it was asked for.
    if (window.cellText(row, kAddressColumn) != address) {
        return false;
    }
    window.setCellText(row, kLocationColumn, *online);
    return true;
}

// The calibration count lives in the caption of 标签3: its leading number plus one.
void countReplacement(WindowControls& window) {
    std::int64_t count = textToInteger(window.caption(Control::标签3));
    if (count < std::numeric_limits<std::int64_t>::max()) {
        ++count;
    }
    window.setCaption(Control::标签3, integerToText(count));
}

template <typename Query>
void calibrateLocationsWith(ProgramState& state, WindowControls& window,
                            const std::stop_token& stop, Query&& query) {
    const int rows = window.rowCount();
    for (int row = 0; row < rows; ++row) {
        if (stop.stop_requested()) {
            return;  // a stopped calibration leaves its last count
        }
        if (relocateRowWith(state, window, row, query)) {
            countReplacement(window);
        }
    }
    if (stop.stop_requested()) {
        return;
    }
    window.setCaption(Control::标签3, gbkText("IP校准完毕:"));
}

// The online lookup of a worker: stopped with the worker.
auto onWorkerThread(ProgramState& state, const std::stop_token& stop) {
    return [&state, &stop](const Text& address) -> std::optional<Text> {
        Text online = queryOnlineLocation(address, state.environment.lookupBaseUrl, stop);
        if (stop.stop_requested()) {
            return std::nullopt;  // an aborted request is not an answer
        }
        return online;
    };
}

// The online lookup of a handler on the user-interface thread: the request runs on a helper
// thread while this thread lets the window's events through, so the window keeps responding
// (the request may take up to its time limit). When the window closes meanwhile, the request
// is stopped and nullopt given at once.
auto whileHandlingEvents(ProgramState& state, WindowDialogs& dialogs) {
    return [&state, &dialogs](const Text& address) -> std::optional<Text> {
        const std::stop_token closing = state.closing.get_token();
        if (closing.stop_requested()) {
            return std::nullopt;
        }
        std::mutex mutex;
        std::condition_variable_any answered;
        bool done = false;
        Text online;
        std::jthread helper([&, url = state.environment.lookupBaseUrl](std::stop_token stop) {
            Text answer = queryOnlineLocation(address, url, stop);
            std::lock_guard lock(mutex);
            online = std::move(answer);
            done = true;
            answered.notify_all();
        });
        // A close requested from inside processPendingEvents stops the request.
        const std::stop_callback stopRequest(closing, [&helper] { helper.request_stop(); });
        std::unique_lock lock(mutex);
        while (!done) {
            lock.unlock();
            dialogs.processPendingEvents();
            lock.lock();
            answered.wait_for(lock, kEventPassInterval, [&] { return done; });
        }
        lock.unlock();
        helper.join();
        if (closing.stop_requested()) {
            return std::nullopt;
        }
        return std::optional<Text>(std::move(online));
    };
}

}  // namespace

bool relocateRow(ProgramState& state, WindowControls& window, int row, std::stop_token stop) {
    return relocateRowWith(state, window, row, onWorkerThread(state, stop));
}

void calibrateLocations(ProgramState& state, WindowControls& window, std::stop_token stop) {
    calibrateLocationsWith(state, window, stop, onWorkerThread(state, stop));
}

void calibrateLocationsWhileHandlingEvents(ProgramState& state, const Window& window) {
    calibrateLocationsWith(state, window.controls, state.closing.get_token(),
                           whileHandlingEvents(state, window.dialogs));
}

void calibrateButtonClicked(ProgramState& state, const Window& window) {
    WindowControls& controls = window.controls;
    if (controls.rowCount() < 1) {
        return;
    }
    // One calibration at a time: a click while one runs is ignored.
    if (state.calibrationThread.isRunning()) {
        return;
    }
    startWorker(state.calibrationThread, [&state, &controls](std::stop_token stop) {
        calibrateLocations(state, controls, stop);
    });
}

void visitorListCheckToggled(ProgramState& state, const Window& handlerWindow, int row,
                             int /*checkState*/) {
    WindowControls& window = handlerWindow.controls;
    // The row's state as the list has it now; a row just unchecked keeps its location.
    if (window.checkState(row) != 1) {
        return;
    }
    relocateRowWith(state, window, row, whileHandlingEvents(state, handlerWindow.dialogs));
}

void visitorListClicked(ProgramState& state, const Window& handlerWindow) {
    WindowControls& window = handlerWindow.controls;
    const int current = window.currentRow();
    // A click on empty space with no row selected has nothing to relocate or check.
    if (current < 0) {
        return;
    }
    const Text address = window.cellText(current, kAddressColumn);
    relocateRowWith(state, window, current, whileHandlingEvents(state, handlerWindow.dialogs));
    if (state.closing.stop_requested() || window.cellText(current, kAddressColumn) != address) {
        return;  // the window closed, or the list changed while the lookup waited
    }
    if (state.keywordLists.matchesAutoCheckList(window.cellText(current, kLocationColumn))) {
        window.checkRow(current);
    }
}

}  // namespace orvex
