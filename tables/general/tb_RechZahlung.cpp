/*
 * Describes the TTbRechZahlung table as constant data for the generic table code, with one index
 * on Id and entries marked as credit ('H') or debit ('S'). Only deletion has code of its own here,
 * which wraps the inherited routine in the database lock.
 */
#include "tables/general/tb_RechZahlung.h"

#include "tables/HostChoices.h"
#include "tables/general/tb_Waehrung.h"

namespace {
using R = t_RechZahlung;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
// A blank Art is the unset state; the domain step below names the same blank as its default, so
// the two must be changed together.
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, IdAG, NoId), NIM_DEFAULT(R, Art, ' ')};
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_DOMAIN(R, Art, "Art", ' ', "H=Haben, S=Soll"),
};
}  // namespace

const TTableSpec& TTbRechZahlung::Spec() {
    static const TTableSpec spec{.ClassName = "TTbRechZahlung",
                                 .DbKind = dfRv,
                                 .TableLetter = kTableLetterRechZahlung,
                                 .DbRecLen = kDbRecLenRv,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimRechZahlungRecord,
                                 .CheckAsksPredecessor = true,
                                 .CurrencyPass = true};
    return spec;
}

// Qualifying the inner call keeps it from re-entering this override.
bool TTbRechZahlung::DeleteRec(char index, const std::string& filterKey) {
    return DeleteInsideDbLock(*this, [&] { return TSpecTable::DeleteRec(index, filterKey); });
}
