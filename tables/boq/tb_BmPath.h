#pragma once
// Bm paths of a location, numbered per location. Bm database, table 'B', record t_BmPath.
//   index '1' (22): IdLocation (11) + SzPath (6); the index is 22 long, its key text 17.
// A path is written under the key of its own fields.

#include "dbkernel/BmRecords.h"
#include "tables/SpecTable.h"

inline constexpr TGUID IID_INimBMPathRecord{0x29B93921, 0xF2D9, 0x4A3A, {0xA8, 0x11, 0xD0, 0xA7, 0xC6, 0xD5, 0x35, 0x37}};

class TTbBmPath : public TSpecTableClass<TTbBmPath> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
