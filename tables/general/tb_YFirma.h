#pragma once
// Companies of the address book. Address database (letter U), table 'A', record t_YFirma.
//   index '1' (11): ID
// Deleting a company deletes its ratings (index '2' of the ratings: the company's id) and its
// qualification row, the one its FirmaQM_ID names; a failed one keeps the company.

#include "dbkernel/YOfficeRecords.h"
#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

inline constexpr TGUID IID_INimYFirmaRecord{0x80594DFE, 0xE1DB, 0x4D70, {0x98, 0xF9, 0x52, 0x77, 0x93, 0xD3, 0x91, 0x15}};

class TTbYFirma : public TSpecTableClass<TTbYFirma> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    // Rows of record version 810 and below take version 811 and the current length.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};
