#pragma once
// Catalogue descriptions: positions, group headings, notes, execution descriptions and their
// elements, building-element descriptions, pre- and post-texts and locations of a catalogue.
// Catalogue database, table 'E', record t_Beschr_DB_VERSION_201601 (made with a database record
// length of 8).
//   index '1' (11): Id
//   index '2' (30): KatOZ
//   index '3' (11): SzKat
//   index '4' (20): Name, its first 20 characters
//   index '5' (53): SzKat + Id + KzBeschr + KatOZ (TTbBeschr_Index_5)
//   index '6' (36): KatPosGUID as text without braces
//
// A description owns its short texts, text headers (with their lines), own text lines, STLB-Bau
// rows, element class, prices, cost allocations and table-'T' rows; deleting it deletes them, in
// the project folder (DeleteRec) or in the catalogue folder (DeleteKatRec).

#include "dbaccess/ITbIndex.h"
#include "tables/SpecTable.h"

#include <string>

// The record view's identity (chosen by this library).
inline constexpr TGUID IID_INimBeschrRecord{0x4C0E9B37, 0x1D62, 0x4A85, {0x9F, 0x13, 0x6B, 0xE2, 0x70, 0x58, 0xC4, 0x9A}};
inline constexpr TGUID IID_ITbBeschr_Index_5{0x538FCD88, 0x9512, 0x49A6, {0xA4, 0x62, 0x10, 0x2B, 0x4A, 0x38, 0x22, 0xAE}};

// The value of index '5': SzKat (11) + ID (11) + KzBeschr (1) + KatOZ (30). A new value has
// every number NoId and every character #4.
class ITbBeschr_Index_5 : public ITbIndex {
public:
    virtual int32_t GetSzKat() = 0;
    virtual void SetSzKat(int32_t value) = 0;
    virtual int32_t GetID() = 0;
    virtual void SetID(int32_t value) = 0;
    virtual char GetKzBeschr() = 0;
    virtual void SetKzBeschr(char value) = 0;
    virtual std::string GetKatOZ() = 0;
    virtual void SetKatOZ(const std::string& value) = 0;
};

class TTbBeschr : public TSpecTableClass<TTbBeschr> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // An older TerminPlVorg fills an empty CtlgAssignCode5.
    bool ValidateRecordAfterRead(void* record) override;
    // The cascade in the catalogue folder: texts, STLB-Bau rows and element class, and, only when
    // `deleteDeep`, prices and table-'T' rows; no cost allocations.
    bool DeleteKatRec(char index, const std::string& filterKey, bool deleteDeep);
    static std::shared_ptr<ITbBeschr_Index_5> Create_Index_5();
};

// Project folder: the descriptions of gDbKat under (index, key), each with its whole cascade.
bool DeleteBeschrRecs(char index, const std::string& key);
// Catalogue folder: the same on gDbKatalog through DeleteKatRec.
bool DeleteKatBeschrRecs(char index, const std::string& key, bool deleteDeep);
// Deletes the project description `idBeschr` unless a building element other than `idBauteil`
// uses it; False when it stays (also for NoId, while the element table is not built, and when the
// elements could not be read, which is reported). `failed`, when given, is set where the description
// stays by a failure (its users could not be read, or its delete failed): the element's own delete
// stops then, as after any dependant it could not delete.
bool DeleteUnusedBauteilBeschr(int32_t idBeschr, int32_t idBauteil, bool* failed = nullptr);
