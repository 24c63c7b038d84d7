#pragma once
// The STLB-Bau header of one catalogue description, keyed by the description's id. Catalogue
// database, table 'F', record t_STLBBauKopf_DB_VERSION_3000 (the table is made with a database
// record length of 8).
//   index '1' (11): IDBeschr

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimStlbBauKopfRecord{0x815B670C, 0x362E, 0x4EEB, {0x96, 0x6E, 0x6D, 0x70, 0x8D, 0x6B, 0x8C, 0x7E}};

class TTbStlbBauKopf : public TSpecTableClass<TTbStlbBauKopf> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The first step (below 736) applies only to a record of at most 38 bytes; the others are data.
    bool Convert(int version) override;
    // Every record leaves with header version 809, length 120 and an empty SBOPreisRegionID.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};

bool DeleteStlbBauKopfRecs(char index, const std::string& key);
bool DeleteKatStlbBauKopfRecs(char index, const std::string& key);
