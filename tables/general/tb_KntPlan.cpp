/*
 * Joins the key, start values and checks of a chart of accounts into one static spec, built on the
 * first call of Spec() and shared afterwards.
 */
#include "tables/general/tb_KntPlan.h"

#include "tables/HostChoices.h"

namespace {
using R = t_KntPlan;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
// TypAusgabe starts as '1', which the domain check below also names as its default and lists as a
// value. Change them together, or a new row starts with something other than the check's default.
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, SmallInt93, 5),
                                       NIM_DEFAULT(R, TypAusgabe, '1')};
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_DOMAIN(R, TypAusgabe, "TypAusgabe", '1', "1=ASCII-Datei,2=DATEV"),
};
}  // namespace

const TTableSpec& TTbKntPlan::Spec() {
    static const TTableSpec spec{.ClassName = "TTbKntPlan",
                                 .DbKind = dfRv,
                                 .TableLetter = kTableLetterKntPlan,
                                 .DbRecLen = kDbRecLenRv,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimKntPlanRecord,
                                 .CheckAsksPredecessor = true};
    return spec;
}
