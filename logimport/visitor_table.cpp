#include "logimport/visitor_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

namespace orvex {

namespace {

// A growing array kept in fixed-size chunks: elements never move, and growing never copies
// the elements already stored (no doubling peaks on big tables).
template <typename T, unsigned kShift>
class ChunkedArray {
  public:
    static constexpr std::size_t kChunk = std::size_t{1} << kShift;

    std::size_t size() const { return size_; }

    T& push_back(const T& value) {
        if ((size_ >> kShift) == chunks_.size()) {
            chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
        }
        T& slot = chunks_[size_ >> kShift][size_ & (kChunk - 1)];
        slot = value;
        ++size_;
        return slot;
    }

    T& operator[](std::size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }

    void clear() {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }

    std::size_t bytes() const {
        return chunks_.size() * kChunk * sizeof(T) + chunks_.capacity() * sizeof(void*);
    }

  private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

constexpr std::uint32_t kNoId = std::numeric_limits<std::uint32_t>::max();

// One field's texts, each held once: the bytes live in append-only arenas, an id names a
// text, and an open-addressing hash table finds the id of a text.
class TextPool {
  public:
    // The id of `text`, stored now when it is new. Neighbouring lines often repeat a field
    // (the time stamp of a busy second, the method), and a client mostly repeats its own
    // last user agent, referrer and location: the last text stored and `likely` (an id or
    // kNoId) are compared before the text is looked up by its hash.
    std::uint32_t intern(std::string_view text, std::uint32_t likely = kNoId) {
        if (lastId_ != kNoId && texts_[lastId_] == text) {
            return lastId_;
        }
        if (likely != kNoId && texts_[likely] == text) {
            lastId_ = likely;
            return likely;
        }
        lastId_ = internNew(text);
        return lastId_;
    }

    std::uint32_t internNew(std::string_view text) {
        if ((texts_.size() + 1) * 2 > slots_.size()) {
            grow();
        }
        const std::uint64_t hash = hashOf(text);
        const Probe found = probe(text, hash);
        if (found.id != kNoId) {
            return found.id;
        }
        const auto id = static_cast<std::uint32_t>(texts_.size());
        texts_.push_back(store(text));
        slots_[found.slot] = ((hash >> 32) << 32) | (std::uint64_t{id} + 1);
        return id;
    }

    std::uint32_t find(std::string_view text) const {
        return slots_.empty() ? kNoId : probe(text, hashOf(text)).id;
    }

    std::string_view text(std::uint32_t id) const { return texts_[id]; }

    void clear() {
        lastId_ = kNoId;
        texts_.clear();
        slots_.clear();
        slots_.shrink_to_fit();
        blocks_.clear();
        blocks_.shrink_to_fit();
        blockPos_ = nullptr;
        blockLeft_ = 0;
        arenaBytes_ = 0;
    }

    std::size_t bytes() const {
        return texts_.bytes() + slots_.capacity() * sizeof(std::uint64_t) + arenaBytes_ +
               blocks_.capacity() * sizeof(void*);
    }

  private:
    struct Probe {
        std::uint32_t id;  // the text's id, or kNoId
        std::size_t slot;  // where the search ended: the empty slot for a new text
    };

    // Linear probing from the hash's slot until the text or an empty slot is found (the
    // table is never more than half full). Each slot holds the hash's upper bits and id + 1.
    Probe probe(std::string_view text, std::uint64_t hash) const {
        const std::uint64_t tag = hash >> 32;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint64_t slot = slots_[i];
            if (slot == 0) {
                return {kNoId, i};
            }
            if ((slot >> 32) == tag) {
                const auto id = static_cast<std::uint32_t>((slot & 0xFFFFFFFFu) - 1);
                if (texts_[id] == text) {
                    return {id, i};
                }
            }
        }
    }

    static constexpr std::size_t kBlockSize = 256 * 1024;

    static std::uint64_t hashOf(std::string_view text) {
        return std::hash<std::string_view>{}(text);
    }

    std::string_view store(std::string_view text) {
        if (text.empty()) {
            return {};
        }
        char* target;
        if (text.size() > kBlockSize / 8) {
            // A long text gets a block of its own, so the current block is not wasted.
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
            arenaBytes_ += text.size();
            target = blocks_.back().get();
        } else {
            if (blockLeft_ < text.size()) {
                blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
                arenaBytes_ += kBlockSize;
                blockPos_ = blocks_.back().get();
                blockLeft_ = kBlockSize;
            }
            target = blockPos_;
            blockPos_ += text.size();
            blockLeft_ -= text.size();
        }
        std::memcpy(target, text.data(), text.size());
        return {target, text.size()};
    }

    void grow() {
        const std::size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
        std::vector<std::uint64_t> slots(size, 0);
        const std::size_t mask = size - 1;
        for (std::size_t id = 0; id < texts_.size(); ++id) {
            const std::uint64_t hash = hashOf(texts_[id]);
            std::size_t i = hash & mask;
            while (slots[i] != 0) {
                i = (i + 1) & mask;
            }
            slots[i] = ((hash >> 32) << 32) | (std::uint64_t{id} + 1);
        }
        slots_.swap(slots);
    }

    ChunkedArray<std::string_view, 12> texts_;
    std::uint32_t lastId_ = kNoId;
    std::vector<std::uint64_t> slots_;  // 0: empty; else (upper hash bits << 32) | (id + 1)
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* blockPos_ = nullptr;
    std::size_t blockLeft_ = 0;
    std::size_t arenaBytes_ = 0;
};

// Records link to the next record of their address by a 32-bit index, which keeps a record
// at 28 bytes. Records from kNoLink on (a table of over four billion lines, more than 100 GiB
// of records) are not linked; the few look-ups that reach them walk those records instead.
constexpr std::uint32_t kNoLink = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kNoHandleRecord = std::numeric_limits<std::uint64_t>::max();

struct StoredRecord {
    std::uint32_t ip, method, time, url, location, userAgent;
    std::uint32_t nextOfIp;  // the next record of the same address, kNoLink at the end
};

struct AddressEntry {
    std::uint64_t visits;
    std::uint64_t first;
    std::uint64_t last;
};

}  // namespace

struct VisitorTable::Impl {
    mutable std::mutex mutex;
    std::uint64_t generation = 1;  // grows with every clear, so older handles are not used
    ChunkedArray<StoredRecord, 14> records;
    ChunkedArray<AddressEntry, 12> addresses;  // by id of the ip pool
    TextPool ip, method, time, url, location, userAgent;

    TextPool& pool(TextField field) {
        TextPool* const pools[kTextFieldCount] = {&method, &time, &url, &location, &userAgent};
        return *pools[field];
    }

    // The id of the address `ip`, from the handle when it holds one of this table.
    std::uint32_t addressId(std::string_view ip, AddressHandle& handle) {
        if (handle.generation == generation && handle.id < addresses.size()) {
            return handle.id;
        }
        const std::uint32_t id = this->ip.intern(ip);
        handle = AddressHandle{generation, id, kNoHandleRecord, {}};
        return id;
    }

    // Appends the record of address `ipId` with the given text ids.
    AppendResult append(std::uint32_t ipId, const std::uint32_t (&texts)[kTextFieldCount],
                        AddressHandle& handle) {
        const std::uint64_t index = records.size();
        if (ipId == addresses.size()) {
            addresses.push_back(AddressEntry{1, index, index});
        } else {
            AddressEntry& entry = addresses[ipId];
            if (index < kNoLink) {
                records[entry.last].nextOfIp = static_cast<std::uint32_t>(index);
            }
            entry.last = index;
            ++entry.visits;
        }
        records.push_back(StoredRecord{ipId, texts[kMethod], texts[kTime], texts[kUrl],
                                       texts[kLocation], texts[kUserAgent], kNoLink});
        handle.last = index;
        std::copy(std::begin(texts), std::end(texts), handle.lastTexts);
        return {static_cast<std::int64_t>(addresses[ipId].visits), records.size()};
    }

    void clear() {
        ++generation;
        records.clear();
        addresses.clear();
        for (TextPool* pool : {&ip, &method, &time, &url, &location, &userAgent}) {
            pool->clear();
        }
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
    std::uint32_t texts[kTextFieldCount];
    if (ipId == t.addresses.size()) {
        texts[kMethod] = t.method.intern(r.method);
        texts[kTime] = t.time.intern(r.time);
        texts[kUrl] = t.url.intern(r.url);
        texts[kLocation] = t.location.intern(r.location);
        texts[kUserAgent] = t.userAgent.intern(r.userAgent);
    } else {
        // The texts of the address's last record, from the handle when it appended that
        // record (saves reading a record far back in the table).
        std::uint32_t hints[kTextFieldCount] = {};
        const AddressEntry& entry = t.addresses[ipId];
        if (handle.last == entry.last) {
            std::copy(std::begin(handle.lastTexts), std::end(handle.lastTexts), hints);
        } else {
            const StoredRecord& previous = t.records[entry.last];
            hints[kMethod] = previous.method;
            hints[kTime] = previous.time;
            hints[kUrl] = previous.url;
            hints[kLocation] = previous.location;
            hints[kUserAgent] = previous.userAgent;
        }
        texts[kMethod] = t.method.intern(r.method, hints[kMethod]);
        texts[kTime] = t.time.intern(r.time, hints[kTime]);
        texts[kUrl] = t.url.intern(r.url, hints[kUrl]);
        texts[kLocation] = t.location.intern(r.location, hints[kLocation]);
        texts[kUserAgent] = t.userAgent.intern(r.userAgent, hints[kUserAgent]);
    }
    return t.append(ipId, texts, handle);
}

std::uint32_t VisitorTable::internText(TextField field, std::string_view text) {
    std::lock_guard lock(impl_->mutex);
    return impl_->pool(field).intern(text);
}

VisitorTable::AppendResult VisitorTable::appendInterned(
    std::string_view ip, const std::uint32_t (&texts)[kTextFieldCount], AddressHandle& handle) {
    std::lock_guard lock(impl_->mutex);
    Impl& t = *impl_;
    return t.append(t.addressId(ip, handle), texts, handle);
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
    const StoredRecord& r = t.records[index];
    return VisitorRecord{Text(t.ip.text(r.ip)),
                         Text(t.method.text(r.method)),
                         Text(t.time.text(r.time)),
                         Text(t.url.text(r.url)),
                         Text(t.location.text(r.location)),
                         Text(t.userAgent.text(r.userAgent))};
}

std::int64_t VisitorTable::countVisits(std::string_view ip) const {
    std::lock_guard lock(impl_->mutex);
    const std::uint32_t id = impl_->ip.find(ip);
    return id == kNoId ? 0 : static_cast<std::int64_t>(impl_->addresses[id].visits);
}

std::vector<std::size_t> VisitorTable::recordsOf(std::string_view ip, std::size_t limit) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::size_t> out;
    const std::uint32_t id = impl_->ip.find(ip);
    if (id == kNoId) {
        return out;
    }
    const Impl& t = *impl_;
    std::uint64_t i = t.addresses[id].first;
    for (; i < kNoLink && i < limit; i = t.records[i].nextOfIp) {
        out.push_back(static_cast<std::size_t>(i));
    }
    if (i >= kNoLink) {  // past the linked records (never for a table that fits in memory)
        for (; i < limit && i < t.records.size(); ++i) {
            if (t.records[i].ip == id) {
                out.push_back(static_cast<std::size_t>(i));
            }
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
    for (const TextPool* pool : {&t.ip, &t.method, &t.time, &t.url, &t.location, &t.userAgent}) {
        bytes += pool->bytes();
    }
    return bytes;
}

}  // namespace orvex
