#pragma once
// Accounts of the accounting database (letter N), record t_Konto: an account ties a chart of
// accounts to a tax rate and a cost centre.
//   index '1' (11): Id
//   index '2' (22): IdKntPlan (11) + Id (11)

#include "tables/SpecTable.h"

#pragma pack(push, 1)
// Account (223 bytes). Art is '1' to '7'; the fields without name are stored and copied unchanged.
#define t_Konto_FIELDS(X, R)                    \
    X(R, FIELD, 0, Header, TDbRecordHeader)     \
    X(R, FIELD, 48, Id, TDbEntityId)            \
    X(R, FIELD, 52, IdKntPlan, int32_t)         \
    X(R, FIELD, 56, Int56, int32_t)             \
    X(R, FIELD, 60, Text60, TShortString<70>)   \
    X(R, FIELD, 131, Text131, TShortString<70>) \
    X(R, FIELD, 202, Art, char)                 \
    X(R, FIELD, 203, Text203, TShortString<10>) \
    X(R, FIELD, 214, Byte214, uint8_t)          \
    X(R, FIELD, 215, IdSteuer, int32_t)         \
    X(R, FIELD, 219, IdKoSt, int32_t)
struct t_Konto {
    NIM_FIELDS(t_Konto_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Konto)
};
NIM_LAYOUT(t_Konto, 223, t_Konto_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimKontoRecord{0xFB595AA8, 0x4C4B, 0x4753, {0xB7, 0xB3, 0xC9, 0x0D, 0x71, 0x72, 0xB9, 0x1A}};

class TTbKonto : public TSpecTableClass<TTbKonto> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
