#pragma once
// Contracts awarded for a bill of quantities: billing database (letter M), table 'E', record
// t_Vertrag_3300.
//   index '1' (11): ID
//   index '2' (17): IdLv (11) + SzLv (6)
//   index '3' (28): IdProjekt (11) + IdLv (11) + SzLv (6)
//   index '4' (11): Sz
// Deleting a contract unlinks its measurements and deletes its invoices, remark texts, deductions
// and address references first, all keyed by the id of the row read (the address references also
// by the active project's identifier: without an active project that step is passed). A row that
// cannot be read deletes nothing.

#include "tables/DeleteRunner.h"
#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimVertragRecord{0x4605B3B0, 0x0CC4, 0x4BD7, {0xA6, 0xF2, 0x8D, 0xF2, 0xA0, 0x0E, 0x68, 0xA5}};

// The record length of the billing database (contracts, invoices, deductions, measurements).
inline constexpr int kLvExDbRecLen = 1264;
// The warranty units the warranty-unit rule knows.
inline constexpr const char* kWarrantyMonths = "Months";
inline constexpr const char* kWarrantyYears = "Years";

class TTbVertrag : public TSpecTableClass<TTbVertrag> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // A row handed to the caller with BasisForBrutto #0 gets ' ' there first.
    void DataMove(void* source, void* dest, char index, bool toCaller) override;
    // The warranty-unit rule on every row read.
    bool ValidateRecordAfterRead(void* record) override;
    // The currency id and the amounts without currency take the folder's currency, an empty
    // warranty unit becomes "Months", then the warranty-unit rule.
    bool ValidateRecordBeforeUpdate(void* record) override;
    using TSpecTable::Convert;
    // Rows up to 811: record version 812, 616 bytes, customer and supplier numbers empty.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
    // The class name, a tab and the debug text of the current row.
    std::string CurrentRecordToString();
};

// A warranty of more than 10 years is kept in months; a warranty without unit counts in months.
void ApplyWarrantyUnitRule(t_Vertrag_3300& contract);

// The row delete of a unit routine whose rows own documents: the documents of the row (its
// index-'1' key, i.e. its id, followed by `relation`, with the two text kinds), then the row.
TRowDelete DeleteWithDocuments(char relation, char kind1, char kind2);

// The contracts under `key` on `index`, last first; before each row its documents (the row's id
// followed by 'N', text kinds 'W' and 'X').
bool DeleteVertragRecs(char index, const std::string& key);
