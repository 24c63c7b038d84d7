#pragma once
// Short texts: one line (at most 70 characters) of the short text of a row of another table, per
// language and line number. Texts database, table 'I', record t_Texte.
//   index '1' (24): IdBezug (11) + KzBezug (1) + IdLang (6) + Zeile (6)

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimTexteRecord{0xB35BFF2D, 0xE2E7, 0x494E, {0x90, 0xCF, 0x99, 0x56, 0x62, 0xAE, 0xE2, 0x56}};

class TTbTexte : public TSpecTableClass<TTbTexte> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The next line of a text: the last line under `key` plus one; without one, `key` completed
    // field by field (owner 1, kind 'L', the active language, line 1). Empty when the lines could
    // not be read (LastError says why).
    std::string GetNextFreeKey(void* record, char index, const std::string& key) override;
    // A key shorter than an owner id and kind (12 characters) is refused.
    bool DeleteRec(char index, const std::string& filterKey) override;
    // The key of line 0 of the 'L' text of `idLvBg` in the active project's language.
    static std::string FillLvKey(int32_t idLvBg);
};

// The delete routines of the project's and of the catalogue folder's texts database.
bool DeleteTexteRecs(char index, const std::string& key);
bool DeleteKatTexteRecs(char index, const std::string& key);

