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

TBlock Take(size_t size, uint8_t fill) {
    auto* bytes = static_cast<uint8_t*>(block_pool::Allocate(size));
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

TEST(BlockPool, BlocksOfEverySizeKeepTheirBytesThroughReleasesAndReuse) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> size(0, block_pool::kLargestPooled + 512);
    std::vector<TBlock> blocks;
    for (int i = 0; i < 3000; ++i) blocks.push_back(Take(size(rng), static_cast<uint8_t>(i)));
    ASSERT_TRUE(Intact(blocks));
    for (const TBlock& b : blocks) EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Bytes) % alignof(std::max_align_t), 0u);
    // Every other block goes back and blocks of other sizes take the places.
    std::vector<TBlock> kept;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i % 2) {
            block_pool::Release(blocks[i].Bytes, blocks[i].Size);
        } else {
            kept.push_back(blocks[i]);
        }
    }
    for (int i = 0; i < 1500; ++i) kept.push_back(Take(size(rng), static_cast<uint8_t>(0xA0 + i % 16)));
    EXPECT_TRUE(Intact(kept));
    for (const TBlock& b : kept) block_pool::Release(b.Bytes, b.Size);
}

TEST(BlockPool, AReleasedBlockServesTheNextOfItsSize) {
    void* first = block_pool::Allocate(150);
    block_pool::Release(first, 150);
    void* again = block_pool::Allocate(150);
    EXPECT_EQ(again, first);
    block_pool::Release(again, 150);
}

TEST(BlockPool, ThreadsTakingAndReleasingAtOnceGetBlocksOfTheirOwn) {
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ok] {
            std::mt19937 rng(static_cast<unsigned>(t));
            std::uniform_int_distribution<size_t> size(1, 600);
            std::vector<TBlock> blocks;
            bool intact = true;
            for (int round = 0; round < 200; ++round) {
                for (int i = 0; i < 50; ++i) blocks.push_back(Take(size(rng), static_cast<uint8_t>(t * 50 + i)));
                intact = intact && Intact(blocks);
                for (const TBlock& b : blocks) block_pool::Release(b.Bytes, b.Size);
                blocks.clear();
            }
            ok[static_cast<size_t>(t)] = intact;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[static_cast<size_t>(t)]) << t;
}
