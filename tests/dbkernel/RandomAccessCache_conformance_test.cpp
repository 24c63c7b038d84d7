// The block cache's replacement order and its behaviour when a real write fails.

#include "dbkernel/RandomAccessCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

// Blocks in memory; writes fail while failWrites is set.
struct Disk {
    std::map<int64_t, std::vector<uint8_t>> blocks;
    std::vector<int64_t> reads, writes;
    bool failWrites = false;

    TOnRealReadProcedure Reader() {
        return [this](TOSHandle, int64_t index, void* buffer, int length) {
            reads.push_back(index);
            auto& b = blocks[index];
            b.resize(static_cast<size_t>(length), 0);
            std::memcpy(buffer, b.data(), static_cast<size_t>(length));
        };
    }
    TOnRealWriteProcedure Writer() {
        return [this](TOSHandle, int64_t index, const void* buffer, int length) {
            if (failWrites) throw TRacException("write failed");
            writes.push_back(index);
            auto* p = static_cast<const uint8_t*>(buffer);
            blocks[index].assign(p, p + length);
        };
    }
};

}  // namespace

TEST(RandomAccessCacheConformance, FlashThatCannotWriteKeepsTheChangedBlocks) {
    Disk disk;
    TRandomAccessCache cache("k", 9, true, true, false, 4, 32, disk.Writer(), disk.Reader());
    cache.ReadBuffer(2, true)[0] = 0x77;
    cache.WriteBuffer(2);  // held and changed
    disk.failWrites = true;
    EXPECT_THROW(cache.FlashCache(), TRacException);
    // The change is neither written nor forgotten: a later flush can still write it.
    const TRacBufferIndex* item = cache.FindBlock(2);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->DirtyFlag);
    disk.failWrites = false;
    cache.WriteAllBuffer();
    ASSERT_EQ(disk.writes, std::vector<int64_t>{2});
    EXPECT_EQ(disk.blocks[2][0], 0x77);
}

TEST(RandomAccessCacheConformance, BlocksWrittenByWriteAllCountAsUsedInWriteOrder) {
    Disk disk;
    TRandomAccessCache cache("k", 9, true, true, false, 3, 32, disk.Writer(), disk.Reader());
    for (int64_t i : {1, 2, 3}) {
        cache.ReadBuffer(i, true);
        cache.ReleaseBuffer(i);
    }
    cache.WriteBuffer(2);
    cache.WriteBuffer(1);  // use order, oldest first: 3, 2, 1
    cache.WriteAllBuffer();  // writes 1 then 2: the clock order becomes 3, 1, 2
    EXPECT_LT(cache.FindBlock(1)->TimeStamp, cache.FindBlock(2)->TimeStamp);
    cache.ReadBuffer(4, true);  // replaces 3, the least recently used
    cache.ReleaseBuffer(4);
    EXPECT_EQ(cache.FindBlock(3), nullptr);
    cache.ReadBuffer(5, true);  // replaces 1, written before 2
    EXPECT_EQ(cache.FindBlock(1), nullptr);
    EXPECT_NE(cache.FindBlock(2), nullptr);
}

TEST(RandomAccessCacheConformance, AfterAFlashBlocksAreTakenInPoolOrderAgain) {
    Disk disk;
    TRandomAccessCache cache("u", 9, false, false, false, 3, 32, disk.Writer(), disk.Reader());
    for (int64_t i : {1, 2, 3}) cache.ReadBuffer(i, true);
    cache.DropBuffer(1);  // block 0 is free before the others
    cache.FlashCache();
    for (int64_t i : {7, 5, 6}) {
        cache.ReadBuffer(i, true);
        cache.WriteBuffer(i);
    }
    EXPECT_EQ(cache.FindBlock(7)->BlockNo, 0);
    EXPECT_EQ(cache.FindBlock(5)->BlockNo, 1);
    EXPECT_EQ(cache.FindBlock(6)->BlockNo, 2);
    cache.WriteAllBuffer();
    EXPECT_EQ(disk.writes, (std::vector<int64_t>{7, 5, 6}));  // pool order is the order of first use
}
