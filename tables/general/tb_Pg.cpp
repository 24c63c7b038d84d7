/*
 * Describes the material-group table as constant data for the generic table code: two one-integer
 * indexes, the defaults and the check steps, gathered by Spec. The group id is both the row's own
 * key and a reference to a TTbMatR row, so it stands in two check steps.
 */
#include "tables/general/tb_Pg.h"

#include "tables/HostChoices.h"
#include "tables/general/tb_MatIdent.h"

namespace {
using R = t_Pg;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdMatgr)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, Int109)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdMatgr, NoId), NIM_DEFAULT(R, KzArt, ' '),
                                       NIM_DEFAULT(R, Int109, 0x7FFFFFFE)};
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdMatgr),
    NIM_CHECK_FOREIGN(R, IdMatgr, "IdMatgr", NoId, dfKR, "TTbMatR"),
    NIM_CHECK_DOMAIN(R, KzArt, "KzArt", ' ', ""),
};
}  // namespace

// The static is built on the first call, and later calls return the same object.
const TTableSpec& TTbPg::Spec() {
    static const TTableSpec spec{.ClassName = "TTbPg",
                                 .DbKind = dfKR,
                                 .TableLetter = kTableLetterPg,
                                 .DbRecLen = kKRDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimPgRecord,
                                 .CallerChosenKeys = "12"};
    return spec;
}
