#pragma once
// The view of an amount with its currency (t_WaeBetrag, 10 bytes).

#include "dbaccess/INimRecord.h"
#include "dbkernel/YTypen.h"

inline constexpr TGUID IID_INimWaeBetragRecord{0x73706932, 0x1873, 0x4B04, {0xB7, 0xA9, 0x63, 0x56, 0xF5, 0x13, 0xC3, 0x4D}};

using pWaeBetrag = t_WaeBetrag*;

class INimWaeBetragRecord : public virtual INimRecord {
public:
    virtual pWaeBetrag GetRecordByRef() = 0;
    virtual double GetBetrag() = 0;
    virtual uint16_t GetIdWaehrung() = 0;  // the stored 16 bits, unsigned
    virtual void SetBetrag(double value) = 0;
    virtual void SetIdWaehrung(uint16_t value) = 0;
};
