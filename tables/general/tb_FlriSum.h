/*
 * Lays out one packed row of doubles behind the common header and declares its table class and
 * delete routine.
 */
#pragma once
// Location sums: one row of summed values per location, stored and copied, never interpreted.
// Building-element database, table 'K'.
//   index '1' (11): IdLkt

#include "tables/SpecTable.h"

#include <array>
#include <string>

#pragma pack(push, 1)
// Each offset is the one before plus its size: 52 + 30 * 8 = 292, then three steps of 24 to 364,
// and 364 + 240 = 604. Without packing, a compiler that aligns doubles to 8 would move Summen1
// from 52 to 56.
#define t_FlriSum_FIELDS(X, R)                        \
    X(R, FIELD, 0, Header, TDbRecordHeader)           \
    X(R, FIELD, 48, IdLkt, TDbEntityId)               \
    X(R, FIELD, 52, Summen1, std::array<double, 30>)  \
    X(R, FIELD, 292, Werte1, std::array<double, 3>)   \
    X(R, FIELD, 316, Werte2, std::array<double, 3>)   \
    X(R, FIELD, 340, Werte3, std::array<double, 3>)   \
    X(R, FIELD, 364, Summen2, std::array<double, 30>)
struct t_FlriSum {
    NIM_FIELDS(t_FlriSum_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_FlriSum)
};
NIM_LAYOUT(t_FlriSum, 604, t_FlriSum_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimFlriSumRecord{0x2D7C5A13, 0x8E41, 0x4B0F, {0xA3, 0x5D, 0x19, 0x6E, 0x02, 0xC8, 0x4F, 0x77}};

class TTbFlriSum : public TSpecTableClass<TTbFlriSum> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

bool DeleteFlriSumRecs(char index, const std::string& key);
