// The program-wide state: one instance for the whole run, passed to every handler and
// worker. Flags and counters that workers and the user-interface thread share are atomic;
// the table, the matcher, the database and the keyword lists guard themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/worker_slot.h"
#include "geo/ip_location_db.h"
#include "keywords/keyword_list.h"
#include "logimport/pattern_matcher.h"
#include "logimport/visitor_table.h"
#include "text/gbk_text.h"

namespace orvex {

// Where the program finds its own files and its online lookup page.
struct ProgramEnvironment {
    std::filesystem::path programDir;  // keyword lists and IP database
    std::string lookupBaseUrl;         // the page is <base>/?IP=<address>
};

// Identifies the log file that recorded `resumeOffset`, so that resuming never skips the
// first bytes of a different file.
struct LogFileIdentity {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
};

struct ProgramState {
    explicit ProgramState(ProgramEnvironment env);
    ~ProgramState();  // stops every worker before anything they use goes away
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    ProgramEnvironment environment;

    Text reportHead;
    Text reportTail;
    WorkerSlot importThread;
    VisitorTable visitorTable;
    std::atomic<std::int64_t> resumeOffset{0};
    PatternMatcher patternMatcher;
    IpLocationDb ipLocationDb;
    WorkerSlot scriptThread;
    WorkerSlot calibrationThread;
    WorkerSlot spareThread;  // never filled
    std::atomic<bool> filterEnabled{false};
    std::atomic<std::int32_t> autoCheckedCount{0};
    std::atomic<bool> geolocationEnabled{false};
    Text reportBody;
    std::int32_t rulesLinesRead = 0;
    std::int32_t rulesLinesKept = 0;

    KeywordLists keywordLists;

    std::mutex resumeMutex;  // guards resumeFile
    LogFileIdentity resumeFile;
};

// Starts `routine` in `slot`; a failure to start is not reported.
void startWorker(WorkerSlot& slot, WorkerRoutine routine);

// Stops the workers of importThread, scriptThread, calibrationThread and spareThread: all are
// asked at once, then waited for in that order.
void stopWorkers(ProgramState& state);

// Waits until every running worker has ended by itself.
void waitForWorkers(ProgramState& state);

}  // namespace orvex
