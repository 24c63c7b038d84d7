#pragma once
// Groups of a bill of quantities (award units, titles, sub-titles): position number, award and
// supplement state, status, totals and catalogue codes of each. Where a group stands in the
// bill's tree is its structure row; its long description is a catalogue description (IDBeschr).
// LV database, table 'D', record t_LvBg (992 bytes): the part shared with positions, then the
// group's own totals.
//   index '1' (11): ID

#include "tables/boq/LvBgBeschrCommon.h"

#include <string>

#pragma pack(push, 1)
#define t_LvBg_FIELDS(X, R)                        \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, LvBgBeschr, t_LvBgBeschr_3000) \
    X(R, FIELD, 824, LvBg, t_LvBg2_DB_VERSION_201401)
struct t_LvBg {
    NIM_FIELDS(t_LvBg_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_LvBg)
};
NIM_LAYOUT(t_LvBg, 992, t_LvBg_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimLVBgRecord{0x131BF8C0, 0x8E52, 0x461F, {0xB9, 0xDC, 0xBC, 0x65, 0x80, 0x2A, 0x60, 0x9F}};

class TTbLvBg : public TSpecTableClass<TTbLvBg> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // A group is stored under the key its caller gives; only a key that names nothing gets the
    // next free id.
    std::string GetNextFreeKey(void* record, char index, const std::string& key) override;
    using TSpecTable::Convert;
    // The currency pass converts every amount but the cover and the filler amount.
    bool Convert(int version) override;
    // Rows stored before 809 get a GUID, the cover, filler and offer defaults and empty reserves.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};

// The groups of gDbLV under (index, key), each with its catalogue description.
bool DeleteLvBgRecs(char index, const std::string& key);
