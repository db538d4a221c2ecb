#include "ui/row_index.h"

#include <bit>
#include <utility>

#include "text/gbk_text.h"

namespace orvex {

std::uint64_t RowIndex::hashOf(std::string_view key) {
    // FNV-1a over the ASCII-folded bytes, its high half mixed down so that the tag's top bits
    // (which choose the slot) depend on every byte.
    std::uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : key) {
        h ^= foldAsciiCase(c);
        h *= 1099511628211ULL;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return h;
}

void RowIndex::add(std::uint64_t hash, int row) {
    if ((used_ + 1) * 2 > slots_.size()) {
        grow();
    }
    place(Slot{tagOf(hash), row});
    ++used_;
}

void RowIndex::place(Slot slot) {
    std::size_t i = homeOf(slot.tag);
    while (slots_[i].row >= 0) {
        i = (i + 1) & mask();
    }
    slots_[i] = slot;
}

void RowIndex::remove(std::uint64_t hash, int row) {
    if (slots_.size() == 0) {
        return;
    }
    const std::uint32_t tag = tagOf(hash);
    std::size_t i = homeOf(tag);
    while (!(slots_[i].row == row && slots_[i].tag == tag)) {
        if (slots_[i].row < 0) {
            return;
        }
        i = (i + 1) & mask();
    }
    // Backward shift: later slots of the run move up into the hole when their home slot
    // allows, so that every search still reaches them without meeting an empty slot.
    std::size_t hole = i;
    for (std::size_t j = (hole + 1) & mask(); slots_[j].row >= 0; j = (j + 1) & mask()) {
        const std::size_t home = homeOf(slots_[j].tag);
        const bool homeAfterHole =
            hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!homeAfterHole) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{};
    --used_;
}

void RowIndex::clear() {
    slots_ = {};
    used_ = 0;
    shift_ = 32;
}

void RowIndex::grow() {
    const std::size_t size = slots_.size() == 0 ? 64 : slots_.size() * 2;
    BlockArray<Slot> old(size);
    std::swap(old, slots_);
    shift_ = 32 - static_cast<unsigned>(std::countr_zero(size));
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (old[i].row >= 0) {
            place(old[i]);
        }
    }
}

}  // namespace orvex
