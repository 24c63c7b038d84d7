#pragma once
// Tax rates of the accounting database (letter N), record t_Steuer.
//   index '1' (11): Id
//   index '2' (14): StrToKey(3, Nummer) + Id (built and read, though the highest index is '1')

#include "tables/SpecTable.h"

#pragma pack(push, 1)
// Tax rate (135 bytes). typ: '1' value-added tax, '2' input tax.
#define t_Steuer_FIELDS(X, R)                         \
    X(R, FIELD, 0, Header, TDbRecordHeader)           \
    X(R, FIELD, 48, Id, TDbEntityId)                  \
    X(R, FIELD, 52, Nummer, TShortString<2>)          \
    X(R, FIELD, 55, Bezeichnung, TShortString<70>)    \
    X(R, FIELD, 126, Satz, double)                    \
    X(R, FIELD, 134, typ, char)
struct t_Steuer {
    NIM_FIELDS(t_Steuer_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Steuer)
};
NIM_LAYOUT(t_Steuer, 135, t_Steuer_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimSteuerRecord{0x194274C2, 0x9571, 0x41C2, {0xA4, 0x7A, 0xD6, 0xF1, 0x9B, 0x31, 0x4F, 0xB5}};

class TTbSteuer : public TSpecTableClass<TTbSteuer> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    char GetMaxIndex() override { return '1'; }
};
