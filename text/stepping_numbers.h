// A growing list of 32-bit numbers of which each is mostly the one before or one more: the
// visitor table's time stamp of each record, since a stamp is kept again only when it changes.
// Such a number takes one bit (whether it steps) and a share of a base kept every 64 numbers:
// two bits instead of the three or four bytes of the number. Any other number is kept aside
// with its place, and the numbers after it go on from it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/chunked_array.h"

namespace orvex {

class SteppingNumbers {
  public:
    std::size_t size() const { return size_; }

    void push_back(std::uint32_t value) {
        const unsigned bit = size_ & 63;
        if (bit == 0) {
            groups_.push_back(Group{0, last_, false});
        }
        Group& group = groups_[size_ >> 6];
        if (value == last_ + 1) {
            group.steps |= std::uint64_t{1} << bit;
        } else if (value != last_) {
            aside_.push_back({size_, value});
            group.hasAside = true;
        }
        last_ = value;
        ++size_;
    }

    // Number `i` (i < size()).
    std::uint32_t operator[](std::size_t i) const {
        const Group& group = groups_[i >> 6];
        const auto bit = static_cast<unsigned>(i & 63);
        if (group.hasAside) [[unlikely]] {
            // The last number kept aside at or before `i` in its group, if any: the group
            // goes on from it.
            const auto after =
                std::upper_bound(aside_.begin(), aside_.end(), i,
                                 [](std::size_t at, const Aside& aside) { return at < aside.at; });
            if (after != aside_.begin() && std::prev(after)->at >= (i & ~std::size_t{63})) {
                const Aside& from = *std::prev(after);
                const auto fromBit = static_cast<unsigned>(from.at & 63);
                return from.value + static_cast<std::uint32_t>(std::popcount(
                                        group.steps & bitsThrough(bit) & ~bitsThrough(fromBit)));
            }
        }
        return group.base +
               static_cast<std::uint32_t>(std::popcount(group.steps & bitsThrough(bit)));
    }

    void clear() {
        groups_.clear();
        std::vector<Aside>().swap(aside_);
        size_ = 0;
        last_ = kBeforeFirst;
    }

    std::size_t bytes() const { return groups_.bytes() + aside_.capacity() * sizeof(Aside); }

  private:
    // The number before the first: a first number 0 is one more (numbers wrap).
    static constexpr std::uint32_t kBeforeFirst = UINT32_MAX;

    struct Group {
        std::uint64_t steps;  // bit k: number k of the group is the one before plus one
        std::uint32_t base;   // the number before the group's first
        bool hasAside;        // a number of the group is kept aside
    };
    struct Aside {
        std::size_t at;
        std::uint32_t value;
    };

    // Bits 0 to `bit` of a word.
    static std::uint64_t bitsThrough(unsigned bit) {
        return bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1;
    }

    ChunkedArray<Group, 10> groups_;
    std::vector<Aside> aside_;  // by place
    std::size_t size_ = 0;
    std::uint32_t last_ = kBeforeFirst;
};

}  // namespace orvex
