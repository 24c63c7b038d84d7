#pragma once
// Material groups of the material database (letter R), record t_Pg: one row per material group,
// keyed by the group (a row of the material table), which the caller chooses.
//   index '1' (11): IdMatgr
//   index '2' (11): Int109

#include "tables/SpecTable.h"

#pragma pack(push, 1)
// Material-group row (114 bytes); the text, the Integer at 109 and the byte at 113 are stored and
// copied unchanged.
#define t_Pg_FIELDS(X, R)                       \
    X(R, FIELD, 0, Header, TDbRecordHeader)     \
    X(R, FIELD, 48, IdMatgr, TDbEntityId)       \
    X(R, FIELD, 52, Text52, TShortString<55>)   \
    X(R, FIELD, 108, KzArt, char)               \
    X(R, FIELD, 109, Int109, int32_t)           \
    X(R, FIELD, 113, Byte113, uint8_t)
struct t_Pg {
    NIM_FIELDS(t_Pg_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Pg)
};
NIM_LAYOUT(t_Pg, 114, t_Pg_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimPgRecord{0xC018491D, 0xB27D, 0x44C1, {0x8C, 0xF4, 0x4E, 0x9B, 0x57, 0x51, 0xC2, 0xA1}};

class TTbPg : public TSpecTableClass<TTbPg> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    bool GetRebuildUnique() override { return false; }
};
