#pragma once
// Materials of the cost estimation: supplier, codes, descriptions, unit, factor, manual price and
// markup. Material database; the host's registry gives the table letter.
//   index '1' (23): KZMD (1) + IDLIEF + ID
//   index '2' (52): KZMD + CODE (40) + IDLIEF
//   index '3' (11): SORT

#include "tables/SpecTable.h"

#include <string>

// The record view's identity (chosen by this library).
inline constexpr TGUID IID_INimKrMATRecord{0x19C8F4E6, 0x72AB, 0x4D30, {0xA8, 0x5D, 0x3B, 0x94, 0x0E, 0x61, 0xF2, 0x7C}};

class TTbMatR : public TSpecTableClass<TTbMatR> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The table description's defaults, and the factor's none value 2147483647.0.
    void InitRecord(void* record) override;
    // Index '1': the next ID of the given kind and supplier (kind 'M', supplier 1 and ID 1 where
    // the key leaves them open). Index '2': the caller record's key. Index '3': the next SORT.
    // Where the last key of index '1' or '3' could not be read: no key (LastError its status).
    std::string GetNextFreeKey(void* record, char index, const std::string& key) override;
    // Tells the database provider whether the stored rows predate 734 (ChangeAdrId), then
    // converts; the currency pass leaves the flag alone.
    bool Convert(int version) override;
    // Index '1': the material's identifications go with it (by the id of the row read). The delete
    // runs inside the database lock. A search key beginning with #0 is refused.
    bool DeleteRec(char index, const std::string& filterKey) override;
    // Removes every material whose KZMD is not 'D', 'M' or 'V'; stops (False) when a delete fails,
    // the same key comes back or a read of the rows fails (reported with its status).
    bool ControlTable();

private:
    // A search key of `index` that begins with #0: the key match would end before it began.
    bool IsUnaddressable(char index, const std::string& key);
};
