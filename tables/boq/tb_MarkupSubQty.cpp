/*
 * Describes the table of markup sub-quantities as data alone: keys, defaults and checks are
 * gathered in Spec, and the generic table code does the work.
 */
#include "tables/boq/tb_MarkupSubQty.h"

#include "tables/DeleteRunner.h"

namespace {
using R = t_MarkupSubQty;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
// The kind and the position's id come first, so the 12-character key 'P' + ID covers all rows of a
// position, whatever their SzBezug. The delete cascade of the positions relies on this order.
constexpr TKeyPart kKey2[] = {NIM_KEY_CHAR(R, KzBezug), NIM_KEY_INT(R, IDBezug), NIM_KEY_WORD(R, SzBezug)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),    NIM_DEFAULT(R, KzBezug, '\x04'), NIM_DEFAULT(R, IDBezug, NoId),
    NIM_DEFAULT(R, SzBezug, NoWord), NIM_DEFAULT(R, IdRef, NoId),
};

// IDBezug is looked up among the positions, which fits while 'P' is the only kind listed; a
// further kind would need its own lookup. IdRef points back into this same table.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_MESSAGE(R, KzBezug, "KzBezug='", "'"),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", '\x04', "P=Position"),
    NIM_CHECK_FOREIGN(R, IDBezug, "IDBezug", NoId, dfLV, "TTbLvBeschr"),
    NIM_CHECK_FOREIGN(R, IdRef, "IdRef", NoId, dfLV, "TTbMarkupSubQty"),
};
}  // namespace

const TTableSpec& TTbMarkupSubQty::Spec() {
    // No cascade; an empty or wildcard key deletes nothing and answers False.
    static const TTableSpec spec{.ClassName = "TTbMarkupSubQty",
                                 .DbKind = dfLV,
                                 .TableLetter = 'M',
                                 .DbRecLen = 1916,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimMarkupSubQtyRecord,
                                 .CheckAsksPredecessor = true};
    return spec;
}

bool DeleteMarkupSubQtyRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbMarkupSubQty>(TDeleteRoutineId::DeleteMarkupSubQtyRecs, {}, index, key);
}
