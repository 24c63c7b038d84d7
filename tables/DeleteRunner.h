#pragma once
// The one delete runner behind every unit delete routine (Delete...Recs) and every cascade.
//
// - A routine deletes the rows under (index, key) of its table on its template database, last
//   key first, each by its index-'1' key through the table's own delete (which runs that table's
//   cascade). It refuses an empty key and a key that begins with #4 (a wildcard over the whole
//   table): nothing is deleted, the answer is True, and the refusal is reported. It stops at the
//   first failed delete, and when the same key comes back after its delete (a delete that did not
//   remove the row), answering False.
// - Cascade targets are routines found by name: a name nobody registered (a table not built yet)
//   is a reported no-op, and a routine called again with the same index and key inside its own
//   cascade ends there (cycles end).
// - Failures and refusals go to the finding hook (default: the host's debug log).

#include "dbaccess/std_tb.h"
#include "dbaccess/YDataBases.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct TDeleteFinding {
    std::string Routine;  // the delete routine or table class
    char Index;
    std::string Key;
    std::string What;     // one of the kDelete... texts
};
inline constexpr const char* kDeleteRefusedKey = "refused: empty or wildcard key";
inline constexpr const char* kDeleteNotBuilt = "no routine of that name: nothing deleted";
inline constexpr const char* kDeleteCycle = "already running for this key: cycle ended";
inline constexpr const char* kDeleteFailed = "delete failed";
inline constexpr const char* kDeleteKeyCameBack = "the deleted key came back";
inline constexpr const char* kDeleteRowUnread = "row not read: nothing deleted";
inline constexpr const char* kDeleteNoDatabase = "no database: nothing deleted";

using TDeleteFindingHook = std::function<void(const TDeleteFinding&)>;
TDeleteFindingHook SetDeleteFindingHook(TDeleteFindingHook hook);
void ReportDeleteFinding(const TDeleteFinding& finding);

// Empty, or beginning with #4.
bool IsWildcardKey(std::string_view key);

using TDeleteRoutine = std::function<bool(char index, const std::string& key)>;
struct TNamedDeleteRoutine {
    const char* Name;
    TDeleteRoutine Routine;
};
void RegisterDeleteRoutine(const TNamedDeleteRoutine& routine);
// The routine of that name; True without deleting when none is registered, or when it is already
// running for the same index and key further up this thread's call chain.
bool CallDeleteRoutine(std::string_view name, char index, const std::string& key);

// How one row is deleted by its index-'1' key; the table's DeleteRec unless a routine says otherwise.
using TRowDelete = std::function<bool(TStdTB& table, const std::string& key)>;

// The walk of a unit delete routine on `table` (see above); `routine` names it in findings.
bool DeleteRowsOf(TStdTB& table, const std::shared_ptr<IStdDB>& db, char index, const std::string& key,
                  std::string_view routine, const TRowDelete& rowDelete = nullptr);

// A unit delete routine of table class T on `db`: the table made on it with its letter and
// lengths, a database locker held for the walk and released in every case.
template <class T>
bool RunDeleteRecs(const std::shared_ptr<IStdDB>& db, char index, const std::string& key, std::string_view routine,
                   const TRowDelete& rowDelete = nullptr) {
    if (IsWildcardKey(key)) {
        ReportDeleteFinding({std::string(routine), index, key, kDeleteRefusedKey});
        return true;
    }
    if (!db) {
        ReportDeleteFinding({std::string(routine), index, key, kDeleteNoDatabase});
        return true;
    }
    TStdTBPtr table(T::Create(db));
    auto locker = CoDatabaseLocker::Create(db);
    struct Release {
        IDatabaseLocker& locker;
        ~Release() { locker.ReleaseLocks(); }
    } release{*locker};
    return DeleteRowsOf(*table, db, index, key, routine, [&](TStdTB& t, const std::string& k) {
        locker->Lock();
        return rowDelete ? rowDelete(t, k) : t.DeleteRec('1', k);
    });
}
