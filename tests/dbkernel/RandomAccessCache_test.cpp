#include "KeyFileTestCache.h"
#include "MappingFlags.h"

#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/CacheArena.h"
#include "dbkernel/RandomAccessCache.h"
#include "platform/format_settings.h"
#include "platform/test_locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file of blocks in memory that counts real reads and writes.
struct FakeFile {
    std::map<int64_t, std::vector<uint8_t>> blocks;
    std::vector<int64_t> reads, writes;
    bool failReads = false;

    TOnRealReadProcedure Reader() {
        return [this](TOSHandle, int64_t index, void* buffer, int length) {
            if (failReads) throw TRacException("read failed");
            reads.push_back(index);
            auto& b = blocks[index];
            b.resize(length, static_cast<uint8_t>(index));
            std::memcpy(buffer, b.data(), length);
        };
    }
    TOnRealWriteProcedure Writer() {
        return [this](TOSHandle, int64_t index, const void* buffer, int length) {
            writes.push_back(index);
            auto* p = static_cast<const uint8_t*>(buffer);
            blocks[index].assign(p, p + length);
        };
    }
};

std::unique_ptr<TRandomAccessCache> MakeCache(FakeFile& file, int blocks, bool sortedUse = true, bool monitor = false) {
    return std::make_unique<TRandomAccessCache>("keys.Y11", 9, true, sortedUse, monitor, blocks, 64, file.Writer(),
                                                file.Reader());
}

}  // namespace

TEST(RandomAccessCache, HeldBlocksShareOneBufferAndCountTheirUsers) {
    FakeFile file;
    auto cache = MakeCache(file, 4);
    uint8_t* a = cache->ReadBuffer(5, true);
    uint8_t* b = cache->ReadBuffer(5, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(cache->FindBlock(5)->UsedCount, 2);
    EXPECT_EQ(file.reads.size(), 1u);
    EXPECT_EQ(a[0], 5);
    a[0] = 0xAA;
    cache->WriteBuffer(5);
    cache->ReleaseBuffer(5);
    EXPECT_TRUE(file.writes.empty());  // still held once
    cache->ReleaseBuffer(5);
    EXPECT_EQ(file.writes, std::vector<int64_t>{5});  // written when the last user gives it back
    EXPECT_FALSE(cache->FindBlock(5)->DirtyFlag);
    // DoRead False: a cached block keeps its content, a new one is zeroed without a read.
    EXPECT_EQ(cache->ReadBuffer(5, false)[0], 0xAA);
    uint8_t* fresh = cache->ReadBuffer(6, false);
    EXPECT_EQ(fresh[0], 0);
    EXPECT_EQ(file.reads.size(), 1u);
}

// Small block numbers are indexed directly, large ones hashed; the direct index grows by doubling.
// Blocks on either side of that border, reached after growth past its middle, are each read
// once, found again, and written when given back changed.
TEST(RandomAccessCache, BlocksAroundTheDirectIndexBorderAreFoundAgain) {
    constexpr int64_t kBorder = int64_t{1} << 21;
    const std::vector<int64_t> blocks = {kBorder * 3 / 4, kBorder * 3 / 4 + 1, kBorder - 1, kBorder, kBorder + 5, -3};
    FakeFile file;
    auto cache = MakeCache(file, 8);
    for (int64_t index : blocks) cache->ReadBuffer(index, true);
    for (int64_t index : blocks) {
        SCOPED_TRACE(index);
        ASSERT_NE(cache->FindBlock(index), nullptr);
        uint8_t* again = cache->ReadBuffer(index, true);
        EXPECT_EQ(again, cache->FindBlock(index)->Data);
        EXPECT_EQ(cache->FindBlock(index)->UsedCount, 2);
        again[1] = 0x5A;
        cache->WriteBuffer(index);
        cache->ReleaseBuffer(index);
        cache->ReleaseBuffer(index);
        EXPECT_EQ(cache->FindBlock(index)->UsedCount, 0);
    }
    EXPECT_EQ(file.reads, blocks);
    EXPECT_EQ(file.writes, blocks);
    EXPECT_EQ(cache->BlocksInUse(), static_cast<int>(blocks.size()));
    EXPECT_EQ(cache->BlocksHeld(), 0);
}

TEST(RandomAccessCache, ReplacesTheLeastRecentlyUsedFreeBlock) {
    FakeFile file;
    auto cache = MakeCache(file, 3);
    for (int64_t i : {1, 2, 3}) {
        cache->ReadBuffer(i, true);
        cache->ReleaseBuffer(i);
    }
    cache->ReadBuffer(1, true);  // 1 is now the newest and held
    cache->ReadBuffer(4, true);  // replaces 2, the oldest free one
    EXPECT_EQ(cache->FindBlock(2), nullptr);
    EXPECT_NE(cache->FindBlock(3), nullptr);
    cache->ReadBuffer(5, true);  // replaces 3
    EXPECT_EQ(cache->FindBlock(3), nullptr);
    // All three held (1, 4, 5): a fourth request fails.
    EXPECT_THROW(cache->ReadBuffer(7, true), TRacException);
    // A replaced changed block is written before its buffer is reused.
    cache->WriteBuffer(5);
    cache->ReleaseBuffer(5);
    EXPECT_EQ(file.writes, std::vector<int64_t>{5});
}

TEST(RandomAccessCache, UnsortedListsReplaceAndWriteInPoolOrder) {
    FakeFile file;
    TRandomAccessCache cache("u", 9, false, false, false, 3, 64, file.Writer(), file.Reader());
    for (int64_t i : {7, 5, 6}) {  // pool blocks 0, 1, 2
        cache.ReadBuffer(i, true);
        cache.WriteBuffer(i);
        cache.ReleaseBuffer(i);
    }
    cache.ReadBuffer(6, true);  // pool block 2 held
    cache.ReadBuffer(9, true);  // replaces the last pool block nobody holds: block 1 (node 5)
    EXPECT_EQ(cache.FindBlock(5), nullptr);
    EXPECT_EQ(cache.FindBlock(9)->BlockNo, 1);
    file.writes.clear();
    for (int64_t i : {6, 9, 7}) cache.WriteBuffer(i);
    cache.WriteAllBuffer();
    EXPECT_EQ(file.writes, (std::vector<int64_t>{7, 9, 6}));  // pool order
}

TEST(RandomAccessCache, PoolOfSevenAllHeldReportsNoBlocksFree) {
    FakeFile file;
    auto cache = MakeCache(file, 7);
    for (int i = 0; i < 7; ++i) cache->ReadBuffer(i, true);
    try {
        cache->ReadBuffer(7, true);
        FAIL() << "no exception";
    } catch (const TRacException& e) {
        EXPECT_STREQ(e.what(), "No Blocks free");
    }
}

TEST(RandomAccessCache, MisuseAndFailedReads) {
    FakeFile file;
    auto cache = MakeCache(file, 2);
    EXPECT_THROW(cache->WriteBuffer(3), TRacException);
    EXPECT_THROW(cache->ReleaseBuffer(3), TRacException);
    file.failReads = true;
    EXPECT_THROW(cache->ReadBuffer(3, true), TRacException);
    EXPECT_EQ(cache->FindBlock(3), nullptr);  // the block is left unused
    EXPECT_EQ(cache->BlocksInUse(), 0);
}

TEST(RandomAccessCache, FlashWritesChangesAndForgetsEverything) {
    FakeFile file;
    auto cache = MakeCache(file, 4);
    for (int64_t i : {9, 3, 6}) {
        cache->ReadBuffer(i, true)[1] = 1;
        cache->WriteBuffer(i);
    }
    cache->WriteAllBuffer();
    EXPECT_EQ(file.writes, (std::vector<int64_t>{3, 6, 9}));  // ascending block order
    cache->WriteBuffer(6);
    cache->FlashCache();
    EXPECT_EQ(file.writes.back(), 6);
    EXPECT_EQ(cache->BlocksInUse(), 0);
    size_t reads = file.reads.size();
    cache->ReadBuffer(9, true);
    EXPECT_EQ(file.reads.size(), reads + 1);  // read again from the file
    cache->DropBuffer(9);
    EXPECT_EQ(cache->FindBlock(9), nullptr);
}

TEST(RandomAccessCache, ForgettingListedBlocksWritesTheirChangesAndKeepsTheRest) {
    FakeFile file;
    auto cache = MakeCache(file, 8);
    for (int64_t i : {1, 2, 3}) {
        cache->ReadBuffer(i, true);
        cache->ReleaseBuffer(i);
    }
    cache->ReadBuffer(2, true)[0] = 0x55;
    cache->WriteBuffer(2);  // changed and held
    cache->ForgetBlocks({2, 3, 7});
    EXPECT_EQ(file.writes, std::vector<int64_t>{2});  // the change reached the file first
    EXPECT_EQ(file.blocks[2][0], 0x55);
    EXPECT_EQ(cache->FindBlock(2), nullptr);
    EXPECT_EQ(cache->FindBlock(3), nullptr);
    EXPECT_NE(cache->FindBlock(1), nullptr);
    cache->WriteAllBuffer();  // the forgotten change is not written twice
    EXPECT_EQ(file.writes.size(), 1u);
}

// The epoch moves with every change of what the cached blocks hold, and only then.
// A cache that keeps changes writes a changed block once: when its pool block is taken for another
// block, or at the flush, in block order; the file ends with the bytes a write per give-back leaves.
TEST(RandomAccessCache, KeptChangesReachTheFileOnceWithTheSameBytes) {
    FakeFile perGiveBack, kept;
    auto plain = MakeCache(perGiveBack, 3);
    auto keeping = MakeCache(kept, 3);
    keeping->KeepChanges();
    // Five blocks through a pool of three, each changed twice in separate holds.
    for (int round = 0; round < 2; ++round)
        for (int64_t i : {4, 1, 5, 2, 3}) {
            for (TRandomAccessCache* c : {plain.get(), keeping.get()}) {
                uint8_t* b = c->ReadBuffer(i, true);
                b[round] = static_cast<uint8_t>(0x10 * (round + 1) + i);
                c->WriteBuffer(i);
                c->ReleaseBuffer(i);
            }
        }
    EXPECT_EQ(perGiveBack.writes.size(), 10u);
    // Nothing at a give-back: only the blocks that left the pool so far.
    EXPECT_EQ(kept.writes.size(), 7u);
    EXPECT_TRUE(keeping->FindBlock(3)->DirtyFlag);
    keeping->WriteAllBuffer();
    plain->WriteAllBuffer();
    EXPECT_EQ(std::vector<int64_t>(kept.writes.end() - 3, kept.writes.end()), (std::vector<int64_t>{2, 3, 5}));
    EXPECT_EQ(kept.blocks, perGiveBack.blocks);
}

// Forgetting a block unwritten is sound only where the file holds its last given-back bytes. A
// kept change forgotten so cannot be made good: later reads and the flush fail instead of
// building on the file's older bytes. A change made within the current hold only may go.
TEST(RandomAccessCache, ForgettingAKeptChangeFailsTheCacheFromThenOn) {
    FakeFile file;
    auto cache = MakeCache(file, 4);
    cache->KeepChanges();
    cache->ReadBuffer(1, true)[0] = 0xA1;
    cache->WriteBuffer(1);
    cache->DropBuffer(1);  // changed within its first hold: the file's bytes stand
    cache->ReadBuffer(1, true);
    cache->ReleaseBuffer(1);
    EXPECT_EQ(cache->ReadBuffer(2, true)[0], 2);
    cache->ReadBuffer(2, true)[0] = 0xB2;
    cache->WriteBuffer(2);
    cache->ReleaseBuffer(2);
    cache->ReleaseBuffer(2);  // given back changed, kept
    cache->ReadBuffer(2, true);
    cache->DropBuffer(2);
    EXPECT_THROW(cache->ReadBuffer(3, true), TRacException);
    EXPECT_THROW(cache->WriteAllBuffer(), TRacException);
    EXPECT_TRUE(file.writes.empty());
}

TEST(RandomAccessCache, EpochMovesWhenCachedBytesMayHaveChanged) {
    FakeFile file;
    auto cache = MakeCache(file, 2);
    struct Step {
        const char* what;
        std::function<void(TRandomAccessCache&)> run;
        bool moves;
    };
    const Step steps[] = {
        {"read from the file", [](TRandomAccessCache& c) { c.ReadBuffer(4, true); }, true},
        {"cached read", [](TRandomAccessCache& c) { c.ReadBuffer(4, true); }, false},
        {"give-back", [](TRandomAccessCache& c) { c.ReleaseBuffer(4); }, false},
        {"mark changed", [](TRandomAccessCache& c) { c.WriteBuffer(4); }, true},
        {"write-back at the last give-back", [](TRandomAccessCache& c) { c.ReleaseBuffer(4); }, false},
        {"flush without changes", [](TRandomAccessCache& c) { c.WriteAllBuffer(); }, false},
        {"new zeroed block", [](TRandomAccessCache& c) { c.ReadBuffer(5, false), c.ReleaseBuffer(5); }, true},
        {"replacement of a block", [](TRandomAccessCache& c) { c.ReadBuffer(6, true), c.ReleaseBuffer(6); }, true},
        {"drop", [](TRandomAccessCache& c) { c.DropBuffer(6); }, true},
        {"forget listed", [](TRandomAccessCache& c) { c.ForgetBlocks({5}); }, true},
        {"flash", [](TRandomAccessCache& c) { c.FlashCache(); }, true},
    };
    for (const Step& step : steps) {
        const uint64_t before = cache->Epoch();
        step.run(*cache);
        EXPECT_EQ(cache->Epoch() != before, step.moves) << step.what;
    }
}

TEST(RandomAccessCache, StatisticsText) {
    FakeFile file;
    auto cache = MakeCache(file, 2, true, true);
    cache->ReadBuffer(1, true);
    cache->ReleaseBuffer(1);
    std::string text = cache->MonitoringStr();
    EXPECT_EQ(text.rfind("Function;Count;T[s];dT[ms]\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\nRead;1;"), std::string::npos);
    EXPECT_NE(text.find("\r\nReadReal;1;"), std::string::npos);
    // Never called: count 0 and no mean.
    EXPECT_NE(text.find("\r\nWriteAll;0;0" + std::string(1, FormatSettings().DecimalSeparator) + "000\r\n"),
              std::string::npos);

    fs::path dir = fs::temp_directory_path() / ("racstat_" + std::to_string(getpid()));
    fs::create_directories(dir);
    SetMonitorFileName((dir / "summary.csv").string());
    cache->SaveMonitoring(dir.string());
    EXPECT_TRUE(fs::exists(dir / "keys.Y11.csv"));
    cache.reset();
    cache = MakeCache(file, 2, true, true);
    cache.reset();
    std::ifstream in(dir / "summary.csv");
    std::string line1, line2;
    std::getline(in, line1);
    std::getline(in, line2);
    EXPECT_EQ(line1.rfind("keys.Y11;2;1;", 0), 0u);  // name, block count, ReadReal count
    EXPECT_EQ(line2.rfind("keys.Y11;2;0;", 0), 0u);
    SetMonitorFileName("");
    fs::remove_all(dir);
}

TEST(RandomAccessCache, StatisticsTextIgnoresTheProcessLocale) {
    NIM_UNDER_LOCALE(german, "de_DE.UTF-8");
    const TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = '.';
    FakeFile file;
    auto cache = MakeCache(file, 2, true, true);
    const std::string text = cache->MonitoringStr();
    FormatSettings() = saved;
    EXPECT_NE(text.find("\r\nWriteAll;0;0.000\r\n"), std::string::npos) << text;
}

TEST(BlockNodeCache, NodesLiveAtTheirFileOffsetsAndErrorsBecomeCodes) {
    fs::path dir = fs::temp_directory_path() / ("blockcache_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string name = (dir / "x.Y11").string();
    TOSHandle h = kNoFileHandle;
    int error = 0;
    ASSERT_EQ(OsCreateFile(name, h, error), 0);
    SavedNodeCache saved;
    InstallBlockNodeCache();
    const TCacheSlot slot = 3 + kLockFileSlotOffset;
    uint8_t* buf = nullptr;
    EXPECT_EQ(CacheReadNode(slot, 0, buf), kCacheIoError);  // no slot opened yet
    ASSERT_EQ(CacheOpen(slot, h, name, kLockFileCacheBlocks, false), 0);
    ASSERT_EQ(CacheNewNode(slot, 2, buf), 0);
    std::memset(buf, 0x5A, kNodeSize);
    EXPECT_EQ(CacheWriteNode(slot, 2), 0);
    EXPECT_EQ(CacheReleaseNode(slot, 2), 0);
    EXPECT_EQ(CacheFlush(slot), 0);
    EXPECT_EQ(fs::file_size(name), 3u * kNodeSize);  // node 2 at byte 4096
    EXPECT_EQ(CacheReadNode(slot, 5, buf), kCacheIoError);  // beyond the end of the file
    for (int i = 0; i < kLockFileCacheBlocks; ++i) ASSERT_EQ(CacheNewNode(slot, 10 + i, buf), 0);
    EXPECT_EQ(CacheReadNode(slot, 2, buf), kCacheTooSmall);
    EXPECT_EQ(CacheWriteNode(slot, 99), kCacheIoError);  // not held
    EXPECT_EQ(CacheInvalidate(slot, false), 0);
    ASSERT_EQ(CacheReadNode(slot, 2, buf), 0);
    EXPECT_EQ(buf[100], 0x5A);
    EXPECT_EQ(CacheOpen(slot, kNoFileHandle, "", -1, false), 0);
    EXPECT_EQ(CacheReadNode(slot, 2, buf), kCacheIoError);  // closed slot
    EXPECT_EQ(CacheReadNode(0, 2, buf), kCacheIoError);
    OsCloseFile(h);
    fs::remove_all(dir);
}

// The pool's memory: the blocks of its first kArenaSmallBytes in small pages, so a cache holding a
// few blocks faults in no huge page; the blocks beyond start on a huge page's boundary and are
// advised into huge pages.
TEST(RandomAccessCache, BlocksBeyondTheFirstFewAreAskedForInHugePages) {
    if (!fs::exists("/sys/kernel/mm/transparent_hugepage")) GTEST_SKIP() << "the system has no transparent huge pages";
    constexpr int kBlockSize = 2048;
    constexpr int kSmallBlocks = static_cast<int>(kArenaSmallBytes / kBlockSize);
    FakeFile file;
    TRandomAccessCache cache("keys.Y11", 9, true, true, false, static_cast<int>(4 * kHugePageBytes / kBlockSize),
                             kBlockSize, file.Writer(), file.Reader());
    std::vector<uint8_t*> blocks;
    for (int i = 0; i <= kSmallBlocks; ++i) {
        blocks.push_back(cache.ReadBuffer(i, false));
        blocks.back()[kBlockSize - 1] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i <= kSmallBlocks; ++i) {
        EXPECT_EQ(blocks[static_cast<size_t>(i)][kBlockSize - 1], static_cast<uint8_t>(i)) << i;
        if (i > 0) {
            EXPECT_GE(blocks[static_cast<size_t>(i)], blocks[static_cast<size_t>(i) - 1] + kBlockSize) << i;
        }
    }
    const uint8_t* huge = blocks.back();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(huge) % kHugePageBytes, 0u);
    EXPECT_EQ(MappingFlags(blocks.front()).find(" hg "), std::string::npos) << MappingFlags(blocks.front());
    EXPECT_NE(MappingFlags(huge).find(" hg "), std::string::npos) << MappingFlags(huge);
    for (int i = 0; i <= kSmallBlocks; ++i) cache.ReleaseBuffer(i);
}
