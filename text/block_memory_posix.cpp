#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <vector>

#include "text/address_sanitizer.h"
#include "text/block_memory.h"

#if defined(ORVEX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define ORVEX_POISON(start, size) ASAN_POISON_MEMORY_REGION(start, size)
#define ORVEX_UNPOISON(start, size) ASAN_UNPOISON_MEMORY_REGION(start, size)
#else
#define ORVEX_POISON(start, size) ((void)(start), (void)(size))
#define ORVEX_UNPOISON(start, size) ((void)(start), (void)(size))
#endif

namespace orvex {

namespace {

// Whole huge pages: a block's last part is then one huge page too, rather than up to 2 MiB
// filled page by page (one fault per 4 KiB, the costliest part of filling memory on virtual
// machines). The pages past the block's end are never touched.
std::size_t mappedSize(std::size_t bytes) {
    return (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
}

// `size` bytes (a multiple of kHugePageSize) on a 2 MiB boundary, with huge pages asked for.
void* mapHugePages(std::size_t size) {
    // Map one huge page more than needed and cut the mapping to start on a 2 MiB boundary;
    // every 2 MiB of it may then be one huge page.
    void* raw = ::mmap(nullptr, size + kHugePageSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
    if (aligned > start) {
        ::munmap(raw, aligned - start);
    }
    const std::uintptr_t end = start + size + kHugePageSize;
    if (end > aligned + size) {
        ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    }
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint: may fail
#endif
    return reinterpret_cast<void*>(aligned);
}

// Whether madvise can fill memory ahead without writing it (MADV_POPULATE_WRITE, Linux 5.14).
bool systemFillsAhead() {
#ifdef MADV_POPULATE_WRITE
    static const bool fills = [] {
        const std::size_t page = 4096;
        void* probe =
            ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (probe == MAP_FAILED) {
            return false;
        }
        const bool done = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
        ::munmap(probe, page);
        return done;
    }();
    return fills;
#else
    return false;
#endif
}

// The range that BlockFillerThread fills ahead, and its thread's work. Blocks are cut from the
// front of the range, in whole huge pages; the thread fills, a huge page at a time, only
// memory that no block has yet: what a block's owner may give back is never filled after it
// is unmapped (a block given back waits for the huge page being filled when they overlap).
class FillAhead {
  public:
    static constexpr std::size_t kRangeSize = std::size_t{64} << 20;
    static constexpr std::size_t kFilledAhead = std::size_t{8} << 20;

    bool begin() {
        std::lock_guard lock(mutex_);
        if (active_ || !systemFillsAhead()) {
            return false;
        }
        active_ = true;
        failed_ = false;
        return true;
    }

    // After the thread has stopped: what was not cut goes back to the system.
    void end() {
        std::lock_guard lock(mutex_);
        dropRest();
        active_ = false;
    }

    // `size` bytes (a multiple of kHugePageSize) on a 2 MiB boundary, cut from the range;
    // nullptr while no thread fills.
    void* take(std::size_t size) {
        std::unique_lock lock(mutex_);
        if (!active_ || failed_) {
            return nullptr;
        }
        while (end_ - next_ < size) {
            if (stepOverlaps(next_, end_ - next_)) {
                stepDone_.wait(lock);  // the range may have changed meanwhile: look again
                continue;
            }
            dropRest();
            const std::size_t rangeSize = std::max(kRangeSize, size);
            next_ = reinterpret_cast<std::uintptr_t>(mapHugePages(rangeSize));
            end_ = next_ + rangeSize;
            filled_ = next_;
        }
        const std::uintptr_t block = next_;
        next_ += size;
        filled_ = std::max(filled_, next_);
        more_.notify_one();
        return reinterpret_cast<void*>(block);
    }

    // Before the block is unmapped: waits while the thread fills a part of it.
    void beforeUnmap(void* block, std::size_t size) {
        std::unique_lock lock(mutex_);
        waitForStep(lock, reinterpret_cast<std::uintptr_t>(block), size);
    }

    void run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (more_.wait(lock, stop, [&] {
            return !failed_ && filled_ < end_ && filled_ < next_ + kFilledAhead;
        })) {
            filling_ = filled_;
            filled_ += kHugePageSize;
            lock.unlock();
            const bool done = ::madvise(reinterpret_cast<void*>(filling_), kHugePageSize,
                                        MADV_POPULATE_WRITE) == 0;
            lock.lock();
            filling_ = 0;
            if (!done) {
                failed_ = true;  // out of memory, say: the owners fill their blocks
            }
            stepDone_.notify_all();
        }
    }

  private:
    bool stepOverlaps(std::uintptr_t from, std::size_t size) const {
        return filling_ != 0 && filling_ < from + size && from < filling_ + kHugePageSize;
    }

    void waitForStep(std::unique_lock<std::mutex>& lock, std::uintptr_t from, std::size_t size) {
        stepDone_.wait(lock, [&] { return !stepOverlaps(from, size); });
    }

    void dropRest() {
        if (end_ > next_) {
            ::munmap(reinterpret_cast<void*>(next_), end_ - next_);
        }
        next_ = end_ = filled_ = 0;
    }

    std::mutex mutex_;
    std::condition_variable_any more_;
    std::condition_variable stepDone_;
    bool active_ = false;
    bool failed_ = false;
    std::uintptr_t next_ = 0;     // where the next block is cut
    std::uintptr_t end_ = 0;      // the end of the range
    std::uintptr_t filled_ = 0;   // filled, or cut, up to here
    std::uintptr_t filling_ = 0;  // the huge page the thread fills now, 0 for none
};

FillAhead& fillAhead() {
    static FillAhead* const fill = new FillAhead;  // never destroyed, as sharedHugePages()
    return *fill;
}

// A block of whole huge pages: from the range filled ahead while a thread fills it, else
// mapped now.
void* takeHugePages(std::size_t size) {
    if (void* block = fillAhead().take(size)) {
        return block;
    }
    return mapHugePages(size);
}

void unmapHugePages(void* block, std::size_t size) {
    fillAhead().beforeUnmap(block, size);
    ::munmap(block, size);
}

// Blocks from 32 KiB up to 2 MiB share huge pages, cut in halves, quarters, ... (a buddy
// system: a block of 2^k pieces starts on a multiple of its size, and a freed block joins its
// free buddy again). Growing tables ask for such blocks by the dozen, and each would otherwise
// be filled page by page, at a fault per 4 KiB; sharing huge pages costs a few partly used
// ones instead of a huge page for each block. Fully free huge pages go back to the system,
// except one kept for the next blocks.
class SharedHugePages {
  public:
    static constexpr std::size_t kPiece = std::size_t{32} * 1024;
    static constexpr int kWhole = 6;  // the order of a whole huge page: kPiece << 6 = 2 MiB
    static_assert((kPiece << kWhole) == kHugePageSize);

    // The order of the block that holds `bytes` (at most kHugePageSize).
    static int orderOf(std::size_t bytes) {
        int order = 0;
        while ((kPiece << order) < bytes) {
            ++order;
        }
        return order;
    }

    void* take(std::size_t bytes) {
        const int order = orderOf(bytes);
        std::lock_guard lock(mutex_);
        int from = order;
        while (from <= kWhole && free_[from].empty()) {
            ++from;
        }
        std::uintptr_t block;
        if (from > kWhole) {
            block = reinterpret_cast<std::uintptr_t>(takeHugePages(kHugePageSize));
            mapped_ += kHugePageSize;
            ORVEX_POISON(reinterpret_cast<void*>(block), kHugePageSize);
            from = kWhole;
        } else {
            block = free_[from].back();
            free_[from].pop_back();
        }
        while (from > order) {  // the upper halves stay free
            --from;
            free_[from].push_back(block + (kPiece << from));
        }
        // Under AddressSanitizer, the bytes past the block stay unreadable, as the heap's are.
        ORVEX_UNPOISON(reinterpret_cast<void*>(block), bytes);
        return reinterpret_cast<void*>(block);
    }

    void give(void* given, std::size_t bytes) {
        int order = orderOf(bytes);
        ORVEX_POISON(given, kPiece << order);
        std::lock_guard lock(mutex_);
        auto block = reinterpret_cast<std::uintptr_t>(given);
        for (; order < kWhole; ++order) {
            const std::uintptr_t buddy = block ^ (kPiece << order);
            std::vector<std::uintptr_t>& free = free_[order];
            const auto found = std::find(free.begin(), free.end(), buddy);
            if (found == free.end()) {
                break;
            }
            *found = free.back();
            free.pop_back();
            block = std::min(block, buddy);
        }
        if (order == kWhole && !free_[kWhole].empty()) {
            // One free huge page is kept. What the system maps here next is readable.
            ORVEX_UNPOISON(reinterpret_cast<void*>(block), kHugePageSize);
            unmapHugePages(reinterpret_cast<void*>(block), kHugePageSize);
            mapped_ -= kHugePageSize;
            return;
        }
        free_[order].push_back(block);
    }

    std::size_t mapped() {
        std::lock_guard lock(mutex_);
        return mapped_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::uintptr_t> free_[kWhole + 1];  // free blocks by order
    std::size_t mapped_ = 0;
};

// Shared by every thread, as the system's heap is. Never destroyed: blocks may be given back
// by objects destroyed after it would be.
SharedHugePages& sharedHugePages() {
    static SharedHugePages* const pages = new SharedHugePages;
    return *pages;
}

// A block shares huge pages when it fills at least three quarters of the piece it takes (as
// the tables' blocks do, whose sizes double); one of odd size (a long text) comes from the
// heap, where it takes no more than its size.
bool sharesHugePages(std::size_t bytes) {
    if (bytes < SharedHugePages::kPiece || bytes > kHugePageSize) {
        return false;
    }
    const std::size_t piece = SharedHugePages::kPiece << SharedHugePages::orderOf(bytes);
    return bytes >= piece - piece / 4;
}

}  // namespace

void* allocateBlock(std::size_t bytes) {
    if (sharesHugePages(bytes)) {
        return sharedHugePages().take(bytes);
    }
    if (bytes < kHugePageSize) {
        if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
            return block;
        }
        throw std::bad_alloc();
    }
    return takeHugePages(mappedSize(bytes));
}

void freeBlock(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    if (sharesHugePages(bytes)) {
        sharedHugePages().give(block, bytes);
    } else if (bytes < kHugePageSize) {
        std::free(block);
    } else {
        unmapHugePages(block, mappedSize(bytes));
    }
}

std::size_t sharedHugePageBytes() {
    return sharedHugePages().mapped();
}

BlockFillerThread::BlockFillerThread() {
    if (fillAhead().begin()) {
        thread_ = std::jthread([](std::stop_token stop) { fillAhead().run(std::move(stop)); });
    }
}

BlockFillerThread::~BlockFillerThread() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
        fillAhead().end();
    }
}

}  // namespace orvex
