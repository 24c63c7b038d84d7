#pragma once
// The hierarchy entries of a bill of quantities: one row per bill and hierarchy number, keyed by
// the caller. An entry's caption is the line numbered by its HierarchieNr of the bill's short text
// of kind 'H'. LV database, table 'B', record t_LvHierarchie (112 bytes).
//   index '1' (22): IdLv + HierarchieNr

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimLvHierarchieRecord{0xD4FEF13C, 0xA9FD, 0x483F, {0x85, 0x52, 0xA7, 0xF2, 0xC4, 0x69, 0xCC, 0xDF}};

class TTbLvHierarchie : public TSpecTableClass<TTbLvHierarchie> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// The hierarchy rows of gDbLV under (index, key), each with its caption in the active project's
// language; the bill's delete takes index '1' with the bill's id.
bool DeleteLvHierarchieRecs(char index, const std::string& key);
