/*
 * Keeps formula texts in German number notation while callers work in their own. A read converts
 * the text once the framework has finished with the record. A write converts it in
 * ValidateRecordBeforeUpdate and back in ValidateRecordAfterUpdate; UpDateRec wraps both and uses
 * FShownText and FConvertedBack to keep the caller's text through a write that fails. Deletes need
 * a key that names the owner. Old rows are upgraded as raw bytes at their old offsets, through the
 * conversion tables.
 */
#include "tables/general/tb_Ansatz.h"

#include "dbaccess/std_db.h"
#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "tables/DeleteRunner.h"
#include "tables/ShownText.h"
#include "tables/general/tb_Waehrung.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {
using R = t_Ansatz;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug), NIM_KEY_INT(R, IdTeilmenge)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdBezug, NoId), NIM_DEFAULT(R, KzBezug, KeyFiller),
                                       NIM_DEFAULT(R, IdTeilmenge, NoId)};

constexpr TOwnerKind kOwners[] = {
    {"A", dfLvEx, "TTbAbzug"}, {"BT", dfTolvy, "TTbBauteil"}, {"V", dfTolvy, "TTbVariable"}};

// KzBezug comes before IdBezug because it picks the owner table: with 'V' the id is looked up in
// TTbVariable. A blank kind ends the checks, as there is no table to look in.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdBezug),
    NIM_CHECK_MESSAGE(R, KzBezug, "KzBezug=", ""),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", ' ', "T=Teilleistung, V=Variable, B=Bauteil, A=Abzug "),
    NIM_CHECK_STOP_IF_DEFAULT_CHAR(R, KzBezug, "KzBezug", ' '),
    NIM_CHECK_OWNER(R, IdBezug, "IdBezug", KzBezug, kOwners),
    NIM_CHECK_STOP_IF_DEFAULT_VALUE(R, IdBezug, "IdBezug", NoId),
    NIM_CHECK_FOREIGN(R, IdTeilmenge, "IdTeilmenge", NoId, dfTolvy, "TTbTeilmenge"),
};

// Conversions work on the old layout with the 5-byte core header.
constexpr uint16_t kOldIdTeilmenge = CoreHeaderOffset(offsetof(R, IdTeilmenge));  // 10
constexpr uint16_t kOldFormel = CoreHeaderOffset(offsetof(R, Formel));            // 14
constexpr int kLengthFrom719 = 1039;

// The formula text of the old record in the variable-name conversion mode.
void ConvertOldFormel(TConvertContext& context) {
    // A record of 14 bytes or fewer holds no text, and for a shorter one the subtraction below
    // would wrap around to a huge length.
    if (!VariableNameConversionMode() || context.New.size() <= kOldFormel) return;
    char* text = reinterpret_cast<char*>(context.New.data() + kOldFormel);
    ConvertVariableNames(text, strnlen(text, context.New.size() - kOldFormel));
}

// The inserted id takes bytes 10 to 13 and pushes the formula text from 10 to 14, where
// ConvertOldFormel looks for it.
constexpr TConvertAction kTo719[] = {ConvertInsert(TConvertOp::InsertInt, kOldIdTeilmenge, NoId)};
constexpr TConvertAction kNames[] = {ConvertCode(ConvertOldFormel)};
constexpr TConvertStep kConversions[] = {
    {719, TConvertWhen::Below, kLengthFrom719, TConvertBase::Keep, kTo719},
    {kOldConversionVersion, TConvertWhen::Always, 0, TConvertBase::Keep, kNames, false},
};

constexpr TVarTail kTail{.Form = TVarTailForm::InlineText, .FixedLength = kAnsatzFixedLen};
static_assert(offsetof(R, Formel) == kAnsatzFixedLen);

using TNotation = std::string (*)(std::string_view);

// The formula text of `record` (at most `capacity` characters) rewritten in another notation.
void ConvertNotation(void* record, size_t capacity, TNotation notation) {
    if (!record) return;
    char* text = static_cast<char*>(record) + kAnsatzFixedLen;
    const size_t n = strnlen(text, capacity);
    const std::string converted = notation(std::string_view(text, n));
    // The result may be longer than the field and is then cut. With a capacity of 10, a result of
    // 12 characters fills all 10 places without a #0, while one of 7 gets its #0 at position 7.
    const size_t m = std::min(converted.size(), capacity);
    std::memcpy(text, converted.data(), m);
    if (m < capacity) text[m] = '\0';
}
}  // namespace

const TTableSpec& TTbAnsatz::Spec() {
    static const TTableSpec spec{.ClassName = "TTbAnsatz",
                                 .DbKind = dfAnsatz,
                                 .TableLetter = 'B',
                                 .DbRecLen = sizeof(R),
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimAnsatzRecord,
                                 .Conversions = kConversions,
                                 .CallerChosenKeys = "1",
                                 .VarTail = &kTail};
    return spec;
}

bool TTbAnsatz::ValidateRecordBeforeUpdate(void* record) {
    ConvertNotation(record, std::tuple_size_v<TFormelArray>, LocalToGermanNumberText);
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

bool TTbAnsatz::ValidateRecordAfterUpdate(void* record) {
    ConvertNotation(record, std::tuple_size_v<TFormelArray>, GermanToLocalNumberText);
    // Tells the write in UpDateRec that the text is already in the caller's notation again.
    FConvertedBack = true;
    return TSpecTable::ValidateRecordAfterUpdate(record);
}

std::string TTbAnsatz::UpDateRec(void* record, char index, std::string key) {
    if (!record) return TSpecTable::UpDateRec(record, index, std::move(key));
    char* text = static_cast<char*>(record) + kAnsatzFixedLen;
    // The lambda moves `key` away, so it is good for one call.
    return WriteKeepingShownText<std::tuple_size_v<TFormelArray>>(
        text, FShownText, FConvertedBack, [&] { return TSpecTable::UpDateRec(record, index, std::move(key)); });
}

bool TTbAnsatz::ValidateRecordAfterRead(void* record) {
    // The framework first ends the text where the record read ends.
    const bool inherited = TSpecTable::ValidateRecordAfterRead(record);
    size_t capacity = std::tuple_size_v<TFormelArray>;
    // The table's own buffer can be shorter than the full record, so the text is bounded by what
    // was read: 80 bytes leave 23 for it. At 57 bytes or fewer the capacity is 0, which avoids an
    // unsigned wrap and makes the conversion write nothing.
    if (record == GetDbRecord())
        capacity = std::min<size_t>(capacity, CurrentBufferSize() > kAnsatzFixedLen ? CurrentBufferSize() - kAnsatzFixedLen : 0);
    ConvertNotation(record, capacity, GermanToLocalNumberText);
    return inherited;
}

bool TTbAnsatz::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    // The 11 characters of the id alone are not enough: a variable and a building element can have
    // the same id, and such a prefix would select the formulas of both.
    if (filterKey.size() < kAnsatzOwnerKeyLen || filterKey.front() == KeyFiller) {
        ReportDeleteFinding({Spec().ClassName, IndexLetter(index), filterKey, kDeleteRefusedKey});
        return false;
    }
    return DeleteInsideDbLock(*this, [&] { return TSpecTable::DeleteIn(args, index, filterKey); });
}

bool TTbAnsatz::Convert(int version) {
    // The currency pass is no real version and leaves the flag as the last real one set it: 726
    // sets it, 727 clears it.
    if (version != kCurrencyPassVersion) FAnsaetzeUmhaengen = version < 727;
    return TSpecTable::Convert(version);
}

std::string FormelOf(const t_Ansatz& record) { return std::string(VarBlock(TTbAnsatz::Spec(), &record)); }

void SetFormel(t_Ansatz& record, std::string_view text) { SetVarBlock(TTbAnsatz::Spec(), &record, text); }

void ConvertVariableNames(char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // Without the cast, a signed char would make 0xC4 negative and no umlaut case would match.
        // Each replacement is one byte for one byte, so the text keeps its length; a #0 does not
        // end the loop, so `length` must be the bound.
        switch (static_cast<unsigned char>(text[i])) {
            case '%': text[i] = '$'; break;
            case 0xC4: text[i] = 'A'; break;
            case 0xD6: text[i] = 'O'; break;
            case 0xDC: text[i] = 'U'; break;
            case 0xE4: text[i] = 'a'; break;
            case 0xF6: text[i] = 'o'; break;
            case 0xFC: text[i] = 'u'; break;
            default: break;
        }
    }
}

bool DeleteAnsatzRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbAnsatz>(TDeleteRoutineId::DeleteAnsatzRecs, {}, index, key);
}

bool DeleteKatAnsatzRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbAnsatz>(TDeleteRoutineId::DeleteAnsatzRecs, InFolder(TDataFolder::Catalogue), index, key);
}
