#pragma once
// Deductions made on contracts ('V'), invoices ('R') and LV sub-quantities ('T'): billing database
// (letter M), table 'G', record t_Abzug.
//   index '1' (11): ID
//   index '2' (19): KzBezug (1) + IDBezug (11) + SubTyp (1) + SzBezug (6)
// Deleting a deduction deletes its texts, text headers and formula rows first, keyed by the id of
// the row read.

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimAbzugRecord{0x65C5A364, 0x7F3E, 0x4C1A, {0xA6, 0xD5, 0xE1, 0x99, 0x3D, 0xDD, 0x7A, 0xC5}};

class TTbAbzug : public TSpecTableClass<TTbAbzug> {
public:
    using TSpecTableClass::TSpecTableClass;
    // Its dump: the caption line, then one line per deduction in the order of index '1'
    // (DeductionLine).
    static const TTableSpec& Spec();
};

// The dump line of a deduction: the record type's line for invoice ('R') and sub-quantity ('T')
// deductions; any other deduction (a contract's) has the invoice form's columns, so that every row
// has its line.
std::string DeductionLine(const t_Abzug& deduction, char separator);

bool DeleteAbzugRecs(char index, const std::string& key);
