#pragma once
// The view of a cash discount (TCashDiscount, 17 bytes) with its days as a sub-view.

#include "dbaccess/INimCashDiscDaysRecord.h"

inline constexpr TGUID IID_INimCashDiscountRecord{0x89D8A4B5, 0xE947, 0x461B, {0xB4, 0xE5, 0xEE, 0x26, 0xA8, 0xD7, 0x6C, 0xD5}};

using PCashDiscount = TCashDiscount*;

class INimCashDiscountRecord : public virtual INimRecord {
public:
    virtual int32_t GetCashDiscDate() = 0;
    virtual std::shared_ptr<INimCashDiscDaysRecord> GetCashDiscDays() = 0;
    virtual double GetDiscountPcnt() = 0;
    virtual PCashDiscount GetRecordByRef() = 0;
    virtual void SetCashDiscDate(int32_t value) = 0;
    virtual void SetCashDiscDays(const std::shared_ptr<INimCashDiscDaysRecord>& value) = 0;
    virtual void SetDiscountPcnt(double value) = 0;
};
