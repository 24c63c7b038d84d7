/*
 * Describes the currency table as constant data, adds a delete under the database lock and finds
 * the next IdLand to give out. DeleteRec passes the plain table delete as a callback to
 * DeleteInsideDbLock. The number search only reads, so two calls with no write between them give
 * the same number.
 */
#include "tables/general/tb_Waehrung.h"

#include "dbaccess/DbWriteLock.h"
#include "dbaccess/TableWalk.h"

namespace {
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(t_Waehrung, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(t_Waehrung, IdLand)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(t_Waehrung, Id, NoId), NIM_DEFAULT(t_Waehrung, IdLand, NoId)};
constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(t_Waehrung, Id), NIM_CHECK_ID(t_Waehrung, Id, "Id")};
}  // namespace

const TTableSpec& TTbWaehrung::Spec() {
    static const TTableSpec spec{.ClassName = "TTbWaehrung", .DbKind = dfStamm, .TableLetter = kWaehrungTableLetter,
                                 .DbRecLen = kStammDbRecLen, .RecordSize = sizeof(t_Waehrung),
                                 .Layout = &LayoutOf<t_Waehrung>(), .Indexes = kIndexes, .Defaults = kDefaults,
                                 .Checks = kChecks, .ViewGuid = IID_INimWaehrungRecord, .CheckAsksPredecessor = true};
    return spec;
}

bool DeleteInsideDbLock(TStdTB& table, const std::function<bool()>& deleteRow) {
    IStdDB* db = table.Db();
    if (!db) return false;
    TDbWriteLock lock(*db);
    if (!lock.Held()) return false;
    // Kept as its own statement: as arguments of one call, the delete and the release would run in
    // unspecified order.
    const bool deleted = deleteRow();
    return table.AnswerAfterUnlock(deleted, lock.Release());
}

bool TTbWaehrung::DeleteRec(char index, const std::string& filterKey) {
    // The qualified call is needed; an unqualified DeleteRec would enter this override again
    // without end.
    return DeleteInsideDbLock(*this, [&] { return TSpecTable::DeleteRec(index, filterKey); });
}

int32_t TTbWaehrung::GetFirstAvailableIdLand() {
    t_Waehrung row;
    // Backward on index '2' the highest IdLand comes first: 32766, 49, 43 skips the Euro and gives
    // 50.
    TTableWalk rows(*this, &row, '1', '2', std::string(), TWalkOrder::Backward);
    while (rows.Next())
        if (row.IdLand < kEuroIdLand) return row.IdLand + 1;
    return NoId;  // also when the rows could not be read: no number is handed out
}

