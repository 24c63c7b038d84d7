// A building-element tree through the tables on the real database: N elements (50,000, or
// NIM_ELEMENT_TREE_BENCH_N) in a tree of five levels below one root element, each with a partial
// work of its own. The element delete takes the partial works below a row, each with the same
// cascade, so the levels below the root are partial works of partial works: deleting the root
// deletes the whole tree. The tree is built (each row its own write) and deleted from its root;
// afterwards no row may be left. Beside it the same rows in SQLite: one table with the same
// indexes, the parent a foreign key with ON DELETE CASCADE (a recursive cascade), WAL, one
// transaction per element while building and one for the delete. Each phase of the tables carries
// its ratio to SQLite's in the counters "<phase>_x_sqlite". Every write of the database is flushed
// to disk: NIM_BENCH_DIR (default: the temporary folder) names where the databases go.
//
// The cascade's dependants whose tables are not in this library yet (formulas, variables,
// relations, sub-quantities...) are no-ops here; the documents' database is not assigned.

#include "tests/dbaccess/TableHost.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/std_db.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbRecords.h"
#include "foundation/KeyTexts.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/tb_Ansatz.h"
#include "tables/general/tb_Bauteil.h"

#include "bench/bench_database.h"
#include "bench/bench_tables.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using benchdb::Exec;
using benchdb::Statement;
using Clock = benchdb::Stopwatch;

int Elements() { return benchdb::EnvCount("NIM_ELEMENT_TREE_BENCH_N", 50000); }

constexpr int kLevels = 5;
constexpr int kFormulas = 2;  // per element
constexpr const char* kFormula = "2*3";

// The children per element that give N elements at most five levels (a full tree of that
// fan-out, filled level by level).
int FanOut(int n) {
    for (int b = 1;; ++b) {
        int64_t total = 0, level = 1;
        for (int l = 0; l < kLevels; ++l, level *= b) total += level;
        if (total >= n) return b;
    }
}

// Element i (0 the root) has id 1 + i and its parent is element (i - 1) / b; its own partial
// work has id 1 + N + i.
struct Tree {
    int N, B;
    int32_t Id(int i) const { return 1 + i; }
    int32_t Parent(int i) const { return i == 0 ? NoId - 1 : Id((i - 1) / B); }
    uint16_t Place(int i) const { return static_cast<uint16_t>(i == 0 ? 1 : (i - 1) % B + 1); }
    int32_t PartialWork(int i) const { return 1 + N + i; }
    uint16_t PartialWorkPlace() const { return static_cast<uint16_t>(B + 1); }
};



struct Phases {
    double Build = 0, Delete = 0;
    int64_t Rows = 0;
};
Phases gSqlite;

void Report(benchmark::State& state, const Phases& p) {
    state.counters["build_s"] = p.Build;
    state.counters["delete_s"] = p.Delete;
    state.counters["rows"] = static_cast<double>(p.Rows);
}

// ---- SQLite ----



void Sqlite(benchmark::State& state) {
    const Tree tree{Elements(), FanOut(Elements())};
    for (auto _ : state) {
        const benchdb::Folder folder("element-tree-sqlite");
        const std::string& dir = folder.Path();
        sqlite3* db = nullptr;
        sqlite3_open((dir + "tolvy.db").c_str(), &db);
        Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        // The record's fields beside the keys travel as a blob of the rest of its 736 bytes.
        Exec(db,
             "CREATE TABLE bauteil(id INTEGER PRIMARY KEY, szprj INTEGER,"
             " zubt INTEGER REFERENCES bauteil(id) ON DELETE CASCADE, szbt INTEGER, idbeschr INTEGER,"
             " code TEXT, kzliste TEXT, rest BLOB);"
             "CREATE INDEX bauteil2 ON bauteil(idbeschr); CREATE INDEX bauteil3 ON bauteil(kzliste, zubt, szbt);"
             "CREATE INDEX bauteil4 ON bauteil(kzliste, szprj); CREATE INDEX bauteil5 ON bauteil(code);"
             "CREATE INDEX bauteil_parent ON bauteil(zubt);"
             "CREATE TABLE ansatz(idbezug INTEGER REFERENCES bauteil(id) ON DELETE CASCADE, kzbezug TEXT,"
             " idteilmenge INTEGER, formel TEXT, PRIMARY KEY(idbezug, kzbezug, idteilmenge));");
        Phases p;
        {
            Statement row(db, "INSERT INTO bauteil VALUES(?, 65534, ?, ?, NULL, NULL, ?, zeroblob(690))");
            Statement formula(db, "INSERT INTO ansatz VALUES(?, 'B', ?, ?)");
            Clock clock;
            for (int i = 0; i < tree.N; ++i) {
                Exec(db, "BEGIN");
                if (i == 0)
                    row.Int(1, tree.Id(i)).Null(2).Int(3, tree.Place(i)).Text(4, "B").Run();
                else
                    row.Int(1, tree.Id(i)).Int(2, tree.Parent(i)).Int(3, tree.Place(i)).Text(4, "T").Run();
                row.Int(1, tree.PartialWork(i)).Int(2, tree.Id(i)).Int(3, tree.PartialWorkPlace()).Text(4, "T").Run();
                for (int f = 1; f <= kFormulas; ++f) formula.Int(1, tree.Id(i)).Int(2, f).Text(3, kFormula).Run();
                Exec(db, "COMMIT");
            }
            p.Build = clock.Seconds();
            Statement count(db, "SELECT count(*) FROM bauteil");
            if (sqlite3_step(count.S) == SQLITE_ROW) p.Rows = sqlite3_column_int64(count.S, 0);
        }
        {
            Statement del(db, "DELETE FROM bauteil WHERE id = ?");
            Clock clock;
            Exec(db, "BEGIN");
            del.Int(1, tree.Id(0)).Run();
            Exec(db, "COMMIT");
            p.Delete = clock.Seconds();
        }
        Statement count(db, "SELECT (SELECT count(*) FROM bauteil) + (SELECT count(*) FROM ansatz)");
        if (sqlite3_step(count.S) != SQLITE_ROW || sqlite3_column_int64(count.S, 0) != 0)
            state.SkipWithError("the delete left rows");
        Report(state, p);
        gSqlite = p;
        sqlite3_close(db);
    }
}

// ---- The tables on the real database ----


void Tables(benchmark::State& state) {
    const Tree tree{Elements(), FanOut(Elements())};
    for (auto _ : state) {
        const benchdb::Folder folder("element-tree-tables");
        const std::string& dir = folder.Path();
        const benchdb::TablesRun run;
        // Dependants in databases the benchmark does not open (texts, documents, variables,
        // relations, sub-quantities) are recorded no-ops: counted, not logged.
        int64_t findings = 0;
        TDeleteFindingHook oldHook = SetDeleteFindingHook([&findings](const TDeleteFinding&) { ++findings; });
        TStdDbPtr tolvyDb = benchdb::Database("TOLVY", dfTolvy, kDbRecLenTolvy, dir);
        gDbTolvy = tolvyDb->AsInterface<IStdDB>();
        TStdDbPtr ansatzDb = benchdb::Database("ANSATZ", dfAnsatz, sizeof(t_Ansatz), dir);
        gDbAnsatz = ansatzDb->AsInterface<IStdDB>();
        Phases p;
        {
            TStdTBPtr elements(TTbBauteil::Create(gDbTolvy));
            TStdTBPtr formulas(TTbAnsatz::Create(gDbAnsatz));
            t_Bauteil_3000 r;
            t_Ansatz a;
            {
                Clock clock;
                for (int i = 0; i < tree.N; ++i) {
                    elements->InitRec(&r);
                    r.ID = tree.Id(i), r.ZuBT = tree.Parent(i), r.SzBT = tree.Place(i);
                    r.KzListe = i == 0 ? 'B' : 'T', r.KzLevel = i == 0 ? 'B' : 'T', r.SatzArt = 'B';
                    elements->UpDateRec(&r, '1', IntToKey(11, r.ID));
                    elements->InitRec(&r);
                    r.ID = tree.PartialWork(i), r.ZuBT = tree.Id(i), r.SzBT = tree.PartialWorkPlace();
                    r.KzListe = 'T', r.KzLevel = 'T';
                    elements->UpDateRec(&r, '1', IntToKey(11, r.ID));
                    for (int f = 1; f <= kFormulas; ++f) {
                        formulas->InitRec(&a);
                        a.IdBezug = tree.Id(i), a.KzBezug = 'B', a.IdTeilmenge = f;
                        SetFormel(a, kFormula);
                        formulas->UpDateRec(&a, '1', IntToKey(11, a.IdBezug) + 'B' + IntToKey(11, f));
                    }
                }
                p.Build = clock.Seconds();
                p.Rows = benchdb::CountRows(*elements, &r);
                if (const int64_t built = formulas->GetRecCount(&a, '1', ""); built != int64_t{kFormulas} * tree.N)
                    state.SkipWithError(("built " + std::to_string(built) + " formulas").c_str());
            }
            {
                Clock clock;
                if (!elements->DeleteRec('1', IntToKey(11, tree.Id(0)))) state.SkipWithError("the root was not deleted");
                p.Delete = clock.Seconds();
            }
            if (const int64_t left = formulas->GetRecCount(&a, '1', ""); left != 0)
                state.SkipWithError(("the delete left " + std::to_string(left) + " formulas").c_str());
            if (const int64_t left = benchdb::CountRows(*elements, &r); left != 0)
                state.SkipWithError(("the delete left " + std::to_string(left) + " rows").c_str());
            if (p.Rows != gSqlite.Rows && gSqlite.Rows != 0)
                state.SkipWithError(("built " + std::to_string(p.Rows) + " rows, SQLite " + std::to_string(gSqlite.Rows)).c_str());
        }
        Report(state, p);
        state.counters["cascade_noops"] = static_cast<double>(findings);
        if (gSqlite.Build > 0) state.counters["build_x_sqlite"] = p.Build / gSqlite.Build;
        if (gSqlite.Delete > 0) state.counters["delete_x_sqlite"] = p.Delete / gSqlite.Delete;
        SetDeleteFindingHook(std::move(oldHook));
        gDbTolvy.reset();
        tolvyDb.reset();
        gDbAnsatz.reset();
        ansatzDb.reset();
    }
}

BENCHMARK(Sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Tables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("elements", std::to_string(Elements()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
