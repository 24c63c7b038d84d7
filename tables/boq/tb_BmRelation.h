#pragma once
// Bm relations from side A to side B: kind 1 ('B') from a location to a content, kind 2 ('C') from
// a content. Bm database, table 'D', record t_BmRelation.
//   index '1' (35): kind + IdA (11) + SzA (6) + IdB (11) + SzB (6)
//   index '2' (35): kind + IdB + SzB + IdA + SzA
//   index '3' (23): kind + IdA + IdB
//   index '4' (23): kind + IdB + IdA
// (kind 'A' + Kind). A relation is written under the key of its own fields; it has no check.

#include "dbkernel/BmRecords.h"
#include "tables/SpecTable.h"

inline constexpr TGUID IID_INimBMRelationRecord{
    0xC7F28C96, 0x72ED, 0x4020, {0xB7, 0x72, 0xEC, 0x77, 0x25, 0xB1, 0x68, 0x7D}};

class TTbBmRelation : public TSpecTableClass<TTbBmRelation> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    void InitRecord(void* record) override;
    void DoValidateRecord(IDataCheck&, const std::shared_ptr<INimRecord>&, const std::shared_ptr<INimRecord>&) override {}
};
