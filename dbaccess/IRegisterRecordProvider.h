#pragma once
// The record-provider registry: pairs of a record-object class and the interface identity (GUID)
// of its view. The host registers the pairs; the library looks a class up by GUID when it wraps a
// table's record buffer in the view that belongs to the table. A class is named by its factory
// descriptor, compared by address: one descriptor per class, so a derived class never matches its
// base.

#include "dbaccess/INimRecord.h"

#include <memory>

inline constexpr TGUID IID_IRegisterRecordProvider{0xE958F2DB, 0x7A8B, 0x46C8, {0xA6, 0x7C, 0x83, 0x30, 0x16, 0x63, 0x65, 0x6D}};
inline constexpr TGUID IID_IRegisterRecordProviderItem{0x97B477B5, 0x5E25, 0x45DC, {0xB7, 0x4B, 0x35, 0x28, 0xC2, 0xD3, 0xFC, 0xEA}};

// A record-object class: its name and its two constructors, each returning an initialised object.
struct TNimRecordClass {
    const char* Name;
    std::shared_ptr<INimRecord> (*Create)();                                    // owning view, or no buffer
    std::shared_ptr<INimRecord> (*CreateOver)(void* buffer, int32_t size);      // overlays buffer
};
using TRecordClass = const TNimRecordClass*;

class IRegisterRecordProviderItem : public virtual IInterface {
public:
    virtual TRecordClass GetRecordClass() = 0;
    virtual TGUID GetRecordGUID() = 0;
    virtual std::shared_ptr<INimRecord> GetNimRecord() = 0;  // a new object of the class
};

class IRegisterRecordProvider : public virtual IInterface {
public:
    virtual void RegisterRecord(TRecordClass recordClass, const TGUID& guid) = 0;
    virtual std::shared_ptr<IRegisterRecordProviderItem> GetItemByRecordClass(TRecordClass recordClass) = 0;
    virtual std::shared_ptr<IRegisterRecordProviderItem> GetItemByRecordGUID(const TGUID& guid) = 0;
};
