// Numbers distinct texts in the order they first appear (0, 1, 2, ...) and keeps each once:
// the visitor table's pools and the import's line cutter share this one interner.
//
// The bytes live in append-only blocks that never move, each text after its 32-bit length;
// an open-addressing hash table (linear probing, at most half full) finds the id of a text.
// A slot holds the top half of the text's hash (which also chooses the slot, so the table
// grows without hashing again), its id and where its bytes are. With kInlineSize above 0, a
// text that short is held in its slot alone, so finding it reads the slot alone (the line
// cutter's addresses, found once for every line); such an interner only numbers texts and
// gives none back by id.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "text/block_memory.h"
#include "text/chunked_array.h"
#include "text/open_addressing.h"
#include "text/same_bytes.h"

namespace orvex {

inline constexpr std::uint32_t kNoTextId = std::numeric_limits<std::uint32_t>::max();

// A quick hash of a text, eight bytes at a time.
std::uint64_t hashText(std::string_view text);

namespace interner_detail {

inline std::string_view storedText(const char* stored) {
    std::uint32_t size;
    std::memcpy(&size, stored, sizeof size);
    return {stored + sizeof size, size};
}

template <std::size_t kInlineSize>
struct Slot {
    std::uint32_t tag = 0;         // the hash's top 32 bits, which also choose the slot
    std::uint32_t idPlusOne = 0;   // 0: empty
    const char* stored = nullptr;  // the text's length, then its bytes; none when inline
    char inlineText[kInlineSize] = {};
    std::uint8_t inlineSize = 0xFF;  // 0xFF: the text is longer than kInlineSize

    void keep(std::string_view text) {
        if (text.size() <= kInlineSize) {
            std::memcpy(inlineText, text.data(), text.size());
            inlineSize = static_cast<std::uint8_t>(text.size());
        }
    }
    bool holds(std::string_view text) const {
        if (inlineSize != 0xFF) {
            return inlineSize == text.size() && sameBytes(inlineText, text.data(), inlineSize);
        }
        return text.size() > kInlineSize && sameText(storedText(stored), text);
    }
};

template <>
struct Slot<0> {
    std::uint32_t tag = 0;
    std::uint32_t idPlusOne = 0;
    const char* stored = nullptr;

    void keep(std::string_view) {}
    bool holds(std::string_view text) const { return sameText(storedText(stored), text); }
};

}  // namespace interner_detail

template <std::size_t kInlineSize>
class BasicTextInterner {
  public:
    // At most 2^31 texts (so the slot table's size stays within the 32 bits of the hash kept
    // in a slot); ids far below kNoTextId leave the values below it free for callers' markers.
    static constexpr std::size_t kMaxTexts = std::size_t{1} << 31;

    // Past `limit` texts a new text gets no id (kNoTextId).
    explicit BasicTextInterner(std::size_t limit = kMaxTexts)
        : limit_(std::min(limit, kMaxTexts)) {}

    // The id of `text`, given now when it is new; kNoTextId past the limit.
    std::uint32_t intern(std::string_view text) {
        return limit_ == 0 ? kNoTextId : intern(text, hashText(text));
    }
    // The same with the text's hashText, for a caller that fetched its slot ahead.
    std::uint32_t intern(std::string_view text, std::uint64_t hash) {
        if (count_ < limit_ && (indexed_ + 1) * 2 > slots_.size()) {
            grow();
        }
        if (slots_.size() == 0) {
            return kNoTextId;  // a limit of 0
        }
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slotOf(hash);; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.idPlusOne == 0) {
                if (count_ >= limit_) {
                    return kNoTextId;
                }
                const auto id = static_cast<std::uint32_t>(count_++);
                slot.tag = tag;
                slot.idPlusOne = id + 1;
                slot.keep(text);
                if (kInlineSize == 0 || text.size() > kInlineSize) {
                    slot.stored = store(text);
                }
                if constexpr (kInlineSize == 0) {
                    texts_.push_back(slot.stored);
                }
                ++indexed_;
                return id;
            }
            if (slot.tag == tag && slot.holds(text)) {
                return slot.idPlusOne - 1;
            }
        }
    }

    // Stores `text` under a new id without looking for it (for texts that seldom repeat, such
    // as a list's keys): it takes no slot, and find() does not know it until indexAppended.
    // kNoTextId past the limit.
    std::uint32_t append(std::string_view text) requires(kInlineSize == 0) {
        if (count_ >= limit_) {
            return kNoTextId;
        }
        const auto id = static_cast<std::uint32_t>(count_++);
        texts_.push_back(store(text));
        return id;
    }

    // Gives the text appended under `id` a slot, so that find() and intern() know it from
    // now on: for a caller that stores texts it knows to be new without looking them up, and
    // needs them found only later. The caller makes sure that no other id holds the same
    // text, and indexes an id once.
    void indexAppended(std::uint32_t id) requires(kInlineSize == 0) {
        if ((indexed_ + 1) * 2 > slots_.size()) {
            grow();
        }
        const char* stored = texts_[id];
        const std::uint64_t hash = hashText(interner_detail::storedText(stored));
        Slot& slot = firstFreeSlot(slots_, slotOf(hash), isUsed);
        slot.tag = static_cast<std::uint32_t>(hash >> 32);
        slot.idPlusOne = id + 1;
        slot.stored = stored;
        ++indexed_;
    }

    // The id of `text`, kNoTextId when it has none.
    std::uint32_t find(std::string_view text) const {
        if (slots_.size() == 0) {
            return kNoTextId;
        }
        const std::uint64_t hash = hashText(text);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slotOf(hash);; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.idPlusOne == 0) {
                return kNoTextId;
            }
            if (slot.tag == tag && slot.holds(text)) {
                return slot.idPlusOne - 1;
            }
        }
    }

    std::string_view text(std::uint32_t id) const requires(kInlineSize == 0) {
        return interner_detail::storedText(texts_[id]);
    }
    std::size_t size() const { return count_; }

    // Starts fetching the slot where a text of this hash is looked for first.
    void prefetch(std::uint64_t hash) const {
        if (slots_.size() != 0) {
            prefetchFor(&slots_[slotOf(hash)]);
        }
    }

    // Forgets every text and gives the memory back.
    void clear() {
        slots_ = {};
        shift_ = 64;
        texts_.clear();
        blocks_.clear();
        blocks_.shrink_to_fit();
        blockPos_ = nullptr;
        blockLeft_ = 0;
        blockBytes_ = 0;
        count_ = 0;
        indexed_ = 0;
    }

    // Bytes held (for measurements).
    std::size_t bytes() const {
        return slots_.size() * sizeof(Slot) + texts_.bytes() + blockBytes_ +
               blocks_.capacity() * sizeof(BlockArray<char>);
    }

  private:
    using Slot = interner_detail::Slot<kInlineSize>;
    // Text blocks double from 64 KiB up to 4 MiB (on huge pages: see block_memory.h).
    static constexpr std::size_t kFirstBlockSize = std::size_t{64} * 1024;
    static constexpr std::size_t kMaxBlockSize = 4 << 20;

    std::size_t slotOf(std::uint64_t hash) const { return hash >> shift_; }
    static bool isUsed(const Slot& slot) { return slot.idPlusOne != 0; }

    void grow() {
        const std::size_t size = slots_.size() == 0 ? 256 : slots_.size() * 2;
        const unsigned shift = 64 - static_cast<unsigned>(std::countr_zero(size));
        slots_ = rehashedSlots(slots_, size, isUsed, [shift](const Slot& slot) {
            return std::size_t{slot.tag} >> (shift - 32);
        });
        shift_ = shift;
    }

    const char* store(std::string_view text) {
        const auto size = static_cast<std::uint32_t>(text.size());
        const std::size_t need = sizeof size + text.size();
        char* target;
        if (need > kFirstBlockSize / 8) {
            // A long text gets a block of its own, so the current block is not wasted.
            blocks_.emplace_back(need);
            blockBytes_ += need;
            target = blocks_.back().get();
        } else {
            if (blockLeft_ < need) {
                const std::size_t size =
                    std::min(kMaxBlockSize, std::max(kFirstBlockSize, blockBytes_));
                blocks_.emplace_back(size);
                blockBytes_ += size;
                blockPos_ = blocks_.back().get();
                blockLeft_ = size;
            }
            target = blockPos_;
            blockPos_ += need;
            blockLeft_ -= need;
        }
        std::memcpy(target, &size, sizeof size);
        if (!text.empty()) {  // an empty view may have no data pointer
            std::memcpy(target + sizeof size, text.data(), text.size());
        }
        return target;
    }

    std::size_t limit_;
    BlockArray<Slot> slots_;
    unsigned shift_ = 64;                  // slot of a hash: its top log2(slots) bits
    std::size_t count_ = 0;                // texts numbered
    std::size_t indexed_ = 0;              // texts in the slots: appended texts take none
    ChunkedArray<const char*, 12> texts_;  // by id (with kInlineSize 0 only)
    std::vector<BlockArray<char>> blocks_;
    char* blockPos_ = nullptr;
    std::size_t blockLeft_ = 0;
    std::size_t blockBytes_ = 0;
};

using TextInterner = BasicTextInterner<0>;

}  // namespace orvex
