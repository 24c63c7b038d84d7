#include "tables/DeleteRunner.h"

#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"

#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {
TDeleteFindingHook gFindingHook;

std::unordered_map<std::string, TDeleteRoutine>& Routines() {
    static std::unordered_map<std::string, TDeleteRoutine> routines;
    return routines;
}

// The (routine, index, key) calls running on this thread, outermost first.
thread_local std::set<std::string> tRunning;
}  // namespace

TDeleteFindingHook SetDeleteFindingHook(TDeleteFindingHook hook) { return std::exchange(gFindingHook, std::move(hook)); }

void ReportDeleteFinding(const TDeleteFinding& finding) {
    if (gFindingHook) return gFindingHook(finding);
    std::string key = finding.Key;
    for (char& c : key)
        if (static_cast<unsigned char>(c) < ' ') c = '#';
    DebugLog(finding.Routine + " '" + std::string(1, finding.Index) + "' \"" + key + "\": " + finding.What);
}

bool IsWildcardKey(std::string_view key) { return key.empty() || key.front() == KeyFiller; }

void RegisterDeleteRoutine(const TNamedDeleteRoutine& routine) { Routines()[routine.Name] = routine.Routine; }

bool CallDeleteRoutine(std::string_view name, char index, const std::string& key) {
    auto it = Routines().find(std::string(name));
    if (it == Routines().end() || !it->second) {
        ReportDeleteFinding({std::string(name), index, key, kDeleteNotBuilt});
        return true;
    }
    std::string call(name);
    call += '\0';
    call += index;
    call += key;
    if (!tRunning.insert(call).second) {
        ReportDeleteFinding({std::string(name), index, key, kDeleteCycle});
        return true;
    }
    struct Leave {
        std::string& call;
        ~Leave() { tRunning.erase(call); }
    } leave{call};
    return it->second(index, key);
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
    // A caller record for the walk, freed (with whatever the table hangs on it) at the end.
    std::vector<uint8_t> record(static_cast<size_t>(std::max({table.GetTbStaticRecLen(), table.GetDbRecLen(), 64})), 0);
    table.InitRec(record.data());
    struct Free {
        TStdTB& table;
        void* record;
        ~Free() { table.FreeRecord(record); }
    } free{table, record.data()};

    std::string previous;
    std::string last = table.GetLastKey(record.data(), '1', index, key, false);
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
        last = table.GetLastKey(record.data(), '1', index, key, false);
    }
    return true;
}
