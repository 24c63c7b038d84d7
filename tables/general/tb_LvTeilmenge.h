#pragma once
// Sub-quantities of bill positions: the part of a position's quantity that comes from a building
// element, a location, a CAD entity or a measurement row, with its own catalogue assignment codes.
// Billing database (letter M), table 'B', record t_LvTeilmenge (792 bytes).
//   index '1' (11): ID
//   index '2' (17): IdBT (11) + SzBT (6)
//   index '3' (17): IdLkt (11) + SzLkt (6)
//   index '4' (17): IdLVBeschr (11) + SzLVBeschr (6)
//   index '5' (23): IdCAD.IdEntity (11) + IdCAD.IdCadApp (6, its Word form) + SzCad (6)
// A new row is numbered within each parent it names (the parent's highest number + 1). Deleting a
// row takes its texts, relations to measurement rows, REB lines, deductions and variables along.
// Deleting a parent detaches the rows (UnlinkLvTeilmengeRecs); a row left without any parent goes.

#include "tables/SpecTable.h"

#include <string>

#pragma pack(push, 1)
// The unnamed areas keep names of this library; they are stored, initialised and converted only.
#define t_LvTeilmenge_FIELDS(X, R)                       \
    X(R, FIELD, 0, Header, TDbRecordHeader)              \
    X(R, FIELD, 48, ID, TDbEntityId)                     \
    X(R, FIELD, 52, IdBT, TDbEntityId)                   \
    X(R, FIELD, 56, SzBT, uint16_t)                      \
    X(R, FIELD, 58, IdLkt, TDbEntityId)                  \
    X(R, FIELD, 62, SzLkt, uint16_t)                     \
    X(R, FIELD, 64, IdLVBeschr, TDbEntityId)             \
    X(R, FIELD, 68, SzLVBeschr, uint16_t)                \
    X(R, FIELD, 70, IdCAD, t_IdCad)                      \
    X(R, FIELD, 76, SzCad, uint16_t)                     \
    X(R, FIELD, 78, IdAufmass, TDbEntityId)              \
    X(R, FIELD, 82, SzAufmass, uint16_t)                 \
    X(R, FIELD, 84, Unnamed84, int32_t)                  \
    X(R, FIELD, 88, Guid, TRecordGuid)                   \
    X(R, FIELD, 104, Unnamed104, uint8_t)                \
    X(R, NOTI, 105, Unnamed105, TRawBytes<41>)           \
    X(R, FIELD, 146, PosKz, char)                        \
    X(R, NOTI, 147, Unnamed147, TRawBytes<57>)           \
    X(R, FIELD, 204, Double204, double)                  \
    X(R, FIELD, 212, Double212, double)                  \
    X(R, FIELD, 220, Double220, double)                  \
    X(R, FIELD, 228, CtlgAssignCode1, TShortString<50>)  \
    X(R, FIELD, 279, CtlgAssignCode2, TShortString<50>)  \
    X(R, FIELD, 330, CtlgAssignCode3, TShortString<50>)  \
    X(R, FIELD, 381, CtlgAssignCode4, TShortString<50>)  \
    X(R, FIELD, 432, CtlgAssignCode5, TShortString<50>)  \
    X(R, FIELD, 483, CtlgAssignCode6, TShortString<50>)  \
    X(R, FIELD, 534, CtlgAssignCode7, TShortString<50>)  \
    X(R, FIELD, 585, CtlgAssignCode8, TShortString<50>)  \
    X(R, FIELD, 636, CtlgAssignCode9, TShortString<50>)  \
    X(R, FIELD, 687, CtlgAssignCode10, TShortString<50>) \
    X(R, NOTI, 738, Reserve, TRawBytes<54>)
struct t_LvTeilmenge {
    NIM_FIELDS(t_LvTeilmenge_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_LvTeilmenge)
};
NIM_LAYOUT(t_LvTeilmenge, 792, t_LvTeilmenge_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimLvTeilmengeRecord{0x5A1C3E74, 0x2B9F, 0x4D06, {0x8E, 0x41, 0x73, 0xC2, 0x0D, 0x95, 0xA8, 0x1B}};

// Running number of a row not numbered within its parent yet.
inline constexpr uint16_t kNotNumbered = 65534;
// DeleteRec with this index deletes the row whose id the key gives (it is no key of the table).
inline constexpr char kLvTeilmengeByIdIndex = '6';

class TTbLvTeilmenge : public TSpecTableClass<TTbLvTeilmenge> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // Resets the key fields of `index` in the caller's record to their unset values; another
    // index changes nothing.
    static void ClearIndex(void* record, char index);
    // The Integer at 84 becomes 0; an empty GUID a new one.
    bool ValidateRecordBeforeUpdate(void* record) override;
    // A new row (no id yet) is first numbered within each parent it names whose number is unset:
    // the last row under that parent + 1, unless that one is unnumbered too. Two processes that
    // number under one parent at the same time can give the same number; each row keeps its own id.
    // Where the last row under a parent could not be read, nothing is written (LastError the read's
    // status).
    std::string UpDateRec(void* record, char index, std::string key) override;
    // Under the whole-database lock (a lock not had deletes nothing, False): the row's texts,
    // relations, REB lines, deductions and variables, then the row. Index '6': the row of that id.
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
    using TSpecTable::Convert;
    // Rows below 807: the reserve cleared; below 808: version 808, the Integer at 84 cleared and a
    // new GUID.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};

// The sub-quantities of gDbLvEx under (index, key), last first, each with its cascade; True when
// all deletes succeeded or nothing matched.
bool TTbLvTeilmenge_DeleteRecs(char index, const std::string& key);
// Detaches the sub-quantities from a deleted parent (index '2' element, '3' location, '4' position,
// '5' CAD entity): the link is cleared (by '3' the CAD entity too) and the row written back, or
// deleted with its cascade when it names no element, location, CAD entity or measurement row any
// more. True when at least one row was handled and none failed; a failed write or delete stops
// the walk with False and leaves the rest.
bool UnlinkLvTeilmengeRecs(char index, const std::string& key);
// The same as a cascade step: True when nothing failed (also when nothing matched).
bool UnlinkLvTeilmengeRecsOfParent(char index, const std::string& key);
