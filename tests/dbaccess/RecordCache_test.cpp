#include "dbaccess/c_DBFileCacheImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> Offsets(const TSortedInterfaceList& list) {
    std::vector<int32_t> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(std::dynamic_pointer_cast<IRecordCacheItem>(list.GetItem(i))->GetRecordOffset());
    return out;
}

std::shared_ptr<IInterface> Item(int32_t offset) { return std::make_shared<TRecordCacheItem>(offset); }

TEST(RecordCache, NewFileCacheCreatesTablesOnlyWhenAsked) {
    auto cache = CoDBFileCacheItem::Create();
    for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(cache->FindTableRecordCacheItem(c), nullptr) << c;
    auto item = cache->FindAndCreateRecordCacheItem('C', 4096);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetRecordOffset(), 4096);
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
    struct Case {
        int32_t offset;
        bool found;
        int index;
    } cases[] = {{150, false, 1}, {50, false, 0}, {350, false, 3}, {100, true, 0}, {300, true, 2}};
    for (const auto& c : cases) {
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
    EXPECT_EQ(list.Count(), 1);
    list.AllowDuplicates = true;
    auto second = Item(10);
    EXPECT_EQ(list.Add(second), 0);
    EXPECT_EQ(list.GetItem(0), second) << "placed before the present one";
    EXPECT_EQ(list.GetItem(1), original);
}

TEST(RecordCache, CopyToBufferKeepsAPrivateCopyOfTheLastBytes) {
    TRecordCacheItem item(8);
    std::string first = "first record";
    item.CopyToBuffer(first.data(), static_cast<int32_t>(first.size()));
    first[0] = 'X';
    EXPECT_EQ(std::string(static_cast<const char*>(item.GetBuffer()), 12), "first record");
    std::string second = "2nd";
    item.CopyToBuffer(second.data(), 3);
    EXPECT_EQ(item.GetBufferSize(), 3);
    EXPECT_EQ(std::string(static_cast<const char*>(item.GetBuffer()), 3), "2nd");
    item.CopyToBuffer(second.data(), 0);
    EXPECT_EQ(item.GetBufferSize(), 0);
    EXPECT_EQ(item.GetBuffer(), nullptr);
}

TEST(RecordCache, DeletingAndClearing) {
    auto cache = CoDBFileCacheItem::Create();
    cache->DeleteRecordCacheItem('Q', 1);  // no table cache: nothing happens
    EXPECT_EQ(cache->FindTableRecordCacheItem('Q'), nullptr);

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
    const std::string longer(500, 'z');
    held->CopyToBuffer(longer.data(), static_cast<int32_t>(longer.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(held->GetBuffer()), longer.size()), longer);
}

TEST(RecordCache, ClearingATableGivesItsMemoryBackWhole) {
    TTableRecordCacheItem table('K');
    const std::string record(143, 'r');
    for (int32_t offset = 1; offset <= 2000; ++offset) table.Store(offset * 143, record.data(), 143);
    const size_t pooled = block_pool::PooledChunks();
    table.Clear();
    EXPECT_GE(block_pool::PooledChunks(), pooled + (2000 * 143) / block_pool::kChunkSize);
    EXPECT_EQ(table.Find(143), nullptr);
    table.Store(143, "again", 5);
    ASSERT_NE(table.Find(143), nullptr);
    EXPECT_EQ(table.Find(143)->Size(), 5);
}

// The table by offset against a plain map: offsets that collide and wrap round the table, growth,
// deletes that must move the places behind them, and bytes replaced in place.
TEST(RecordCache, TableByOffsetAgreesWithAMapThroughStoresDeletesAndGrowth) {
    TTableRecordCacheItem table('B');
    std::map<int32_t, std::string> model;
    std::mt19937 random(27);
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
    for (char c : {'a', '@', '[', '\0', '\xC4'}) {
        EXPECT_EQ(cache->GetTableRecordCacheItem(c), nullptr);
        EXPECT_EQ(cache->FindAndCreateRecordCacheItem(c, 1), nullptr);
        cache->DeleteRecordCacheItem(c, 1);
    }
}

}  // namespace
