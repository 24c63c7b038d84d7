#pragma once
// Variables: named values of a quantity calculation, owned by a building element ('B'), a location
// ('O'), a sub-quantity ('T'), an LV position's partial work ('L') or an LV sub-quantity ('M').
// Building-element database, table 'E', record t_Variable (110 bytes, stored as is).
//   index '1' (11): ID
//   index '2' (13): IdBezug (11) + KzBezug (1) + Typ (1)
//   index '3' (49): IdBezug (11) + KzBezug (1) + Name (20) + IdCAD.IdEntity (11) + IdCAD.IdCadApp (6)
//   index '4' (18): IdBezug (11) + KzBezug (1) + Nr (6)
// Deleting a variable deletes its texts, its detail row, its formulas and its REB lines first,
// under the whole-database lock; in the catalogue folder only its texts and formulas.

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
#define t_Variable_FIELDS(X, R)                  \
    X(R, FIELD, 0, Header, TDbRecordHeader)      \
    X(R, FIELD, 48, ID, TDbEntityId)             \
    X(R, FIELD, 52, IdBezug, TDbEntityId)        \
    X(R, FIELD, 56, KzBezug, char)               \
    X(R, FIELD, 57, Typ, char)                   \
    X(R, FIELD, 58, Name, TShortString<20>)      \
    X(R, FIELD, 79, Double79, double)            \
    X(R, FIELD, 87, Byte87, uint8_t)             \
    X(R, FIELD, 88, Byte88, uint8_t)             \
    X(R, FIELD, 89, Byte89, uint8_t)             \
    X(R, NOTI, 90, Reserve90, TRawBytes<6>)      \
    X(R, FIELD, 96, IdCAD, t_IdCad)              \
    X(R, FIELD, 102, Nr, int16_t)                \
    X(R, FIELD, 104, SmallInt104, int16_t)       \
    X(R, FIELD, 106, Int106, int32_t)
struct t_Variable {
    NIM_FIELDS(t_Variable_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Variable)
};
NIM_LAYOUT(t_Variable, 110, t_Variable_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimVariableRecord{0xA88BBC84, 0xADA6, 0x464F, {0x8B, 0x21, 0x23, 0x0B, 0xD2, 0x89, 0x1C, 0x40}};

// The running number (index '4') of a new variable: not yet numbered.
inline constexpr int16_t kVariableNrUnset = 32766;

class TTbVariable : public TSpecTableClass<TTbVariable> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // Every delete of a variable (its cascade and the row) runs under the whole-database lock.
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
    // The delete of a variable of the catalogue folder: its texts and formulas there, then the row.
    bool DeleteKatRec(char index, const std::string& filterKey);
    // Records of databases below version 807 get the Integer at 106 as no id.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};

bool DeleteVariableRecs(char index, const std::string& key);
bool DeleteKatVariableRecs(char index, const std::string& key);
