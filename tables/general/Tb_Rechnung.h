#pragma once
// Invoices raised against contracts: billing database (letter M), table 'F', record
// t_Rechnung_3200.
//   index '1' (11): ID
//   index '2' (17): IdVertrag (11) + SzVertrag (6)
//   index '3' (28): IdProjekt (11) + IdLv (11) + SzLv (6)
//   index '4' (17): IdLv (11) + SzLv (6)
//   index '5' (11): Sort
// Deleting an invoice deletes its deductions and texts and unlinks its measurements, measurement
// headers and REB formula rows first, keyed by the id of the row read.

#include "tables/SpecTable.h"

#include <string>

inline constexpr TGUID IID_INimRechnungRecord{0x8BDD90E1, 0xD80B, 0x4C22, {0x82, 0x37, 0xBC, 0x62, 0xAD, 0xA5, 0x62, 0x0F}};

// CalcDataVersion of a new invoice; up to kGrossDeductionsVersion the net deductions are derived
// from the gross ones on every save.
inline constexpr uint8_t kNewInvoiceCalcVersion = 255;
inline constexpr uint8_t kGrossDeductionsVersion = 2;

class TTbRechnung : public TSpecTableClass<TTbRechnung> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The defaults, with RechModul 'B' in the Kestor module and 'A' otherwise.
    void InitRecord(void* record) override;
    // The amounts without currency take the folder's (the net deductions and the gross discount
    // amount by their own rule): for CalcDataVersion 2 and below the net deductions are the gross
    // ones divided by 1 + Mwst/100, above they start at 0; the gross discount amount is the
    // discount amount times that factor.
    bool ValidateRecordBeforeUpdate(void* record) override;
    using TSpecTable::Convert;
    // Rows up to 810: record version 811, 1264 bytes.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
    std::string CurrentRecordToString();
};

// The invoices under `key` on `index`, last first; before each row its documents (the row's id
// followed by 'Q', text kinds 'w' and 'x').
bool DeleteRechnungRecs(char index, const std::string& key);
