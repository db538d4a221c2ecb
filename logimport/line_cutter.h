// Reads a log and cuts its lines into fields a batch of lines ahead of the reader of the
// batches (the import worker), which handles them in reading order: on a helper thread, or,
// where the process may use one processor only, on the worker's own thread as it asks for the
// next batch. The addresses are numbered as the lines are cut, the repeating fields as a
// batch is handed out (which shares the work of two threads about equally), so that the worker
// finds what it knows about them by number. All of this depends on nothing but the file, so
// doing it ahead changes no result; the end of the file is tested the way a one-thread loop
// tests it: only after every line read so far has been handled is the file looked at once
// more, so lines appended meanwhile are read too.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logimport/address_numbers.h"
#include "logimport/field_extraction.h"
#include "logimport/line_map.h"
#include "logimport/record_field.h"
#include "logimport/visitor_table.h"
#include "text/cache_line.h"
#include "text/chunked_array.h"
#include "text/gbk_text.h"
#include "text/line_reader.h"
#include "text/same_bytes.h"
#include "text/text_interner.h"

namespace orvex {

// What the thread that takes the batches (the import worker) remembers about an address during
// one run, kept by the cutter beside the address's last texts (see LineCutter::noteOf):
//  - Where the visitor table keeps it: not found yet until the address's first record.
//  - Its row, once found or made: during a run no row is removed (the import command's reset
//    stops the worker first) and cell 0 of a row never changes, so the row found once is the
//    row every later find gives.
//  - Its location from the local database, only once the database file is open: the file is
//    never re-read while it is open, so the remembered text is what a lookup would give (its
//    id in the visitor table).
struct AddressNote {
    static constexpr std::uint32_t kNotLocated = kNoTextId;
    VisitorTable::AddressHandle inTable;
    int row = -1;
    std::uint32_t locationId = kNotLocated;
};

// A field's number when it equals the same field of the line before.
inline constexpr std::uint32_t kSameAsBefore = kNoTextId - 1;

// The extracted fields of one line, with what the cutter found out about them.
struct CutLine {
    // By field; the location is not the cutter's business and stays empty.
    std::string_view text[kRecordFieldCount];
    // number[kIp]: the number of the address in this run. For the method, URL and user agent:
    // the number of the text in this run, or kNoTextId. For the time: kSameAsBefore when it
    // equals the time of the line before, else kNoTextId. Always kNoTextId for the location.
    std::uint32_t number[kRecordFieldCount];
};

class LineCutter {
  public:
    static constexpr std::size_t kBatchLines = 512;
    static constexpr std::size_t kQueuedBatches = 12;
    // Batches ready before a worker that has used them all up goes on.
    static constexpr std::size_t kResumeBatches = 8;
    static_assert(kResumeBatches <= kQueuedBatches, "the reader stops at kQueuedBatches");
    // Batches left before a reader that found the queue full goes on. Each thread waits for
    // many batches' work rather than waking for every one: on a virtual machine a wait and
    // its wake-up cost some ten to twenty microseconds of CPU, and on one core the two
    // threads then take turns many batches at a time instead of every batch.
    static constexpr std::size_t kResumeReading = 2;
    // Distinct texts numbered per field; a log with more (say, a URL per line) has the rest
    // interned by the table alone. Time stamps change too often to be worth numbering.
    static constexpr std::size_t kNumberedTexts = 16384;
    // A longer text of a repeating field gets no number.
    static constexpr std::size_t kMaxNumberedSize = std::size_t{64} * 1024;
    // A batch whose bytes grew past this (a very long line) gives the room back when reused.
    static constexpr std::size_t kKeptBatchBytes = std::size_t{8} << 20;
    // A line longer than this ends its batch (see Batch::endsWithLongLine).
    static constexpr std::size_t kLongLineBytes = std::size_t{1} << 20;

    // Aligned so that the batch the helper fills and the one the worker reads share no cache
    // line.
    class alignas(kThreadSeparation) Batch {
      public:
        std::size_t size() const { return lines_.size(); }
        CutLine line(std::size_t i) const {
            CutLine line;
            readLine(i, line);
            return line;
        }
        // Line `i` into `line`, every member written: for a caller that reads every line of a
        // batch into the same place. (A CutLine made for each line and then copied is cleared
        // first, and the copy's loads wait for the clearing's stores: a tenth of the worker's
        // time, in a profile of a big import.)
        void readLine(std::size_t i, CutLine& line) const {  // once a line: inline
            const Cut& c = lines_[i];
            if (c.wide != kNotWide) [[unlikely]] {
                textsAt(wide_[c.wide], line);
            } else {
                textsAt(c, line);  // the places are told apart once a line, not once a text
            }
            for (int slot = 0; slot < kCutFields; ++slot) {
                line.number[fieldOf(slot)] = c.number[slot];
            }
            line.text[kLocation] = {};
            line.number[kLocation] = kNoTextId;
        }
        std::uint32_t address(std::size_t i) const { return lines_[i].number[slotOf(kIp)]; }
        std::string_view addressText(std::size_t i) const { return textOf(i, kIp); }
        // Whether the last line is longer than kLongLineBytes. Such a line is the last of
        // its batch, so its reader can give the room of the batch's bytes back as soon as it
        // has copied the line's texts where they are kept, rather than hold the line twice
        // until the batch is reused.
        bool endsWithLongLine() const { return endsWithLongLine_; }
        // Gives back the room of the lines' bytes: line() must not be called afterwards.
        // When `keep`, a text of the last line, is longer than kLongLineBytes and most of
        // those bytes, it is given as a text of its own in their room (no copy, no fresh
        // memory: a cell can hold a very long user agent there); otherwise the result is
        // empty.
        Text giveBackBytes(std::string_view keep);

      private:
        friend class LineCutter;
        // A line is cut into every field but the location, which is not the cutter's.
        static constexpr int kCutFields = kRecordFieldCount - 1;
        static constexpr int slotOf(RecordField field) {
            return field < kLocation ? field : field - 1;
        }
        static constexpr RecordField fieldOf(int slot) {
            return static_cast<RecordField>(slot < kLocation ? slot : slot + 1);
        }
        static constexpr std::uint32_t kNotWide = std::numeric_limits<std::uint32_t>::max();
        // Where a line's texts are in bytes_, and their numbers, by slotOf(field): one cache
        // line for each line, which is what the thread that takes a batch reads of most
        // lines. A text that lies past 4 GiB into the batch (a line of gigabytes puts it
        // there) does not fit: that line's places are in wide_.
        struct alignas(64) Cut {
            std::uint32_t offset[kCutFields];
            std::uint32_t size[kCutFields];
            std::uint32_t number[kCutFields];
            std::uint32_t wide = kNotWide;  // its places' index in wide_
        };
        struct WideCut {
            std::size_t offset[kCutFields];
            std::size_t size[kCutFields];
        };
        std::string_view textOf(const Cut& c, int slot) const {
            if (c.wide != kNotWide) [[unlikely]] {
                const WideCut& w = wide_[c.wide];
                return {bytes_.data() + w.offset[slot], w.size[slot]};
            }
            return {bytes_.data() + c.offset[slot], c.size[slot]};
        }
        // Every cut text of a line at `places` (a Cut or a WideCut).
        template <typename Places>
        void textsAt(const Places& places, CutLine& line) const {
            for (int slot = 0; slot < kCutFields; ++slot) {
                line.text[fieldOf(slot)] = {bytes_.data() + places.offset[slot], places.size[slot]};
            }
        }
        std::string_view textOf(std::size_t i, RecordField field) const {
            return textOf(lines_[i], slotOf(field));
        }
        // Keeps a line's places aside, for a line whose places do not fit in `cut`.
        void keepAside(Cut& cut, const std::size_t (&offset)[kCutFields],
                       const std::size_t (&size)[kCutFields]);
        std::string bytes_;  // the lines, then any field that is not a part of its line
        std::vector<Cut> lines_;
        std::vector<WideCut> wide_;
        // By line, what its address is numbered by (AddressNumbers::keyOf).
        std::vector<std::uint64_t> addressKeys_;
        bool endsWithLongLine_ = false;
    };

    // Where the lines are read and cut: on a helper thread while the caller handles the
    // batches before (where two processors work at once), or by the caller itself as it asks
    // for the next batch (where there is one: the two threads would only take turns on it,
    // paying for the switches and for each other's use of the caches). The results are the
    // same; kChosen takes the helper when this process may use more than one processor.
    enum class Threads : std::uint8_t { kChosen, kHelper, kCallerOnly };

    // A line's places in its batch (where its texts start and how long they are) are kept in
    // 32 bits up to this; a line whose places go beyond is kept aside.
    static constexpr std::uint64_t kNarrowPlaces = std::numeric_limits<std::uint32_t>::max();

    // Starts reading `reader` (already at its start offset). `narrowPlaces`: for tests, a
    // smaller bound than kNarrowPlaces, to have lines of a few bytes kept aside.
    explicit LineCutter(LineReader& reader, Threads threads = Threads::kChosen,
                        std::uint64_t narrowPlaces = kNarrowPlaces);
    ~LineCutter();
    LineCutter(const LineCutter&) = delete;
    LineCutter& operator=(const LineCutter&) = delete;

    // The next batch in reading order; nullptr after the last one or once `stop` is
    // requested. The batch stays the caller's until the next call.
    Batch* next(std::stop_token stop);

    // The caller's note on the address numbered `address`, an address of a batch handed out
    // (for the thread that takes the batches only). It lies beside that address's last texts,
    // which the cutter read as it handed the batch out: a line's note, read at random among
    // hundreds of thousands, is then found in the caches, and the two cost one wait on memory
    // rather than two. A line whose address has no number (past AddressNumbers::kMaxNumbers)
    // gets a new note each time.
    AddressNote& noteOf(std::uint32_t address) {
        if (address == kNoTextId) [[unlikely]] {
            noAddress_.note = AddressNote{};
            return noAddress_.note;
        }
        return ofAddress_[address].note;
    }

  private:
    void produce(std::stop_token stop);
    // next() without the helper thread: the batch is read and cut here.
    Batch* nextOnThisThread(std::stop_token stop);
    // Reads and cuts lines into the batch until it is full; false at the end of the data.
    bool fill(Batch& batch);
    std::unique_ptr<Batch> takeFree(std::stop_token stop);
    // Cuts `line` into the batch: the line that the batch's bytes end with when `inBatch`,
    // else one that is copied there; `mapped`: its map, when it was mapped as it was read.
    void add(Batch& batch, std::string_view line, bool inBatch, const LineMap* mapped = nullptr);
    // With the helper: takes the cache lines of `batch` that hold its bytes [from, to) and
    // lines [firstLine, endLine) for writing, ahead of their stores (see claimAhead_).
    static void claim(const Batch& batch, std::size_t from, std::size_t to, std::size_t firstLine,
                      std::size_t endLine);
    // Gives the batch's lines the numbers of their addresses (on the reading thread).
    void numberAddresses(Batch& batch);
    // Gives the batch's lines the numbers of their methods, URLs and user agents (on the
    // thread that takes the batches).
    void numberTexts(Batch& batch);
    // The number of `text` of `field`: `last` when it is that text, else looked up (and made
    // `last`); kNoTextId for a text that gets no number.
    std::uint32_t numberOf(RecordField field, std::string_view text, std::uint32_t& last) {
        if (last != kNoTextId) {
            const std::string_view known = numbered_[field][last];
            if (sameText(known, text)) {
                return last;
            }
        }
        return numberAnew(field, text, last);
    }
    // The same when `text` is not `last`'s.
    std::uint32_t numberAnew(RecordField field, std::string_view text, std::uint32_t& last);

    LineReader& reader_;
    // How many lines ahead an address's slot is fetched. Numbering an address takes a few
    // nanoseconds when its slot is at hand, and the slots lie at random across megabytes: the
    // fetches of many lines must overlap (at 8 lines, most of the numbering was waiting).
    static constexpr std::size_t kAhead = 32;
    // How many lines ahead an address's last texts are fetched.
    static constexpr std::size_t kTextsAhead = 24;
    // The members are in three groups, each on cache lines of its own (kThreadSeparation): the
    // reading thread's (the helper, or the caller when there is none), the taking thread's,
    // and those they share under the mutex. One thread's writes then never slow the other's
    // reads.
    //
    // The reading thread's: the numbering of the addresses (numberAddresses), found for every
    // line.
    alignas(kThreadSeparation) AddressNumbers addresses_;
    // The time stamp of the line before, up to kMaxNumberedSize bytes.
    std::string lastTime_;
    bool haveLastTime_ = false;
    LineFields fields_;  // the fields of the line being cut
    LineMap lineMap_;    // the map of the line being cut, when it was mapped as it was read
    std::uint64_t narrowPlaces_;
    // Without the helper: the end of the data was seen, and the next call looks once more.
    bool lookedAgain_ = false;
    // With the helper, a batch is filled over memory that the taking thread read last, on
    // another core: each store to such a cache line waits until that core gives the line up
    // (400 to 600 ns where the host placed the two cores far apart), and the stores behind it
    // wait too, which made the reading thread up to twice as slow. Its cache lines are taken
    // for writing this far ahead (prefetchForWrite), so that the waits overlap.
    bool claimAhead_ = false;
    static constexpr std::size_t kClaimedBytesAhead = 4096;
    static constexpr std::size_t kClaimedLinesAhead = 32;
    // The taking thread's: the numbering of the other fields (numberTexts).
    alignas(kThreadSeparation) TextInterner numbers_[kRecordFieldCount];
    // The numbered texts by number, as numbers_ holds them (where they never move): what the
    // comparison with a client's last text reads.
    std::vector<std::string_view> numbered_[kRecordFieldCount];
    // By the address's number: the numbers of its last line's texts, and the caller's note.
    // 32 bytes, in blocks that start on 32 KiB boundaries or more: none straddles two cache
    // lines.
    struct AddressTexts {
        std::uint32_t method = kNoTextId;
        std::uint32_t url = kNoTextId;
        std::uint32_t userAgent = kNoTextId;
    };
    struct AddressState {
        AddressTexts last;
        AddressNote note;
        std::uint32_t padding = 0;  // to 32 bytes
    };
    static_assert(sizeof(AddressState) == 32 && 64 % sizeof(AddressState) == 0);
    ChunkedArray<AddressState, 12> ofAddress_;
    AddressState noAddress_;  // for a line whose address gets no number
    // By field, the texts numbered lately, found by a fingerprint of their length and their
    // first and last eight bytes (and then compared whole): a text that is not its client's
    // last is mostly one of a few hundred, found here without hashing all of it. The top byte
    // of the fingerprint chooses a set of four, most recently found first, on one cache line:
    // texts alike at both ends (URLs that differ in the middle of their path) share a
    // fingerprint and can all stay.
    struct RecentText {
        std::uint64_t fingerprint = 0;
        std::uint32_t number = kNoTextId;
    };
    static constexpr std::size_t kRecentWays = 4;
    struct alignas(64) RecentSet {
        std::array<RecentText, kRecentWays> ways;
    };
    static constexpr std::size_t kRecentSets = 256;
    std::array<RecentSet, kRecentSets> recent_[kRecordFieldCount];
    // Shared.
    alignas(kThreadSeparation) std::mutex mutex_;
    std::condition_variable_any batchesReady_;  // for the worker
    std::condition_variable_any batchTaken_;    // for the reader
    std::deque<std::unique_ptr<Batch>> full_;
    std::vector<std::unique_ptr<Batch>> free_;
    std::unique_ptr<Batch> current_;  // handed to the worker
    bool atEnd_ = false;              // the reader has read all there is for now
    bool finished_ = false;
    std::jthread thread_;  // last: started when everything else is ready, stopped first
};

}  // namespace orvex
