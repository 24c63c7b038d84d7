#pragma once
// Detail rows of variables: building-element database (D), table 'C', one row per variable keyed
// by its id. Record t_Flri (71 bytes).
//   index '1' (11): IdVar

#include "tables/SpecTable.h"

#include <cstdint>
#include <string>

#pragma pack(push, 1)
// The fields behind IdVar are not interpreted by this table; their names are this library's.
#define t_Flri_FIELDS(X, R)                   \
    X(R, FIELD, 0, Header, TDbRecordHeader)   \
    X(R, FIELD, 48, IdVar, TDbEntityId)       \
    X(R, NOTI, 52, Reserve1, TRawBytes<5>)    \
    X(R, NOTI, 57, Reserve2, TRawBytes<2>)    \
    X(R, FIELD, 59, Flag1, uint8_t)           \
    X(R, NOTI, 60, Kind, TShortString<1>)     \
    X(R, FIELD, 62, Value1, float)            \
    X(R, FIELD, 66, Value2, float)            \
    X(R, FIELD, 70, Flag2, uint8_t)
struct t_Flri {
    NIM_FIELDS(t_Flri_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Flri)
};
NIM_LAYOUT(t_Flri, 71, t_Flri_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimFlriRecord{0x7E3F90B4, 0x21C6, 0x4D0A, {0x8B, 0x5E, 0x93, 0x1D, 0x66, 0x0A, 0xF2, 0x48}};

class TTbFlri : public TSpecTableClass<TTbFlri> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// The detail rows of gDbTolvy under (index, key), last first.
bool DeleteFlriRecs(char index, const std::string& key);
