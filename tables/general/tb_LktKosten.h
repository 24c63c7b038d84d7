/*
 * Defines the packed stored record of a location's costs, its table class and a delete by key.
 */
#pragma once
// Location costs: one row of ten cost amounts per location. Building-element database, table 'U'.
//   index '1' (11): IdLkt

#include "tables/SpecTable.h"

#include <array>
#include <string>

#pragma pack(push, 1)
// The second column is the byte position in the record. Packing to one byte is needed because
// Kosten starts at 53, directly after the single byte of Kz.
#define t_LktKosten_FIELDS(X, R)                         \
    X(R, FIELD, 0, Header, TDbRecordHeader)              \
    X(R, FIELD, 48, IdLkt, TDbEntityId)                  \
    X(R, FIELD, 52, Kz, char)                            \
    X(R, FIELD, 53, Kosten, std::array<t_WaeBetrag, 10>)
struct t_LktKosten {
    NIM_FIELDS(t_LktKosten_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_LktKosten)
};
// The size fixes the amount's width: (153 - 53) / 10 = 10 bytes for one t_WaeBetrag.
NIM_LAYOUT(t_LktKosten, 153, t_LktKosten_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimLktKostenRecord{0x6B1E2F40, 0x3C7A, 0x4D52, {0x9E, 0x21, 0x5A, 0x0C, 0x7B, 0x43, 0xD8, 0x11}};

class TTbLktKosten : public TSpecTableClass<TTbLktKosten> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

bool DeleteLktKostenRecs(char index, const std::string& key);
