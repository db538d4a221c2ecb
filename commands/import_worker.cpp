#include "commands/import_worker.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/calibration.h"
#include "geo/online_lookup.h"
#include "keywords/keyword_list.h"
#include "logimport/line_cutter.h"
#include "logimport/record_field.h"
#include "text/block_memory.h"
#include "text/file_identity.h"
#include "text/line_reader.h"
#include "text/prefetch.h"
#include "text/processor_features.h"
#include "text/text_interner.h"
#include "ui/form_data.h"

namespace orvex {

namespace {

// Results of one keyword list's tests, kept by what was tested (a kind of field and the
// number of its text) for as long as the list's change stamp stays the same. Every answer is
// the one a test would give: the stamp is taken before the tests of each line (refresh), and
// a change clears all.
class KeywordMemo {
  public:
    explicit KeywordMemo(const KeywordList& list) : list_(list), stamp_(list.changeStamp()) {}

    // Forgets every answer when the list has changed since the last call.
    void refresh() {
        const std::uint64_t stamp = list_.changeStamp();
        if (stamp != stamp_) {
            for (std::vector<std::uint8_t>& known : known_) {
                std::fill(known.begin(), known.end(), kUnknown);
            }
            stamp_ = stamp;
        }
    }

    // The list's answer for `text`, the text numbered `number` of `field`.
    bool matches(RecordField field, std::uint32_t number, std::string_view text) {
        std::vector<std::uint8_t>& known = known_[field];
        if (number >= known.size()) {
            known.resize(std::max<std::size_t>(number + 1, known.size() * 2), kUnknown);
        }
        if (known[number] == kUnknown) {
            known[number] = list_.matches(text) ? kTrue : kFalse;
        }
        return known[number] == kTrue;
    }

    // Starts fetching the answer kept for `number` of `field`, if any: the answers by address
    // are read at random, one for every line.
    void prefetch(RecordField field, std::uint32_t number) const {
        const std::vector<std::uint8_t>& known = known_[field];
        if (number < known.size()) {
            prefetchFor(&known[number]);
        }
    }

  private:
    enum : std::uint8_t { kUnknown, kFalse, kTrue };
    const KeywordList& list_;
    std::uint64_t stamp_;
    std::vector<std::uint8_t> known_[kRecordFieldCount];
};

// Where this run starts reading, and the resume offset it leaves for the next run.
// Resuming applies only to the file that recorded the offset: another file, or the same
// file now shorter than the offset (rotated or truncated), is read from its start.
std::int64_t claimStartOffset(ProgramState& state, const LogFileIdentity& openedIdentity,
                              const LineReader& reader) {
    std::lock_guard lock(state.resumeMutex);
    if (!reader.isOpen()) {
        // The next run starts at the beginning of its file, as a negative start does.
        state.resumeOffset = -1;
        state.resumeFile = LogFileIdentity{};
        return -1;
    }
    LogFileIdentity identity = openedIdentity;
    identity.compressed = reader.compressed();
    const std::int64_t length = reader.fileLength();
    std::int64_t start = state.resumeOffset.load();
    if (start > 0 &&
        (!isSameLogFile(state.resumeFile, identity) || (!identity.compressed && start > length))) {
        start = 0;
    }
    // A compressed log's length in decompressed bytes is known only once it has been read:
    // the run records it at its end (recordCompressedEnd).
    state.resumeOffset = identity.compressed ? std::max<std::int64_t>(start, 0) : length;
    state.resumeFile = identity;
    return start < 0 ? 0 : start;
}

// After a compressed log was read to its end: the next run resumes behind what was read.
void recordCompressedEnd(ProgramState& state, const LineReader& reader) {
    std::lock_guard lock(state.resumeMutex);
    state.resumeOffset = reader.position();
}

// The text ids of a record in the visitor table, by field (the address is kept by its
// handle).
using RecordTexts = std::uint32_t[kRecordFieldCount];

class ImportRun {
  public:
    ImportRun(ProgramState& state, WindowControls& window, const ImportSource& source,
              std::stop_token stop)
        : source_(source),
          state_(state),
          window_(window),
          stop_(std::move(stop)),
          table_(state.visitorTable),
          filterMemo_(state.keywordLists.filterList()),
          autoCheckMemo_(state.keywordLists.autoCheckList()),
          loadedPrefix_(gbkText("当前载入日志访客数量:")),
          checkedPrefix_(gbkText("当前选中项目:　")) {}

    void run() {
        // The file the import command accepted, open since its check: nothing that happens
        // to the window's chosen file name or to the path changes what this run reads.
        LineReader reader(source_.file);
        const std::int64_t start = claimStartOffset(state_, source_.identity, reader);
        if (start < 0 || stop_.stop_requested()) {
            return;
        }
        reader.seek(start);
        // Where the process may use a processor beside the reader thread's and this one's,
        // the run's big tables get their memory filled ahead there.
        std::optional<BlockFillerThread> filler;
        if (usableProcessors() > 2) {
            filler.emplace();
        }
        // readLine reads on after the end of the file as it grows, so lines appended while
        // the import runs are read too; a 0x00 or 0x1A byte ends the readable text.
        LineCutter cutter(reader);
        cutter_ = &cutter;
        tableBeganEmpty_ = table_.size() == 0;
        while (LineCutter::Batch* batch = cutter.next(stop_)) {
            if (!handleBatch(*batch)) {
                return;
            }
        }
        if (reader.compressed() && !stop_.stop_requested()) {
            recordCompressedEnd(state_, reader);  // the reader thread has finished
        }
    }

  private:
    // How many lines ahead an address's note and the filter's answer kept for it are fetched
    // (the note is mostly in the caches already, since the cutter read the texts beside it as
    // it handed the batch out, but often not in the nearest).
    static constexpr std::size_t kNotesAhead = 8;
    // How many lines ahead an address's visit count in the table, its row's count in the
    // window and its location's text are fetched (found through its note), or, for an address new
    // to the run, the table's slot where it is looked up and the window's slot where its row is
    // looked for.
    static constexpr std::size_t kCountsAhead = 4;
    // Lines handled with the window held at a time (a few hundred microseconds).
    static constexpr std::size_t kHeldLines = 256;

    // The lines of a batch, a share at a time with the window and the visitor table held, so
    // that each is locked once per share rather than for every operation; nothing in the
    // window changes during a share. A line located online (while 选择框3 is checked) is
    // handled with both free, since it waits for the network. False once the run is stopped.
    bool handleBatch(LineCutter::Batch& batch) {
        const std::size_t lines = batch.size();
        std::size_t i = 0;
        while (i < lines) {
            bool online = false;
            bool stopped = false;
            const std::size_t end = std::min(lines, i + kHeldLines);
            window_.inBatch([&](WindowControls& held) {
                table_.whileHeld([&](VisitorTable::Held& heldTable) {
                    online = held.isChecked(Control::选择框3);
                    if (online) {
                        return;
                    }
                    ui_ = &held;
                    heldTable_ = &heldTable;
                    for (; i < end; ++i) {
                        if (!handleLine(batch, i)) {
                            stopped = true;
                            break;
                        }
                    }
                    // 标签1 shows the table's size once a share: nothing sees the window
                    // while it is held, so a number set for every line would only be
                    // overwritten.
                    if (shareLoaded_ >= 0) {
                        held.setCaptionNumber(Control::标签1, loadedPrefix_, shareLoaded_);
                        shareLoaded_ = -1;
                    }
                    heldTable_ = nullptr;
                    heldThreshold_.reset();
                    heldAutoCheck_.reset();
                    ui_ = &window_;
                });
            });
            if (stopped || (online && !handleLine(batch, i++))) {
                return false;
            }
        }
        return true;
    }

    bool handleLine(LineCutter::Batch& batch, std::size_t i) {
        if (i + kNotesAhead < batch.size()) {
            const std::uint32_t address = batch.address(i + kNotesAhead);
            prefetchFor(&cutter_->noteOf(address));
            filterMemo_.prefetch(kIp, address);
        }
        if (i + kCountsAhead < batch.size() && heldTable_ != nullptr) {
            // The note tells where that line's counts and location are kept; for an address
            // new to this run, the table is asked where it looks such an address up.
            const AddressNote& ahead = cutter_->noteOf(batch.address(i + kCountsAhead));
            if (ahead.inTable.generation != 0) {
                heldTable_->prefetch(ahead.inTable);
                ui_->prefetchRow(ahead.row);
                if (ahead.locationId < locationTexts_.size()) {
                    prefetchFor(&locationTexts_[ahead.locationId]);
                }
            } else {
                const std::string_view ip = batch.addressText(i + kCountsAhead);
                if (!tableBeganEmpty_) {
                    heldTable_->prefetchNew(hashText(ip));
                }
                ui_->prefetchFindRow(ip);
            }
        }
        if (stop_.stop_requested()) {
            return false;
        }
        const bool longLine = i + 1 == batch.size() && batch.endsWithLongLine();
        giveBack_ = longLine ? &batch : nullptr;
        batch.readLine(i, line_);
        const bool handled = handleLine();
        if (longLine) {
            Text().swap(ownUserAgent_);  // no row took it
        }
        return handled;
    }

    // The line in line_: locate its address, append its record, show the table's size, then
    // update the list by the filtered or the unfiltered rules. False when the run was stopped
    // before the line could be recorded.
    bool handleLine() {
        AddressNote& note = cutter_->noteOf(line_.number[kIp]);
        RecordTexts texts;
        if (!locate(note, texts)) {
            return false;
        }
        for (const RecordField field : {kMethod, kTime, kUrl, kUserAgent}) {
            texts[field] = textId(field);
        }
        const std::string_view ip = line_.text[kIp];
        VisitorTable::AppendResult added{};
        if (heldTable_ == nullptr) {
            added = table_.appendInterned(ip, texts, note.inTable);
        } else if (tableBeganEmpty_ && note.inTable.generation == 0) {
            added = heldTable_->appendNewAddress(ip, texts, note.inTable);
        } else {
            added = heldTable_->appendInterned(ip, texts, note.inTable);
        }
        if (giveBack_ != nullptr) {
            // A very long line: from here on its texts are read from the table, and the room
            // of the batch is given back before a cell takes a copy of its user agent (or
            // the user agent keeps the room when it is most of it).
            ownUserAgent_ = giveBack_->giveBackBytes(line_.text[kUserAgent]);
            keepTableTexts(note, texts);
            giveBack_ = nullptr;
        }
        if (heldTable_ != nullptr) {
            shareLoaded_ = static_cast<std::int64_t>(added.size);  // shown as the share ends
        } else {
            ui_->setCaptionNumber(Control::标签1, loadedPrefix_,
                                  static_cast<std::int64_t>(added.size));
        }
        const std::int64_t count = added.visits;
        if (state_.filterEnabled.load()) {
            handleFiltered(note, count, texts);
        } else {
            handleUnfiltered(note, count, texts);
        }
        return true;
    }

    // The line's location, online while 选择框3 is checked, else from the database (the
    // address's note remembers it while the database is open). False when the run was
    // stopped meanwhile: an aborted request is not a location.
    bool locate(AddressNote& note, RecordTexts& texts) {
        if (onlineLookup()) {
            onlineLocation_ =
                queryOnlineLocation(line_.text[kIp], state_.environment.lookupBaseUrl, stop_);
            if (stop_.stop_requested()) {
                return false;
            }
            line_.text[kLocation] = onlineLocation_;
            texts[kLocation] = internText(kLocation, onlineLocation_);
        } else if (note.locationId != AddressNote::kNotLocated) {
            line_.text[kLocation] = locationTexts_[note.locationId];
            texts[kLocation] = note.locationId;
        } else {
            const Text found = state_.ipLocationDb.lookup(line_.text[kIp]);
            texts[kLocation] = internText(kLocation, found);
            // Few distinct locations serve many addresses: the table keeps each text once, in
            // place until it is cleared (never while the run goes on).
            const std::string_view location = tableText(kLocation, texts[kLocation]);
            line_.text[kLocation] = location;
            if (state_.ipLocationDb.isOpen()) {
                note.locationId = texts[kLocation];
                if (note.locationId >= locationTexts_.size()) {
                    locationTexts_.resize(note.locationId + 1);
                }
                locationTexts_[note.locationId] = location;
            }
        }
        return true;
    }

    // The line's texts as the table holds them, in place of the batch's. The table is not
    // cleared while the run goes on (the import command's reset stops the worker first).
    // The time stamp, which nothing reads after the append, is not held whole by the table.
    void keepTableTexts(const AddressNote& note, const RecordTexts& texts) {
        line_.text[kIp] = tableText(kIp, note.inTable.id);
        for (const RecordField field : {kMethod, kUrl, kUserAgent}) {
            line_.text[field] = tableText(field, texts[field]);
        }
        line_.text[kTime] = {};
    }

    // The table's id of a field's text: known from the line before or from the text's number
    // in this run, else interned now.
    std::uint32_t textId(RecordField field) {
        const std::uint32_t number = line_.number[field];
        std::uint32_t& last = lastIds_[field];
        if (number == kSameAsBefore) {
            return last;
        }
        if (number == kNoTextId) {
            return last = internText(field, line_.text[field]);
        }
        std::vector<std::uint32_t>& ids = idsByNumber_[field];
        if (number >= ids.size()) {
            ids.resize(number + 1, kNoTextId);
        }
        if (ids[number] == kNoTextId) {
            ids[number] = internText(field, line_.text[field]);
        }
        return last = ids[number];
    }

    // The visitor table's operations, through its held state during a share of lines.
    std::uint32_t internText(RecordField field, std::string_view text) {
        return heldTable_ != nullptr ? heldTable_->internText(field, text)
                                     : table_.internText(field, text);
    }
    std::string_view tableText(RecordField field, std::uint32_t id) {
        return heldTable_ != nullptr ? heldTable_->text(field, id) : table_.text(field, id);
    }

    // The row of the line's address: find row, answered from the note once known.
    int findRow(AddressNote& note) {
        if (note.row < 0) {
            ip_.assign(line_.text[kIp]);
            note.row = ui_->findRow(ip_);
        }
        return note.row;
    }

    // The first list that matches decides, the fields tested in the given order; a field's
    // answer is kept by its number (the address's, or its id in the table).
    template <RecordField... kFields>
    bool anyMatches(KeywordMemo& memo, const RecordTexts& texts) {
        memo.refresh();
        const auto matches = [&](RecordField field) {
            const std::uint32_t number = field == kIp ? line_.number[kIp] : texts[field];
            return memo.matches(field, number, line_.text[field]);
        };
        return (matches(kFields) || ...);
    }

    void handleFiltered(AddressNote& note, std::int64_t count, const RecordTexts& texts) {
        if (anyMatches<kIp, kUserAgent, kLocation, kMethod>(filterMemo_, texts)) {
            return;  // filtered: the record stays in the table, no row changes
        }
        const int row = findRow(note);
        if (row >= 0) {
            ui_->setCellNumber(row, kVisitsColumn, count);
            if (autoCheckOn() && count == threshold()) {
                ui_->checkRow(row);
                const std::int32_t hits = ++state_.autoCheckedCount;
                ui_->setCaptionNumber(Control::标签2, checkedPrefix_, hits);
            }
        } else if (!line_.text[kIp].empty()) {
            // A new row is not tested against the threshold.
            note.row = makeRow(count, texts);
        }
    }

    void handleUnfiltered(AddressNote& note, std::int64_t count, const RecordTexts& texts) {
        int row = findRow(note);
        if (row >= 0) {
            ui_->setCellNumber(row, kVisitsColumn, count);
        } else if (!line_.text[kIp].empty()) {
            row = note.row = makeRow(count, texts);
        }
        if (row >= 0 && autoCheckOn() && count > threshold()) {
            ui_->checkRow(row);
        }
    }

    int makeRow(std::int64_t count, const RecordTexts& texts) {
        const int row = ui_->appendRow();
        // The auto-check list decides before the row shows anything.
        if (anyMatches<kIp, kLocation, kMethod, kUserAgent>(autoCheckMemo_, texts)) {
            ui_->checkRow(row);
        }
        ui_->setCellText(row, kAddressColumn, ip_);
        ui_->setCellNumber(row, kVisitsColumn, count);
        ui_->setCellText(
            row, kUserAgentColumn,
            ownUserAgent_.empty() ? Text(line_.text[kUserAgent]) : std::move(ownUserAgent_));
        ui_->setCellText(row, kMethodColumn, Text(line_.text[kMethod]));
        if (state_.geolocationEnabled.load()) {
            ui_->setCellText(row, kLocationColumn, Text(line_.text[kLocation]));
            if (onlineLookup()) {
                relocateRow(state_, *ui_, row, stop_);
            }
        }
        return row;
    }

    // Whether 选择框3 asks for online locations. A share of lines is handled with the window
    // held only when it does not (see handleBatch), and it cannot change during the share.
    bool onlineLookup() { return heldTable_ == nullptr && ui_->isChecked(Control::选择框3); }

    // 选择框4, read afresh at every use (once per share of lines while the window is held,
    // which keeps it from changing).
    bool autoCheckOn() {
        if (heldTable_ == nullptr) {
            return ui_->isChecked(Control::选择框4);
        }
        if (!heldAutoCheck_) {
            heldAutoCheck_ = ui_->isChecked(Control::选择框4);
        }
        return *heldAutoCheck_;
    }

    // The threshold of 编辑框1, read afresh at every use (once per share of lines while the
    // window is held, which keeps it from changing).
    std::int64_t threshold() {
        if (heldTable_ == nullptr) {
            return textToInteger(ui_->editText(Control::编辑框1));
        }
        if (!heldThreshold_) {
            heldThreshold_ = textToInteger(ui_->editText(Control::编辑框1));
        }
        return *heldThreshold_;
    }

    const ImportSource& source_;
    ProgramState& state_;
    WindowControls& window_;
    WindowControls* ui_ = &window_;  // the window's controls, held during a share of lines
    VisitorTable::Held* heldTable_ = nullptr;    // the table, held during a share of lines
    std::optional<std::int64_t> heldThreshold_;  // 编辑框1's, once read during a share
    std::optional<bool> heldAutoCheck_;          // 选择框4's, once read during a share
    std::int64_t shareLoaded_ = -1;  // the table's size after the share's last line, or -1
    std::stop_token stop_;
    VisitorTable& table_;
    // The table held no record when the run began (no resumed import): an address new to the
    // run (its note has no place in the table yet) is new to the table, which then stores it
    // without looking for it.
    bool tableBeganEmpty_ = false;
    KeywordMemo filterMemo_;
    KeywordMemo autoCheckMemo_;
    LineCutter* cutter_ = nullptr;                 // the run's, which keeps the notes
    std::vector<std::string_view> locationTexts_;  // by id in the table, held by the table
    std::uint32_t lastIds_[kRecordFieldCount] = {};
    std::vector<std::uint32_t> idsByNumber_[kRecordFieldCount];
    const Text& loadedPrefix_;
    const Text& checkedPrefix_;
    CutLine line_{};  // the line being handled, with its location once found
    // The batch of the line being handled when it is the batch's very long last line.
    LineCutter::Batch* giveBack_ = nullptr;
    Text ownUserAgent_;  // that line's user agent in the batch's room, when it kept it
    Text onlineLocation_;
    Text ip_;
};

}  // namespace

ImportSource openImportSource(const std::filesystem::path& path) {
    ImportSource source;
    source.path = path;
    source.file = openSharedFileForReading(path);
    if (!source.file) {
        return source;
    }
    source.identity = identifyOpenFile(source.file.get(), path);
    return source;
}

void importWorker(ProgramState& state, WindowControls& window, const ImportSource& source,
                  std::stop_token stop) {
    ImportRun(state, window, source, std::move(stop)).run();
}

}  // namespace orvex
