#pragma once
// Measurement headers: billing database (M), table 'D', record t_AufmassHeader_3300 (272 bytes).
// A header groups the measurement rows of one measurement of a bill of quantities.
//   index '1' (11): ID
//   index '2' (17): IdLv (11) + SzLv (6, SmallInt)
//   index '3' (11): IdRechnung
// Deleting a header deletes its measurement rows first; deleting an invoice detaches its headers.

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimAufmassHeaderRecord{0x2B8F4C6D, 0x93E1, 0x4A07, {0xB1, 0x2C, 0x5D, 0x7E, 0x08, 0x9A, 0x3F, 0x61}};

class TTbAufmassHeader : public TSpecTableClass<TTbAufmassHeader> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The defaults, with today's date.
    void InitRecord(void* record) override;
    using TSpecTable::Convert;
    // Header versions 809, 811 and 812: the REB sheet fields and the forecast and current amounts.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
    // The class name, a tab and the record's text form.
    std::string CurrentRecordToString();
};

// The headers of gDbLvEx under (index, key), last first; before each its documents (its id
// followed by 'R', text kinds 'c' and 'd'); each with its measurement rows.
bool DeleteAufmassHeaderRecs(char index, const std::string& key);
// Detaches the headers of the invoice `key` (index '3'): their IdRechnung becomes "no id".
bool UnlinkAufmassHeaderRecs(const std::string& key);
