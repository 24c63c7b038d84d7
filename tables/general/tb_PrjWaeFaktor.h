#pragma once
// TTbPrjWaeFaktor: a project's own conversion factor of one currency, in the master-data database.
//   index '1': IdWaehrung (the currency's IdLand) + Projekt (the project's identifier, 20)

#include "tables/SpecTable.h"

inline constexpr TGUID IID_INimPrjWaeFaktorRecord{0xCFEF74DA, 0xE4BD, 0x4896, {0x9E, 0x43, 0x37, 0x72, 0x85, 0x10, 0x60, 0xAC}};
inline constexpr char kPrjWaeFaktorTableLetter = 'P';
inline constexpr int kProjektKeyWidth = 20;  // the project identifier in the key

class TTbPrjWaeFaktor : public TSpecTableClass<TTbPrjWaeFaktor> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The table description's defaults, and today as Datum.
    void InitRecord(void* record) override;
    // Deletes inside the database lock (waiting with the lock message); no dependants.
    bool DeleteRec(char index, const std::string& filterKey) override;
};
