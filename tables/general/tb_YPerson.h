#pragma once
// Persons of the address book, each of a branch office or of none (YGeschaeftsstelle_ID
// kNoBranchOffice). Address database (letter U), table 'C', record t_YPerson.
//   index '1' (11): ID
//   index '2' (11): YGeschaeftsstelle_ID
// Two rows are the same content when their identity, names, birthday, office, position and GUIDs
// agree.

#include "dbkernel/YOfficeRecords.h"
#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

inline constexpr TGUID IID_INimYPersonRecord{0x8CD355B2, 0x2A4C, 0x483D, {0xAD, 0x5C, 0x44, 0xC3, 0x84, 0xEE, 0x9A, 0xF3}};

class TTbYPerson : public TSpecTableClass<TTbYPerson> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
