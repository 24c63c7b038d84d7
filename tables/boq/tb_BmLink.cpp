/*
 * Describes the table of Bm links purely as data; loading, saving and checking come from the base
 * class, which works from Spec().
 */
#include "tables/boq/tb_BmLink.h"

#include "foundation/KeyTexts.h"

namespace {
using R = t_BmLink;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
// IdContent leads, so the links of one content lie together, ordered by their number.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IdContent), NIM_KEY_SMALLINT(R, SzLink)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

// Both parts of index '2' start unset and have to be filled by whoever creates the link.
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, IdContent, NoId),
                                       NIM_DEFAULT(R, SzLink, NoSmallInt)};

// Only the link's own Id is checked; whether IdContent names an existing content is not tested
// here.
constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(R, Id), NIM_CHECK_ID(R, Id, "Id")};
}  // namespace

const TTableSpec& TTbBmLink::Spec() {
    static const TTableSpec spec{.ClassName = "TTbBmLink",
                                 .DbKind = dfNONE,
                                 .TableLetter = 'E',
                                 .DbRecLen = kBmDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBMLinkRecord,
                                 .CheckAsksPredecessor = true,
                                 .NotUsedInit = TNotUsedInit::Nothing};
    return spec;
}
