#pragma once
// The view of the discount days inside a cash discount (TCashDiscDays, 5 bytes).

#include "dbaccess/INimRecord.h"
#include "dbkernel/YTypen.h"

inline constexpr TGUID IID_INimCashDiscDaysRecord{0x293B179F, 0x2090, 0x4D0C, {0xBA, 0xA1, 0xF2, 0xC0, 0x85, 0x9D, 0x8C, 0x5E}};

using PCashDiscDays = TCashDiscDays*;

class INimCashDiscDaysRecord : public virtual INimRecord {
public:
    virtual int32_t GetDays() = 0;
    virtual PCashDiscDays GetRecordByRef() = 0;
    virtual TCashDiscDaysTypeOfDays GetTypeOfDays() = 0;
    virtual void SetDays(int32_t value) = 0;
    virtual void SetTypeOfDays(TCashDiscDaysTypeOfDays value) = 0;
};
