#pragma once
// Relations from a source row to a target row, each named by its id and kind letter ('B'
// building element, 'T' sub-quantity, 'L' bill of quantities, 'O' location, 'A' address reference,
// 'D' document). Building-element database, table 'H'.
//   index '1' (24): IdQuelle (11) + KzQuelle (1) + IdZiel (11) + KzZiel (1)
//   index '2' (12): IdZiel (11) + KzZiel (1)

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
#define t_Beziehung_FIELDS(X, R)             \
    X(R, FIELD, 0, Header, TDbRecordHeader)  \
    X(R, FIELD, 48, IdQuelle, TDbEntityId)   \
    X(R, FIELD, 52, KzQuelle, char)          \
    X(R, FIELD, 53, IdZiel, TDbEntityId)     \
    X(R, FIELD, 57, KzZiel, char)
struct t_Beziehung {
    NIM_FIELDS(t_Beziehung_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Beziehung)
};
NIM_LAYOUT(t_Beziehung, 58, t_Beziehung_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimBeziehungRecord{0x4F8B1D36, 0xA2C9, 0x47E1, {0xB6, 0x4A, 0x83, 0x15, 0x7C, 0xE0, 0x92, 0x3D}};

class TTbBeziehung : public TSpecTableClass<TTbBeziehung> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

bool DeleteBeziehungRecs(char index, const std::string& key);
