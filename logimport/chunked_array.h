// A growing array kept in fixed-size chunks: elements never move (a reference stays good
// while elements are added), and growing never copies the elements already stored (no
// doubling peaks on big tables).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace orvex {

// Starts fetching memory that will be read soon.
inline void prefetchFor(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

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

    // Element `i`, the array first grown to hold it. Elements made here are default-
    // initialized: a T whose members have initializers starts with those.
    T& grownTo(std::size_t i) {
        while ((i >> kShift) >= chunks_.size()) {
            chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
        }
        if (i >= size_) {
            size_ = i + 1;
        }
        return (*this)[i];
    }

    T& operator[](std::size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }

    // Starts fetching element `i` when it exists.
    void prefetch(std::size_t i) const {
        if (i < size_) {
            prefetchFor(&(*this)[i]);
        }
    }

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

}  // namespace orvex
