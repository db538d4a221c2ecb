// The program-wide state: one instance for the whole run, passed to every handler and
// worker. Flags and counters that workers and the user-interface thread share are atomic;
// the table, the matcher, the database and the keyword lists guard themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>

#include "geo/ip_location_db.h"
#include "keywords/keyword_list.h"
#include "logimport/pattern_matcher.h"
#include "logimport/visitor_table.h"
#include "state/worker_slot.h"
#include "text/file_identity.h"
#include "text/gbk_text.h"

namespace orvex {

// Where the program finds its own files and its online lookup page.
struct ProgramEnvironment {
    std::filesystem::path programDir;  // keyword lists and IP database
    std::string lookupBaseUrl;         // the page is <base>/?IP=<address>
};

struct ProgramState {
    explicit ProgramState(ProgramEnvironment env);
    ~ProgramState();  // stops every worker before anything they use goes away
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    ProgramEnvironment environment;

    // The report's fixed head and tail (set when the window is created) and the body of the
    // last report written.
    Text reportHead;
    Text reportTail;
    Text reportBody;

    // One slot per kind of worker; starting a worker stops the slot's earlier one.
    WorkerSlot importThread;
    WorkerSlot scriptThread;
    WorkerSlot calibrationThread;

    // Every line read, in order; emptied only by the import command's reset.
    VisitorTable visitorTable;
    // Where the next import of the same log starts reading, and which file that offset
    // belongs to (so that resuming never skips the first bytes of a different file).
    std::atomic<std::int64_t> resumeOffset{0};
    std::mutex resumeMutex;  // guards resumeFile
    LogFileIdentity resumeFile;

    // The matcher of the acceptance check; it holds the IPv4-shaped pattern once used.
    PatternMatcher patternMatcher;
    IpLocationDb ipLocationDb;
    KeywordLists keywordLists;

    // 选择框1 and 选择框2 as the import worker reads them.
    std::atomic<bool> filterEnabled{false};
    std::atomic<bool> geolocationEnabled{false};
    // Threshold hits of the filtered branch over the whole run, shown in 标签2.
    std::atomic<std::int32_t> autoCheckedCount{0};

    // Requested when the window closes: a handler that waits on the user-interface thread
    // (an online lookup) stops waiting at once.
    std::stop_source closing;
};

// Starts `routine` in `slot`; a failure to start is not reported.
void startWorker(WorkerSlot& slot, WorkerRoutine routine);

// Stops the workers of importThread, scriptThread and calibrationThread: all are
// asked at once, then waited for in that order.
void stopWorkers(ProgramState& state);

// Waits until every running worker has ended by itself.
void waitForWorkers(ProgramState& state);

}  // namespace orvex
