#pragma once
// STLB-Bau identifications of a catalogue description, any number per description. Catalogue
// database, table 'G', record t_StlbBauId.
//   index '1' (44): IdBeschr + StlbId1 + StlbId2 + StlbId3 (11 each)

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimStlbBauIdRecord{0xA9ACE53E, 0xE8C1, 0x4C96, {0x89, 0xAD, 0xA7, 0x8A, 0x15, 0xA7, 0xD9, 0x13}};

class TTbStlbBauId : public TSpecTableClass<TTbStlbBauId> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

bool DeleteStlbBauIdRecs(char index, const std::string& key);
bool DeleteKatStlbBauIdRecs(char index, const std::string& key);
