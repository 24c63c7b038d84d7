#pragma once
// CAD links of the building-element database (letter D): an element tied to a CAD key, record
// t_CadLink.
//   index '1' (11): Id
//   index '2' (17): Int52 (11) + SmallInt56 (6)

#include "tables/SpecTable.h"

#pragma pack(push, 1)
// CAD link (62 bytes); the Integer at 52 and the SmallInt at 56 are stored and copied unchanged.
#define t_CadLink_FIELDS(X, R)              \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Id, TDbEntityId)        \
    X(R, FIELD, 52, Int52, int32_t)         \
    X(R, FIELD, 56, SmallInt56, int16_t)    \
    X(R, FIELD, 58, IdCadKey, int32_t)
struct t_CadLink {
    NIM_FIELDS(t_CadLink_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_CadLink)
};
NIM_LAYOUT(t_CadLink, 62, t_CadLink_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimCadLinkRecord{0xAED4B2ED, 0x7C75, 0x4F47, {0x91, 0xE5, 0x7F, 0x73, 0xD6, 0xD0, 0x82, 0xFD}};

class TTbCadLink : public TSpecTableClass<TTbCadLink> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
