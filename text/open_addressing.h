// Open-addressing hash tables with linear probing, whose slots live in a BlockArray of a power
// of two slots: what the text interner and the line cutter's address numbering share.
#pragma once

#include <cstddef>

#include "text/block_memory.h"

namespace orvex {

// A table of `size` slots (a power of two) holding the used slots of `from`, each in the first
// free slot from `home(slot)` on. `used` tells a used slot from a free one, which a default-made
// Slot is.
template <typename Slot, typename Used, typename Home>
BlockArray<Slot> rehashedSlots(const BlockArray<Slot>& from, std::size_t size, Used used,
                               Home home) {
    BlockArray<Slot> grown(size);
    const std::size_t mask = size - 1;
    for (std::size_t k = 0; k < from.size(); ++k) {
        const Slot& slot = from[k];
        if (used(slot)) {
            std::size_t i = home(slot);
            while (used(grown[i])) {
                i = (i + 1) & mask;
            }
            grown[i] = slot;
        }
    }
    return grown;
}

}  // namespace orvex
