/*
 * Joins the lists for an account into one static spec. Three fields refer to other tables of the
 * same database; each of them starts as NoId and has a foreign check with that same value.
 */
#include "tables/general/tb_Konto.h"

#include "tables/HostChoices.h"

namespace {
using R = t_Konto;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
// The chart's id comes first, so the accounts of one chart lie together and share the first 11
// characters of the key; Id behind it tells them apart.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdKntPlan), NIM_KEY_INT(R, Id)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),    NIM_DEFAULT(R, IdKntPlan, NoId), NIM_DEFAULT(R, Int56, NoId),
    NIM_DEFAULT(R, Art, ' '),    NIM_DEFAULT(R, IdSteuer, NoId),  NIM_DEFAULT(R, IdKoSt, NoId),
};
// Art starts as ' ', which is not among the listed '1' to '7' but is handed to the check as its
// default.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_FOREIGN(R, IdKntPlan, "IdKntPlan", NoId, dfRv, "TTbKntPlan"),
    NIM_CHECK_DOMAIN(R, Art, "Art", ' ', "1=1,2=2,3=3,4=4,5=5,6=6,7=7"),
    NIM_CHECK_FOREIGN(R, IdSteuer, "IdSteuer", NoId, dfRv, "TTbSteuer"),
    NIM_CHECK_FOREIGN(R, IdKoSt, "IdKoSt", NoId, dfRv, "TTbKoSt"),
};
}  // namespace

const TTableSpec& TTbKonto::Spec() {
    static const TTableSpec spec{.ClassName = "TTbKonto",
                                 .DbKind = dfRv,
                                 .TableLetter = kTableLetterKonto,
                                 .DbRecLen = kDbRecLenRv,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimKontoRecord,
                                 .CheckAsksPredecessor = true};
    return spec;
}
