#pragma once
// Address types: the kinds of telephone entries ('T'), postal addresses ('A') and companies ('F').
// Address database (letter U), table kTableLetterYTyp, record t_YTyp.
//   index '1' (11): Id
//   index '2' (12): Kz + Id

#include "dbkernel/YOfficeRecords.h"
#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

inline constexpr TGUID IID_INimYTypRecord{0x9926159D, 0x8021, 0x4B4B, {0xAF, 0xEF, 0x23, 0x3E, 0xAC, 0xF5, 0xFE, 0xC1}};

class TTbYTyp : public TSpecTableClass<TTbYTyp> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
