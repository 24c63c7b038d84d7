// A building-element tree through the tables on the real database: N elements (50,000, or
// NIM_ELEMENT_TREE_BENCH_N) in a tree of five levels below one root element, each with a partial
// work of its own. The element delete takes the partial works below a row, each with the same
// cascade, so the levels below the root are partial works of partial works: deleting the root
// deletes the whole tree. The tree is built (each row its own write) and deleted from its root;
// afterwards no row may be left. Beside it the same rows in SQLite, one table with the same
// indexes and the parent a foreign key with ON DELETE CASCADE, WAL, on two peers
// (bench_database.h): the set-based one builds one transaction per element and deletes the root
// with one statement (a recursive cascade) in one transaction; the row peer builds and deletes
// each row in its own transaction, as the tables write and delete each row under a lock of its own
// (the cascade's walks hold none): each element's children first, then its formulas one by one,
// then the element, every commit flushed. Every write of the database is flushed to disk: NIM_BENCH_DIR
// (default: the temporary folder) names where the databases go.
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

using benchdb::Column;
using benchdb::Exec;
using benchdb::Statement;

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



int64_t gSqliteRows = 0;

// ---- SQLite ----

// The row peer's delete of element `id` and everything below it, one row at a time.
struct RowDelete {
    Statement Children, Formulas, DeleteFormula, DeleteElement;
    explicit RowDelete(sqlite3* db)
        : Children(db, "SELECT id FROM bauteil WHERE zubt = ? ORDER BY szbt"),
          Formulas(db, "SELECT idteilmenge FROM ansatz WHERE idbezug = ? AND kzbezug = 'B' ORDER BY idteilmenge"),
          DeleteFormula(db, "DELETE FROM ansatz WHERE idbezug = ? AND kzbezug = 'B' AND idteilmenge = ?"),
          DeleteElement(db, "DELETE FROM bauteil WHERE id = ?") {}
    void Run(int64_t id) {
        for (int64_t child : Column(Children, id)) Run(child);
        for (int64_t formula : Column(Formulas, id)) DeleteFormula.Int(1, id).Int(2, formula).Run();
        DeleteElement.Int(1, id).Run();
    }
};

void Sqlite(benchmark::State& state, bool rowByRow) {
    const Tree tree{Elements(), FanOut(Elements())};
    const char* side = rowByRow ? benchdb::kRowPeer : benchdb::kSetPeer;
    for (auto _ : state) {
        const benchdb::Folder folder("element-tree-sqlite");
        const std::string& dir = folder.Path();
        sqlite3* db = nullptr;
        sqlite3_open((dir + "tolvy.db").c_str(), &db);
        Exec(db, rowByRow ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
                          : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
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
        {
            Statement row(db, "INSERT INTO bauteil VALUES(?, 65534, ?, ?, NULL, NULL, ?, zeroblob(690))");
            Statement formula(db, "INSERT INTO ansatz VALUES(?, 'B', ?, ?)");
            const benchdb::PhaseClock clock;
            for (int i = 0; i < tree.N; ++i) {
                if (!rowByRow) Exec(db, "BEGIN");
                if (i == 0)
                    row.Int(1, tree.Id(i)).Null(2).Int(3, tree.Place(i)).Text(4, "B").Run();
                else
                    row.Int(1, tree.Id(i)).Int(2, tree.Parent(i)).Int(3, tree.Place(i)).Text(4, "T").Run();
                row.Int(1, tree.PartialWork(i)).Int(2, tree.Id(i)).Int(3, tree.PartialWorkPlace()).Text(4, "T").Run();
                for (int f = 1; f <= kFormulas; ++f) formula.Int(1, tree.Id(i)).Int(2, f).Text(3, kFormula).Run();
                if (!rowByRow) Exec(db, "COMMIT");
            }
            benchdb::Report(state, "build", side, clock.Elapsed());
            gSqliteRows = Statement(db, "SELECT count(*) FROM bauteil").One();
        }
        {
            const benchdb::PhaseClock clock;
            if (rowByRow) {  // autocommit: each delete its own transaction, as each table delete is
                RowDelete(db).Run(tree.Id(0));
            } else {
                Exec(db, "BEGIN");
                Statement(db, "DELETE FROM bauteil WHERE id = ?").Int(1, tree.Id(0)).Run();
                Exec(db, "COMMIT");
            }
            benchdb::Report(state, "delete", side, clock.Elapsed());
        }
        if (Statement(db, "SELECT (SELECT count(*) FROM bauteil) + (SELECT count(*) FROM ansatz)").One() != 0)
            state.SkipWithError("the delete left rows");
        state.counters["rows"] = static_cast<double>(gSqliteRows);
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
        int64_t rows = 0;
        {
            TStdTBPtr elements(TTbBauteil::Create(gDbTolvy));
            TStdTBPtr formulas(TTbAnsatz::Create(gDbAnsatz));
            t_Bauteil_3000 r;
            t_Ansatz a;
            {
                const benchdb::PhaseClock clock;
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
                benchdb::Report(state, "build", "tables", clock.Elapsed());
                rows = benchdb::CountRows(*elements, &r);
                if (const int64_t built = formulas->GetRecCount(&a, '1', ""); built != int64_t{kFormulas} * tree.N)
                    state.SkipWithError(("built " + std::to_string(built) + " formulas").c_str());
            }
            {
                const benchdb::PhaseClock clock;
                if (!elements->DeleteRec('1', IntToKey(11, tree.Id(0)))) state.SkipWithError("the root was not deleted");
                benchdb::Report(state, "delete", "tables", clock.Elapsed());
            }
            if (const int64_t left = formulas->GetRecCount(&a, '1', ""); left != 0)
                state.SkipWithError(("the delete left " + std::to_string(left) + " formulas").c_str());
            if (const int64_t left = benchdb::CountRows(*elements, &r); left != 0)
                state.SkipWithError(("the delete left " + std::to_string(left) + " rows").c_str());
            if (rows != gSqliteRows && gSqliteRows != 0)
                state.SkipWithError(("built " + std::to_string(rows) + " rows, SQLite " + std::to_string(gSqliteRows)).c_str());
        }
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["cascade_noops"] = static_cast<double>(findings);
        benchdb::PeerRatios(state, {"build", "delete"}, "tables");
        SetDeleteFindingHook(std::move(oldHook));
        gDbTolvy.reset();
        tolvyDb.reset();
        gDbAnsatz.reset();
        ansatzDb.reset();
    }
}

BENCHMARK_CAPTURE(Sqlite, set, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sqlite, rows, true)->Iterations(1)->Unit(benchmark::kMillisecond);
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
