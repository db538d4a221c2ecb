#include "logimport/visitor_table.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "text/chunked_array.h"
#include "text/packed_rows.h"
#include "text/prefix_sharing_texts.h"
#include "text/same_bytes.h"
#include "text/text_interner.h"

namespace orvex {

namespace {

constexpr std::uint32_t kNoId = kNoTextId;

// One field's texts, each held once. Neighbouring lines often repeat a field (the method),
// and a client mostly repeats its own last user agent, referrer and location: the last text
// stored and `likely` (an id or kNoId) are compared before the text is looked up by its hash.
class TextPool {
  public:
    std::uint32_t intern(std::string_view text, std::uint32_t likely = kNoId) {
        if (lastId_ != kNoId && sameText(lastText_, text)) {
            return lastId_;
        }
        if (likely != kNoId && likely != lastId_) {
            const std::string_view likelyText = texts_.text(likely);
            if (sameText(likelyText, text)) {
                lastId_ = likely;
                lastText_ = likelyText;
                return likely;
            }
        }
        lastId_ = texts_.intern(text);
        lastText_ = texts_.text(lastId_);
        return lastId_;
    }

    std::uint32_t find(std::string_view text) const { return texts_.find(text); }
    std::string_view text(std::uint32_t id) const { return texts_.text(id); }
    std::size_t size() const { return texts_.size(); }

    void clear() {
        lastId_ = kNoId;
        lastText_ = {};
        texts_.clear();
    }

    std::size_t bytes() const { return texts_.bytes(); }

  private:
    TextInterner texts_;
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

// Records link back to the record of their address before them by a 32-bit index: appending
// writes only the new record (no write into an older one far back in the table). Records from
// kNoLink on (a table of over four billion lines, more than 50 GiB of records) are not linked
// to; the few look-ups that reach them walk those records instead.
constexpr std::uint32_t kNoLink = std::numeric_limits<std::uint32_t>::max();

// A record is the ids of its texts in the pools, by field, then the link, kept as the index
// of the record before plus one (kNoLink becomes 0, which a narrow field holds). Most ids are
// small, so a record takes about 14 bytes rather than 28 (see PackedRows).
constexpr std::size_t kLinkField = kRecordFieldCount;
using StoredRecords = PackedRows<kRecordFieldCount + 1>;

std::uint32_t linkOf(const StoredRecords& records, std::uint64_t index) {
    return records.get(index, kLinkField) - 1;  // 0 - 1 is kNoLink
}

struct AddressEntry {
    std::uint64_t visits;
    std::uint64_t last;        // the address's last record
    std::uint64_t lastLinked;  // its last record below kNoLink, kNoLink for none
};

}  // namespace

struct VisitorTable::Impl {
    mutable std::mutex mutex;
    std::uint32_t generation = 1;  // grows with every clear, so older handles are not used
    StoredRecords records;
    ChunkedArray<AddressEntry, 17> addresses;  // by id of the ip pool
    // By field, but for the time stamps, which have a pool of their own (pools[kTime] stays
    // empty).
    TextPool pools[kRecordFieldCount];
    TimePool times;

    std::uint32_t intern(int field, std::string_view text, std::uint32_t likely = kNoId) {
        return field == kTime ? times.intern(text) : pools[field].intern(text, likely);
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

    // Appends the record of address `ipId` with the given text ids.
    AppendResult append(std::uint32_t ipId, const std::uint32_t (&texts)[kRecordFieldCount]) {
        const std::uint64_t index = records.size();
        std::uint64_t previous = kNoLink;
        AddressEntry* entry;
        if (ipId == addresses.size()) {
            entry = &addresses.push_back(AddressEntry{1, index, index < kNoLink ? index : kNoLink});
        } else {
            entry = &addresses[ipId];
            previous = entry->lastLinked;
            entry->last = index;
            if (index < kNoLink) {
                entry->lastLinked = index;
            }
            ++entry->visits;
        }
        StoredRecords::Row record;
        std::copy(std::begin(texts), std::end(texts), record.begin());
        record[kIp] = ipId;
        record[kLinkField] = static_cast<std::uint32_t>(previous) + 1;
        records.push_back(record);
        return {static_cast<std::int64_t>(entry->visits), index + 1};
    }

    void clear() {
        if (++generation == 0) {
            generation = 1;  // 0 marks a handle not found yet
        }
        records.clear();
        addresses.clear();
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
    if (ipId == t.addresses.size()) {
        for (int field = kMethod; field < kRecordFieldCount; ++field) {
            texts[field] = t.intern(field, fields[field]);
        }
    } else {
        // The texts of the address's last record.
        const StoredRecords::Row hints = t.records[t.addresses[ipId].last];
        for (int field = kMethod; field < kRecordFieldCount; ++field) {
            texts[field] = t.intern(field, fields[field], hints[field]);
        }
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

void VisitorTable::Held::prefetch(const AddressHandle& handle) const {
    if (handle.generation == t_.generation) {
        t_.addresses.prefetch(handle.id);
    }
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
        return field == kTime ? Text(t.times.text(r[field])) : Text(t.pools[field].text(r[field]));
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
    const Impl& t = *impl_;
    for (std::uint64_t i = t.addresses[id].lastLinked; i != kNoLink; i = linkOf(t.records, i)) {
        if (i < limit) {
            out.push_back(static_cast<std::size_t>(i));
        }
    }
    std::reverse(out.begin(), out.end());
    // Past the linked records (never for a table that fits in memory).
    for (std::uint64_t i = kNoLink; i < limit && i < t.records.size(); ++i) {
        if (t.records.get(i, kIp) == id) {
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
    std::size_t bytes = t.records.bytes() + t.addresses.bytes();
    for (const TextPool& pool : t.pools) {
        bytes += pool.bytes();
    }
    return bytes + t.times.bytes();
}

}  // namespace orvex
