// Numbers a log's client addresses in the order they first appear (0, 1, 2, ...), for the line
// cutter, which numbers one for every line, looked up at random in a table that grows to tens of
// megabytes with a big log's hundreds of thousands of clients.
//
// A text of 8 to 15 digits and dots (nearly every IPv4 address) is its own key: four bits a
// character and its length in 64 bits, so that its slot holds the key and the number in 16
// bytes, with no text to compare. Any other text is numbered by its bytes, in slots that hold a
// short text inline (BasicTextInterner). Both share one count, so the numbers stay dense.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/block_memory.h"
#include "text/text_interner.h"

namespace orvex {

class AddressNumbers {
  public:
    // What `address` is looked up by (computed as its line is cut, so that the slot can be
    // fetched a few lines ahead of its numbering): the packed text for a text of digits and
    // dots of 8 to 15 bytes (the top bit set), else the text's hashText shifted right by one.
    static std::uint64_t keyOf(std::string_view address);

    // The number of `address` (whose keyOf is `key`), given now when it is new; kNoTextId past
    // kMaxNumbers addresses.
    std::uint32_t number(std::string_view address, std::uint64_t key);

    // Starts fetching the slot where the address of `key` is looked for first.
    void prefetch(std::uint64_t key) const;

    std::size_t size() const { return count_; }

    static constexpr std::size_t kMaxNumbers = BasicTextInterner<15>::kMaxTexts;

  private:
    static constexpr std::uint64_t kPacked = std::uint64_t{1} << 63;
    struct PackedSlot {
        std::uint64_t key = 0;  // 0: empty (a packed key has its top bit set)
        std::uint32_t number = 0;
    };
    std::size_t slotOf(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow();

    BlockArray<PackedSlot> packed_;
    unsigned shift_ = 64;  // slot of a key: the top log2(slots) bits of its product
    std::size_t packedCount_ = 0;
    // The other addresses, by their bytes, and their numbers by the interner's ids.
    BasicTextInterner<15> others_;
    std::vector<std::uint32_t> numberOfOther_;
    std::size_t count_ = 0;
};

}  // namespace orvex
