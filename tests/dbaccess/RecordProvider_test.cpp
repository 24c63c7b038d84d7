/*
 * Registers record classes under GUIDs and checks that the items found again build record objects
 * of the right class. Registries local to a test keep its entries apart from other tests, while
 * the last test looks at the one registry of the process. The factory test goes without a registry
 * and lays a record object straight over a buffer its caller owns.
 */
#include "dbaccess/c_CoVxNimIntfImpl.h"
#include "dbaccess/c_NimLvRecordImpl.h"
#include "dbaccess/c_RegisterRecordProviderImpl.h"
#include "foundation/YGlobals.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr TGUID kG1{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr TGUID kG2{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}};  // differs in the last byte only

TEST(RecordProvider, LookupsFindTheFirstMatchInRegistrationOrder) {
    TRegisterRecordProvider registry;
    registry.RegisterRecord(&TNimLvRecord::kClass, kG1);
    auto first = registry.GetItemByRecordGUID(kG1);
    // A repeated entry, then the same GUID with another class: neither may replace or hide the
    // item fetched before them, which the pointer comparison below proves.
    registry.RegisterRecord(&TNimLvRecord::kClass, kG1);
    registry.RegisterRecord(&TNimWaeBetragRecord::kClass, kG1);
    registry.RegisterRecord(&TNimWaeBetragRecord::kClass, kG2);

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry.GetItemByRecordGUID(kG1), first);
    EXPECT_EQ(first->GetRecordClass(), &TNimLvRecord::kClass);
    EXPECT_EQ(registry.GetItemByRecordGUID(kG2)->GetRecordClass(), &TNimWaeBetragRecord::kClass);
    // This class was entered under kG1 and then under kG2, so the search by class has to yield the
    // kG1 item.
    EXPECT_EQ(registry.GetItemByRecordClass(&TNimWaeBetragRecord::kClass)->GetRecordGUID(), kG1);
    EXPECT_EQ(registry.GetItemByRecordGUID(TGUID{}), nullptr);
    EXPECT_EQ(registry.GetItemByRecordClass(&TNimRecord::kClass), nullptr) << "the base of a registered class";
}

TEST(RecordProvider, ItemsMakeNewObjectsOfTheirClass) {
    TRegisterRecordProvider registry;
    registry.RegisterRecord(&TNimLvRecord::kClass, IID_INimLvRecord);
    registry.RegisterRecord(&TNimRecord::kClass, IID_INimRecord);

    auto lv = registry.GetItemByRecordGUID(IID_INimLvRecord)->GetNimRecord();
    ASSERT_NE(std::dynamic_pointer_cast<INimLvRecord>(lv), nullptr);
    EXPECT_EQ(lv->GetRecordSize(), 1912);
    const auto* bytes = static_cast<const uint8_t*>(lv->GetRecordPointer());
    EXPECT_TRUE(std::all_of(bytes, bytes + 1912, [](uint8_t b) { return b == 0; }));
    // lv is still held here, so a different address proves a second object and not memory used
    // again.
    EXPECT_NE(registry.GetItemByRecordGUID(IID_INimLvRecord)->GetNimRecord(), lv);

    auto plain = registry.GetItemByRecordGUID(IID_INimRecord)->GetNimRecord();
    EXPECT_EQ(plain->GetRecordPointer(), nullptr);
}

TEST(RecordProvider, FactoryOverlaysTheCallersBuffer) {
    std::vector<uint8_t> buffer(1912, 0);
    EXPECT_EQ(TCoFactory::CoCreateNimRecord(nullptr, buffer.data(), 1912), nullptr);
    auto r = TCoFactory::CoCreateNimRecord(&TNimLvRecord::kClass, buffer.data(), 1912);
    ASSERT_NE(std::dynamic_pointer_cast<INimLvRecord>(r), nullptr);
    EXPECT_EQ(r->GetRecordPointer(), buffer.data());
    EXPECT_EQ(r->GetRecordSize(), 1912);
    std::dynamic_pointer_cast<INimLvRecord>(r)->SetId(12);
    r.reset();
    // SetId wrote through to the caller's memory, where byte 48 now holds the 12.
    EXPECT_EQ(buffer[48], 12) << "the caller's buffer outlives the view";
}

TEST(RecordProvider, TheStartUpKeepsTheOneRegistryOfTheProcessInTheGlobals) {
    InitRecordProviderRegistry();
    EXPECT_EQ(GetRecordProviderRegistry(), GetRecordProviderRegistry());
    EXPECT_EQ(RecordProviderRegistry, GetRecordProviderRegistry());
}

}  // namespace
