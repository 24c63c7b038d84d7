#pragma once
// Markup sub-quantities: rows attached to a position (kind 'P' and the position's id), each with
// a running number, a reference to another markup sub-quantity and a quantity. LV database, table
// 'M', record t_MarkupSubQty (71 bytes).
//   index '1' (11): ID
//   index '2' (18): KzBezug (1) + IDBezug (11) + SzBezug (6)

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
// SzBezug and Menge are not interpreted by the table; their names are this library's.
#define t_MarkupSubQty_FIELDS(X, R)         \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, ID, TDbEntityId)        \
    X(R, FIELD, 52, KzBezug, char)          \
    X(R, FIELD, 53, IDBezug, TDbEntityId)   \
    X(R, FIELD, 57, SzBezug, uint16_t)      \
    X(R, FIELD, 59, IdRef, TDbEntityId)     \
    X(R, FIELD, 63, Menge, double)
struct t_MarkupSubQty {
    NIM_FIELDS(t_MarkupSubQty_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_MarkupSubQty)
};
NIM_LAYOUT(t_MarkupSubQty, 71, t_MarkupSubQty_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimMarkupSubQtyRecord{0xED169AC2, 0x655B, 0x4EA0, {0xB3, 0x07, 0x2C, 0x48, 0x24, 0x98, 0xE7, 0xAB}};

class TTbMarkupSubQty : public TSpecTableClass<TTbMarkupSubQty> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// The markup sub-quantities of gDbLV under (index, key).
bool DeleteMarkupSubQtyRecs(char index, const std::string& key);
