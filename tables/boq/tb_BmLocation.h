#pragma once
// Bm locations: the module data of one record of any table, named by that table's database and
// table letter (OwnerTable) and the record's key (OwnerKey). Bm database, table 'A', record
// t_BmLocation. The Bm database has no kind of the data model: the host names its template
// (gDbBm) and the copy routines work on copies of it (gDbBmSrc, gDbBmDst).
//   index '1' (11): Id
//   index '2' (85): StrToKey(2, OwnerTable) + StrToKey(60, OwnerKey) + Value52 (11) + kind + Value141 (11)
//                   (kind 'A' + Kind, #4 for Kind 0)

#include "dbkernel/BmRecords.h"
#include "tables/SpecTable.h"

inline constexpr TGUID IID_INimBMLocationRecord{
    0x5458A868, 0xC011, 0x4A31, {0x9C, 0x53, 0x52, 0x7B, 0xC6, 0x0A, 0x82, 0x81}};

class TTbBmLocation : public TSpecTableClass<TTbBmLocation> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
