/*
 * Describes the table of Bm texts, whose records end in a text of variable length held through a
 * pointer. Moving such a record can fail, and DataMove reports the failure instead of raising it;
 * the member FMoveInFailed carries it to SetKeyString or ValidateRecordBeforeUpdate, which then
 * refuse the record.
 */
#include "tables/boq/tb_BmText.h"

#include "foundation/ExceptionHandler.h"
#include "foundation/KeyTexts.h"

#include <utility>

namespace {
using R = t_BmText;

constexpr TKeyPart kKey1[] = {NIM_KEY_KIND(R, Kind), NIM_KEY_INT(R, IdOwner), NIM_KEY_SMALLINT(R, SzText)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// The record stores the text's length and a pointer to it; the fixed part ends where that pointer
// begins.
constexpr TVarTail kTail{.Form = TVarTailForm::Pointer,
                         .FixedLength = kBmTextFixedLen,
                         .LengthAt = offsetof(R, TextLen),
                         .PointerAt = offsetof(R, Text),
                         .Terminated = true};
static_assert(offsetof(R, Text) == kBmTextFixedLen);
}  // namespace

const TTableSpec& TTbBmText::Spec() {
    static const TTableSpec spec{.ClassName = "TTbBmText",
                                 .DbKind = dfNONE,
                                 .TableLetter = 'F',
                                 .DbRecLen = kBmDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .ViewGuid = IID_INimBMTextRecord,
                                 .CallerChosenKeys = "1",
                                 .VarTail = &kTail,
                                 .NotUsedInit = TNotUsedInit::Nothing};
    return spec;
}

// Sets the key fields directly, as the spec lists no defaults; a length of 0 means an empty text.
void TTbBmText::InitRecord(void* record) {
    auto& r = *static_cast<R*>(record);
    r.Kind = 0;
    r.IdOwner = NoId;
    r.SzText = NoSmallInt;
    r.TextLen = 0;
}

void TTbBmText::DataMove(void* source, void* dest, char index, bool toCaller) {
    // Only a move into the table resets the flag, so a read in between cannot hide a failed write.
    if (!toCaller) FMoveInFailed = false;
    try {
        TSpecTable::DataMove(source, dest, index, toCaller);
    } catch (...) {
        // Reported, never raised: a read leaves the caller's record as it was, a write refuses
        // the record (SetKeyString, ValidateRecordBeforeUpdate).
        if (!toCaller) FMoveInFailed = true;
        HandleCurrentException(kBmTextDataMoveContext);
    }
}

bool TTbBmText::SetKeyString(void* record, char index, const std::string& key) {
    // Drops a failure left by an earlier move, so the answer concerns this call alone.
    FMoveInFailed = false;
    const bool set = TSpecTable::SetKeyString(record, index, key);
    // The exchange stands first so that the flag is cleared even when the base already answered
    // false.
    return !std::exchange(FMoveInFailed, false) && set;
}

bool TTbBmText::ValidateRecordBeforeUpdate(void* record) {
    // Refuses once and clears the flag, so the next record is judged on its own move.
    if (std::exchange(FMoveInFailed, false)) return false;
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}

std::string TTbBmText::CopyR(TStdTB& source, TStdTB& target, char index, const std::string& filterKey,
                             const std::string& newKey) {
    return TSpecTable::CopyR(source, target, index, filterKey, newKey);
}

// The view does not own the characters; it must not outlive the record's text or a change to it.
std::string_view TextOf(const t_BmText& text) { return VarBlock(TTbBmText::Spec(), &text); }

void SetText(t_BmText& text, std::string_view value) { SetVarBlock(TTbBmText::Spec(), &text, value); }
