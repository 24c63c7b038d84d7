#pragma once
// Offer prices: what one bidder offered for one position of a bill of quantities (quantity, unit
// price with its six shares, total, discount, lump sum, time, the total before discount and the
// discount amount, a remark code). LV database, table 'H', record t_Angebot_DB_VERSION_201501.
//   index '1' (11): ID
//   index '2' (22): IdBieter (11) + IdLvBgBeschr (11)
//
// An offer owns its short texts (kind 'B'); deleting it deletes them.

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimAngebotRecord{0x55EB6C53, 0x5075, 0x4DA6, {0xA6, 0x49, 0x10, 0x8D, 0x1F, 0xFB, 0x6F, 0x10}};

class TTbAngebot : public TSpecTableClass<TTbAngebot> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
};

// The offers of gDbLV under (index, key), each with its short texts.
bool DeleteAngebotRecs(char index, const std::string& key);
