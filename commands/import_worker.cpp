#include "commands/import_worker.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "commands/calibration.h"
#include "geo/online_lookup.h"
#include "keywords/keyword_list.h"
#include "logimport/field_extraction.h"
#include "text/file_identity.h"
#include "text/line_reader.h"
#include "ui/form_data.h"

namespace orvex {

LogFileIdentity identifyLogFile(const std::filesystem::path& path) {
    LogFileIdentity identity;
    identity.path = path;
    const FileIdentity found = fileIdentity(path);
    identity.known = found.known;
    identity.device = found.device;
    identity.inode = found.index;
    return identity;
}

bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

namespace {

constexpr std::uint32_t kNoNumber = std::numeric_limits<std::uint32_t>::max();

// Starts fetching memory that will be read soon.
inline void prefetchFor(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// A quick hash of a text, eight bytes at a time.
std::uint64_t hashText(std::string_view text) {
    constexpr std::uint64_t kMultiplier = 0xFF51AFD7ED558CCDull;
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 32;
    }
    if (n > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        h = (h ^ word) * kMultiplier;
    }
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 32);
}

// Numbers the distinct texts of one field during a run, in the order they first appear (0,
// 1, 2, ...). Short texts (every address) are held in the hash table's slots themselves, so
// finding one reads a single slot; longer ones are copied to blocks that never move. Past
// `limit` texts a new text gets no number, and neither does a very long one.
class TextNumbers {
  public:
    explicit TextNumbers(std::size_t limit = kMaxNumbers) : limit_(std::min(limit, kMaxNumbers)) {}

    // The number of `text`, given now when it is new; kNoNumber when it gets none.
    std::uint32_t number(std::string_view text) { return number(text, hashText(text)); }

    // The same with the text's hashText, for a caller that fetched its slot ahead.
    std::uint32_t number(std::string_view text, std::uint64_t hash) {
        if (limit_ == 0 || text.size() > kMaxTextSize) {
            return kNoNumber;
        }
        if ((count_ + 1) * 2 > slots_.size() && count_ < limit_) {
            grow();
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.number == kNoNumber) {
                if (count_ >= limit_) {
                    return kNoNumber;
                }
                slot.hash = hash;
                slot.size = static_cast<std::uint32_t>(text.size());
                slot.number = static_cast<std::uint32_t>(count_++);
                if (text.size() <= sizeof slot.inlineText) {
                    std::copy(text.begin(), text.end(), slot.inlineText);
                } else {
                    slot.stored = store(text);
                }
                return slot.number;
            }
            if (slot.hash == hash && slot.text() == text) {
                return slot.number;
            }
        }
    }

    // Starts fetching the slot where a text of this hash is looked for first.
    void prefetch(std::uint64_t hash) const {
        if (!slots_.empty()) {
            prefetchFor(&slots_[hash & (slots_.size() - 1)]);
        }
    }

  private:
    static constexpr std::size_t kMaxNumbers = kNoNumber - 2;  // below kSameAsBefore
    static constexpr std::size_t kMaxTextSize = 64 * 1024;

    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t number = kNoNumber;  // kNoNumber: empty
        std::uint32_t size = 0;
        union {
            char inlineText[16] = {};
            const char* stored;
        };
        std::string_view text() const {
            return {size <= sizeof inlineText ? inlineText : stored, size};
        }
    };

    void grow() {
        const std::size_t size = slots_.empty() ? 256 : slots_.size() * 2;
        std::vector<Slot> slots(size);
        for (const Slot& slot : slots_) {
            if (slot.number != kNoNumber) {
                std::size_t i = slot.hash & (size - 1);
                while (slots[i].number != kNoNumber) {
                    i = (i + 1) & (size - 1);
                }
                slots[i] = slot;
            }
        }
        slots_.swap(slots);
    }

    const char* store(std::string_view text) {
        if (blockLeft_ < text.size()) {
            const std::size_t size = std::max(kBlockSize, text.size());
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            blockPos_ = blocks_.back().get();
            blockLeft_ = size;
        }
        char* target = blockPos_;
        std::memcpy(target, text.data(), text.size());
        blockPos_ += text.size();
        blockLeft_ -= text.size();
        return target;
    }

    static constexpr std::size_t kBlockSize = 64 * 1024;

    std::size_t limit_;
    std::size_t count_ = 0;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* blockPos_ = nullptr;
    std::size_t blockLeft_ = 0;
};

// What the worker remembers about an address during one run, by the address's number.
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
    std::uint32_t locationId = 0;  // in the visitor table
    std::string_view location;     // held by the run's set of location texts
};

// Notes in chunks that never move, so a reference stays good while notes are added.
class AddressNotes {
  public:
    AddressNote& operator[](std::uint32_t number) {
        while (number >= chunks_.size() * kChunk) {
            chunks_.push_back(std::make_unique<AddressNote[]>(kChunk));
        }
        return chunks_[number / kChunk][number % kChunk];
    }

    void prefetch(std::uint32_t number) const {
        if (number < chunks_.size() * kChunk) {
            prefetchFor(&chunks_[number / kChunk][number % kChunk]);
        }
    }

  private:
    static constexpr std::size_t kChunk = 1024;
    std::vector<std::unique_ptr<AddressNote[]>> chunks_;
};

// Results of one keyword list's tests, kept by what was tested (a kind of field and the
// number of its text) for as long as the list's change stamp stays the same. Every answer is
// the one a test would give: the stamp is taken before each test, and a change clears all.
class KeywordMemo {
  public:
    enum Kind { kAddress, kMethod, kLocation, kUserAgent, kKindCount };

    explicit KeywordMemo(const KeywordList& list) : list_(list), stamp_(list.changeStamp()) {}

    bool matches(Kind kind, std::uint32_t number, std::string_view text) {
        const std::uint64_t stamp = list_.changeStamp();
        if (stamp != stamp_) {
            for (std::vector<std::uint8_t>& known : known_) {
                std::fill(known.begin(), known.end(), kUnknown);
            }
            stamp_ = stamp;
        }
        std::vector<std::uint8_t>& known = known_[kind];
        if (number >= known.size()) {
            known.resize(std::max<std::size_t>(number + 1, known.size() * 2), kUnknown);
        }
        if (known[number] == kUnknown) {
            known[number] = list_.matches(text) ? kTrue : kFalse;
        }
        return known[number] == kTrue;
    }

  private:
    enum : std::uint8_t { kUnknown, kFalse, kTrue };
    const KeywordList& list_;
    std::uint64_t stamp_;
    std::vector<std::uint8_t> known_[kKindCount];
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

// The five extracted fields of one line, with what the cutter found out about them.
struct CutLine {
    std::string_view ip, method, time, url, userAgent;
    std::uint32_t address;  // the number of the ip text in this run
    // For method, time, url and user agent (CutField order): the number of the text in this
    // run, kSameAsBefore when it equals the field of the line before, else kNoNumber.
    std::uint32_t keys[4];
};
enum CutField : int { kCutMethod, kCutTime, kCutUrl, kCutUserAgent };
constexpr std::uint32_t kSameAsBefore = kNoNumber - 1;

// Reads the log and cuts its lines into fields on a helper thread, a batch of lines ahead of
// the worker, which handles them in reading order. The helper also numbers the addresses and
// the repeating fields of the run, so that the worker finds what it knows about them by
// number. All of this depends on nothing but the file, so doing it ahead changes no result;
// the end of the file is tested the way the one-thread loop tests it: only after every line
// read so far has been handled is the file looked at once more, so lines appended meanwhile
// are read too.
class LineCutter {
  public:
    static constexpr std::size_t kBatchLines = 512;
    static constexpr std::size_t kQueuedBatches = 4;
    // Distinct texts numbered per field; a log with more (say, a URL per line) has the rest
    // interned by the table alone. Time stamps change too often to be worth numbering.
    static constexpr std::size_t kNumberedTexts = 16384;

    struct Batch {
        std::string bytes;  // the lines, then any field that is not a part of its line
        struct Cut {
            std::size_t offset[5];
            std::size_t size[5];
            std::uint32_t address;
            std::uint32_t keys[4];
        };
        std::vector<Cut> lines;

        CutLine line(std::size_t i) const {
            const Cut& c = lines[i];
            auto view = [&](int k) {
                return std::string_view(bytes).substr(c.offset[k], c.size[k]);
            };
            return CutLine{view(0),
                           view(1),
                           view(2),
                           view(3),
                           view(4),
                           c.address,
                           {c.keys[0], c.keys[1], c.keys[2], c.keys[3]}};
        }
    };

    // Starts reading `reader` (already at its start offset) on the helper thread.
    explicit LineCutter(LineReader& reader)
        : reader_(reader),
          fieldNumbers_{TextNumbers(kNumberedTexts), TextNumbers(0), TextNumbers(kNumberedTexts),
                        TextNumbers(kNumberedTexts)} {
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

    void add(Batch& batch, const std::string& line, LineFields& fields) {
        extractFields(line, fields);
        const std::size_t base = batch.bytes.size();
        batch.bytes += line;
        Batch::Cut cut{};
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
            cut.offset[k] = offset;
            cut.size[k] = part.size();
        }
        // The address's slot is fetched while the other fields are numbered.
        const std::uint64_t ipHash = hashText(fields.ip);
        addresses_.prefetch(ipHash);
        for (int k = 0; k < 4; ++k) {
            const std::string_view part = parts[k + 1];
            if (haveLast_ && part == lastTexts_[k]) {
                cut.keys[k] = kSameAsBefore;
            } else {
                cut.keys[k] = fieldNumbers_[k].number(part);
                lastTexts_[k].assign(part);
            }
        }
        haveLast_ = true;
        cut.address = addresses_.number(fields.ip, ipHash);
        batch.lines.push_back(cut);
    }

    LineReader& reader_;
    TextNumbers addresses_;
    TextNumbers fieldNumbers_[4];
    std::string lastTexts_[4];
    bool haveLast_ = false;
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
    ImportRun(ProgramState& state, WindowControls& window, std::stop_token stop)
        : state_(state),
          window_(window),
          stop_(std::move(stop)),
          table_(state.visitorTable),
          filterMemo_(state.keywordLists.filterList()),
          autoCheckMemo_(state.keywordLists.autoCheckList()),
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
        while (const LineCutter::Batch* batch = cutter.next(stop_)) {
            const std::size_t lines = batch->lines.size();
            for (std::size_t i = 0; i < lines; ++i) {
                if (i + kNotesAhead < lines) {
                    notes_.prefetch(batch->lines[i + kNotesAhead].address);
                }
                if (stop_.stop_requested() || !handleLine(batch->line(i))) {
                    return;
                }
            }
        }
    }

  private:
    // How many lines ahead the notes of an address are fetched.
    static constexpr std::size_t kNotesAhead = 4;

    // False when the run was stopped before the line could be recorded.
    bool handleLine(const CutLine& line) {
        line_ = line;
        AddressNote& note = notes_[line.address];
        std::string_view location;
        std::uint32_t texts[VisitorTable::kTextFieldCount];
        if (window_.isChecked(Control::选择框3)) {
            onlineLocation_ = queryOnlineLocation(line.ip, state_.environment.lookupBaseUrl, stop_);
            if (stop_.stop_requested()) {
                return false;  // an aborted request is not a location
            }
            location = onlineLocation_;
            texts[VisitorTable::kLocation] = table_.internText(VisitorTable::kLocation, location);
        } else if (note.located) {
            location = note.location;
            texts[VisitorTable::kLocation] = note.locationId;
        } else {
            const Text found = state_.ipLocationDb.lookup(line.ip);
            // Few distinct locations serve many addresses: each text is kept once.
            location = *knownLocations_.insert(found).first;
            texts[VisitorTable::kLocation] = table_.internText(VisitorTable::kLocation, location);
            if (state_.ipLocationDb.isOpen()) {
                note.location = location;
                note.locationId = texts[VisitorTable::kLocation];
                note.located = true;
            }
        }
        texts[VisitorTable::kMethod] = textId(kCutMethod, VisitorTable::kMethod, line.method);
        texts[VisitorTable::kTime] = textId(kCutTime, VisitorTable::kTime, line.time);
        texts[VisitorTable::kUrl] = textId(kCutUrl, VisitorTable::kUrl, line.url);
        texts[VisitorTable::kUserAgent] =
            textId(kCutUserAgent, VisitorTable::kUserAgent, line.userAgent);

        const VisitorTable::AppendResult added =
            table_.appendInterned(line.ip, texts, note.inTable);
        window_.setCaption(Control::标签1, withNumber(caption_, loadedPrefix_,
                                                      static_cast<std::int64_t>(added.size)));
        const std::int64_t count = added.visits;

        if (state_.filterEnabled.load()) {
            handleFiltered(note, count, location, texts);
        } else {
            handleUnfiltered(note, count, location, texts);
        }
        return true;
    }

    // The table's id of a field's text: known from the line before or from the text's number
    // in this run, else interned now.
    std::uint32_t textId(CutField cut, VisitorTable::TextField field, std::string_view text) {
        const std::uint32_t key = line_.keys[cut];
        std::uint32_t& last = lastIds_[cut];
        if (key == kSameAsBefore) {
            return last;
        }
        if (key == kNoNumber) {
            return last = table_.internText(field, text);
        }
        std::vector<std::uint32_t>& ids = idsByNumber_[cut];
        if (key >= ids.size()) {
            ids.resize(key + 1, kNoNumber);
        }
        if (ids[key] == kNoNumber) {
            ids[key] = table_.internText(field, text);
        }
        return last = ids[key];
    }

    // The row of the line's address: find row, answered from the note once known.
    int findRow(AddressNote& note) {
        if (note.row < 0) {
            ip_.assign(line_.ip);
            note.row = window_.findRow(ip_);
        }
        return note.row;
    }

    bool filtered(std::string_view location, const std::uint32_t (&texts)[5]) {
        return filterMemo_.matches(KeywordMemo::kAddress, line_.address, line_.ip) ||
               filterMemo_.matches(KeywordMemo::kUserAgent, texts[VisitorTable::kUserAgent],
                                   line_.userAgent) ||
               filterMemo_.matches(KeywordMemo::kLocation, texts[VisitorTable::kLocation],
                                   location) ||
               filterMemo_.matches(KeywordMemo::kMethod, texts[VisitorTable::kMethod],
                                   line_.method);
    }

    void handleFiltered(AddressNote& note, std::int64_t count, std::string_view location,
                        const std::uint32_t (&texts)[5]) {
        if (filtered(location, texts)) {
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
        } else if (!line_.ip.empty()) {
            // A new row is not tested against the threshold.
            note.row = makeRow(count, location, texts);
        }
    }

    void handleUnfiltered(AddressNote& note, std::int64_t count, std::string_view location,
                          const std::uint32_t (&texts)[5]) {
        int row = findRow(note);
        if (row >= 0) {
            window_.setCellText(row, 1, withNumber(count_, {}, count));
        } else if (!line_.ip.empty()) {
            row = note.row = makeRow(count, location, texts);
        }
        if (row >= 0 && window_.isChecked(Control::选择框4) && count > threshold()) {
            window_.checkRow(row);
        }
    }

    int makeRow(std::int64_t count, std::string_view location, const std::uint32_t (&texts)[5]) {
        const int row = window_.appendRow();
        // The auto-check list decides before the row shows anything.
        if (autoCheckMemo_.matches(KeywordMemo::kAddress, line_.address, line_.ip) ||
            autoCheckMemo_.matches(KeywordMemo::kLocation, texts[VisitorTable::kLocation],
                                   location) ||
            autoCheckMemo_.matches(KeywordMemo::kMethod, texts[VisitorTable::kMethod],
                                   line_.method) ||
            autoCheckMemo_.matches(KeywordMemo::kUserAgent, texts[VisitorTable::kUserAgent],
                                   line_.userAgent)) {
            window_.checkRow(row);
        }
        window_.setCellText(row, 0, ip_);
        window_.setCellText(row, 1, withNumber(count_, {}, count));
        window_.setCellText(row, 4, Text(line_.userAgent));
        window_.setCellText(row, 3, Text(line_.method));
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
    WindowControls& window_;
    std::stop_token stop_;
    VisitorTable& table_;
    KeywordMemo filterMemo_;
    KeywordMemo autoCheckMemo_;
    AddressNotes notes_;
    std::unordered_set<Text> knownLocations_;
    std::uint32_t lastIds_[4] = {};
    std::vector<std::uint32_t> idsByNumber_[4];
    const Text& loadedPrefix_;
    const Text& checkedPrefix_;
    CutLine line_{};
    Text onlineLocation_;
    Text ip_;
    Text caption_;
    Text count_;
};

}  // namespace

void importWorker(ProgramState& state, WindowControls& window, std::stop_token stop) {
    ImportRun(state, window, std::move(stop)).run();
}

}  // namespace orvex
