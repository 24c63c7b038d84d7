#pragma once
// Building-element classes: the four class levels of one catalogue description, keyed by its id.
// Catalogue database, table 'H', record t_Bauteilklasse.
//   index '1' (11): IdBeschr
//   index '2' (24): Klasse1 .. Klasse4 (6 each)

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimBauteilklasseRecord{0x32522A18, 0x732C, 0x4FF0, {0xAA, 0xEB, 0x87, 0x3D, 0x03, 0x1D, 0xC4, 0xB0}};

class TTbBauteilklasse : public TSpecTableClass<TTbBauteilklasse> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// The delete routines of the project's and of the catalogue folder's catalogue database.
bool DeleteBauteilklasseRecs(char index, const std::string& key);
bool DeleteKatBauteilklasseRecs(char index, const std::string& key);
