#pragma once
// Bm texts of a content, of any length. Bm database, table 'F'. The stored record is the 59-byte
// fixed part followed by TextLen bytes of text; a caller's record (t_BmText) holds a pointer to a
// buffer of at least TextLen + 1 bytes (text and #0) that the record owns (FreeRecord). A stored
// length is never trusted past the record read.
//   index '1' (18): kind ('A' + Kind) + IdOwner (11) + SzText (6)
// A text is written under the key of its own fields; it has no check. A new record gets its key
// fields and an empty length only: its buffer stays the caller's, so a caller's record starts
// zeroed.
// A data move that fails (no memory for the text) is reported to the exception handler, and a
// write whose record could not be moved in whole writes nothing.

#include "dbkernel/BmRecords.h"
#include "tables/SpecTable.h"

#include <string>
#include <string_view>

inline constexpr TGUID IID_INimBMTextRecord{0x4FE2E36B, 0x8689, 0x433F, {0xAF, 0xCD, 0x74, 0xAC, 0x47, 0x05, 0x25, 0xAC}};
inline constexpr const char* kBmTextDataMoveContext = "interner Fehler: TTbBmText.DataMove";

class TTbBmText : public TSpecTableClass<TTbBmText> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    // Kind, IdOwner, SzText and TextLen only.
    void InitRecord(void* record) override;
    void DataMove(void* source, void* dest, char index, bool toCaller) override;
    // False when the caller's record could not be moved in.
    bool SetKeyString(void* record, char index, const std::string& key) override;
    bool ValidateRecordBeforeUpdate(void* record) override;
    void DoValidateRecord(IDataCheck&, const std::shared_ptr<INimRecord>&, const std::shared_ptr<INimRecord>&) override {}
    // The rows of `source` under `filterKey` on `index` into `target`, each under `newKey` and the
    // rest of its own key; the last key written, #4 when none, empty when the source could not be
    // read (TSpecTable::CopyR).
    static std::string CopyR(TStdTB& source, TStdTB& target, char index, const std::string& filterKey,
                             const std::string& newKey);

private:
    bool FMoveInFailed = false;  // the last move of a caller's record into the table failed
};

// The text of a caller's record, and a new one for it (its buffer grown as needed).
std::string_view TextOf(const t_BmText& text);
void SetText(t_BmText& text, std::string_view value);
