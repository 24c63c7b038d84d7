#pragma once
// Catalogue prices: the prices one catalogue description collected from projects and bidders, in
// price levels. Catalogue database, table 'L', record t_KatPreis.
//   index '1' (11): ID
//   index '2' (33): IdBeschr + IdProjekt + IdBieter
//   index '3' (22): IdBeschr + IdPreisNiveau
//   index '4' (17): IdBeschr + SzBeschr (6)

#include "tables/SpecTable.h"

#include <string>

// The record view's identity (chosen by this library).
inline constexpr TGUID IID_INimKatPreisRecord{0x6E1F3A52, 0x8B0D, 0x4C71, {0x9A, 0x2E, 0x51, 0x7C, 0x3D, 0x84, 0xB6, 0x0F}};

class TTbKatPreis : public TSpecTableClass<TTbKatPreis> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The table description's defaults, and today as Datum.
    void InitRecord(void* record) override;
    // The data steps, then (below 780) the old unset SzBeschr $FFFE becomes 32766.
    bool Convert(int version) override;
};

bool DeleteKatPreisRecs(char index, const std::string& key);
bool DeleteKatKatPreisRecs(char index, const std::string& key);
