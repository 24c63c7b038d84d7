#pragma once
// Price levels: groups of catalogue prices, in a tree (ZuPrNiveau). Price database (dfYPR); the
// host's registry gives the table letter.
//   index '1' (11): Id
//   index '2' (11): ZuPrNiveau

#include "tables/SpecTable.h"

#include <string>

// The record view's identity (chosen by this library).
inline constexpr TGUID IID_INimPrNiveauRecord{0x2B9D6E14, 0x5A37, 0x4F08, {0xB1, 0xC6, 0x7E, 0x20, 0x93, 0x4A, 0xD5, 0x61}};

class TTbPrNiveau : public TSpecTableClass<TTbPrNiveau> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The table description's defaults, and today as both dates.
    void InitRecord(void* record) override;
    // With bit 7: the caller record's Id. Otherwise one more than the highest Id below the
    // reserved ids ($7FFFFFFC and up), 1 when there is none; empty when the rows could not be read
    // (LastError says why). The key is not set into a record.
    std::string GetNextFreeKey(void* record, char index, const std::string& key) override;
    // The creating and the changing user are stamped once: fields still unset (-1, empty) get the
    // current user's id and name (at most 10 characters).
    bool ValidateRecordBeforeUpdate(void* record) override;
};
