#include "state/program_state.h"

namespace orvex {

ProgramState::ProgramState(ProgramEnvironment env)
    : environment(std::move(env)),
      ipLocationDb(environment.programDir),
      keywordLists(environment.programDir) {}

ProgramState::~ProgramState() {
    stopWorkers(*this);
}

void startWorker(WorkerSlot& slot, WorkerRoutine routine) {
    slot.start(std::move(routine));
}

void stopWorkers(ProgramState& state) {
    WorkerSlot* slots[] = {&state.importThread, &state.scriptThread, &state.calibrationThread};
    for (WorkerSlot* slot : slots) {
        slot->requestStop();
    }
    for (WorkerSlot* slot : slots) {
        slot->stop();
    }
}

void waitForWorkers(ProgramState& state) {
    // A worker may start another one only through the user-interface thread, which is the
    // caller here, so one pass is enough.
    state.importThread.wait();
    state.scriptThread.wait();
    state.calibrationThread.wait();
}

}  // namespace orvex
