#include "logimport/address_numbers.h"

#include <bit>
#include <cstring>

#include "text/open_addressing.h"
#include "text/prefetch.h"

namespace orvex {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Eight bytes from `p`, the first in the lowest byte.
std::uint64_t littleEndianWordAt(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// Whether each of the eight bytes of `word` is a digit or a dot ('.' is 0x2E, '/' 0x2F between
// them is not). Exact: a byte's test never borrows from or carries into another's when it
// passes, and any byte that fails leaves its high bit set.
bool allDigitsOrDots(std::uint64_t word) {
    const std::uint64_t below = (word - 0x2E * kOnes) & ~word & kHighs;            // < 0x2E
    const std::uint64_t above = ((word + (0x7F - 0x39) * kOnes) | word) & kHighs;  // > 0x39
    const std::uint64_t slash = word ^ (0x2F * kOnes);
    const std::uint64_t slashes = (slash - kOnes) & ~slash & kHighs;  // a 0x2F byte
    return (below | above | slashes) == 0;
}

// The eight bytes of `word` (digits and dots) as eight four-bit values, byte i in bits 4i.
std::uint64_t packedNibbles(std::uint64_t word) {
    std::uint64_t x = word - 0x2E * kOnes;  // '.' 0, '0' to '9' 2 to 11: no byte borrows
    x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return (x | (x >> 16)) & 0x00000000FFFFFFFFull;
}

}  // namespace

std::uint64_t AddressNumbers::keyOf(std::string_view address) {
    const std::size_t n = address.size();
    if (n >= 8 && n <= 15) {
        // The first eight bytes and the last eight, which overlap by 16 - n.
        const std::uint64_t first = littleEndianWordAt(address.data());
        const std::uint64_t last = littleEndianWordAt(address.data() + n - 8);
        if (allDigitsOrDots(first) && allDigitsOrDots(last)) {
            // Bytes 0 to 7 in bits 0 to 31, bytes 8 to n - 1 above them, the length on top
            // (at least 8, so the top bit is set): every such text has a key of its own.
            const std::uint64_t beyond = packedNibbles(last) >> (4 * (16 - n));
            return packedNibbles(first) | beyond << 32 | std::uint64_t{n} << 60;
        }
    }
    return hashText(address) >> 1;
}

void AddressNumbers::prefetch(std::uint64_t key) const {
    if ((key & kPacked) != 0) {
        if (packed_.size() != 0) {
            prefetchFor(&packed_[slotOf(key)]);
        }
    } else {
        others_.prefetch(key << 1);
    }
}

std::uint32_t AddressNumbers::number(std::string_view address, std::uint64_t key) {
    if ((key & kPacked) == 0) {
        // Its hash as keyOf had it, but for the lowest bit, which no slot depends on.
        if (count_ >= kMaxNumbers && others_.find(address) == kNoTextId) {
            return kNoTextId;
        }
        const std::uint32_t id = others_.intern(address, key << 1);
        if (id == numberOfOther_.size()) {
            numberOfOther_.push_back(static_cast<std::uint32_t>(count_++));
        }
        return numberOfOther_[id];
    }
    if ((packedCount_ + 1) * 2 > packed_.size()) {
        grow();
    }
    const std::size_t mask = packed_.size() - 1;
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask) {
        PackedSlot& slot = packed_[i];
        if (slot.key == key) {
            return slot.number;
        }
        if (slot.key == 0) {
            if (count_ >= kMaxNumbers) {
                return kNoTextId;
            }
            slot.key = key;
            slot.number = static_cast<std::uint32_t>(count_++);
            ++packedCount_;
            return slot.number;
        }
    }
}

void AddressNumbers::grow() {
    const std::size_t size = packed_.size() == 0 ? 256 : packed_.size() * 2;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    packed_ = rehashedSlots(
        packed_, size, [](const PackedSlot& slot) { return slot.key != 0; },
        [this](const PackedSlot& slot) { return slotOf(slot.key); });
}

}  // namespace orvex
