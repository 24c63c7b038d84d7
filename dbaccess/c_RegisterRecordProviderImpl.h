#pragma once
// The record-provider registry of the process: record-object classes paired with the GUIDs of
// their views, in registration order. It only grows.

#include "dbaccess/IRegisterRecordProvider.h"

#include <memory>
#include <vector>

class TRegisterRecordProviderItem : public IRegisterRecordProviderItem {
public:
    TRegisterRecordProviderItem(TRecordClass recordClass, const TGUID& guid) : FRecordClass(recordClass), FRecordGUID(guid) {}
    TRecordClass GetRecordClass() override { return FRecordClass; }
    TGUID GetRecordGUID() override { return FRecordGUID; }
    std::shared_ptr<INimRecord> GetNimRecord() override;

private:
    const TRecordClass FRecordClass;
    const TGUID FRecordGUID;
};

class TRegisterRecordProvider : public IRegisterRecordProvider {
public:
    // A pair already present is not added again.
    void RegisterRecord(TRecordClass recordClass, const TGUID& guid) override;
    // The first item in registration order; null when none.
    std::shared_ptr<IRegisterRecordProviderItem> GetItemByRecordClass(TRecordClass recordClass) override;
    std::shared_ptr<IRegisterRecordProviderItem> GetItemByRecordGUID(const TGUID& guid) override;

private:
    std::vector<std::shared_ptr<IRegisterRecordProviderItem>> FItems;
};

// The registry of the process, made on first use and kept in the program globals'
// RecordProviderRegistry.
std::shared_ptr<IRegisterRecordProvider> GetRecordProviderRegistry();
// The unit's start-up (the host runs it): the registry into RecordProviderRegistry, where the
// program globals keep it until they release their interfaces.
void InitRecordProviderRegistry();
