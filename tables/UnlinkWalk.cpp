/*
 * Takes rows out of a parent's key by walking an index prefix and passing each row to a callback.
 * UnlinkRows runs that walk inside the database write lock with a callback that overwrites one
 * integer field, and UnlinkAnswer joins the walk's outcome with the status of the lock's release.
 * The key is checked before a row is read, and in UnlinkRows also before the lock is requested.
 */
#include "tables/UnlinkWalk.h"

#include "tables/DeleteRunner.h"

#include "dbaccess/DbWriteLock.h"
#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"

#include <algorithm>
#include <cstring>
#include <vector>

TUnlinkResult UnlinkRowsOf(TStdTB& table, char index, const std::string& key, std::string_view routine,
                           const TUnlinkRow& detach) {
    TUnlinkResult result;
    const char letter = IndexLetter(index);
    auto finding = [&](const std::string& k, const char* what, int status = 0) {
        ReportDeleteFinding({std::string(routine), letter, k, what, status});
    };
    if (IsWildcardKey(key)) {
        finding(key, kDeleteRefusedKey);
        result.Refused = true;
        return result;
    }
    std::string_view fitted = key;
    if (!FitKeyToIndex(fitted, table.GetLenIndex(letter))) {
        finding(key, kDeleteKeyTooLong);
        result.Failed = true;
        return result;
    }
    if (const char* refusal = KeyRefusal(table, letter, fitted)) {
        finding(key, refusal);
        result.Refused = true;
        return result;
    }
    const std::string filter(fitted);
    std::vector<uint8_t> row(static_cast<size_t>(table.GetTbStaticRecLen()), 0);
    table.InitRec(row.data());
    // Holds the key detached one step earlier. LastAgain takes the last matching row afresh at
    // each step, so with rows 5 and 7 the walk meets 7, then 5; meeting 7 twice running means its
    // detach left it under the filter.
    std::string previous;
    TTableWalk rows(table, row.data(), '1', letter, filter, TWalkOrder::LastAgain);
    while (rows.Next()) {
        const std::string& k = rows.Key();
        if (k == previous) {
            finding(k, kDeleteKeyCameBack);
            result.Failed = true;
            break;
        }
        const TReportedFailure failure;
        if (!detach(row.data(), k)) {
            finding(k, kDeleteFailed, failure.Of(table));
            result.Failed = true;
            break;
        }
        ++result.Handled;
        previous = k;
    }
    // A failed read ends the loop just as the last row does, so it has to be asked for here;
    // otherwise a half-finished walk would count as complete.
    if (rows.Failed()) {
        ReportDeleteFinding({std::string(routine), letter, filter, kDeleteReadFailed, rows.Status()});
        result.Failed = true;
    }
    // Both error exits of the loop use break rather than return so that they reach this release of
    // what InitRec set up.
    table.FreeRecord(row.data());
    return result;
}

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
    if (const char* refusal = KeyRefusal(table, index, fitted)) {
        report(key, refusal);
        return true;
    }
    // Keeps the memcpy below inside the row buffer, which has this same length: in a record of 100
    // bytes offset 96 passes and 97 is refused, without a finding.
    if (fieldOffset + sizeof(int32_t) > static_cast<size_t>(table.GetTbStaticRecLen())) return false;
    TDbWriteLock lock(*db);
    if (!lock.Held()) {
        ReportDeleteFinding({std::string(routine), index, std::string(fitted), kUnlinkLockRefused, lock.LockStatus()});
        return false;
    }
    const TUnlinkResult result =
        UnlinkRowsOf(table, index, std::string(fitted), routine, [&](void* row, const std::string& rowKey) {
            const int32_t none = NoId;
            std::memcpy(static_cast<uint8_t*>(row) + fieldOffset, &none, sizeof none);
            // Both signs are needed for success: a key returned and no error left on the table.
            return !table.UpDateRec(row, '1', rowKey).empty() && table.GetLastError() == 0;
        });
    // Released by hand rather than by the destructor, because the status of the release is part of
    // the answer.
    return UnlinkAnswer(table, result, lock.Release(), routine, index, std::string(fitted));
}

bool UnlinkAnswer(TStdTB& table, const TUnlinkResult& result, int unlocked, std::string_view routine, char index,
                  const std::string& key) {
    // Only Failed is passed on, so a Refused walk enters as a success, in line with the true that
    // UnlinkRows returns for a refused key.
    return AnswerAfterRelease(table.AnswerAfterUnlock(!result.Failed, unlocked), unlocked, routine, index, key);
}
