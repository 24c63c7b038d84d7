// Measurement of a bill of quantities through the tables on the real database: N positions
// (10,000, or NIM_MEASUREMENT_BENCH_N), each measured in each of ten measurement headers (ten
// measurement rows per position), every header and row billed with one invoice. The rows are
// written (each its own write) and then detached from the invoice as its delete does: the headers'
// and the rows' invoice becomes "no id" row by row under the whole-database lock. Afterwards no
// header or row may refer to the invoice. Beside it the same in SQLite, tables with the same
// indexes and WAL, on two peers (bench_database.h): the set-based one writes one transaction per
// position and detaches with one UPDATE per table in one transaction; the row peer writes each row
// in its own transaction and detaches in one transaction (the tables hold the database's lock),
// each row found through the invoice's index and updated by its id, every commit flushed. Every
// write of the database is flushed to disk: NIM_BENCH_DIR (default: the temporary folder) names
// where the databases go.

#include "tests/dbaccess/TableHost.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/std_db.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbRecords.h"
#include "foundation/KeyTexts.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "tables/HostChoices.h"
#include "tables/general/Tb_Vertrag.h"
#include "tables/general/tb_AufmassHeader.h"
#include "tables/general/tb_aufmass.h"

#include "bench/bench_database.h"
#include "bench/bench_tables.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using benchdb::Exec;
using benchdb::Statement;

int Positions() { return benchdb::EnvCount("NIM_MEASUREMENT_BENCH_N", 10000); }

constexpr int32_t kBill = 1;
constexpr int32_t kInvoice = 7;
constexpr int kHeaders = 10;  // measurement rows per position
// Headers 1..10, positions from 1,000,000, measurement rows from 2,000,000 on.
int32_t PositionId(int p) { return 1000000 + p; }
int32_t RowId(int p, int h) { return 2000000 + p * kHeaders + h; }



// ---- SQLite ----

void Sqlite(benchmark::State& state, bool rowByRow) {
    const int n = Positions();
    const char* side = rowByRow ? benchdb::kRowPeer : benchdb::kSetPeer;
    const std::string rest(120, '\0');  // the other fields of a measurement row
    for (auto _ : state) {
        const benchdb::Folder folder("measurement-sqlite");
        const std::string& dir = folder.Path();
        sqlite3* db = nullptr;
        sqlite3_open((dir + "lvex.db").c_str(), &db);
        Exec(db, rowByRow ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                          : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        Exec(db,
             "CREATE TABLE header(id INTEGER PRIMARY KEY, idlv INTEGER, szlv INTEGER, idrechnung INTEGER, rest BLOB);"
             "CREATE INDEX header2 ON header(idlv, szlv); CREATE INDEX header3 ON header(idrechnung);"
             "CREATE TABLE aufmass(id INTEGER PRIMARY KEY, idlvbeschr INTEGER, idvertrag INTEGER, idrechnung INTEGER,"
             " idabgerechnet INTEGER, idheader INTEGER, rest BLOB);"
             "CREATE INDEX aufmass2 ON aufmass(idlvbeschr, id); CREATE INDEX aufmass3 ON aufmass(idvertrag, id);"
             "CREATE INDEX aufmass4 ON aufmass(idrechnung, id); CREATE INDEX aufmass5 ON aufmass(idabgerechnet, id);"
             "CREATE INDEX aufmass6 ON aufmass(idheader, id);");
        {
            Statement header(db, "INSERT INTO header VALUES(?, ?, ?, ?, ?)");
            Statement row(db, "INSERT INTO aufmass VALUES(?, ?, NULL, ?, NULL, ?, ?)");
            const benchdb::PhaseClock clock;
            if (!rowByRow) Exec(db, "BEGIN");
            for (int h = 1; h <= kHeaders; ++h)
                header.Int(1, h).Int(2, kBill).Int(3, h).Int(4, kInvoice).Blob(5, rest.data(), 200).Run();
            if (!rowByRow) Exec(db, "COMMIT");
            for (int i = 0; i < n; ++i) {
                if (!rowByRow) Exec(db, "BEGIN");
                for (int h = 1; h <= kHeaders; ++h)
                    row.Int(1, RowId(i, h)).Int(2, PositionId(i)).Int(3, kInvoice).Int(4, h)
                        .Blob(5, rest.data(), static_cast<int>(rest.size())).Run();
                if (!rowByRow) Exec(db, "COMMIT");
            }
            benchdb::Report(state, "write", side, clock.Elapsed());
        }
        {
            const benchdb::PhaseClock clock;
            Exec(db, "BEGIN");
            for (const char* table : {"header", "aufmass"}) {
                const std::string t(table);
                if (!rowByRow) {
                    Statement(db, ("UPDATE " + t + " SET idrechnung = NULL WHERE idrechnung = ?").c_str()).Int(1, kInvoice).Run();
                    continue;
                }
                // The walk takes the first row on the invoice again after each update, as the
                // table's walk on the invoice's index does.
                Statement first(db, ("SELECT id FROM " + t + " WHERE idrechnung = ? ORDER BY id LIMIT 1").c_str());
                Statement detach(db, ("UPDATE " + t + " SET idrechnung = NULL WHERE id = ?").c_str());
                for (int64_t id; (id = first.Int(1, kInvoice).One()) >= 0;) detach.Int(1, id).Run();
            }
            Exec(db, "COMMIT");
            benchdb::Report(state, "detach", side, clock.Elapsed());
        }
        Statement left(db, "SELECT (SELECT count(*) FROM header WHERE idrechnung = ?1) + "
                           "(SELECT count(*) FROM aufmass WHERE idrechnung = ?1)");
        if (left.Int(1, kInvoice).One() != 0) state.SkipWithError("the detach left rows on the invoice");
        state.counters["rows"] = static_cast<double>(n) * kHeaders;
        sqlite3_close(db);
    }
}

// ---- The tables on the real database ----


void Tables(benchmark::State& state) {
    const int n = Positions();
    for (auto _ : state) {
        const benchdb::Folder folder("measurement-tables");
        const std::string& dir = folder.Path();
        const benchdb::TablesRun run;
        TStdDbPtr lvExDb = benchdb::Database("LVEX", dfLvEx, kLvExDbRecLen, dir);
        gDbLvEx = lvExDb->AsInterface<IStdDB>();
        {
            TStdTBPtr headers(TTbAufmassHeader::Create(gDbLvEx)), rows(TTbAufmass::Create(gDbLvEx));
            t_AufmassHeader_3300 h;
            t_Aufmass_DB_VERSION_3000 a;
            {
                const benchdb::PhaseClock clock;
                for (int k = 1; k <= kHeaders; ++k) {
                    headers->InitRec(&h);
                    h.ID = k, h.IdLv = kBill, h.SzLv = static_cast<int16_t>(k), h.IdRechnung = kInvoice;
                    headers->UpDateRec(&h, '1', IntToKey(11, k));
                }
                for (int i = 0; i < n; ++i)
                    for (int k = 1; k <= kHeaders; ++k) {
                        rows->InitRec(&a);
                        a.ID = RowId(i, k), a.IDLvBeschr = PositionId(i), a.IdAufmassHeader = k, a.IdRechnung = kInvoice;
                        rows->UpDateRec(&a, '1', IntToKey(11, a.ID));
                    }
                benchdb::Report(state, "write", "tables", clock.Elapsed());
            }
            {
                const benchdb::PhaseClock clock;
                const std::string invoice = IntToKey(11, kInvoice);
                if (!UnlinkAufmassHeaderRecs(invoice) || !UnlinkAufmassRecs(invoice, 'R'))
                    state.SkipWithError("the detach failed");
                benchdb::Report(state, "detach", "tables", clock.Elapsed());
            }
            const std::string invoice = IntToKey(11, kInvoice);
            if (benchdb::CountRows(*headers, &h, '3', invoice) + benchdb::CountRows(*rows, &a, '4', invoice) != 0)
                state.SkipWithError("the detach left rows on the invoice");
            if (const int64_t stored = benchdb::CountRows(*rows, &a, '1', {}); stored != static_cast<int64_t>(n) * kHeaders)
                state.SkipWithError(("rows are missing: " + std::to_string(stored)).c_str());
        }
        state.counters["rows"] = static_cast<double>(n) * kHeaders;
        benchdb::PeerRatios(state, {"write", "detach"}, "tables");
        gDbLvEx.reset();
        lvExDb.reset();
    }
}

BENCHMARK_CAPTURE(Sqlite, set, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sqlite, rows, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Tables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
