#pragma once
// Links of a sub-quantity to the partial works of its element, with catalogue assignment codes per
// link. Building-element database, table 'J'. The 8-byte value and the code character are kept as
// they are. A delete runs inside a database lock.
//   index '1' (22): IdTM (11) + IdTL (11); every index character has that length

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
#define t_TLanTM_FIELDS(X, R)                          \
    X(R, FIELD, 0, Header, TDbRecordHeader)            \
    X(R, FIELD, 48, IdTM, TDbEntityId)                 \
    X(R, FIELD, 52, IdTL, TDbEntityId)                 \
    X(R, NOTI, 56, Wert, TRawBytes<8>)                 \
    X(R, FIELD, 64, Kz, char)                          \
    X(R, NOTI, 65, Reserve1, TRawBytes<52>)            \
    X(R, FIELD, 117, CtlgAssignCode1, TShortString<50>)  \
    X(R, FIELD, 168, CtlgAssignCode2, TShortString<50>)  \
    X(R, FIELD, 219, CtlgAssignCode3, TShortString<50>)  \
    X(R, FIELD, 270, CtlgAssignCode4, TShortString<50>)  \
    X(R, FIELD, 321, CtlgAssignCode5, TShortString<50>)  \
    X(R, FIELD, 372, CtlgAssignCode6, TShortString<50>)  \
    X(R, FIELD, 423, CtlgAssignCode7, TShortString<50>)  \
    X(R, FIELD, 474, CtlgAssignCode8, TShortString<50>)  \
    X(R, FIELD, 525, CtlgAssignCode9, TShortString<50>)  \
    X(R, FIELD, 576, CtlgAssignCode10, TShortString<50>) \
    X(R, NOTI, 627, Reserve2, TRawBytes<5>)
struct t_TLanTM {
    NIM_FIELDS(t_TLanTM_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_TLanTM)
};
NIM_LAYOUT(t_TLanTM, 632, t_TLanTM_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimTLanTMRecord{0xC15E7A08, 0x6D3B, 0x4F92, {0x81, 0x7E, 0x2B, 0xA4, 0x56, 0x0D, 0xE3, 0x9C}};

class TTbTLanTM : public TSpecTableClass<TTbTLanTM> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    int GetLenIndex(char index) override;
    // The delete inside a lock of the table's database, released in every case.
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
};

bool DeleteTLanTMRecs(char index, const std::string& key);
