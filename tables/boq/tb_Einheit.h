#pragma once
// Units of measure of the master data, with their UN/ECE common codes. Master-data database; the
// host's registry gives the table letter.
//   index '1' (12): Gruppe + IdEinheit (6 each)
//   index '2' (12): Gruppe + Sortierung (6 each)

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimEinheitRecord{0x8A7677D1, 0xCDBB, 0x4B8F, {0xB5, 0xB9, 0x3E, 0x10, 0x0D, 0x80, 0x2A, 0x30}};

class TTbEinheit : public TSpecTableClass<TTbEinheit> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // A given key (other than empty or a single #4) unchanged. Otherwise the caller's record gets
    // Gruppe 0 and the IdEinheit after the last row's (whatever its Gruppe), 1 in an empty table;
    // the result is the key of (0, that id). Empty, the record unchanged, when the last row could
    // not be read (LastError says why).
    std::string GetNextFreeKey(void* record, char index, const std::string& key) override;
    // A failure is reported through the central handler and answers False; key fields set before
    // it stay.
    bool SetKeyString(void* record, char index, const std::string& key) override;
    // A key shorter than a whole index-'1' key (12) is refused.
    bool DeleteRec(char index, const std::string& filterKey) override;
    // The data steps; the step below 780 only for a stored record of 56 or 61 bytes.
    bool Convert(int version) override;
    // Up to version 810: header version 811, length 120, "Jr" becomes "a", and CommonCode is
    // derived from the unit text.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};
