#pragma once
// Ratings of a company per contract or project. Address database (letter U), table 'I', record
// t_YFirmaNB_DB_VERSION_250001.
//   index '1' (11): ID
//   index '2' (22): IdFirma + ID
//   index '3' (44): IdFirma + IdVertrag + IdProjekt + ID
// The contract sum keeps the currency id it is given (32766 in a new row); a save fills nothing.

#include "tables/SpecTable.h"
#include "tables/general/YOfficeTables.h"

#include <string>

inline constexpr TGUID IID_INimYFirmaNBRecord{
    0x85D13E6A, 0xB3D0, 0x43AB, {0x81, 0xF6, 0x03, 0xCC, 0x46, 0x74, 0xE2, 0x1A}};

class TTbYFirmaNB : public TSpecTableClass<TTbYFirmaNB> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// Deletes the rating rows of the master address database under `key` on `index`.
bool DeleteYFirmaNBRecs(char index, const std::string& key);
