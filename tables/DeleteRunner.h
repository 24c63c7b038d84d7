#pragma once
// The one delete runner behind every unit delete routine (Delete...Recs) and every cascade.
//
// - A routine deletes the rows under (index, key) of its table on the template database of its
//   data folder (DataFolder.h), each by its index-'1' key through the table's own delete in that
//   folder (which runs that table's cascade there): last key first, or in the order of one batch
//   read of them all where the routine's walk says so (TDeleteWalk). It refuses a wildcard key and
//   a key the table does not read back (KeyRefusal): nothing is deleted, the answer is True, and
//   the refusal is reported. A key
//   longer than the index is cut to it when everything past the index is #4, and refused (False)
//   otherwise. The walk stops at the first failed delete, when the same key comes back after its
//   delete, when a read of its rows fails (a key step or the batch read) and at a batch row whose
//   key is a wildcard, answering False. Only a walk that read its rows to their end and found
//   none under the key answers True for "nothing matched".
// - Cascade targets are routines found by id (DeleteRoutines.h): a routine not built yet is a
//   reported no-op, and a routine called again with the same folder, index and key inside its own
//   cascade ends there (cycles end).
// - Cascade results, one policy for every table: the row is read first and its dependants are
//   deleted step by step from that row; the first step that fails (a dependant's read included)
//   stops the cascade, the row itself stays and the delete answers False, with the status of the
//   read or write that failed as its LastError. What was deleted stays deleted, and nothing is left
//   that its parent no longer reaches: deleting the row again finishes the work. A step whose
//   key cannot be built (a field part of the row is unset) has nothing to delete and is passed.
// - Failures and refusals go to the finding hook (default: the host's debug log).

#include "dbaccess/YDataBases.h"
#include "dbaccess/std_tb.h"
#include "tables/DataFolder.h"
#include "tables/DeleteRoutines.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

struct TDeleteFinding {
    std::string Routine;  // the delete routine or table class
    char Index;
    std::string Key;
    std::string What;     // one of the kDelete... texts
    int Status = 0;       // the status of the read or write that failed, where the finding has one, else 0
};
inline constexpr const char* kDeleteRefusedKey = "refused: empty or wildcard key";
inline constexpr const char* kDeleteMalformedKey = "refused: the key does not read back as what it names";
inline constexpr const char* kDeleteKeyTooLong = "refused: key longer than its index";
inline constexpr const char* kDeleteUnsetKeyPart = "passed: the row's key part is unset, nothing to delete";
inline constexpr const char* kDeleteNotBuilt = "no routine of that name: nothing deleted";
inline constexpr const char* kDeleteNoTwin = "no twin of the routine in that folder: nothing deleted";
inline constexpr const char* kDeleteCycle = "already running for this key: cycle ended";
inline constexpr const char* kDeleteFailed = "delete failed";
inline constexpr const char* kDeleteDependantFailed = "a dependant's delete failed: the row stays";
inline constexpr const char* kDeleteKeyCameBack = "the deleted key came back";
inline constexpr const char* kDeleteRowUnread = "row not read: nothing deleted";
inline constexpr const char* kDeleteBatchUnread = "the batch read failed: nothing deleted";
inline constexpr const char* kDeleteReadFailed = "a read of the rows failed: the walk stops, its parent stays";
inline constexpr const char* kDeleteNoDatabase = "no database: nothing deleted";
inline constexpr const char* kDeleteIndexNotServed = "refused: the routine serves no such index";
inline constexpr const char* kDeleteFlushFailed =
    "the flush at the release of the database lock failed: the next open repairs what was written";

using TDeleteFindingHook = std::function<void(const TDeleteFinding&)>;
TDeleteFindingHook SetDeleteFindingHook(TDeleteFindingHook hook);
void ReportDeleteFinding(const TDeleteFinding& finding);

// What the findings reported on this thread while the object lives tell of a failure: a walk or a
// cascade that answers False has reported its failure last, with the status of the read or write
// that failed, so that its caller can leave that status as its own.
class TReportedFailure {
public:
    TReportedFailure();
    // The status of the last finding reported since the object was made; 0 when none was.
    int Status() const;
    // The status of a failed row delete on `table` made while the object lived: the table's own, or
    // where it has none (a dependant's delete that the row delete ran first failed), the reported one.
    int Of(TStdTB& table) const;

private:
    uint64_t FSince;
};

// A key that selects no row of its own: empty, beginning with #4, or with a #4 that a set
// character follows (a part in the middle left unset, which the kernel's search turns into a
// wildcard over everything behind it). #4 at the end only shortens the key to a prefix.
bool IsWildcardKey(std::string_view key);
// Why a delete or unlink walk on `table` refuses (`index`, `key`): kDeleteRefusedKey for an empty
// or wildcard key, kDeleteMalformedKey for a key the table does not read back as it stands (a
// letter among a number's digits, a number cut short: its fields would be searched unset, which
// selects the rows of every owner); null when the key is taken.
const char* KeyRefusal(TStdTB& table, char index, std::string_view key);
// `key` for an index of `length` characters: cut to it when everything past it is #4; False (key
// unchanged) when a set character lies past the index. A length of 0 (no such index) cuts nothing.
bool FitKeyToIndex(std::string_view& key, int length);

using TDeleteRoutine = std::function<bool(char index, const std::string& key, const TDeleteArgs& args)>;
// Registers the routine of `id` (null: none); returns the one registered before, so that a test
// standing in a routine can put it back.
TDeleteRoutine RegisterDeleteRoutine(TDeleteRoutineId id, TDeleteRoutine routine);
bool IsDeleteRoutineRegistered(TDeleteRoutineId id);
// The routine `id` in the folder of `args`; True without deleting when it is not registered, has no
// twin in that folder, or is already running for the same folder, index and key further up this
// thread's call chain.
bool CallDeleteRoutine(TDeleteRoutineId id, char index, const std::string& key, const TDeleteArgs& args = {});

// How one row is deleted by its index-'1' key.
using TRowDelete = std::function<bool(TStdTB& table, const std::string& key)>;

// The answer of a walk under (`index`, `key`) that ran inside a database lock whose release
// answered `released`: a release that failed (its flush) is reported under `routine` and fails it.
bool AnswerAfterRelease(bool done, int released, std::string_view routine, char index, const std::string& key);

// The answer of a batch read of `table` under (`index`, `key`) that handed out nothing: True when
// there was no row; False, reported under `routine` with the read's status, when it failed.
bool NoRowsOrReport(TStdTB& table, std::string_view routine, char index, const std::string& key);

// How a row of a batch read gives its index-'1' key.
using TRowKey = std::function<std::string(const void* row)>;
// The `rows` of a batch read of `table`, deleted in list order, each by the key `keyOf` gives
// through `rowDelete` (null: the table's DeleteRec on index '1'), the locker's Lock before each
// delete when `lockEach`. False at the first failed delete and at a row whose key is a wildcard (a
// row without its key: deleting by it would take others), each reported under `routine`.
bool DeleteListedRows(TStdTB& table, const TPointerList& rows, const TRowKey& keyOf, const TRowDelete& rowDelete,
                      bool lockEach, IDatabaseLocker* locker, std::string_view routine);

// The walk of a unit delete routine on `table` (see above); `routine` names it in findings. The
// locks of `walk` are taken on `locker` (none without one).
bool DeleteRowsOf(TStdTB& table, const std::shared_ptr<IStdDB>& db, char index, const std::string& key,
                  std::string_view routine, const TRowDelete& rowDelete, TDeleteWalk walk = TDeleteWalk::LastKey,
                  IDatabaseLocker* locker = nullptr);

// The table object of one unit routine's walk: class `cls` on `db`, made by `make`. While a
// cascade runs, the routines that run one after another on the same database and class share one
// object (a routine running inside another of its class gets an object of its own): its filter,
// position and record buffers are cleared between walks. The objects go when the outermost
// routine of the cascade ends.
class TCascadeTable {
public:
    using TMake = TStdTB* (*)(const std::shared_ptr<IStdDB>& db);
    TCascadeTable(const std::shared_ptr<IStdDB>& db, std::type_index cls, TMake make);
    ~TCascadeTable();
    TCascadeTable(const TCascadeTable&) = delete;
    TCascadeTable& operator=(const TCascadeTable&) = delete;
    TStdTB& operator*() const { return *FTable; }

private:
    std::weak_ptr<IStdDB> FDb;
    std::type_index FClass;
    TStdTBPtr FTable;
};

// A unit delete routine of table class T on `db`: the table of its class on it (TCascadeTable)
// with its letter and lengths, a database locker held for the walk and released in every case, the
// walk of the routine on `index` (DeleteWalkOf). Each row goes through `rowDelete`, by default the
// table's own delete in the folder of `args`.
template <class T>
bool RunDeleteRecsOn(const std::shared_ptr<IStdDB>& db, TDeleteRoutineId id, const TDeleteArgs& args, char index,
                     const std::string& key, const TRowDelete& rowDelete = nullptr) {
    const std::string_view routine = DeleteRoutineName(id, args.Folder);
    if (IsWildcardKey(key)) {
        ReportDeleteFinding({std::string(routine), index, key, kDeleteRefusedKey});
        return true;
    }
    if (!db) {
        ReportDeleteFinding({std::string(routine), index, key, kDeleteNoDatabase});
        return true;
    }
    TCascadeTable table(db, typeid(T), [](const std::shared_ptr<IStdDB>& on) -> TStdTB* { return T::Create(on); });
    TLockerRelease locker(db);
    struct Walk {
        const TDeleteArgs& args;
        const TRowDelete& rowDelete;
    } walk{args, rowDelete};
    const bool deleted = DeleteRowsOf(
        *table, db, index, key, routine,
        [&walk](TStdTB& t, const std::string& k) {
            if (walk.rowDelete) return walk.rowDelete(t, k);
            return walk.args.Plain() ? t.DeleteRec('1', k) : static_cast<T&>(t).DeleteIn(walk.args, '1', k);
        },
        DeleteWalkOf(id, index), &*locker);
    return AnswerAfterRelease(deleted, locker.Release(), routine, index, key);
}

// The same on T's template database in the folder of `args`.
template <class T>
bool RunDeleteRecs(TDeleteRoutineId id, const TDeleteArgs& args, char index, const std::string& key,
                   const TRowDelete& rowDelete = nullptr) {
    if (IsWildcardKey(key)) {  // refused before a database of another folder is looked for
        ReportDeleteFinding({std::string(DeleteRoutineName(id, args.Folder)), index, key, kDeleteRefusedKey});
        return true;
    }
    return RunDeleteRecsOn<T>(FolderDatabase(T::Spec().DbKind, args), id, args, index, key, rowDelete);
}
