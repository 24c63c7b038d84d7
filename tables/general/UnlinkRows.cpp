/*
 * Detaches rows from an owner by repeatedly taking the last row under the owner's key and
 * overwriting its reference. Key, database and field offset are checked before the lock is taken.
 * The walk needs no cursor, because a written row leaves the key range and the next search finds
 * its predecessor.
 */
#include "tables/general/UnlinkRows.h"

#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool UnlinkRows(TStdTB& table, char index, const std::string& key, uint16_t fieldOffset, std::string_view routine) {
    const auto report = [&](const std::string& k, const char* what) {
        ReportDeleteFinding({std::string(routine), index, k, what});
    };
    if (IsWildcardKey(key)) {
        report(key, kDeleteRefusedKey);
        return true;
    }
    const std::shared_ptr<IStdDB> db = table.GetDb();
    if (!db) {
        report(key, kDeleteNoDatabase);
        return true;
    }
    std::string_view fitted = key;
    if (!FitKeyToIndex(fitted, table.GetLenIndex(index))) {
        report(key, kDeleteKeyTooLong);
        return false;
    }
    const std::string filter(fitted);
    // The larger of the two lengths, so the buffer can hold either form of the row.
    const size_t size = static_cast<size_t>(std::max(table.GetTbStaticRecLen(), table.GetDbRecLen()));
    if (fieldOffset + sizeof(int32_t) > static_cast<size_t>(table.GetTbStaticRecLen())) return false;

    if (db->LockDb(true) != 0) {
        report(filter, kUnlinkLockFailed);
        return false;
    }
    struct Unlock {
        IStdDB& db;
        ~Unlock() { db.UnLockDb(); }
    } unlock{*db};

    std::vector<uint8_t> record(size, 0);
    table.InitRec(record.data());
    // Declared after the lock holder and so destroyed before it: the record is freed while the
    // lock is still held.
    struct Free {
        TStdTB& table;
        void* record;
        ~Free() { table.FreeRecord(record); }
    } free{table, record.data()};
    std::string previous;
    for (;;) {
        const std::string last = table.GetLastKey(record.data(), '1', index, filter, true);
        if (last.empty()) return true;
        // The same key twice in a row means the last write did not move the row out of the range.
        if (last == previous) {
            report(last, kUnlinkRowCameBack);
            return false;
        }
        const int32_t none = NoId;
        std::memcpy(record.data() + fieldOffset, &none, sizeof none);
        if (table.UpDateRec(record.data(), '1', last).empty() || table.GetLastError() != 0) {
            report(last, kUnlinkWriteFailed);
            return false;
        }
        previous = last;
    }
}
