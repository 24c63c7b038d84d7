#pragma once
// The view of a database's info row (t_DbInfo: data version and creation time of the file).

#include "dbaccess/INimRecord.h"
#include "dbkernel/YTypen.h"
#include "platform/date_time.h"

inline constexpr TGUID IID_INimInfoRecord{0xE6599525, 0xC095, 0x4279, {0x9D, 0xC9, 0xF6, 0xAC, 0xAE, 0xCC, 0x37, 0x82}};

class INimInfoRecord : public virtual INimRecord {
public:
    virtual t_DbInfo* GetRecordByRef() = 0;
    virtual int32_t GetVersion() = 0;
    virtual void SetVersion(int32_t value) = 0;
    virtual TDateTime GetCreateDate() = 0;
    virtual void SetCreateDate(TDateTime value) = 0;
};
