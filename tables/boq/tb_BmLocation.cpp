/*
 * Describes the table of Bm locations as data for the base class. A row is found by its own Id or,
 * through index '2', by the table and key of the record it belongs to.
 */
#include "tables/boq/tb_BmLocation.h"

#include "foundation/KeyTexts.h"

namespace {
using R = t_BmLocation;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
// The widths add up to 2 + 60 + 11 + 1 + 11 = 85. The owner leads, so a prefix of table and key
// finds all its locations. Kind 1 is written as 'B', while Kind 0 becomes the fill character.
constexpr TKeyPart kKey2[] = {NIM_KEY_STR(R, OwnerTable, 2), NIM_KEY_STR(R, OwnerKey, 60), NIM_KEY_INT(R, Value52),
                              NIM_KEY_KIND_OR_FILL(R, Kind), NIM_KEY_INT(R, Value141)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, Value52, NoId), NIM_DEFAULT(R, Byte137, 5),
                                       NIM_DEFAULT(R, Byte138, 6), NIM_DEFAULT(R, Value141, NoId)};

// The owner is not checked here, only the Id.
constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(R, Id), NIM_CHECK_ID(R, Id, "Id")};
}  // namespace

const TTableSpec& TTbBmLocation::Spec() {
    static const TTableSpec spec{.ClassName = "TTbBmLocation",
                                 .DbKind = dfNONE,
                                 .TableLetter = 'A',
                                 .DbRecLen = kBmDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBMLocationRecord,
                                 .CheckAsksPredecessor = true,
                                 .NotUsedInit = TNotUsedInit::Nothing};
    return spec;
}
