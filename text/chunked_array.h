// A growing array kept in chunks that double in size: elements never move (a reference stays
// good while elements are added), growing never copies the elements already stored (no
// doubling peaks on big tables), and a big array's chunks are big blocks (block_memory.h),
// filled with few page faults.
#pragma once

#include <bit>
#include <cstddef>
#include <vector>

#include "text/block_memory.h"
#include "text/prefetch.h"

namespace orvex {

// The first chunk holds 2^kShift elements, each further chunk twice as many as the one before.
template <typename T, unsigned kShift>
class ChunkedArray {
  public:
    std::size_t size() const { return size_; }

    T& push_back(const T& value) {
        if (size_ == capacity_) {
            addChunk();
        }
        T& slot = (*this)[size_];
        slot = value;
        ++size_;
        return slot;
    }

    // Element `i`, the array first grown to hold it. Elements made here are default-
    // initialized: a T whose members have initializers starts with those.
    T& grownTo(std::size_t i) {
        while (i >= capacity_) {
            addChunk();
        }
        if (i >= size_) {
            size_ = i + 1;
        }
        return (*this)[i];
    }

    T& operator[](std::size_t i) { return at(i); }
    const T& operator[](std::size_t i) const { return at(i); }

    // Starts fetching element `i` when it exists.
    void prefetch(std::size_t i) const {
        if (i < size_) {
            prefetchFor(&(*this)[i]);
        }
    }

    void clear() {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = capacity_ = 0;
    }

    std::size_t bytes() const {
        return capacity_ * sizeof(T) + chunks_.capacity() * sizeof(BlockArray<T>);
    }

  private:
    // Chunk c starts at element (2^c - 1) * 2^kShift: counted from 2^kShift instead of 0,
    // element i is at j = i + 2^kShift, whose highest bit, 2^(c + kShift), tells the chunk and
    // whose other bits are the place in it.
    T& at(std::size_t i) const {
        const std::size_t j = i + (std::size_t{1} << kShift);
        const auto top = static_cast<unsigned>(std::bit_width(j)) - 1;
        return chunks_[top - kShift][j ^ (std::size_t{1} << top)];
    }

    void addChunk() {
        const std::size_t count = std::size_t{1} << (kShift + chunks_.size());
        chunks_.emplace_back(count);
        capacity_ += count;
    }

    std::vector<BlockArray<T>> chunks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace orvex
