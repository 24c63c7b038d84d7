#pragma once
// Qualification data of a company (staff, turnover, insurance, quality management). Address
// database (letter U), table 'E', record t_YFirmaQM_DB_VERSION_250001; the company names its row by
// FirmaQM_ID.
//   index '1' (11): ID

#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

#include <string>

inline constexpr TGUID IID_INimYFirmaQMRecord{
    0x79EE7F08, 0xF132, 0x4CCF, {0xB5, 0xBD, 0x86, 0xD8, 0x02, 0xBD, 0xCE, 0x67}};

class TTbYFirmaQm : public TSpecTableClass<TTbYFirmaQm> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// Deletes the qualification rows of the master address database under `key` on index '1' (any
// other index deletes nothing and answers True).
bool DeleteYFirmaQmRecs(char index, const std::string& key);
