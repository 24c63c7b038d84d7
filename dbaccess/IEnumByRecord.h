#pragma once
// The record objects of all rows under a filter, walked once from the first to the last.

#include "dbaccess/IEnumByIndex.h"
#include "dbaccess/INimRecord.h"

inline constexpr TGUID IID_IEnumByRecord = IID_IEnumByIndex;

class IEnumByRecord : public virtual IInterface {
public:
    virtual void AddRecord(const std::shared_ptr<INimRecord>& record) = 0;
    virtual std::shared_ptr<INimRecord> GetNextRecord() = 0;  // null after the last
    virtual int32_t GetCount() = 0;
};
