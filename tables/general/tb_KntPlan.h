#pragma once
// Charts of accounts of the accounting database (letter N), record t_KntPlan.
//   index '1' (11): Id

#include "tables/SpecTable.h"

#pragma pack(push, 1)
// Chart of accounts (98 bytes). TypAusgabe is the export kind: '1' a text file, '2' the DATEV format.
#define t_KntPlan_FIELDS(X, R)                    \
    X(R, FIELD, 0, Header, TDbRecordHeader)       \
    X(R, FIELD, 48, Id, TDbEntityId)              \
    X(R, FIELD, 52, Bezeichnung, TShortString<40>) \
    X(R, FIELD, 93, SmallInt93, int16_t)          \
    X(R, FIELD, 95, Byte95, uint8_t)              \
    X(R, FIELD, 96, Byte96, uint8_t)              \
    X(R, FIELD, 97, TypAusgabe, char)
struct t_KntPlan {
    NIM_FIELDS(t_KntPlan_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_KntPlan)
};
NIM_LAYOUT(t_KntPlan, 98, t_KntPlan_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimKntPlanRecord{0x988BDE47, 0xAA78, 0x4A75, {0x98, 0xC9, 0xC7, 0x4D, 0xC3, 0x1B, 0x2D, 0x53}};

class TTbKntPlan : public TSpecTableClass<TTbKntPlan> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
