#pragma once
// Branch offices of the companies. Address database (letter U), table 'B', record
// t_YGeschaeftsstelle.
//   index '1' (11): ID
//   index '2' (22): Firma_ID + szFirma
// Two rows are the same content when their identity, names, company, places of work, bidder id
// and GUIDs agree.

#include "dbkernel/YOfficeRecords.h"
#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

inline constexpr TGUID IID_INimYGeschaeftsstelleRecord{
    0x18797B57, 0xADD3, 0x441B, {0xAD, 0x89, 0x3E, 0x42, 0xD4, 0x23, 0x78, 0x58}};

// Set when a stored branch office of before 760 was converted.
inline bool gGeschaeftsstelleKonvertiert = false;

class TTbYGeschaeftsstelle : public TSpecTableClass<TTbYGeschaeftsstelle> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};
