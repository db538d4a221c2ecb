#include "logimport/import_worker.h"

#include <charconv>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "geo/calibration.h"
#include "geo/online_lookup.h"
#include "logimport/field_extraction.h"
#include "text/line_reader.h"
#include "ui/form_data.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvex {

LogFileIdentity identifyLogFile(const std::filesystem::path& path) {
    LogFileIdentity identity;
    identity.path = path;
#ifdef _WIN32
    std::error_code error;
    identity.known = std::filesystem::exists(path, error);
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        identity.device = static_cast<std::uint64_t>(info.st_dev);
        identity.inode = static_cast<std::uint64_t>(info.st_ino);
        identity.known = true;
    }
#endif
    return identity;
}

bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b) {
    if (!a.known || !b.known) {
        return false;
    }
#ifdef _WIN32
    std::error_code error;
    return std::filesystem::equivalent(a.path, b.path, error);
#else
    return a.device == b.device && a.inode == b.inode;
#endif
}

namespace {

// What the worker remembers about an address during one run, found by a flat hash table.
//  - Its row, once found or made: during a run no row is removed (the import command's reset
//    stops the worker first) and cell 0 of a row never changes, so the row found once is the
//    row every later find gives.
//  - Its location from the local database, only once the database file is open: the file is
//    never re-read while it is open, so the remembered text is what a lookup would give.
//  - Where the visitor table keeps it.
struct AddressNote {
    VisitorTable::AddressHandle inTable;
    int row = -1;
    bool located = false;
    std::string_view location;  // held by the run's set of location texts
};

class AddressNotes {
  public:
    // The note of `ip`, made empty on first use. The reference is good until the next call.
    static std::uint64_t hashOf(std::string_view ip) { return std::hash<std::string_view>{}(ip); }

    AddressNote& note(std::string_view ip, std::uint64_t hash) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        const std::uint64_t tag = hash >> 32;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) {
                if (count_ % kChunk == 0) {
                    chunks_.push_back(std::make_unique<Entry[]>(kChunk));
                }
                Entry& entry = at(count_++);
                entry.ip.assign(ip);
                entry.hash = hash;
                slots_[i] = (tag << 32) | count_;
                return entry.note;
            }
            if ((slot >> 32) == tag) {
                Entry& entry = at((slot & 0xFFFFFFFFu) - 1);
                if (entry.ip == ip) {
                    return entry.note;
                }
            }
        }
    }

  private:
    struct Entry {
        Text ip;
        std::uint64_t hash = 0;
        AddressNote note;
    };

    void grow() {
        const std::size_t size = slots_.empty() ? 4096 : slots_.size() * 2;
        std::vector<std::uint64_t> slots(size, 0);
        for (std::size_t index = 0; index < count_; ++index) {
            const std::uint64_t hash = at(index).hash;
            std::size_t i = hash & (size - 1);
            while (slots[i] != 0) {
                i = (i + 1) & (size - 1);
            }
            slots[i] = ((hash >> 32) << 32) | (index + 1);
        }
        slots_.swap(slots);
    }

    // Entries in chunks that never move, so growing never copies them.
    static constexpr std::size_t kChunk = 1024;
    Entry& at(std::size_t index) { return chunks_[index / kChunk][index % kChunk]; }

    std::vector<std::unique_ptr<Entry[]>> chunks_;
    std::size_t count_ = 0;
    std::vector<std::uint64_t> slots_;  // 0: empty; else (upper hash bits << 32) | (index + 1)
};

// `prefix` followed by `value` in plain decimal digits, built in `out` without allocating
// once its capacity suffices (the worker writes a count or two for every line).
const Text& withNumber(Text& out, std::string_view prefix, std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.assign(prefix);
    out.append(digits, result.ptr);
    return out;
}

// Where this run starts reading, and the resume offset it leaves for the next run.
// Resuming applies only to the file that recorded the offset: another file, or the same
// file now shorter than the offset (rotated or truncated), is read from its start.
std::int64_t claimStartOffset(ProgramState& state, const std::filesystem::path& path,
                              const LineReader& reader) {
    std::lock_guard lock(state.resumeMutex);
    if (!reader.isOpen()) {
        // The next run starts at the beginning of its file, as a negative start does.
        state.resumeOffset = -1;
        state.resumeFile = LogFileIdentity{};
        return -1;
    }
    const LogFileIdentity identity = identifyLogFile(path);
    const std::int64_t length = reader.fileLength();
    std::int64_t start = state.resumeOffset.load();
    if (start > 0 && (!isSameLogFile(state.resumeFile, identity) || start > length)) {
        start = 0;
    }
    state.resumeOffset = length;  // 64-bit: logs over 2 GiB resume correctly
    state.resumeFile = identity;
    return start < 0 ? 0 : start;
}

// The five extracted fields of one line.
struct CutLine {
    std::string_view ip, method, time, url, userAgent;
};

// Reads the log and cuts its lines into fields on a helper thread, a batch of lines ahead of
// the worker, which handles them in reading order. Reading and cutting depend on nothing but
// the file, so doing them ahead changes no result; the end of the file is tested the way the
// one-thread loop tests it: only after every line read so far has been handled is the file
// looked at once more, so lines appended meanwhile are read too.
class LineCutter {
  public:
    static constexpr std::size_t kBatchLines = 512;
    static constexpr std::size_t kQueuedBatches = 4;

    struct Batch {
        std::string bytes;  // the lines, then any field that is not a part of its line
        struct Spans {
            std::size_t offset[5];
            std::size_t size[5];
        };
        std::vector<Spans> lines;

        CutLine line(std::size_t i) const {
            const Spans& s = lines[i];
            auto view = [&](int k) {
                return std::string_view(bytes).substr(s.offset[k], s.size[k]);
            };
            return CutLine{view(0), view(1), view(2), view(3), view(4)};
        }
    };

    // Starts reading `reader` (already at its start offset) on the helper thread.
    explicit LineCutter(LineReader& reader) : reader_(reader) {
        thread_ = std::jthread([this](std::stop_token stop) { produce(stop); });
    }
    ~LineCutter() {
        thread_.request_stop();
        thread_.join();
    }
    LineCutter(const LineCutter&) = delete;
    LineCutter& operator=(const LineCutter&) = delete;

    // The next batch in reading order; nullptr after the last one or once `stop` is
    // requested. The batch stays valid until the next call.
    const Batch* next(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (current_) {
            free_.push_back(std::move(current_));
            changed_.notify_all();
        }
        changed_.wait(lock, stop, [&] { return !full_.empty() || finished_; });
        if (stop.stop_requested() || full_.empty()) {
            return nullptr;
        }
        current_ = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return current_.get();
    }

  private:
    void produce(std::stop_token stop) {
        std::string line;
        LineFields fields;
        bool lookedAgain = false;
        while (!stop.stop_requested()) {
            std::unique_ptr<Batch> batch = takeFree(stop);
            if (!batch) {
                break;
            }
            bool more = true;
            while (batch->lines.size() < kBatchLines && (more = reader_.readLine(line))) {
                add(*batch, line, fields);
            }
            const bool empty = batch->lines.empty();
            if (!empty) {
                lookedAgain = false;
                std::lock_guard lock(mutex_);
                full_.push_back(std::move(batch));
                changed_.notify_all();
            } else {
                std::lock_guard lock(mutex_);
                free_.push_back(std::move(batch));
            }
            if (!more) {
                if (reader_.endOfText() || (empty && lookedAgain)) {
                    break;
                }
                // The end of the file as it is now: once the worker has handled every line,
                // look once more.
                std::unique_lock lock(mutex_);
                changed_.wait(lock, stop, [&] { return full_.empty() && !current_; });
                lookedAgain = true;
            }
        }
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    std::unique_ptr<Batch> takeFree(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [&] { return full_.size() < kQueuedBatches; });
        if (stop.stop_requested()) {
            return nullptr;
        }
        std::unique_ptr<Batch> batch;
        if (free_.empty()) {
            batch = std::make_unique<Batch>();
        } else {
            batch = std::move(free_.back());
            free_.pop_back();
        }
        batch->bytes.clear();
        batch->lines.clear();
        return batch;
    }

    static void add(Batch& batch, const std::string& line, LineFields& fields) {
        extractFields(line, fields);
        const std::size_t base = batch.bytes.size();
        batch.bytes += line;
        Batch::Spans spans{};
        const std::string_view parts[5] = {fields.ip, fields.method, fields.time, fields.url,
                                           fields.userAgent};
        for (int k = 0; k < 5; ++k) {
            const std::string_view part = parts[k];
            std::size_t offset;
            if (part.empty()) {
                offset = 0;
            } else if (part.data() >= line.data() &&
                       part.data() + part.size() <= line.data() + line.size()) {
                offset = base + static_cast<std::size_t>(part.data() - line.data());
            } else {
                offset = batch.bytes.size();
                batch.bytes += part;
            }
            spans.offset[k] = offset;
            spans.size[k] = part.size();
        }
        batch.lines.push_back(spans);
    }

    LineReader& reader_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::unique_ptr<Batch>> full_;
    std::vector<std::unique_ptr<Batch>> free_;
    std::unique_ptr<Batch> current_;  // handed to the worker
    bool finished_ = false;
    std::jthread thread_;  // last: started when everything else is ready, stopped first
};

class ImportRun {
  public:
    ImportRun(ProgramState& state, WindowOps& window, std::stop_token stop)
        : state_(state),
          window_(window),
          stop_(std::move(stop)),
          lists_(state.keywordLists),
          loadedPrefix_(gbkText("当前载入日志访客数量:")),
          checkedPrefix_(gbkText("当前选中项目:　")) {}

    void run() {
        const std::filesystem::path path = window_.chosenFileName();
        LineReader reader(path);
        const std::int64_t start = claimStartOffset(state_, path, reader);
        if (start < 0 || stop_.stop_requested()) {
            return;
        }
        reader.seek(start);
        // readLine reads on after the end of the file as it grows, so lines appended while
        // the import runs are read too; a 0x00 or 0x1A byte ends the readable text.
        LineCutter cutter(reader);
        std::vector<std::uint64_t> hashes;
        while (const LineCutter::Batch* batch = cutter.next(stop_)) {
            const std::size_t lines = batch->lines.size();
            hashes.resize(lines);
            for (std::size_t i = 0; i < lines; ++i) {
                hashes[i] = AddressNotes::hashOf(batch->line(i).ip);
            }
            for (std::size_t i = 0; i < lines; ++i) {
                if (stop_.stop_requested() || !handleLine(batch->line(i), hashes[i])) {
                    return;
                }
            }
        }
    }

  private:
    // False when the run was stopped before the line could be recorded.
    bool handleLine(const CutLine& fields, std::uint64_t ipHash) {
        fields_ = fields;
        AddressNote* note = &notes_.note(fields_.ip, ipHash);
        std::string_view location;
        if (window_.isChecked(Control::选择框3)) {
            onlineLocation_ =
                queryOnlineLocation(fields_.ip, state_.environment.lookupBaseUrl, stop_);
            if (stop_.stop_requested()) {
                return false;  // an aborted request is not a location
            }
            location = onlineLocation_;
        } else if (note->located) {
            location = note->location;
        } else {
            localLocation_ = state_.ipLocationDb.lookup(fields_.ip);
            if (state_.ipLocationDb.isOpen()) {
                // Few distinct locations serve many addresses: each text is kept once.
                note->location = *knownLocations_.insert(localLocation_).first;
                note->located = true;
            }
            location = localLocation_;
        }

        const VisitorTable::AppendResult added = state_.visitorTable.appendRecord(
            {fields_.ip, fields_.method, fields_.time, fields_.url, location, fields_.userAgent},
            note->inTable);
        window_.setCaption(Control::标签1, withNumber(caption_, loadedPrefix_,
                                                      static_cast<std::int64_t>(added.size)));
        const std::int64_t count = added.visits;

        ip_.assign(fields_.ip);
        if (state_.filterEnabled.load()) {
            handleFiltered(*note, count, location);
        } else {
            handleUnfiltered(*note, count, location);
        }
        return true;
    }

    // The row of the line's address: find row, answered from the note once known.
    int findRow(AddressNote& note) {
        if (note.row < 0) {
            note.row = window_.findRow(ip_);
        }
        return note.row;
    }

    void handleFiltered(AddressNote& note, std::int64_t count, std::string_view location) {
        if (lists_.matchesFilterList(fields_.ip) || lists_.matchesFilterList(fields_.userAgent) ||
            lists_.matchesFilterList(location) || lists_.matchesFilterList(fields_.method)) {
            return;  // filtered: the record stays in the table, no row changes
        }
        const int row = findRow(note);
        if (row >= 0) {
            window_.setCellText(row, 1, withNumber(count_, {}, count));
            if (window_.isChecked(Control::选择框4) && count == threshold()) {
                window_.checkRow(row);
                const std::int32_t hits = ++state_.autoCheckedCount;
                window_.setCaption(Control::标签2, withNumber(caption_, checkedPrefix_, hits));
            }
        } else if (!ip_.empty()) {
            note.row = makeRow(count, location);  // a new row is not tested against the threshold
        }
    }

    void handleUnfiltered(AddressNote& note, std::int64_t count, std::string_view location) {
        int row = findRow(note);
        if (row >= 0) {
            window_.setCellText(row, 1, withNumber(count_, {}, count));
        } else if (!ip_.empty()) {
            row = note.row = makeRow(count, location);
        }
        if (row >= 0 && window_.isChecked(Control::选择框4) && count > threshold()) {
            window_.checkRow(row);
        }
    }

    int makeRow(std::int64_t count, std::string_view location) {
        const int row = window_.appendRow();
        // The auto-check list decides before the row shows anything.
        if (lists_.matchesAutoCheckList(fields_.ip) || lists_.matchesAutoCheckList(location) ||
            lists_.matchesAutoCheckList(fields_.method) ||
            lists_.matchesAutoCheckList(fields_.userAgent)) {
            window_.checkRow(row);
        }
        window_.setCellText(row, 0, ip_);
        window_.setCellText(row, 1, withNumber(count_, {}, count));
        window_.setCellText(row, 4, Text(fields_.userAgent));
        window_.setCellText(row, 3, Text(fields_.method));
        if (state_.geolocationEnabled.load()) {
            window_.setCellText(row, 2, Text(location));
            if (window_.isChecked(Control::选择框3)) {
                relocateRow(state_, window_, row, stop_);
            }
        }
        return row;
    }

    // The threshold of 编辑框1, read afresh at every use.
    std::int64_t threshold() { return textToInteger(window_.editText(Control::编辑框1)); }

    ProgramState& state_;
    WindowOps& window_;
    std::stop_token stop_;
    KeywordLists& lists_;
    AddressNotes notes_;
    Text localLocation_;
    std::unordered_set<Text> knownLocations_;
    const Text& loadedPrefix_;
    const Text& checkedPrefix_;
    CutLine fields_;
    Text onlineLocation_;
    Text ip_;
    Text caption_;
    Text count_;
};

}  // namespace

void importWorker(ProgramState& state, WindowOps& window, std::stop_token stop) {
    ImportRun(state, window, std::move(stop)).run();
}

}  // namespace orvex
