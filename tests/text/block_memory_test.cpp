#include "text/block_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "text/address_sanitizer.h"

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
TEST(BlockMemory, BlocksOfEverySizeKeepTheirBytesApart) {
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

// Two threads taking and giving back blocks at once, each checking its own.
TEST(BlockMemory, ThreadsTakeAndGiveBackAtOnce) {
    const auto work = [](unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> size(16 * KiB, 600 * KiB);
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
    };
    std::thread other(work, 1u);
    work(2u);
    other.join();
}

}  // namespace
}  // namespace orvex
