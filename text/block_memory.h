// Memory for the big growing tables of an import (records, text arenas, hash slots). A block
// of 2 MiB or more is taken from the system on a 2 MiB boundary with transparent huge pages
// asked for, where the system offers them: filling it then costs one page fault per 2 MiB
// instead of one per 4 KiB (page faults are what growing tables mostly pay for). Blocks from
// 32 KiB to 2 MiB whose sizes are about a power of two (a table's, as it doubles) share such
// huge pages; other blocks below 2 MiB come from the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <thread>

namespace orvex {

inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Uninitialized memory of `bytes` bytes, aligned for any type; throws std::bad_alloc.
void* allocateBlock(std::size_t bytes);
void freeBlock(void* block, std::size_t bytes) noexcept;
// Bytes taken from the system for blocks below 2 MiB that share huge pages (for tests and
// measurements; 0 where blocks below 2 MiB come from the heap).
std::size_t sharedHugePageBytes();

// While one lives, a thread of its own fills the memory of new blocks of 2 MiB and more (and
// of the huge pages that smaller blocks share) ahead of their first use, where the system can
// fill memory without writing it (Linux 5.14 and later; elsewhere it does nothing). Such blocks
// are then cut one after the other from a range mapped ahead, filled up to 8 MiB past the
// last block cut. The thread that fills a big table then seldom waits for the system to clear
// fresh pages: on the virtual machines this runs on, that was a tenth of the worker's time in
// a big import, and more where the host had taken the memory back (an import on an idle
// machine). For a process that may use a processor more than its busy threads: the filling
// then runs beside them. Only one fills at a time: one made while another lives does nothing.
class BlockFillerThread {
  public:
    BlockFillerThread();
    ~BlockFillerThread();
    BlockFillerThread(const BlockFillerThread&) = delete;
    BlockFillerThread& operator=(const BlockFillerThread&) = delete;

    // Whether this one fills (false for the second of two, and where the system cannot).
    bool filling() const { return thread_.joinable(); }

  private:
    std::jthread thread_;
};

// An array of `count` default-initialized T in a block of its own.
template <typename T>
class BlockArray {
  public:
    BlockArray() = default;
    explicit BlockArray(std::size_t count)
        : data_(static_cast<T*>(allocateBlock(count * sizeof(T)))), count_(count) {
        std::uninitialized_default_construct_n(data_, count_);
    }
    ~BlockArray() { release(); }
    BlockArray(BlockArray&& other) noexcept : data_(other.data_), count_(other.count_) {
        other.data_ = nullptr;
        other.count_ = 0;
    }
    BlockArray& operator=(BlockArray&& other) noexcept {
        if (this != &other) {
            release();
            data_ = other.data_;
            count_ = other.count_;
            other.data_ = nullptr;
            other.count_ = 0;
        }
        return *this;
    }

    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return count_; }

  private:
    void release() noexcept {
        if (data_ != nullptr) {
            std::destroy_n(data_, count_);
            freeBlock(data_, count_ * sizeof(T));
            data_ = nullptr;
        }
    }

    T* data_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace orvex
