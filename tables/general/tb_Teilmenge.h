#pragma once
// Sub-quantities of building elements: one quantity of an element, placed at a location, tied to
// an LV position and a CAD entity. Building-element database, table 'G', record
// t_Teilmenge_201501 (696 bytes).
//   index '1' (11): ID
//   index '2' (17): IdBT (11) + SzBT (6)
//   index '3' (17): IdLkt (11) + SzLkt (6)
//   index '4' (17): IdLVBeschr (11) + SzLVBeschr (6)
//   index '5' (23): IdCAD.IdEntity (11) + IdCAD.IdCadApp (6, as an unsigned number: 032767 when
//                   unset) + SzCad (6)
// A sub-quantity carries, per partial work of its element, a link row (TTbTLanTM) and a formula
// (TTbAnsatz, owner kind 'B'). Deleting it deletes its variables, relations, flag rows, links and
// formulas, then the row, under the whole-database lock.

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimTeilmengeRecord{0xD720FF67, 0xD43A, 0x415D, {0xB1, 0x4F, 0x27, 0x0E, 0x7E, 0xAA, 0x2E, 0x8C}};

// Running numbers of a new sub-quantity: not yet numbered.
inline constexpr uint16_t kTeilmengeSzUnset = 65534;

// Table objects the host assigns for CopyTLDaten (never this library): a partial-work link table
// and a formula table of the open project. Not owned here.
inline IStdTB* gTbTLanTM = nullptr;
inline IStdTB* gTbAnsatz = nullptr;

// What CopyTLDaten and DeleteTLDaten report, through the delete runner's finding hook.
inline constexpr const char* kTeilmengeNoHostTables = "no link or formula table assigned by the host: nothing copied";
inline constexpr const char* kTeilmengeNoTarget = "target sub-quantity not read: nothing copied";
inline constexpr const char* kTeilmengeNoElementTable = "no building-element table: no partial works walked";

class TTbTeilmenge : public TSpecTableClass<TTbTeilmenge> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The cascade (variables, relations, flag rows, then the links and formulas of DeleteTLDaten)
    // and the row, under the whole-database lock.
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
    // Gives the target sub-quantity the partial-work links and formulas the source has (both keys
    // on `index`); the source's rows stay. False, with nothing written, for a source without
    // element, a target that cannot be read, or when the host assigned no link or formula table.
    // A read that fails (the source, the target, the partial works, a link or a formula) stops the
    // copy with False; what was written stays, and the copy finding (kCopyReadFailed) counts it.
    bool CopyTLDaten(char index, const std::string& sourceKey, const std::string& targetKey);
    // Deletes the partial-work links and formulas of a sub-quantity; False for one without element,
    // when one of those deletes fails (the walk stops there), and when the partial works could not
    // be read (reported, kDeleteReadFailed): then nothing is deleted and the sub-quantity's delete
    // keeps the row.
    bool DeleteTLDaten(char index, const std::string& key);

private:
    bool DeleteTLDatenOf(const t_Teilmenge_201501& row);
};

bool DeleteTeilmengeRecs(char index, const std::string& key);
