/*
 * Checks the cache that hands out one key mapping item per table, and the items' lookups from an
 * old key to a target key. A test asks the cache for an item by two letters, fills it with Add,
 * then reads it back as text or as an integer. The integer form needs the global host hook for a
 * key that is present, so tests that use it set the hook up or clear it on purpose.
 */
#include "AccessTestHost.h"
#include "dbaccess/YTables.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyMapping, OneItemPerTableAfterRedirection) {
    TKeyMappingCache cache;
    auto ep = cache.GetKeyMapping('E', 'P');
    EXPECT_EQ(cache.GetKeyMapping('E', 'P'), ep);
    EXPECT_NE(cache.GetKeyMapping('E', 'Q'), ep);
    // The letters A/I lead to table U/J, so both pairs must share one item, whichever is asked
    // first.
    auto moved = cache.GetKeyMapping('A', 'I');
    EXPECT_EQ(cache.GetKeyMapping('U', 'J'), moved);
    EXPECT_EQ(cache.GetKeyMapping('A', 'I'), moved) << "asked again by the letters that are redirected";
    EXPECT_EQ(moved->GetTableIdent()->GetDbKz(), 'U');
    EXPECT_EQ(moved->GetTableIdent()->GetTbKz(), 'J');
    EXPECT_EQ(cache.GetKeyMapping('B', 'D'), cache.GetKeyMapping('D', 'J'));
}

TEST(KeyMapping, KeysCompareExactlyAndIntegersComeThroughTheHost) {
    accesstest::HostScope host;
    TKeyMappingCache cache;
    auto item = cache.GetKeyMapping('E', 'P');
    item->Add("00000000017", "00000000042");
    item->Add("abc", "00000000007");
    struct Case {
        const char* key;
        const char* asString;
        int32_t asInteger;
    } cases[] = {
        {"00000000017", "00000000042", 42},
        {" 00000000017 ", "", 42},
        {"\t00000000017\r\n", "", 42},
        {"ABC", "", 2147483647},
        {"abc", "00000000007", 7},
        {"00000000018", "", 2147483647},
        {"", "", 2147483647},
        {"    ", "", 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.key << "'");
        EXPECT_EQ(item->GetTargetKeyAsString(c.key), +c.asString);
        EXPECT_EQ(item->GetTargetKeyAsInteger(c.key), +c.asInteger);
    }
}

TEST(KeyMapping, AddReplacesAPresentKey) {
    TKeyMappingCache cache;
    auto item = cache.GetKeyMapping('E', 'P');
    item->Add("k", "1");
    item->Add("k", "2");
    EXPECT_EQ(item->Count(), 1);
    EXPECT_EQ(item->GetTargetKeyAsString("k"), "2");
}

TEST(KeyMapping, WithoutHostAPresentKeyRaises) {
    auto previous = std::exchange(ModulDependentFunctions, nullptr);
    TKeyMappingItem item('E', 'P');
    item.Add("1", "2");
    EXPECT_THROW(item.GetTargetKeyAsInteger("1"), Exception);
    EXPECT_EQ(item.GetTargetKeyAsInteger("9"), 2147483647) << "an absent key asks no host";
    // The hook is shared by the whole process, so later tests need it back.
    ModulDependentFunctions = previous;
}

TEST(KeyMapping, ClearEmptiesItemsAndStartsAfresh) {
    TKeyMappingCache cache;
    auto item = cache.GetKeyMapping('E', 'P');
    item->Add("a", "b");
    cache.Clear();
    EXPECT_EQ(item->Count(), 0) << "a held item is emptied too";
    auto fresh = cache.GetKeyMapping('E', 'P');
    // The cache forgets its items on Clear, so the next request builds another one.
    EXPECT_NE(fresh, item);
    EXPECT_EQ(fresh->Count(), 0);
}

TEST(KeyMapping, NoTableNoItem) {
    TKeyMappingCache cache;
    EXPECT_EQ(cache.GetKeyMappingByTable(nullptr), nullptr);
    EXPECT_EQ(GetKeyMappingCache(), GetKeyMappingCache());
}

}  // namespace
