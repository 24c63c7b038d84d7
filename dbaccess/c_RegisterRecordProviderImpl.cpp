/*
 * Keeps the process-wide list that pairs record classes with view GUIDs. Lookups scan it in order,
 * so the earliest pair wins when a class or GUID occurs in several. InitRecordProviderRegistry
 * must run before anything relies on the RecordProviderRegistry global.
 */
#include "dbaccess/c_RegisterRecordProviderImpl.h"

#include "foundation/YGlobals.h"

std::shared_ptr<INimRecord> TRegisterRecordProviderItem::GetNimRecord() {
    return FRecordClass ? FRecordClass->Create() : nullptr;
}

void TRegisterRecordProvider::RegisterRecord(TRecordClass recordClass, const TGUID& guid) {
    for (const auto& item : FItems)
        if (item->GetRecordClass() == recordClass && item->GetRecordGUID() == guid) return;
    FItems.push_back(std::make_shared<TRegisterRecordProviderItem>(recordClass, guid));
}

std::shared_ptr<IRegisterRecordProviderItem> TRegisterRecordProvider::GetItemByRecordClass(TRecordClass recordClass) {
    for (const auto& item : FItems)
        if (item->GetRecordClass() == recordClass) return item;
    return nullptr;
}

std::shared_ptr<IRegisterRecordProviderItem> TRegisterRecordProvider::GetItemByRecordGUID(const TGUID& guid) {
    for (const auto& item : FItems)
        if (item->GetRecordGUID() == guid) return item;
    return nullptr;
}

std::shared_ptr<IRegisterRecordProvider> GetRecordProviderRegistry() {
    // The static holds its own reference, so the registry outlives the release of the global.
    static const std::shared_ptr<IRegisterRecordProvider> registry = std::make_shared<TRegisterRecordProvider>();
    return registry;
}

void InitRecordProviderRegistry() { RecordProviderRegistry = GetRecordProviderRegistry(); }
