#pragma once
// Bm links of a content, numbered per content. Bm database, table 'E', record t_BmLink.
//   index '1' (11): Id
//   index '2' (17): IdContent (11) + SzLink (6)

#include "dbkernel/BmRecords.h"
#include "tables/SpecTable.h"

inline constexpr TGUID IID_INimBMLinkRecord{0xED8926F3, 0x09BE, 0x41FF, {0x95, 0xDD, 0x69, 0x38, 0x1A, 0x0D, 0x00, 0x0C}};

class TTbBmLink : public TSpecTableClass<TTbBmLink> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
