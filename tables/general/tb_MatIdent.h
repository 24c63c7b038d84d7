#pragma once
// Material identifications: a material tied to a cost group. Material database, table 'K',
// record t_MatIdent.
//   index '1' (34): IdMat + IDKaGr + Nr1 (6) + Nr2 (6)
//   index '2' (34): IDKaGr + Nr1 + Nr2 + IdMat

#include "tables/SpecTable.h"

#include <string>

// The record view's identity (chosen by this library).
inline constexpr TGUID IID_INimMatIdentRecord{0x7D45A0C2, 0x3E91, 0x4B6F, {0x85, 0x1A, 0xC0, 0x2F, 0x6E, 0x93, 0x47, 0xD8}};
// Record length of every table of the material database.
inline constexpr int kKRDbRecLen = 515;

class TTbMatIdent : public TSpecTableClass<TTbMatIdent> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The data step below 728, and KzArt 'D' on the rebuilt record.
    bool Convert(int version) override;
};

// The identifications of gDbKR under (index, key).
bool DeleteMatIdentRecs(char index, const std::string& key);
