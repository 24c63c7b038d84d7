/*
 * Checks that arenas hand out aligned blocks that do not overlap, and that their chunks go back to
 * a pool shared by all threads. Take fills a block with one byte value and Intact rereads it
 * later, so a block written over by another shows up as a wrong byte. The pool outlives each
 * arena, so its counts are compared with an earlier reading, not with zero.
 */
#include "dbaccess/BlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

struct TBlock {
    uint8_t* Bytes;
    size_t Size;
    uint8_t Fill;
};

TBlock Take(block_pool::TArena& arena, size_t size, uint8_t fill) {
    auto* bytes = static_cast<uint8_t*>(arena.Allocate(size));
    std::memset(bytes, fill, size);
    return {bytes, size, fill};
}

// Every block still holds its own fill: no two blocks overlap.
bool Intact(const std::vector<TBlock>& blocks) {
    for (const TBlock& b : blocks)
        for (size_t i = 0; i < b.Size; ++i)
            if (b.Bytes[i] != b.Fill) return false;
    return true;
}

}  // namespace

TEST(BlockPool, BlocksOfEverySizeKeepTheirBytesAndAlignment) {
    block_pool::TArena arena;
    std::mt19937 rng(7);
    // Mostly record-sized blocks, some past the largest a chunk takes, and empty ones.
    std::uniform_int_distribution<size_t> size(0, 600);
    std::vector<TBlock> blocks;
    for (int i = 0; i < 3000; ++i) {
        const size_t n = i % 97 == 0 ? block_pool::kLargestInChunk + size(rng) : size(rng);
        // The cast keeps the low byte: block 256 gets fill 0 again, while blocks fewer than 256
        // apart always differ.
        blocks.push_back(Take(arena, n, static_cast<uint8_t>(i)));
    }
    EXPECT_TRUE(Intact(blocks));
    for (const TBlock& b : blocks) EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Bytes) % alignof(std::max_align_t), 0u);
    EXPECT_GT(arena.Chunks(), 1u);
}

TEST(BlockPool, AnArenaThatGoesLeavesItsChunksToTheNext) {
    std::vector<void*> first;
    size_t chunks = 0;
    size_t before = 0;  // pooled while the arena holds its chunks
    {
        block_pool::TArena arena;
        while (arena.Chunks() < 3) first.push_back(arena.Allocate(1000));
        chunks = arena.Chunks();
        before = block_pool::PooledChunks();
    }
    // With 2 chunks pooled before and 3 held, 5 are expected here, and 4 once the next arena has
    // taken one.
    EXPECT_EQ(block_pool::PooledChunks(), before + chunks);
    block_pool::TArena next;
    const auto* block = static_cast<const char*>(next.Allocate(1000));
    EXPECT_EQ(block_pool::PooledChunks(), before + chunks - 1) << "taken from the pool, not the heap";
    bool reused = false;
    // The old pointers are only compared, never read, as their arena is gone.
    for (void* old : first) reused = reused || static_cast<const char*>(old) == block;
    EXPECT_TRUE(reused) << "a chunk of the arena that went";
}

TEST(BlockPool, ThreadsWithArenasOfTheirOwnShareThePool) {
    std::vector<std::thread> threads;
    // Ints, not bools: vector<bool> packs its elements into shared words, so threads writing
    // neighbouring ones would race.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ok] {
            std::mt19937 rng(static_cast<unsigned>(t));
            std::uniform_int_distribution<size_t> size(1, 600);
            bool intact = true;
            for (int round = 0; round < 200; ++round) {
                // A new arena each round sends chunks through the pool while the other threads
                // draw on it.
                block_pool::TArena arena;
                std::vector<TBlock> blocks;
                // At the same index, threads differ by multiples of 50: thread 3, block 299 gives
                // 449, stored as 193.
                for (int i = 0; i < 300; ++i) blocks.push_back(Take(arena, size(rng), static_cast<uint8_t>(t * 50 + i)));
                intact = intact && Intact(blocks);
            }
            ok[static_cast<size_t>(t)] = intact;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[static_cast<size_t>(t)]) << t;
}
