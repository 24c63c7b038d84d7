/*
 * Exercises a cache of table records from the bottom up: items that hold a private copy of a
 * record's bytes, a sorted list and tables that find items by file offset, and the database-wide
 * cache that picks a table by its letter. Items are reached through calls that hand out shared
 * pointers and through the direct Store and Find, whose plain pointers are read before the next
 * Store. The later tests drive far more bytes through the cache than its limit allows. They accept
 * a missing older record but not a wrong one, and check which records a write to the file makes it
 * forget.
 */
#include "dbaccess/c_DBFileCacheImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The list holds plain interface pointers, so each one is cast back to read its offset. An item of
// another kind would give a null pointer here, so the helper suits only lists of record items.
std::vector<int32_t> Offsets(const TSortedInterfaceList& list) {
    std::vector<int32_t> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(std::dynamic_pointer_cast<IRecordCacheItem>(list.GetItem(i))->GetRecordOffset());
    return out;
}

std::shared_ptr<IInterface> Item(int32_t offset) { return std::make_shared<TRecordCacheItem>(offset); }

TEST(RecordCache, NewFileCacheCreatesTablesOnlyWhenAsked) {
    auto cache = CoDBFileCacheItem::Create();
    // Looking for a table must not create it, so all 26 letters still answer null before the first
    // item is made.
    for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(cache->FindTableRecordCacheItem(c), nullptr) << c;
    auto item = cache->FindAndCreateRecordCacheItem('C', 4096);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetRecordOffset(), 4096);
    // A new item knows its offset but has no bytes: size 0 and a null buffer until something is
    // copied into it.
    EXPECT_EQ(item->GetBufferSize(), 0);
    EXPECT_EQ(item->GetBuffer(), nullptr);
    auto table = cache->FindTableRecordCacheItem('C');
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetTBKz(), 'C');
    EXPECT_EQ(table->FindRecordCacheItem(4096), item);
    EXPECT_EQ(cache->FindAndCreateRecordCacheItem('C', 4096), item) << "found, not made again";
    EXPECT_EQ(cache->FindTableRecordCacheItem('D'), nullptr);
}

TEST(RecordCache, ItemsKeepAscendingOffsetsAndMissesGiveTheInsertPosition) {
    TSortedInterfaceList list;
    for (int32_t offset : {300, 100, 200}) list.Add(Item(offset));
    EXPECT_EQ(Offsets(list), (std::vector<int32_t>{100, 200, 300}));
    // A miss gives the index where the offset would be inserted. With 100, 200 and 300 in the
    // list, 150 gives 1, 50 gives 0 and 350 gives 3, one past the last item.
    struct Case {
        int32_t offset;
        bool found;
        int index;
    } cases[] = {{150, false, 1}, {50, false, 0}, {350, false, 3}, {100, true, 0}, {300, true, 2}};
    for (const auto& c : cases) {
        // Starting at -1, which no case expects, exposes a Find that leaves the index unset on a
        // miss.
        int index = -1;
        EXPECT_EQ(list.Find(c.offset, index), +c.found) << c.offset;
        EXPECT_EQ(index, +c.index) << c.offset;
    }
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(3), nullptr);
}

TEST(RecordCache, AddRefusesDuplicatesUnlessAllowed) {
    TSortedInterfaceList list;
    list.Add(Item(10));
    auto original = list.GetItem(0);
    try {
        list.Add(Item(10));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Duplicate Items are not allowed");
    }
    // The refused Add must leave the list as it was, with the first item alone in it.
    EXPECT_EQ(list.Count(), 1);
    list.AllowDuplicates = true;
    auto second = Item(10);
    // Add returns the index it used. The new item goes in ahead of the one with the same offset,
    // so that is 0 and the older item moves to 1.
    EXPECT_EQ(list.Add(second), 0);
    EXPECT_EQ(list.GetItem(0), second) << "placed before the present one";
    EXPECT_EQ(list.GetItem(1), original);
}

TEST(RecordCache, CopyToBufferKeepsAPrivateCopyOfTheLastBytes) {
    TRecordCacheItem item(8);
    std::string first = "first record";
    item.CopyToBuffer(first.data(), static_cast<int32_t>(first.size()));
    // Changing the source after the copy shows that the item kept its own bytes and not a pointer
    // to the caller's.
    first[0] = 'X';
    EXPECT_EQ(std::string(static_cast<const char*>(item.GetBuffer()), 12), "first record");
    std::string second = "2nd";
    item.CopyToBuffer(second.data(), 3);
    EXPECT_EQ(item.GetBufferSize(), 3);
    EXPECT_EQ(std::string(static_cast<const char*>(item.GetBuffer()), 3), "2nd");
    // Copying zero bytes drops the buffer, which puts the item back into the state of a new one.
    item.CopyToBuffer(second.data(), 0);
    EXPECT_EQ(item.GetBufferSize(), 0);
    EXPECT_EQ(item.GetBuffer(), nullptr);
}

TEST(RecordCache, DeletingAndClearing) {
    auto cache = CoDBFileCacheItem::Create();
    cache->DeleteRecordCacheItem('Q', 1);  // no table cache: nothing happens
    EXPECT_EQ(cache->FindTableRecordCacheItem('Q'), nullptr);

    // This shared pointer keeps the item alive, so it can still be read after the cache has
    // dropped it.
    auto held = cache->FindAndCreateRecordCacheItem('A', 1);
    held->CopyToBuffer("abc", 3);
    cache->FindAndCreateRecordCacheItem('A', 2);
    cache->DeleteRecordCacheItem('A', 1);
    cache->DeleteRecordCacheItem('A', 99);
    auto table = cache->FindTableRecordCacheItem('A');
    EXPECT_EQ(table->FindRecordCacheItem(1), nullptr);
    EXPECT_NE(table->FindRecordCacheItem(2), nullptr);
    EXPECT_EQ(held->GetBufferSize(), 3) << "a held item stays valid after removal";

    cache->Clear();
    EXPECT_EQ(cache->FindTableRecordCacheItem('A'), nullptr);
    EXPECT_NE(table->FindRecordCacheItem(2), nullptr) << "a held table cache lives on by itself";
    table->Clear();
    EXPECT_EQ(table->FindRecordCacheItem(2), nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(held->GetBuffer()), 3), "abc") << "a held item outlives the clear";
    // Growing from 3 to 500 bytes shows that a held item can still take new bytes after its table
    // was cleared, not just give back the old ones.
    const std::string longer(500, 'z');
    held->CopyToBuffer(longer.data(), static_cast<int32_t>(longer.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(held->GetBuffer()), longer.size()), longer);
}

TEST(RecordCache, ClearingATableGivesItsMemoryBackWhole) {
    TTableRecordCacheItem table('K');
    const std::string record(143, 'r');
    for (int32_t offset = 1; offset <= 2000; ++offset) table.Store(offset * 143, record.data(), 143);
    // Counted after the fill, so the growth checked below comes from Clear alone. The 2000 records
    // hold 286000 bytes, and at least as many chunks as those bytes fill whole must reach the
    // pool.
    const size_t pooled = block_pool::PooledChunks();
    table.Clear();
    EXPECT_GE(block_pool::PooledChunks(), pooled + (2000 * 143) / block_pool::kChunkSize);
    EXPECT_EQ(table.Find(143), nullptr);
    // The cleared table must be usable at once, and the offset used before must answer with the 5
    // new bytes and not the old 143.
    table.Store(143, "again", 5);
    ASSERT_NE(table.Find(143), nullptr);
    EXPECT_EQ(table.Find(143)->Size(), 5);
}

// The table by offset against a plain map: offsets that collide and wrap round the table, growth,
// deletes that must move the places behind them, and bytes replaced in place.
TEST(RecordCache, TableByOffsetAgreesWithAMapThroughStoresDeletesAndGrowth) {
    TTableRecordCacheItem table('B');
    std::map<int32_t, std::string> model;
    // The fixed seed draws the same offsets on each run, so a failure can be repeated.
    std::mt19937 random(27);
    // Walks the model and asks the table, so it finds lost or altered records but not surplus
    // ones; deleted offsets are looked up right after their deletion. A failed ASSERT leaves only
    // this lambda, and the test goes on to its next phase.
    auto check = [&](const char* phase) {
        for (const auto& [offset, bytes] : model) {
            const TRecordCacheItem* item = table.Find(offset);
            ASSERT_NE(item, nullptr) << phase << " " << offset;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(item->Bytes()), static_cast<size_t>(item->Size())),
                      bytes)
                << phase << " " << offset;
        }
    };
    // Offsets in steps of the table's sizes land on few homes; random ones spread.
    std::vector<int32_t> offsets;
    for (int32_t i = 1; i <= 300; ++i) offsets.push_back(i * 4096);
    // An offset may be drawn twice. The second Store then replaces the record with the same bytes,
    // and the model does likewise.
    for (int i = 0; i < 700; ++i) offsets.push_back(static_cast<int32_t>(random() % 2000000) + 1);
    for (int32_t offset : offsets) {
        const std::string bytes = "record " + std::to_string(offset);
        table.Store(offset, bytes.data(), static_cast<int32_t>(bytes.size()));
        model[offset] = bytes;
    }
    check("filled");
    std::shuffle(offsets.begin(), offsets.end(), random);
    for (size_t i = 0; i < offsets.size(); i += 2) {
        table.DeleteRecordCacheItem(offsets[i]);
        model.erase(offsets[i]);
        EXPECT_EQ(table.Find(offsets[i]), nullptr) << offsets[i];
    }
    check("half deleted");
    // Takes places 1, 5, 9 and so on, which the deleting loop skipped. If the same offset also
    // stood at an even place it is gone by now, and Store makes it anew in step with the model.
    for (size_t i = 1; i < offsets.size(); i += 4) {
        const std::string bytes = "a longer record than before at " + std::to_string(offsets[i]);
        table.Store(offsets[i], bytes.data(), static_cast<int32_t>(bytes.size()));
        model[offsets[i]] = bytes;
    }
    check("replaced");
    EXPECT_EQ(table.Find(7), nullptr);
    table.DeleteRecordCacheItem(7);
    check("missing offset deleted");
}

TEST(RecordCache, LettersOutsideTheAlphabetHaveNoSlot) {
    auto cache = CoDBFileCacheItem::Create();
    // '@' and '[' are the neighbours of 'A' and 'Z' and so test both edges of the range. '\xC4' is
    // negative where char is signed and would give an index before the first slot if used
    // unchecked.
    for (char c : {'a', '@', '[', '\0', '\xC4'}) {
        EXPECT_EQ(cache->GetTableRecordCacheItem(c), nullptr);
        EXPECT_EQ(cache->FindAndCreateRecordCacheItem(c, 1), nullptr);
        cache->DeleteRecordCacheItem(c, 1);
    }
}

}  // namespace

namespace {
// The bytes follow from offset and size alone, so a reader can rebuild what must be stored there.
// Offset 151 gives "record 151 " filled up with 'v', as 151 % 26 is 21.
std::string RecordAt(int32_t offset, size_t size) {
    std::string bytes = "record " + std::to_string(offset) + " ";
    bytes.resize(size, static_cast<char>('a' + offset % 26));
    return bytes;
}
}  // namespace

// A walk over many more records than the bound, in two tables of one database: the bytes the
// cache holds never pass the bound, and what it answers is the record stored at the offset.
TEST(RecordCache, AWalkLongerThanTheBoundStaysWithinItAndAnswersEveryRecordRight) {
    constexpr size_t kLimit = 256 << 10;
    TDBFileCacheItem cache(kLimit);
    ASSERT_EQ(cache.Limit(), kLimit);
    constexpr int kRecords = 20000;  // about 4 MB of records and items
    size_t largest = 0;
    int answered = 0;
    for (int32_t i = 1; i <= kRecords; ++i) {
        // Every third record goes to M and the rest to L, so both tables draw on the one limit.
        const char letter = i % 3 == 0 ? 'M' : 'L';
        const int32_t offset = i * 151;
        const std::string bytes = RecordAt(offset, 143 + static_cast<size_t>(i % 40));
        cache.Table(letter)->Store(offset, bytes.data(), static_cast<int32_t>(bytes.size()));
        largest = std::max(largest, cache.BytesHeld());
        ASSERT_LE(cache.BytesHeld(), kLimit) << i;
        // The record just stored, and a few before it, read right or not at all.
        for (int32_t back = i; back > 0 && back > i - 50; back -= 7) {
            const char at = back % 3 == 0 ? 'M' : 'L';
            const TRecordCacheItem* item = cache.Table(at)->Find(back * 151);
            // The newest record must be there even if room had to be made for it; the older ones
            // may have been pushed out.
            if (back == i) {
                ASSERT_NE(item, nullptr) << i;
            }
            if (!item) continue;
            ++answered;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(item->Bytes()), static_cast<size_t>(item->Size())),
                      RecordAt(back * 151, 143 + static_cast<size_t>(back % 40)))
                << back;
        }
    }
    EXPECT_GT(largest, kLimit / 2);  // the cache was used, not merely kept empty
    // The newest records alone give exactly kRecords answers, so passing needs at least one hit on
    // an older record.
    EXPECT_GT(answered, kRecords);
    // A table given out through the interface counts in the same bound.
    auto shared = cache.GetTableRecordCacheItem('N');
    const std::string record(143, 'n');
    // 5000 copies of 143 bytes are 715000 bytes, well over the limit of 262144. They are written
    // through the items and not through Store, and must be counted all the same once the next
    // Store has run.
    for (int32_t offset = 1; offset <= 5000; ++offset) shared->FindAndCreateRecordCacheItem(offset)->CopyToBuffer(record.data(), 143);
    cache.Table('L')->Store(1, record.data(), 143);
    EXPECT_LE(cache.BytesHeld(), kLimit);
    shared.reset();  // a table handed out counts as long as it lives
    cache.Clear();
    EXPECT_EQ(cache.BytesHeld(), 0u);
}

// A write of the data file makes the cache forget the records starting in the written range, in
// every table, and only those; a cut forgets everything from its place on.
TEST(RecordCache, AWriteForgetsTheRecordsStartingInItsRange) {
    struct Case {
        // A count of -1 marks a cut of the file at pos. Otherwise the range is pos up to pos +
        // count - 1: 200 with 400 ends at 599 and so takes in the starts 243, 386 and 529.
        int64_t pos, count;
        std::vector<int32_t> kept;
    };
    const std::vector<int32_t> offsets = {100, 243, 386, 529, 5000, 90000};
    const Case cases[] = {
        {243, 143, {100, 386, 529, 5000, 90000}},        // one record rewritten
        {243, 4, {100, 386, 529, 5000, 90000}},          // its length field only
        {244, 139, {100, 243, 386, 529, 5000, 90000}},   // its bytes behind the start
        {200, 400, {100, 5000, 90000}},                  // a range over three starts
        {0, 100000, {}},                                 // longer than the cache has places
        {529, -1, {100, 243, 386}},                      // the file cut at a record
        {90001, 10, {100, 243, 386, 529, 5000, 90000}},  // behind every record
    };
    for (const Case& c : cases) {
        // Each case gets a fresh cache, since DropWritten would otherwise leave fewer records for
        // the next one.
        TDBFileCacheItem cache;
        for (char letter : {'A', 'Z'})
            for (int32_t offset : offsets) cache.Table(letter)->Store(offset, "bytes", 5);
        cache.DropWritten(c.pos, c.count);
        for (char letter : {'A', 'Z'}) {
            std::vector<int32_t> kept;
            for (int32_t offset : offsets)
                if (cache.Table(letter)->Find(offset)) kept.push_back(offset);
            EXPECT_EQ(kept, c.kept) << letter << " " << c.pos << "+" << c.count;
        }
    }
}
