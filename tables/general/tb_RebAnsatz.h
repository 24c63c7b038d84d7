#pragma once
// REB calculation lines: one line of a quantity calculation (line mark, sign, factor, calculation
// text, sheet number) of an object (a position, a measurement row, a sub-quantity, a variable or a
// building element). Formula database (letter H), table 'A', record t_RebAnsatz (264 bytes).
//   index '1' (11): ID
//   index '2' (18): IdBezug (11) + KzBezug (1) + SzBezug (6)
//   index '3' (7):  BlattNr
//   index '4' (11): IdRechnung
//   index '5' (19): IdBlattNrBezug (11) + KzBezug (1) + BlattNr (7)
// The calculation text is stored in German number notation (decimal comma, thousands point) and
// shown in the notation of the format settings (platform/format_settings.h).

#include "tables/SpecTable.h"

#include <functional>
#include <string>
#include <string_view>

#pragma pack(push, 1)
// The unnamed fields keep names of this library.
#define t_RebAnsatz_FIELDS(X, R)                   \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, ID, TDbEntityId)               \
    X(R, FIELD, 52, IdBezug, TDbEntityId)          \
    X(R, FIELD, 56, KzBezug, char)                 \
    X(R, FIELD, 57, SzBezug, uint16_t)             \
    X(R, FIELD, 59, KZ, char)                      \
    X(R, FIELD, 60, Text60, TShortString<56>)      \
    X(R, FIELD, 117, Vorzeichen, char)             \
    X(R, FIELD, 118, Faktor, double)               \
    X(R, FIELD, 126, Text126, TShortString<3>)     \
    X(R, FIELD, 130, Double130, double)            \
    X(R, NOTI, 138, CalcText, TRawBytes<70>)       \
    X(R, FIELD, 208, BlattNr, TShortString<7>)     \
    X(R, FIELD, 216, Text216, TShortString<20>)    \
    X(R, FIELD, 237, IdCAD, t_IdCad)               \
    X(R, FIELD, 243, IdAufmass, TDbEntityId)       \
    X(R, FIELD, 247, SzAufmass, uint16_t)          \
    X(R, FIELD, 249, IdRechnung, TDbEntityId)      \
    X(R, FIELD, 253, IdBlattNrBezug, TDbEntityId)  \
    X(R, FIELD, 257, Char257, char)                \
    X(R, NOTI, 258, Reserve, TRawBytes<6>)
struct t_RebAnsatz {
    NIM_FIELDS(t_RebAnsatz_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_RebAnsatz)
};
NIM_LAYOUT(t_RebAnsatz, 264, t_RebAnsatz_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimRebAnsatzRecord{0x9D3B6F20, 0x41C8, 0x4E7A, {0xA5, 0x12, 0x6B, 0xE0, 0x37, 0xC9, 0x84, 0x5D}};

// Bytes of the calculation text field.
inline constexpr size_t kCalcTextSize = 70;
// IdBlattNrBezug of a line whose kind has no sheet numbering of a bill.
inline constexpr TDbEntityId kNoSheetBill = NoId - 1;

// The calculation text of a record: its bytes up to the first zero, all 70 without one.
std::string CalcTextOf(const t_RebAnsatz& record);
// Writes `text` (cut to 70 bytes) into the field, followed by a zero when shorter.
void SetCalcText(t_RebAnsatz& record, std::string_view text);

// Called with each line; False ends the walk.
using TRebAnsatzFunc = std::function<bool(const t_RebAnsatz& line)>;

class TTbRebAnsatz : public TSpecTableClass<TTbRebAnsatz> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // On save: an unset sheet bill (none or no bill) takes the id of the bill the host works on;
    // a line mark outside ' *12345HLPVZ' becomes ' '; the calculation text goes into German notation.
    bool ValidateRecordBeforeUpdate(void* record) override;
    // After a write and a read: the calculation text back in the notation of the format settings.
    bool ValidateRecordAfterUpdate(void* record) override;
    bool ValidateRecordAfterRead(void* record) override;
    // The debug notes on lines without object or measurement row, then the write. A write that does
    // not happen leaves the caller's calculation text as the caller gave it.
    std::string UpDateRec(void* record, char index, std::string key) override;
    using TSpecTable::Convert;
    // Rows below 808 are rebuilt from the 216-byte layout (version 808, 264 bytes).
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;

    // SzBezug of the last line of (idBezug, kzBezug) on index '2'; 0 when there is none or the
    // object is unset; NoWord (no number) when the lines could not be read (ReadFailed, LastError
    // its status).
    uint16_t GetGreatestSzBezug(TDbEntityId idBezug, char kzBezug);
    // For the kinds A, L, O, P, S, T and V the id of the bill the host works on (none without one);
    // for the others kNoSheetBill.
    static TDbEntityId GetIdBlattNrBezug(char kz);
    // Every line of kind 'T' whose sheet bill is `lvId`, in the order of index '2', until `func`
    // answers False; nothing for an unset id. A walk that ended on a failed read leaves its status
    // in LastError (ReadFailed).
    void IterateAufmassRebAnsaetzeOfLv(TDbEntityId lvId, const TRebAnsatzFunc& func);

    // The lines of gDbAnsatz under (index, key), last first; True when all deletes succeeded or
    // nothing matched.
    static bool DeleteRecs(char index, const std::string& key);

private:
    const uint8_t* FShownText = nullptr;  // the caller's text while its write runs
    bool FConvertedBack = false;
};

// Detaches the lines from a deleted invoice (index '4' key): each line's IdRechnung is cleared and
// written back, under the whole-database lock of gDbAnsatz. False when the lock was not had
// (nothing changed) or a write failed (the walk stops there, the rest stays); True otherwise.
bool UnlinkRebAnsatzRecs(const std::string& key);
