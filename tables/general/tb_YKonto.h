#pragma once
// Bank accounts of branch offices ('G') and persons ('P'). Address database (letter U), table 'K',
// record t_YKonto.
//   index '1' (23): Bezug_Kz + Bezug_ID (11) + ID (11)
// A row is written under the key its owner and id make; a rebuild gives the table no unique-key
// treatment.

#include "dbkernel/YOfficeRecords.h"
#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

inline constexpr TGUID IID_INimYKontoRecord{0xFE5A22B3, 0x1A91, 0x4318, {0xB3, 0x6A, 0xF3, 0x9A, 0x81, 0xA0, 0xF7, 0x83}};

class TTbYKonto : public TSpecTableClass<TTbYKonto> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    bool GetRebuildUnique() override { return false; }
};
