#pragma once
// Positions and the other entries of a bill of quantities (normal positions, notes, lead, sub- and
// execution descriptions, element descriptions, pre- and post-texts): position number, quantities,
// unit prices with their shares, and states. Where an entry stands in the bill's tree is its
// structure row; its long description is a catalogue description (IDBeschr). LV database, table
// 'E', record t_LvBeschr (1000 bytes): the part shared with groups, then the position's own.
//   index '1' (11): ID
//
// A position with a description owns its measurements, sub-quantities, calculation lines,
// partial-work variables and markup sub-quantities; deleting it deletes them (and, unless asked
// not to, the description).

#include "tables/boq/LvBgBeschrCommon.h"

#include <string>

#pragma pack(push, 1)
#define t_LvBeschr_FIELDS(X, R)                    \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, LvBgBeschr, t_LvBgBeschr_3000) \
    X(R, FIELD, 824, LvBeschr, t_LvBeschr2_DB_VERSION_201401)
struct t_LvBeschr {
    NIM_FIELDS(t_LvBeschr_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_LvBeschr)
};
NIM_LAYOUT(t_LvBeschr, 1000, t_LvBeschr_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimLVBeschrRecord{0x3D307D7C, 0x4FFF, 0x4D9F, {0xA6, 0x1C, 0x17, 0x7F, 0x89, 0xBF, 0x52, 0x29}};
inline constexpr TGUID IID_INimLvBeschr2Record{0xC664FE26, 0x6735, 0x4685, {0xAF, 0x65, 0x01, 0x2D, 0xCF, 0x9F, 0xFC, 0xAF}};

class TTbLvBeschr : public TSpecTableClass<TTbLvBeschr> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // A position is stored under the key its caller gives; only a key that names nothing gets the
    // next free id.
    std::string GetNextFreeKey(void* record, char index, const std::string& key) override;
    // The position with its dependants and its description.
    bool DeleteRec(char index, const std::string& filterKey) override { return DeleteRecEx(index, filterKey, true); }
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
    // The same, keeping the description unless `withBeschr`.
    bool DeleteRecEx(char index, const std::string& filterKey, bool withBeschr);
    using TSpecTable::Convert;
    // The currency pass converts every amount but the cover and the filler amount.
    bool Convert(int version) override;
    // Rows stored before 809 get a GUID and the cover, filler and offer defaults.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;

private:
    bool DeleteWithDependants(const TDeleteArgs& args, char index, const std::string& filterKey, bool withBeschr);
};

// The positions of gDbLV under (index, key), each with its dependants and description.
bool DeleteLvBeschrRecs(char index, const std::string& key);
