#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "text/block_memory.h"

namespace orvex {

namespace {

// Whole huge pages: a block's last part is then one huge page too, rather than up to 2 MiB
// filled page by page (one fault per 4 KiB, the costliest part of filling memory on virtual
// machines). The pages past the block's end are never touched.
std::size_t mappedSize(std::size_t bytes) {
    return (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
}

}  // namespace

void* allocateBlock(std::size_t bytes) {
    if (bytes < kHugePageSize) {
        if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
            return block;
        }
        throw std::bad_alloc();
    }
    // Map one huge page more than needed and cut the mapping to start on a 2 MiB boundary;
    // every 2 MiB of it may then be one huge page.
    const std::size_t size = mappedSize(bytes);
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

void freeBlock(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    if (bytes < kHugePageSize) {
        std::free(block);
    } else {
        ::munmap(block, mappedSize(bytes));
    }
}

}  // namespace orvex
