#include "tables/DeleteRunner.h"

#include "dbaccess/TableWalk.h"
#include "dbkernel/DbStatus.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "tables/SpecTable.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {
TDeleteFindingHook gFindingHook;

std::array<TDeleteRoutine, kDeleteRoutineCount>& Routines() {
    static std::array<TDeleteRoutine, kDeleteRoutineCount> routines;
    return routines;
}

// The (routine, folder, index, key) calls running on this thread, outermost first: the first
// tDepth entries; those behind them keep their buffers for the calls to come.
thread_local std::vector<std::string> tRunning;
thread_local size_t tDepth = 0;

// The table objects of the cascade running on this thread that no walk uses now, and the number of
// routine walks running.
struct TIdleTable {
    std::weak_ptr<IStdDB> Db;
    std::type_index Class;
    TStdTBPtr Table;
};
thread_local std::vector<TIdleTable> tIdleTables;
thread_local int tWalks = 0;

// A table object as a new one has it: no record, filter or position of the walk before.
void ClearWalkState(TStdTB& table) {
    table.SetLastRecPos(kNoRecPos);
    table.SetTbPhysRecLen(-1);
    table.SetTbVarRecLen(table.GetTbStaticRecLen());
    table.SetFilterIndex(0);
    table.SetLastFilterKey(std::string());
    table.SetCurrentFilterKey(std::string());
    const auto size = static_cast<size_t>(table.CurrentBufferSize());
    if (void* last = table.GetDbLastRecord()) std::memset(last, 0, size);
    if (void* current = table.GetDbRecord()) {
        std::memset(current, 0, size);
        table.WriteRecordHeader(current);
    }
}
}  // namespace

TCascadeTable::TCascadeTable(const std::shared_ptr<IStdDB>& db, std::type_index cls, TMake make)
    : FDb(db), FClass(cls) {
    const auto idle = std::find_if(tIdleTables.begin(), tIdleTables.end(), [&](const TIdleTable& t) {
        return t.Class == cls && !t.Db.owner_before(FDb) && !FDb.owner_before(t.Db) && !t.Db.expired();
    });
    if (idle != tIdleTables.end()) {
        FTable = std::move(idle->Table);
        tIdleTables.erase(idle);
    } else {
        FTable.reset(make(db));
    }
    ++tWalks;
}

TCascadeTable::~TCascadeTable() {
    if (FTable && !FDb.expired()) {
        ClearWalkState(*FTable);
        tIdleTables.push_back({FDb, FClass, std::move(FTable)});
    }
    FTable.reset();
    // The outermost walk ends: the cascade's tables go.
    if (--tWalks == 0) tIdleTables.clear();
}

TDeleteFindingHook SetDeleteFindingHook(TDeleteFindingHook hook) { return std::exchange(gFindingHook, std::move(hook)); }

namespace {
// The findings reported on this thread so far, and the status of the last one.
thread_local uint64_t tFindings = 0;
thread_local int tLastFindingStatus = 0;
}  // namespace

TReportedFailure::TReportedFailure() : FSince(tFindings) {}

int TReportedFailure::Status() const { return tFindings > FSince ? tLastFindingStatus : 0; }

int TReportedFailure::Of(TStdTB& table) const {
    const int own = table.GetLastError();
    return own != 0 ? own : Status();
}

void ReportDeleteFinding(const TDeleteFinding& finding) {
    ++tFindings;
    tLastFindingStatus = finding.Status;
    if (gFindingHook) return gFindingHook(finding);
    std::string line =
        finding.Routine + " '" + std::string(1, finding.Index) + "' \"" + ShownKey(finding.Key) + "\": " + finding.What;
    if (finding.Status != 0)
        line += " (" + std::to_string(finding.Status) + " " + TDBErrorTranslate().GetErrorString(finding.Status) + ")";
    DebugLog(line);
}

bool IsWildcardKey(std::string_view key) {
    return key.empty() || key.front() == KeyFiller || HasWildcardInside(key);
}

namespace {
// `table` as the `TSpecTable` it is, or null. Every walk of a cascade asks, and a cast across the
// class tree costs more than the rest of a walk that finds nothing: the answer is kept per class
// (a class met anew, or under another type_info, is cast once more).
const TSpecTable* AsSpecTable(const TStdTB& table) {
    struct TKnown {
        const std::type_info* Class = nullptr;
        bool Spec = false;
    };
    constexpr size_t kKnownClasses = 32;
    thread_local std::array<TKnown, kKnownClasses> known{};
    thread_local size_t next = 0;
    const std::type_info& cls = typeid(table);
    for (const TKnown& k : known)
        if (k.Class == &cls) return k.Spec ? static_cast<const TSpecTable*>(&table) : nullptr;
    const auto* spec = dynamic_cast<const TSpecTable*>(&table);
    known[next] = {&cls, spec != nullptr};
    next = (next + 1) % known.size();
    return spec;
}
}  // namespace

const char* KeyRefusal(TStdTB& table, char index, std::string_view key) {
    if (IsWildcardKey(key)) return kDeleteRefusedKey;
    const TSpecTable* spec = AsSpecTable(table);
    return spec && !spec->KeyReadsBack(IndexLetter(index), key) ? kDeleteMalformedKey : nullptr;
}

bool FitKeyToIndex(std::string_view& key, int length) {
    if (length <= 0 || key.size() <= static_cast<size_t>(length)) return true;
    if (key.find_first_not_of(KeyFiller, static_cast<size_t>(length)) != std::string_view::npos) return false;
    key = key.substr(0, static_cast<size_t>(length));
    return true;
}

TDeleteRoutine RegisterDeleteRoutine(TDeleteRoutineId id, TDeleteRoutine routine) {
    return std::exchange(Routines()[static_cast<size_t>(id)], std::move(routine));
}

bool IsDeleteRoutineRegistered(TDeleteRoutineId id) { return static_cast<bool>(Routines()[static_cast<size_t>(id)]); }

bool CallDeleteRoutine(TDeleteRoutineId id, char index, const std::string& key, const TDeleteArgs& args) {
    const std::string_view name = DeleteRoutineName(id, args.Folder);
    const TDeleteRoutine& routine = Routines()[static_cast<size_t>(id)];
    if (!routine) {
        ReportDeleteFinding({std::string(name), index, key, kDeleteNotBuilt});
        return true;
    }
    if (DeleteRoutineInfo(id).Name(args.Folder).empty()) {
        ReportDeleteFinding({std::string(name), index, key, kDeleteNoTwin});
        return true;
    }
    // The call's identity: routine, folder, index, key and the folder's path.
    if (tRunning.size() == tDepth) tRunning.emplace_back();
    std::string& call = tRunning[tDepth];
    call.clear();
    call += static_cast<char>(static_cast<uint16_t>(id) & 0xFF);
    call += static_cast<char>(static_cast<uint16_t>(id) >> 8);
    call += static_cast<char>(args.Folder);
    call += index;
    call += key;
    if (!args.Path.empty()) (call += '\0') += args.Path;
    if (std::find(tRunning.begin(), tRunning.begin() + static_cast<std::ptrdiff_t>(tDepth), call) !=
        tRunning.begin() + static_cast<std::ptrdiff_t>(tDepth)) {
        ReportDeleteFinding({std::string(name), index, key, kDeleteCycle});
        return true;
    }
    struct Leave {
        Leave() { ++tDepth; }
        ~Leave() { --tDepth; }
    } leave;
    return routine(index, key, args);
}

bool AnswerAfterRelease(bool done, int released, std::string_view routine, char index, const std::string& key) {
    if (released == 0) return done;
    ReportDeleteFinding({std::string(routine), IndexLetter(index), key, kDeleteFlushFailed, released});
    return false;
}

bool NoRowsOrReport(TStdTB& table, std::string_view routine, char index, const std::string& key) {
    if (!table.ReadFailed()) return true;  // none matched
    ReportDeleteFinding({std::string(routine), IndexLetter(index), key, kDeleteBatchUnread, table.GetLastError()});
    return false;
}

bool DeleteListedRows(TStdTB& table, const TPointerList& rows, const TRowKey& keyOf, const TRowDelete& rowDelete,
                      bool lockEach, IDatabaseLocker* locker, std::string_view routine) {
    for (const void* row : rows) {
        const std::string rowKey = keyOf(row);
        if (IsWildcardKey(rowKey)) {
            ReportDeleteFinding({std::string(routine), '1', rowKey, kDeleteRefusedKey});
            return false;
        }
        if (lockEach && locker) locker->Lock();
        const TReportedFailure failure;
        const bool deleted = rowDelete ? rowDelete(table, rowKey) : table.DeleteRec('1', rowKey);
        if (!deleted) {
            ReportDeleteFinding({std::string(routine), '1', rowKey, kDeleteFailed, failure.Of(table)});
            return false;
        }
    }
    return true;
}

namespace {
// The index-'1' key of `row`, a record of `table` as a batch read holds it.
std::string UniqueKeyOf(TStdTB& table, const void* row) {
    std::string key;
    if (const TSpecTable* spec = AsSpecTable(table); spec && spec->IndexOf('1')) {
        key = TSpecTable::KeyOf(row, spec->IndexOf('1')->Parts);
    } else {
        // Bit 7: the record is only copied in.
        table.SetKeyString(const_cast<void*>(row), static_cast<char>('1' | 0x80), std::string());
        key = table.GetKeyString('1');
    }
    // A row of older files whose key holds a field's #0 goes by its handed-out key: as stored, the
    // key would name its sibling whose field is unset.
    return table.NulInKey('1', key) != std::string::npos ? table.HandOutKey('1', std::move(key)) : key;
}

// The batch walk of DeleteRowsOf: every row under (`index`, `filter`) read as one batch with
// unique index '1', then deleted by its index-'1' key in the batch's order.
bool DeleteBatchOf(TStdTB& table, void* record, char index, std::string filter, std::string_view routine,
                   const TRowDelete& rowDelete, TDeleteWalk walk, IDatabaseLocker* locker) {
    TPointerList rows;
    bool read = false;
    try {
        read = table.GetBatch(record, '1', index, filter, &rows);
    } catch (...) {
        table.ClearBatchBuffer();  // what the read made before it raised
        throw;
    }
    // The rows are the walk's until it ends, however it ends.
    const std::unique_ptr<void, decltype(&std::free)> buffer(table.GetBatchBuffer(), &std::free);
    table.SetBatchBuffer(nullptr);
    table.SetBatchBufferCount(0);
    if (!read) return NoRowsOrReport(table, routine, index, filter);
    const bool lockEach = walk == TDeleteWalk::BatchLocked || rows.size() > kBatchLockAbove;
    return DeleteListedRows(
        table, rows, [&table](const void* row) { return UniqueKeyOf(table, row); }, rowDelete, lockEach, locker, routine);
}
}  // namespace

bool DeleteRowsOf(TStdTB& table, const std::shared_ptr<IStdDB>& db, char index, const std::string& key,
                  std::string_view routine, const TRowDelete& rowDelete, TDeleteWalk walk, IDatabaseLocker* locker) {
    if (IsWildcardKey(key)) {
        ReportDeleteFinding({std::string(routine), index, key, kDeleteRefusedKey});
        return true;
    }
    if (!db) {
        ReportDeleteFinding({std::string(routine), index, key, kDeleteNoDatabase});
        return true;
    }
    std::string_view fitted = key;
    if (!FitKeyToIndex(fitted, table.GetLenIndex(IndexLetter(index)))) {
        ReportDeleteFinding({std::string(routine), index, key, kDeleteKeyTooLong});
        return false;
    }
    if (const char* refusal = KeyRefusal(table, index, fitted)) {
        ReportDeleteFinding({std::string(routine), index, key, refusal});
        return true;
    }
    // The key cut to its index, a copy only when it was cut.
    const std::string cut = fitted.size() < key.size() ? std::string(fitted) : std::string();
    const std::string& filter = cut.empty() ? key : cut;
    // A caller record for the walk, freed (with whatever the table hangs on it) at the end.
    std::vector<uint8_t> record(static_cast<size_t>(std::max(table.GetTbStaticRecLen(), table.GetDbRecLen())), 0);
    table.InitRec(record.data());
    struct Free {
        TStdTB& table;
        void* record;
        ~Free() { table.FreeRecord(record); }
    } free{table, record.data()};
    if (walk != TDeleteWalk::LastKey)
        return DeleteBatchOf(table, record.data(), index, filter, routine, rowDelete, walk, locker);

    std::string previous;
    TTableWalk rows(table, record.data(), '1', index, filter, TWalkOrder::LastAgain, false);
    while (rows.Next()) {
        const std::string& last = rows.Key();
        if (last == previous) {
            ReportDeleteFinding({std::string(routine), '1', last, kDeleteKeyCameBack});
            return false;
        }
        if (locker) locker->Lock();
        const TReportedFailure failure;
        const bool deleted = rowDelete ? rowDelete(table, last) : table.DeleteRec('1', last);
        if (!deleted) {
            ReportDeleteFinding({std::string(routine), '1', last, kDeleteFailed, failure.Of(table)});
            return false;
        }
        previous = last;
    }
    if (rows.Failed()) {
        ReportDeleteFinding({std::string(routine), IndexLetter(index), filter, kDeleteReadFailed, rows.Status()});
        return false;
    }
    return true;
}
