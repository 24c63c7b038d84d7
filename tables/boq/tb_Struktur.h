#pragma once
// The tree of a bill of quantities: one row per group or position-like entry, naming the bill,
// the parent group, the parent position and the sort numbers at each level. The entries
// themselves are rows of the group table (KzBgBeschr 'B') and of the position table (every other
// kind), named by IdBgBeschr. LV database, table 'C', record t_Struktur (77 bytes).
//   index '1' (11): IdBgBeschr
//   index '2' (22): IdLv + SzLv
//   index '3' (56): IdLv + KzBgBeschr ('0' for #0) + ZuBg + SzBg + ZuPos + SzPos
//   index '4' (55): IdLv + ZuBg + SzBg + ZuPos + SzPos (TTbStruktur_Index_4)
//
// Deleting a row deletes its entry's group and position rows and its measurements, by the
// entry id of the row read.

#include "dbaccess/ITbIndex.h"
#include "tables/SpecTable.h"

#include <memory>
#include <string>

inline constexpr TGUID IID_INimStrukturRecord{0xA12B73B1, 0x0B53, 0x43DF, {0xA2, 0xA3, 0x1E, 0x77, 0x3C, 0x62, 0x94, 0x46}};
inline constexpr TGUID IID_ITbStruktur_Index_4{0x9B3330B0, 0x07B9, 0x4B96, {0xB5, 0x5F, 0x9D, 0xB2, 0xC8, 0x0D, 0x71, 0xEA}};

// The value of index '4': IdLv, ZuBg, SzBg, ZuPos, SzPos (11 each); a new value has all NoId.
class ITbStruktur_Index_4 : public ITbIndex {
public:
    virtual int32_t GetIdLv() = 0;
    virtual void SetIdLv(int32_t value) = 0;
    virtual int32_t GetZuBg() = 0;
    virtual void SetZuBg(int32_t value) = 0;
    virtual int32_t GetSzBg() = 0;
    virtual void SetSzBg(int32_t value) = 0;
    virtual int32_t GetZuPos() = 0;
    virtual void SetZuPos(int32_t value) = 0;
    virtual int32_t GetSzPos() = 0;
    virtual void SetSzPos(int32_t value) = 0;
};

class TTbStruktur : public TSpecTableClass<TTbStruktur> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    static std::shared_ptr<ITbStruktur_Index_4> Create_Index_4();
};

// The structure rows of gDbLV under (index, key), each with its entry's rows; the bill's delete
// takes index '2' with the bill's id.
bool DeleteStrukturRecs(char index, const std::string& key);
