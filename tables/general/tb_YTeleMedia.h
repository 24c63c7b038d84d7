#pragma once
// Telephone numbers and e-mail addresses of branch offices ('G') and persons ('P'), one per owner
// and type. Address database (letter U), table 'H', record t_YTeleMedia.
//   index '1' (23): Bezug_Kz + Bezug_ID (11) + Typ_ID (11)
// A row is written under the key its owner and type make; a rebuild gives the table no unique-key
// treatment.

#include "dbkernel/YOfficeRecords.h"
#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

inline constexpr TGUID IID_INimYTeleMediaRecord{
    0x2FDAF90B, 0x5C16, 0x49A9, {0xB3, 0xBC, 0x72, 0x20, 0x92, 0x88, 0xE1, 0xFC}};

class TTbYTeleMedia : public TSpecTableClass<TTbYTeleMedia> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    bool GetRebuildUnique() override { return false; }
};
