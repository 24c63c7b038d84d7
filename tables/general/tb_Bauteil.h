#pragma once
// Building elements of a project or of a catalogue folder: one row per node of the element tree.
// Building-element database, table 'D', record t_Bauteil_3000.
//   index '1' (11): ID
//   index '2' (11): IdBeschr
//   index '3' (18): KzListe + ZuBT + SzBT (the children of a row in one list, in order)
//   index '4' (7):  KzListe + SzPrj
//   index '5' (30): Code
//
// Rows of the element list (KzListe 'B') are structure levels and elements; rows of the
// partial-work list (KzListe 'T') hang below a row through ZuBT. A root has ZuBT = NoId - 1.
//
// Deleting a project element deletes its documents, variables, relations, sub-quantities,
// formulas and flag rows, unlinks the bill sub-quantities, deletes its partial works, each with
// this same cascade, and then drops its catalogue description when no other element uses it (only
// then: an element kept by a dependant it could not read keeps its description). The
// walk down the partial works keeps the ids it has entered: a row met again (a cycle in ZuBT) is
// reported and not entered twice. In the catalogue folder an element takes its description (deep),
// its variables and its partial works with their formulas, one level deep.

#include "tables/SpecTable.h"

#include <string>

// The record view's identity (chosen by this library).
inline constexpr TGUID IID_INimBauteilRecord{0x5B1D6E0C, 0x7A43, 0x4C19, {0x8E, 0x2F, 0x91, 0x3A, 0x64, 0xD7, 0x0B, 0x58}};

class TTbBauteil : public TSpecTableClass<TTbBauteil> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // Project folder: the element with everything that depends on it. Catalogue folder: as
    // DeleteKatBTRec.
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
    // Catalogue folder: the element with its description (deep), variables and partial works.
    bool DeleteKatBTRec(char index, const std::string& filterKey);
    // Catalogue folder: one row after its formulas.
    bool DeleteKatTLRec(char index, const std::string& filterKey);
    // Records older than 809 get the header version 809, the full length and no price region.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
};

// Project folder: the rows of gDbTolvy under (index, key), each with its whole cascade. A
// partial-work key (index '3') whose parent id is unset deletes nothing and answers True.
bool DeleteBauteilRecs(char index, const std::string& key);
// Catalogue folder: the rows of gDbKatTolvy under (index, key), each through DeleteKatTLRec.
bool DeleteKatBauteilRecs(char index, const std::string& key);
// The routine the registry calls, in the folder of `args`.
bool DeleteBauteilRecsIn(char index, const std::string& key, const TDeleteArgs& args);

// The text of the finding when a partial-work walk comes back to a row it has entered.
inline constexpr const char* kPartialWorkCycle = "cycle in the partial-work tree: row reached again, not entered twice";
