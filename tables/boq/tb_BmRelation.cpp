/*
 * Describes the table of Bm relations, which can be followed from either side because each index
 * has a mirrored partner. Rows have no id of their own: kind, sides and numbers identify them, and
 * the base class does the rest from Spec().
 */
#include "tables/boq/tb_BmRelation.h"

#include "foundation/KeyTexts.h"
#include "tables/boq/tb_BmContent.h"

namespace {
using R = t_BmRelation;

// Finds what belongs to side A; the widths are 1 + 11 + 6 + 11 + 6 = 35.
constexpr TKeyPart kKey1[] = {NIM_KEY_KIND(R, Kind), NIM_KEY_INT(R, IdA), NIM_KEY_SMALLINT(R, SzA), NIM_KEY_INT(R, IdB),
                              NIM_KEY_SMALLINT(R, SzB)};
// The same parts with the sides swapped, for searches that start from B.
constexpr TKeyPart kKey2[] = {NIM_KEY_KIND(R, Kind), NIM_KEY_INT(R, IdB), NIM_KEY_SMALLINT(R, SzB), NIM_KEY_INT(R, IdA),
                              NIM_KEY_SMALLINT(R, SzA)};
// Without the numbers, a pair of ids finds its relations whatever their SzA and SzB are.
constexpr TKeyPart kKey3[] = {NIM_KEY_KIND(R, Kind), NIM_KEY_INT(R, IdA), NIM_KEY_INT(R, IdB)};
constexpr TKeyPart kKey4[] = {NIM_KEY_KIND(R, Kind), NIM_KEY_INT(R, IdB), NIM_KEY_INT(R, IdA)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdA, NoId), NIM_DEFAULT(R, SzA, NoSmallInt),
                                       NIM_DEFAULT(R, IdB, NoId), NIM_DEFAULT(R, SzB, NoSmallInt)};
}  // namespace

const TTableSpec& TTbBmRelation::Spec() {
    // All four indexes take caller-chosen keys, so a new index must be added to that list as well.
    static const TTableSpec spec{.ClassName = "TTbBmRelation",
                                 .DbKind = dfNONE,
                                 .TableLetter = 'D',
                                 .DbRecLen = kBmDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .ViewGuid = IID_INimBMRelationRecord,
                                 .CallerChosenKeys = "1234",
                                 .NotUsedInit = TNotUsedInit::Nothing};
    return spec;
}

void TTbBmRelation::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    auto& r = *static_cast<R*>(record);
    int32_t date, time;  // the fields are packed: no reference binds to them
    // Uses the same clock routine as the contents, so both values are 0 when the host gives none.
    BmTodayAndNow(date, time);
    r.CreatedDate = date;
    r.CreatedTime = time;
}
