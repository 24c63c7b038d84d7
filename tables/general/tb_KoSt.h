#pragma once
// Cost centres of the accounting database (letter N), record t_KoSt.
//   index '1' (11): Id
//   index '2' (22): StrToKey(11, Nummer) + Id (built and read, though the highest index is '1')

#include "tables/SpecTable.h"

#pragma pack(push, 1)
// Cost centre (134 bytes).
#define t_KoSt_FIELDS(X, R)                  \
    X(R, FIELD, 0, Header, TDbRecordHeader)  \
    X(R, FIELD, 48, Id, TDbEntityId)         \
    X(R, FIELD, 52, Nummer, TShortString<10>) \
    X(R, FIELD, 63, Bezeichnung, TShortString<70>)
struct t_KoSt {
    NIM_FIELDS(t_KoSt_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_KoSt)
};
NIM_LAYOUT(t_KoSt, 134, t_KoSt_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimKoStRecord{0xDB0F6BCE, 0xA5CB, 0x4269, {0x8A, 0xEC, 0x23, 0xC7, 0xEF, 0xA4, 0x16, 0x91}};

class TTbKoSt : public TSpecTableClass<TTbKoSt> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    char GetMaxIndex() override { return '1'; }
};
