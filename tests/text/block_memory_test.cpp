#include "text/block_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "text/address_sanitizer.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvex {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

struct Block {
    unsigned char* bytes;
    std::size_t size;
    unsigned char mark;
};

// Blocks of the given sizes, each filled with a mark of its own.
std::vector<Block> takeBlocks(const std::vector<std::size_t>& sizes, unsigned char firstMark) {
    std::vector<Block> blocks;
    for (const std::size_t size : sizes) {
        const auto mark = static_cast<unsigned char>(firstMark + blocks.size());
        auto* bytes = static_cast<unsigned char*>(allocateBlock(size));
        std::memset(bytes, mark, size);
        blocks.push_back({bytes, size, mark});
    }
    return blocks;
}

// Whether every block still holds only its mark: no two blocks overlap.
void expectIntact(const std::vector<Block>& blocks) {
    for (const Block& block : blocks) {
        const bool intact = std::all_of(block.bytes, block.bytes + block.size,
                                        [&](unsigned char b) { return b == block.mark; });
        ASSERT_TRUE(intact) << "block of " << block.size << " bytes";
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block.bytes) % alignof(std::max_align_t), 0u);
    }
}

void giveBack(std::vector<Block>& blocks) {
    for (const Block& block : blocks) {
        freeBlock(block.bytes, block.size);
    }
    blocks.clear();
}

// Sizes on both sides of every way a block is made (the heap, the shared huge pages in each
// size, whole huge pages), given back in a shuffled order and taken again between the blocks
// still held: no block ever shares a byte with another.
void takeAndGiveBackBlocksOfEverySize() {
    const std::vector<std::size_t> sizes = {
        1,         4 * KiB, 32 * KiB - 1, 32 * KiB, 33 * KiB,    64 * KiB, 100 * KiB,
        512 * KiB, 1 * MiB, 1536 * KiB,   2 * MiB,  2 * MiB + 1, 5 * MiB};
    std::vector<std::size_t> many;
    for (int round = 0; round < 3; ++round) {
        many.insert(many.end(), sizes.begin(), sizes.end());
    }
    std::vector<Block> blocks = takeBlocks(many, 1);
    expectIntact(blocks);
    std::mt19937 random(7);
    std::shuffle(blocks.begin(), blocks.end(), random);
    std::vector<Block> half(blocks.begin(), blocks.begin() + static_cast<long>(blocks.size() / 2));
    blocks.erase(blocks.begin(), blocks.begin() + static_cast<long>(blocks.size() / 2));
    giveBack(half);
    std::vector<Block> again = takeBlocks(many, 101);
    expectIntact(blocks);
    expectIntact(again);
    giveBack(blocks);
    giveBack(again);
}

TEST(BlockMemory, BlocksOfEverySizeKeepTheirBytesApart) {
    takeAndGiveBackBlocksOfEverySize();
}

// Huge pages whose blocks were all given back go back to the system, but one.
TEST(BlockMemory, FreeHugePagesAreGivenBack) {
    const std::size_t before = sharedHugePageBytes();
    std::vector<Block> blocks = takeBlocks(std::vector<std::size_t>(40, 96 * KiB), 1);
#ifndef _WIN32
    EXPECT_GE(sharedHugePageBytes(), 5 * MiB);  // 40 blocks of 128 KiB
#endif
    giveBack(blocks);
    EXPECT_LE(sharedHugePageBytes(), before + kHugePageSize);
}

#if defined(ORVEX_ADDRESS_SANITIZER)
// Under AddressSanitizer, a block that shares a huge page is watched as a heap block is: the
// byte past its end and a block given back are unreadable.
TEST(BlockMemoryDeathTest, ReadsPastABlockOrAfterItIsGivenBackAreCaught) {
    const auto readAt = [](std::size_t size, std::size_t at, bool giveBackFirst) {
        auto* bytes = static_cast<volatile unsigned char*>(allocateBlock(size));
        if (giveBackFirst) {
            freeBlock(const_cast<unsigned char*>(bytes), size);
        }
        return bytes[at];
    };
    EXPECT_EQ(readAt(100 * KiB, 100 * KiB - 1, false), readAt(100 * KiB, 100 * KiB - 1, false));
    EXPECT_DEATH(readAt(100 * KiB, 100 * KiB, false), "use-after-poison");
    EXPECT_DEATH(readAt(100 * KiB, 0, true), "use-after-poison");
}
#endif

// Blocks taken and given back at random, 300 times, in sizes from `smallest` to `largest`,
// each checked before it is given back.
void takeAndGiveBackAtRandom(unsigned seed, std::size_t smallest, std::size_t largest) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(smallest, largest);
    std::vector<Block> held;
    for (int step = 0; step < 300; ++step) {
        if (held.size() > 12 || (!held.empty() && random() % 3 == 0)) {
            const std::size_t at = random() % held.size();
            expectIntact({held[at]});
            freeBlock(held[at].bytes, held[at].size);
            held.erase(held.begin() + static_cast<long>(at));
        } else {
            const std::vector<Block> taken =
                takeBlocks({size(random)}, static_cast<unsigned char>(step));
            held.push_back(taken.front());
        }
    }
    expectIntact(held);
    giveBack(held);
}

// Two threads taking and giving back blocks at once, each checking its own.
TEST(BlockMemory, ThreadsTakeAndGiveBackAtOnce) {
    std::thread other(takeAndGiveBackAtRandom, 1u, 16 * KiB, 600 * KiB);
    takeAndGiveBackAtRandom(2u, 16 * KiB, 600 * KiB);
    other.join();
}

// While a thread fills memory ahead, blocks of every size, taken and given back by two
// threads at once (the big ones cut from the range being filled), keep their bytes; those
// taken while it filled stay whole after it has stopped, and can be given back then.
TEST(BlockFillerThread, BlocksKeepTheirBytesWhileTheThreadFillsAndAfter) {
    std::vector<Block> kept;
    bool fills = false;
    {
        BlockFillerThread filler;
        fills = filler.filling();
        BlockFillerThread second;
        EXPECT_FALSE(second.filling()) << "only one fills at a time";
        std::thread other(takeAndGiveBackAtRandom, 3u, 16 * KiB, 6 * MiB);
        takeAndGiveBackAtRandom(4u, 1 * MiB, 20 * MiB);
        takeAndGiveBackBlocksOfEverySize();
        other.join();
        kept = takeBlocks({2 * MiB, 3 * MiB, 100 * KiB, 70 * MiB}, 40);
    }
    expectIntact(kept);
    std::vector<Block> after = takeBlocks({2 * MiB, 5 * MiB}, 50);
    expectIntact(kept);
    expectIntact(after);
    giveBack(kept);
    giveBack(after);
    BlockFillerThread again;
    EXPECT_EQ(again.filling(), fills) << "a new one fills once the first has stopped";
}

#ifndef _WIN32
// Whether every page of the block is in memory, without touching it.
bool resident(const void* block, std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    if (::mincore(const_cast<void*>(block), size, pages.data()) != 0) {
        return false;
    }
    return std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// A big block taken a moment after the one before is in memory before it is first written.
TEST(BlockFillerThread, NewBlocksAreFilledAheadOfTheirFirstUse) {
    BlockFillerThread filler;
    if (!filler.filling()) {
        GTEST_SKIP() << "this system cannot fill memory ahead";
    }
    void* first = allocateBlock(2 * MiB);
    bool filled = false;
    for (int attempt = 0; attempt < 1000 && !filled; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        void* block = allocateBlock(4 * MiB);
        filled = resident(block, 4 * MiB);
        freeBlock(block, 4 * MiB);
    }
    freeBlock(first, 2 * MiB);
    EXPECT_TRUE(filled);
}
#endif

}  // namespace
}  // namespace orvex
