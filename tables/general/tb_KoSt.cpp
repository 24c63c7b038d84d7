/*
 * Joins the two indexes, the default and the id checks of a cost centre into one static spec that
 * later calls share.
 */
#include "tables/general/tb_KoSt.h"

#include "tables/HostChoices.h"

namespace {
using R = t_KoSt;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
// Id behind Nummer keeps the keys of cost centres with the same number apart. The part is 11 wide
// though Nummer holds at most 10 characters; 11 + 11 gives the 22 of the whole key.
constexpr TKeyPart kKey2[] = {NIM_KEY_STR(R, Nummer, 11), NIM_KEY_INT(R, Id)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId)};
constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(R, Id), NIM_CHECK_ID(R, Id, "Id")};
}  // namespace

const TTableSpec& TTbKoSt::Spec() {
    static const TTableSpec spec{.ClassName = "TTbKoSt",
                                 .DbKind = dfRv,
                                 .TableLetter = kTableLetterKoSt,
                                 .DbRecLen = kDbRecLenRv,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimKoStRecord,
                                 .CheckAsksPredecessor = true};
    return spec;
}
