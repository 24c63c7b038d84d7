#include "tables/DeleteRunner.h"

#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "tables/SpecTable.h"

#include <algorithm>
#include <array>
#include <cstring>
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

void ReportDeleteFinding(const TDeleteFinding& finding) {
    if (gFindingHook) return gFindingHook(finding);
    std::string key = finding.Key;
    for (char& c : key)
        if (static_cast<unsigned char>(c) < ' ') c = '#';
    DebugLog(finding.Routine + " '" + std::string(1, finding.Index) + "' \"" + key + "\": " + finding.What);
}

bool IsWildcardKey(std::string_view key) {
    if (key.empty() || key.front() == KeyFiller) return true;
    const size_t filler = key.find(KeyFiller);
    return filler != std::string_view::npos && key.find_first_not_of(KeyFiller, filler) != std::string_view::npos;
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
    ReportDeleteFinding({std::string(routine), IndexLetter(index), key, kDeleteFlushFailed});
    return false;
}

bool DeleteRowsOf(TStdTB& table, const std::shared_ptr<IStdDB>& db, char index, const std::string& key,
                  std::string_view routine, const TRowDelete& rowDelete) {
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

    std::string previous;
    std::string last = table.GetLastKey(record.data(), '1', index, filter, false);
    while (!last.empty()) {
        if (last == previous) {
            ReportDeleteFinding({std::string(routine), '1', last, kDeleteKeyCameBack});
            return false;
        }
        const bool deleted = rowDelete ? rowDelete(table, last) : table.DeleteRec('1', last);
        if (!deleted) {
            ReportDeleteFinding({std::string(routine), '1', last, kDeleteFailed});
            return false;
        }
        previous = last;
        last = table.GetLastKey(record.data(), '1', index, filter, false);
    }
    return true;
}
