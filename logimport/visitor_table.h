// The visitor table: one record per log line read, in reading order. The import worker
// appends while the report reads; every member is thread-safe.
//
// Records are stored compactly: each field is interned in a pool of its own (append-only
// arenas), so a text that repeats (an address, a method, a location, a user agent, a URL) is
// held once, time stamps are kept as what each adds to the one before, and a record is six
// small ids (its time stamp's in two bits). The table counts the visits of each address, and
// links each record to its address's record before when its records are first listed, so
// that neither walks the whole table again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "logimport/record_field.h"
#include "text/gbk_text.h"

namespace orvex {

struct VisitorRecord {
    Text ip;
    Text method;
    Text time;
    Text url;
    Text location;
    Text userAgent;
};

struct VisitorRecordView {
    std::string_view ip;
    std::string_view method;
    std::string_view time;
    std::string_view url;
    std::string_view location;
    std::string_view userAgent;
};

class VisitorTable {
    struct Impl;

  public:
    VisitorTable();
    ~VisitorTable();
    VisitorTable(const VisitorTable&) = delete;
    VisitorTable& operator=(const VisitorTable&) = delete;

    struct AppendResult {
        std::int64_t visits;  // records of the appended record's ip, this one included
        std::size_t size;     // records in the table afterwards
    };
    // Appends a copy of the record (the table owns its texts).
    AppendResult appendRecord(const VisitorRecordView& record);

    // Where the table keeps one address, for a caller that appends many records of the same
    // addresses (the import worker): it skips finding the address again. A handle is only
    // ever given with the same ip text; after clear() it is found again by itself. Small, so
    // that a caller can keep one for each of hundreds of thousands of addresses close at hand.
    struct AddressHandle {
        std::uint32_t generation = 0;  // 0: not found yet
        std::uint32_t id = 0;
    };
    AppendResult appendRecord(const VisitorRecordView& record, AddressHandle& handle);

    // The id of `text` in the pool of `field` (any field but kIp, whose texts the table
    // numbers itself), stored now when it is new. An id stays good until clear().
    std::uint32_t internText(RecordField field, std::string_view text);
    // Appends a record of `ip` (the same text that `handle` was given with) whose other
    // texts are ids from internText, indexed by field (texts[kIp] is not read): for a caller
    // that knows them already.
    AppendResult appendInterned(std::string_view ip,
                                const std::uint32_t (&texts)[kRecordFieldCount],
                                AddressHandle& handle);

    // The text of `id` in the pool of `field` (for kIp: an AddressHandle's id), as the table
    // holds it until clear(); empty for an id the pool does not hold. A caller may keep the
    // view instead of a copy of its own while it knows that the table is not cleared. Time
    // stamps are not held whole (each is kept as what it adds to the one before): for kTime
    // the view is empty, and at() gives a record's stamp.
    std::string_view text(RecordField field, std::uint32_t id) const;

    // The appending operations, with the table held by whileHeld: the same as the table's
    // own, without taking its lock.
    class Held {
      public:
        std::uint32_t internText(RecordField field, std::string_view text);
        AppendResult appendInterned(std::string_view ip,
                                    const std::uint32_t (&texts)[kRecordFieldCount],
                                    AddressHandle& handle);
        // Appends the first record of `ip`, an address the table does not hold, and gives
        // `handle` its place: for a caller that tells new addresses itself, and began with an
        // empty table. The table stores the text without looking for it, and looks for such
        // texts only when next asked for an address (the report does), so an import of many
        // addresses neither reads nor grows a table of them at random.
        AppendResult appendNewAddress(std::string_view ip,
                                      const std::uint32_t (&texts)[kRecordFieldCount],
                                      AddressHandle& handle);
        std::string_view text(RecordField field, std::uint32_t id) const;
        // Starts fetching what an append for the address of `handle` changes (a record or
        // two ahead of it: the addresses' counts are read at random across megabytes); nothing
        // for a handle that does not know its address in this table.
        void prefetch(const AddressHandle& handle) const;
        // For an address new to the caller: starts fetching the slot where the table looks it
        // up. `ipHash` is hashText of its text.
        void prefetchNew(std::uint64_t ipHash) const;

      private:
        friend class VisitorTable;
        explicit Held(Impl& table) : t_(table) {}
        Impl& t_;
    };
    // Runs `work` holding the table, for a caller that appends a share of records at a time:
    // the lock is taken once for all of them (other threads wait meanwhile, so keep a share
    // short, and wait for nothing inside).
    void whileHeld(const std::function<void(Held&)>& work);

    // Appends a copy of the record; gives the number of records of its `ip` afterwards.
    std::int64_t append(const VisitorRecordView& record) { return appendRecord(record).visits; }

    std::size_t size() const;
    VisitorRecord at(std::size_t index) const;  // empty record for index >= size()
    // Number of records whose ip equals `ip` byte for byte.
    std::int64_t countVisits(std::string_view ip) const;
    // Indices of the records of `ip` below `limit`, in reading order.
    std::vector<std::size_t> recordsOf(std::string_view ip, std::size_t limit) const;
    // Removes every record and gives their memory back.
    void clear();

    // Bytes held for records, texts and indexes (for measurements).
    std::size_t memoryUsed() const;

  private:
    Impl* impl_;
};

inline std::int64_t countVisits(const VisitorTable& table, std::string_view ip) {
    return table.countVisits(ip);
}

}  // namespace orvex
