#pragma once
// Relations between measurement rows and bill sub-quantities: billing database (M), table 'C',
// record t_ATBeziehung (60 bytes).
//   index '1' (11): ID
//   index '2' (33): IDAufmass (11) + IDLvTeilmenge (11) + ID (11)
//   index '3' (33): IDLvTeilmenge (11) + IDAufmass (11) + ID (11)

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
#define t_ATBeziehung_FIELDS(X, R)             \
    X(R, FIELD, 0, Header, TDbRecordHeader)    \
    X(R, FIELD, 48, ID, TDbEntityId)           \
    X(R, FIELD, 52, IDAufmass, TDbEntityId)    \
    X(R, FIELD, 56, IDLvTeilmenge, TDbEntityId)
struct t_ATBeziehung {
    NIM_FIELDS(t_ATBeziehung_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_ATBeziehung)
};
NIM_LAYOUT(t_ATBeziehung, 60, t_ATBeziehung_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimATBeziehungRecord{0x4D21A7E8, 0x6F05, 0x4B93, {0xA4, 0x7C, 0x1E, 0x52, 0xB9, 0x30, 0xD6, 0x8F}};

class TTbATBeziehung : public TSpecTableClass<TTbATBeziehung> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// The relations of gDbLvEx under (index, key), last first.
bool DeleteATBeziehungRecs(char index, const std::string& key);
