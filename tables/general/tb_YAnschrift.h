#pragma once
// Postal addresses of branch offices ('G') and persons ('P'), one per owner and address type.
// Address database (letter U), table 'G', record t_YAnschrift.
//   index '1' (23): Bezug_Kz + Bezug_ID (11) + Typ_ID (11)
// A row is written under the key its owner and type make: writing one that is there overwrites it.

#include "dbkernel/YOfficeRecords.h"
#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

inline constexpr TGUID IID_INimYAnschriftRecord{
    0x4095596A, 0x2796, 0x4131, {0xAB, 0x13, 0xE2, 0x5C, 0x07, 0x2B, 0xC4, 0x51}};

class TTbYAnschrift : public TSpecTableClass<TTbYAnschrift> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
