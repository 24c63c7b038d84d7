#pragma once
// Quantity formulas: the calculation text of one owner (partial work 'T', variable 'V', building
// element 'B', deduction 'A'). Formula database, table 'B', record t_Ansatz. The row has no id of
// its own: its key is the owner reference.
//   index '1' (23): IdBezug (11) + KzBezug (1) + IdTeilmenge (11)
// Only the used part of the text is stored: the 57-byte fixed part, the text and its #0 (58 bytes
// for an empty formula; a length field of -1 counts as 58). The caller's record holds the text
// inline (the framework's TVarTail, inline form). Texts are stored in German number notation
// (decimal comma, thousands point) and handed to callers in the notation of their locale.

#include "tables/SpecTable.h"

#include <string>
#include <string_view>

inline constexpr TGUID IID_INimAnsatzRecord{0x6CFDF322, 0xC366, 0x4162, {0xAC, 0x80, 0x42, 0x8D, 0x12, 0x83, 0x34, 0x5A}};

// The stored part before the formula text.
inline constexpr int kAnsatzFixedLen = 57;
// A key must name at least the owner (id and kind) for a delete.
inline constexpr size_t kAnsatzOwnerKeyLen = 12;

class TTbAnsatz : public TSpecTableClass<TTbAnsatz> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // Set by Convert for the caller of a conversion: the formulas come from a database old enough
    // that they must be re-attached to their owners. False after construction.
    bool GetAnsaetzeUmhaengen() const { return FAnsaetzeUmhaengen; }
    void SetAnsaetzeUmhaengen(bool value) { FAnsaetzeUmhaengen = value; }

    // The caller's text from its notation into the stored German one.
    bool ValidateRecordBeforeUpdate(void* record) override;
    // And back, in the caller's record after a write and in the table's record after a read.
    bool ValidateRecordAfterUpdate(void* record) override;
    bool ValidateRecordAfterRead(void* record) override;
    // The write. A write that does not happen leaves the caller's formula text as the caller gave
    // it, so that a retry converts it once; a write asked again from inside (an overwrite the user
    // confirmed) starts from the caller's own text.
    std::string UpDateRec(void* record, char index, std::string key) override;
    // A key that does not name an owner (shorter than id and kind, or beginning with #4) deletes
    // nothing and answers False; otherwise the row goes under the whole-database lock.
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
    bool Convert(int version) override;

private:
    bool FAnsaetzeUmhaengen = false;
    const char* FShownText = nullptr;  // the caller's formula text while its write runs
    bool FConvertedBack = false;
};

// The formula text of a caller's record (up to its #0, at most the field's 4092 characters).
std::string FormelOf(const t_Ansatz& record);
// Sets it, cut to the field; a text shorter than the field ends in #0.
void SetFormel(t_Ansatz& record, std::string_view text);

// A name or formula text in that mode: every '%' becomes '$', the umlauts Ä Ö Ü ä ö ü (Windows-1252)
// become A O U a o u; 'ß' and everything else stay.
void ConvertVariableNames(char* text, size_t length);

bool DeleteAnsatzRecs(char index, const std::string& key);
bool DeleteKatAnsatzRecs(char index, const std::string& key);
