#include "logimport/visitor_table.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "text/chunked_array.h"
#include "text/packed_rows.h"
#include "text/prefix_sharing_texts.h"
#include "text/same_bytes.h"
#include "text/stepping_numbers.h"
#include "text/text_interner.h"

namespace orvex {

namespace {

constexpr std::uint32_t kNoId = kNoTextId;

// One field's texts, each held once. Neighbouring lines often repeat a field (the method): the
// last text stored is compared before the text is looked up by its hash.
//
// A caller that knows a text to be new to the pool may store it without the look-up
// (appendNew): the import, for the addresses it numbers itself, which only the report looks
// up again. Such texts get their slots when the pool is next asked for a text, so the slot
// table is neither read nor grown at random during the import.
class TextPool {
  public:
    std::uint32_t intern(std::string_view text) {
        if (lastId_ != kNoId && sameText(lastText_, text)) {
            return lastId_;
        }
        indexAppended();
        lastId_ = texts_.intern(text);
        lastText_ = texts_.text(lastId_);
        return lastId_;
    }

    // Stores `text`, which the pool does not hold, under the next id.
    std::uint32_t appendNew(std::string_view text) {
        const std::uint32_t id = texts_.append(text);
        if (unindexedFrom_ == kNoId) {
            unindexedFrom_ = id;
        }
        return id;
    }

    std::uint32_t find(std::string_view text) {
        indexAppended();
        return texts_.find(text);
    }
    void prefetch(std::uint64_t hash) const { texts_.prefetch(hash); }
    std::string_view text(std::uint32_t id) const { return texts_.text(id); }
    std::size_t size() const { return texts_.size(); }

    void clear() {
        lastId_ = kNoId;
        lastText_ = {};
        unindexedFrom_ = kNoId;
        texts_.clear();
    }

    std::size_t bytes() const { return texts_.bytes(); }

  private:
    void indexAppended() {
        if (unindexedFrom_ != kNoId) {
            for (std::size_t id = unindexedFrom_; id < texts_.size(); ++id) {
                texts_.indexAppended(static_cast<std::uint32_t>(id));
            }
            unindexedFrom_ = kNoId;
        }
    }

    TextInterner texts_;
    std::uint32_t unindexedFrom_ = kNoId;  // the first text appendNew stored with no slot yet
    std::uint32_t lastId_ = kNoId;
    std::string_view lastText_;  // the text of lastId_, held by texts_
};

// The time stamps. They move forward and seldom come back, so a hash table of them would cost
// memory and a cache miss per line and save almost nothing: a stamp is kept again unless it
// equals the one kept last, each as what it does not share with the stamp before.
class TimePool {
  public:
    std::uint32_t intern(std::string_view text) {
        if (texts_.isLast(text)) {
            return static_cast<std::uint32_t>(texts_.size() - 1);
        }
        return texts_.append(text);
    }

    std::string text(std::uint32_t id) const { return texts_.text(id); }
    void clear() { texts_.clear(); }
    std::size_t bytes() const { return texts_.bytes(); }

  private:
    PrefixSharingTexts texts_;
};

// A record is the ids of its texts in the pools, by field (columnOf), but for the time stamp's.
// Most ids are small, so a record takes about 8 bytes rather than 20 (see PackedRows). A
// chunk of rows is mapped in whole huge pages of 2 MiB and its last one is filled whatever
// part of it the chunk uses: chunks of 2^20 records (about 8 MiB) lose a smaller share of
// their memory to it than chunks of 2^18.
//
// The time stamps' ids are kept apart, as SteppingNumbers: a stamp is kept again only when it
// changes, so a record's is the one before's or one more, and takes two bits rather than three
// bytes.
constexpr std::size_t kStoredFields = kRecordFieldCount - 1;
using StoredRecords = PackedRows<kStoredFields, 20>;
constexpr std::size_t columnOf(int field) {
    return static_cast<std::size_t>(field < kTime ? field : field - 1);
}

struct AddressEntry {
    std::uint64_t visits;
};

// Records link back to the record of their address before them by a 32-bit index, so that
// the records of one address are listed without a walk through the whole table. Only the
// report asks for them, so the links are made when it first does, for the records appended
// since the last time: an import keeps neither their memory nor their writes, and a table no
// report reads never has them. Records from kNoLink on (a table of over four billion lines,
// more than 30 GiB of records) are not linked to; the few look-ups that reach them walk those
// records instead.
constexpr std::uint32_t kNoLink = std::numeric_limits<std::uint32_t>::max();

class RecordLinks {
  public:
    // Links the records appended since the last call.
    void extend(const StoredRecords& records) {
        const std::uint64_t end = std::min<std::uint64_t>(records.size(), kNoLink);
        for (std::uint64_t i = before_.size(); i < end; ++i) {
            LastLinked& last = lastOf_.grownTo(records.get(i, columnOf(kIp)));
            before_.push_back({last.indexPlusOne});
            last.indexPlusOne = static_cast<std::uint32_t>(i) + 1;
        }
    }

    // The last linked record of address `id`, kNoLink for none.
    std::uint32_t last(std::uint32_t id) const {
        return id < lastOf_.size() ? lastOf_[id].indexPlusOne - 1 : kNoLink;
    }
    // The linked record of the same address before record `i`, kNoLink for none.
    std::uint32_t before(std::uint32_t i) const { return before_.get(i, 0) - 1; }

    void clear() {
        before_.clear();
        lastOf_.clear();
    }

    std::size_t bytes() const { return before_.bytes() + lastOf_.bytes(); }

  private:
    struct LastLinked {
        std::uint32_t indexPlusOne = 0;  // 0: none, which 0 - 1 makes kNoLink
    };
    PackedRows<1> before_;  // by record: the index of the record before plus one, 0 for none
    ChunkedArray<LastLinked, 12> lastOf_;  // by address id
};

}  // namespace

struct VisitorTable::Impl {
    mutable std::mutex mutex;
    std::uint32_t generation = 1;  // grows with every clear, so older handles are not used
    StoredRecords records;
    SteppingNumbers timeIds;                   // by record
    ChunkedArray<AddressEntry, 17> addresses;  // by id of the ip pool
    RecordLinks links;  // made by recordsOf, which holds the lock while it reads them
    // By field, but for the time stamps, which have a pool of their own (pools[kTime] stays
    // empty).
    TextPool pools[kRecordFieldCount];
    TimePool times;

    std::uint32_t intern(int field, std::string_view text) {
        return field == kTime ? times.intern(text) : pools[field].intern(text);
    }

    // The id of the address `ip`, from the handle when it holds one of this table.
    std::uint32_t addressId(std::string_view ip, AddressHandle& handle) {
        if (handle.generation == generation && handle.id < addresses.size()) {
            return handle.id;
        }
        const std::uint32_t id = pools[kIp].intern(ip);
        handle = AddressHandle{generation, id};
        return id;
    }

    std::uint32_t newAddressId(std::string_view ip, AddressHandle& handle) {
        const std::uint32_t id = pools[kIp].appendNew(ip);
        handle = AddressHandle{generation, id};
        return id;
    }

    // Appends the record of address `ipId` with the given text ids.
    AppendResult append(std::uint32_t ipId, const std::uint32_t (&texts)[kRecordFieldCount]) {
        const std::uint64_t visits = ipId == addresses.size()
                                         ? ++addresses.push_back(AddressEntry{0}).visits
                                         : ++addresses[ipId].visits;
        StoredRecords::Row record;
        for (int field = 0; field < kRecordFieldCount; ++field) {
            if (field != kTime) {
                record[columnOf(field)] = texts[field];
            }
        }
        record[columnOf(kIp)] = ipId;
        records.push_back(record);
        timeIds.push_back(texts[kTime]);
        return {static_cast<std::int64_t>(visits), records.size()};
    }

    void clear() {
        if (++generation == 0) {
            generation = 1;  // 0 marks a handle not found yet
        }
        records.clear();
        timeIds.clear();
        addresses.clear();
        links.clear();
        for (TextPool& pool : pools) {
            pool.clear();
        }
        times.clear();
    }
};

VisitorTable::VisitorTable() : impl_(new Impl) {}
VisitorTable::~VisitorTable() {
    delete impl_;
}

VisitorTable::AppendResult VisitorTable::appendRecord(const VisitorRecordView& r) {
    AddressHandle handle;
    return appendRecord(r, handle);
}

VisitorTable::AppendResult VisitorTable::appendRecord(const VisitorRecordView& r,
                                                      AddressHandle& handle) {
    std::lock_guard lock(impl_->mutex);
    Impl& t = *impl_;
    const std::uint32_t ipId = t.addressId(r.ip, handle);
    const std::string_view fields[kRecordFieldCount] = {r.ip,  r.method,   r.time,
                                                        r.url, r.location, r.userAgent};
    std::uint32_t texts[kRecordFieldCount] = {};
    for (int field = kMethod; field < kRecordFieldCount; ++field) {
        texts[field] = t.intern(field, fields[field]);
    }
    return t.append(ipId, texts);
}

std::uint32_t VisitorTable::Held::internText(RecordField field, std::string_view text) {
    if (field <= kIp || field >= kRecordFieldCount) {
        return kNoId;  // addresses are numbered by the table alone
    }
    return t_.intern(field, text);
}

VisitorTable::AppendResult VisitorTable::Held::appendInterned(
    std::string_view ip, const std::uint32_t (&texts)[kRecordFieldCount], AddressHandle& handle) {
    return t_.append(t_.addressId(ip, handle), texts);
}

VisitorTable::AppendResult VisitorTable::Held::appendNewAddress(
    std::string_view ip, const std::uint32_t (&texts)[kRecordFieldCount], AddressHandle& handle) {
    return t_.append(t_.newAddressId(ip, handle), texts);
}

void VisitorTable::Held::prefetch(const AddressHandle& handle) const {
    if (handle.generation == t_.generation) {
        t_.addresses.prefetch(handle.id);
    }
}

void VisitorTable::Held::prefetchNew(std::uint64_t ipHash) const {
    t_.pools[kIp].prefetch(ipHash);
}

std::string_view VisitorTable::Held::text(RecordField field, std::uint32_t id) const {
    if (field < kIp || field >= kRecordFieldCount || field == kTime) {
        return {};  // time stamps are not held whole
    }
    const TextPool& pool = t_.pools[field];
    return id < pool.size() ? pool.text(id) : std::string_view();
}

void VisitorTable::whileHeld(const std::function<void(Held&)>& work) {
    std::lock_guard lock(impl_->mutex);
    Held held(*impl_);
    work(held);
}

std::uint32_t VisitorTable::internText(RecordField field, std::string_view text) {
    std::lock_guard lock(impl_->mutex);
    return Held(*impl_).internText(field, text);
}

VisitorTable::AppendResult VisitorTable::appendInterned(
    std::string_view ip, const std::uint32_t (&texts)[kRecordFieldCount], AddressHandle& handle) {
    std::lock_guard lock(impl_->mutex);
    return Held(*impl_).appendInterned(ip, texts, handle);
}

std::string_view VisitorTable::text(RecordField field, std::uint32_t id) const {
    std::lock_guard lock(impl_->mutex);
    return Held(*impl_).text(field, id);
}

std::size_t VisitorTable::size() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records.size();
}

VisitorRecord VisitorTable::at(std::size_t index) const {
    std::lock_guard lock(impl_->mutex);
    const Impl& t = *impl_;
    if (index >= t.records.size()) {
        return {};
    }
    const StoredRecords::Row r = t.records[index];
    auto text = [&](RecordField field) {
        return field == kTime ? Text(t.times.text(t.timeIds[index]))
                              : Text(t.pools[field].text(r[columnOf(field)]));
    };
    return VisitorRecord{text(kIp),  text(kMethod),   text(kTime),
                         text(kUrl), text(kLocation), text(kUserAgent)};
}

std::int64_t VisitorTable::countVisits(std::string_view ip) const {
    std::lock_guard lock(impl_->mutex);
    const std::uint32_t id = impl_->pools[kIp].find(ip);
    return id == kNoId ? 0 : static_cast<std::int64_t>(impl_->addresses[id].visits);
}

std::vector<std::size_t> VisitorTable::recordsOf(std::string_view ip, std::size_t limit) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::size_t> out;
    const std::uint32_t id = impl_->pools[kIp].find(ip);
    if (id == kNoId) {
        return out;
    }
    Impl& t = *impl_;
    t.links.extend(t.records);
    for (std::uint32_t i = t.links.last(id); i != kNoLink; i = t.links.before(i)) {
        if (i < limit) {
            out.push_back(static_cast<std::size_t>(i));
        }
    }
    std::reverse(out.begin(), out.end());
    // Past the linked records (never for a table that fits in memory).
    for (std::uint64_t i = kNoLink; i < limit && i < t.records.size(); ++i) {
        if (t.records.get(i, columnOf(kIp)) == id) {
            out.push_back(static_cast<std::size_t>(i));
        }
    }
    return out;
}

void VisitorTable::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->clear();
}

std::size_t VisitorTable::memoryUsed() const {
    std::lock_guard lock(impl_->mutex);
    const Impl& t = *impl_;
    std::size_t bytes = t.records.bytes() + t.timeIds.bytes() + t.addresses.bytes();
    for (const TextPool& pool : t.pools) {
        bytes += pool.bytes();
    }
    return bytes + t.times.bytes() + t.links.bytes();
}

}  // namespace orvex
