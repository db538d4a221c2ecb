#include <cstdlib>

#include "text/block_memory.h"

namespace orvex {

// Large pages need a privilege on Windows: every block comes from the heap.
void* allocateBlock(std::size_t bytes) {
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
        return block;
    }
    throw std::bad_alloc();
}

void freeBlock(void* block, std::size_t) noexcept {
    std::free(block);
}

std::size_t sharedHugePageBytes() {
    return 0;
}

// Blocks come from the heap, which fills its memory as it is first written.
BlockFillerThread::BlockFillerThread() = default;
BlockFillerThread::~BlockFillerThread() = default;

}  // namespace orvex
