// The list's rows by the text of their first cell, letter case of ASCII letters ignored: an
// open-addressing table (linear probing, at most half full) of row numbers with a part of
// their key's hash. Several rows may share a key; a search gives the lowest of them. The
// table holds no texts: the caller tells whether a row's key equals the one looked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/block_memory.h"
#include "text/prefetch.h"

namespace orvex {

class RowIndex {
  public:
    // The hash that add, remove and find take for a key.
    static std::uint64_t hashOf(std::string_view key);

    void add(std::uint64_t hash, int row);
    // Removes the row that was added with this hash; nothing when it is not there.
    void remove(std::uint64_t hash, int row);
    // The lowest row added with this hash for which `sameKey(row)` holds, -1 for none.
    template <typename SameKey>
    int find(std::uint64_t hash, SameKey&& sameKey) const {
        if (slots_.size() == 0) {
            return -1;
        }
        const std::uint32_t tag = tagOf(hash);
        int found = -1;
        for (std::size_t i = homeOf(tag);; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.row < 0) {
                return found;
            }
            if (slot.tag == tag && (found < 0 || slot.row < found) && sameKey(slot.row)) {
                found = slot.row;
            }
        }
    }
    // Starts fetching the slot where find(hash, ...) looks first.
    void prefetch(std::uint64_t hash) const {
        if (slots_.size() != 0) {
            prefetchFor(&slots_[homeOf(tagOf(hash))]);
        }
    }
    void clear();

  private:
    struct Slot {
        std::uint32_t tag = 0;  // the hash's top 32 bits, which also choose the home slot
        std::int32_t row = -1;  // -1: empty
    };
    static std::uint32_t tagOf(std::uint64_t hash) {
        return static_cast<std::uint32_t>(hash >> 32);
    }
    std::size_t homeOf(std::uint32_t tag) const { return tag >> shift_; }
    std::size_t mask() const { return slots_.size() - 1; }
    void place(Slot slot);
    void grow();

    // In a block of its own: a list of many rows grows it to megabytes, which the block's
    // memory fills with few page faults.
    BlockArray<Slot> slots_;
    std::size_t used_ = 0;
    unsigned shift_ = 32;  // home slot of a tag: its top log2(slots) bits
};

}  // namespace orvex
