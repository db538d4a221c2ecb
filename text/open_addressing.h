// Open-addressing hash tables with linear probing, whose slots live in a BlockArray of a power
// of two slots: what the text interner and the line cutter's address numbering share.
#pragma once

#include <cstddef>

#include "text/block_memory.h"

namespace orvex {

// The first slot of `table` from `home` on that `used` tells is free (the table has one). Not
// named "slots": Qt defines that as a macro.
template <typename Slot, typename Used>
Slot& firstFreeSlot(const BlockArray<Slot>& table, std::size_t home, Used used) {
    const std::size_t mask = table.size() - 1;
    std::size_t i = home;
    while (used(table[i])) {
        i = (i + 1) & mask;
    }
    return table[i];
}

// A table of `size` slots (a power of two) holding the used slots of `from`, each in the first
// free slot from `home(slot)` on. `used` tells a used slot from a free one, which a default-made
// Slot is.
template <typename Slot, typename Used, typename Home>
BlockArray<Slot> rehashedSlots(const BlockArray<Slot>& from, std::size_t size, Used used,
                               Home home) {
    BlockArray<Slot> grown(size);
    for (std::size_t k = 0; k < from.size(); ++k) {
        const Slot& slot = from[k];
        if (used(slot)) {
            firstFreeSlot(grown, home(slot), used) = slot;
        }
    }
    return grown;
}

}  // namespace orvex
