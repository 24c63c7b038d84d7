// A catalogue through the tables on the real database: N descriptions, each with two short-text
// lines and two prices, are written (each row its own write), then every second description is
// deleted with its cascade (each delete its own write). Beside it the same rows in SQLite: tables
// with the same indexes, foreign keys with ON DELETE CASCADE, WAL, synchronous=OFF, each insert and
// each delete its own transaction. N is 100,000, or NIM_CATALOGUE_BENCH_N. The files go to
// NIM_BENCH_DIR (bench_database.h); a tmpfs such as /dev/shm lets the tables finish in minutes, and a
// smaller N (20,000) in about a minute. The tables' row carries the seconds of both phases
// ("fill_s", "delete_s") and their ratios to SQLite ("fill_x_sqlite", "delete_x_sqlite").

#include "bench/bench_database.h"
#include "bench/bench_tables.h"
#include "tests/dbaccess/TableHost.h"
#include "tests/foundation/test_support.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/std_db.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbRecords.h"
#include "foundation/KeyTexts.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_KatPreis.h"
#include "tables/boq/tb_Texte.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int Count() { return benchdb::EnvCount("NIM_CATALOGUE_BENCH_N", 100000); }

using benchdb::Exec;
using benchdb::Seconds;

// ---- SQLite ----

void Sqlite(benchmark::State& state) {
    const int n = Count();
    for (auto _ : state) {
        state.PauseTiming();
        const benchdb::Folder folder("catalogue_bench_sqlite");
        const std::string& dir = folder.Path();
        sqlite3* db = nullptr;
        sqlite3_open((dir + "kat.db").c_str(), &db);
        Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA foreign_keys=ON;");
        Exec(db,
             "CREATE TABLE beschr(id INTEGER PRIMARY KEY, szkat INTEGER, kz TEXT, katoz TEXT, name TEXT, guid TEXT,"
             " rest BLOB);"
             "CREATE INDEX beschr2 ON beschr(katoz); CREATE INDEX beschr3 ON beschr(szkat);"
             "CREATE INDEX beschr4 ON beschr(substr(name, 1, 20)); CREATE INDEX beschr5 ON beschr(szkat, id, kz, katoz);"
             "CREATE INDEX beschr6 ON beschr(guid);"
             "CREATE TABLE texte(idbezug INTEGER REFERENCES beschr(id) ON DELETE CASCADE, kz TEXT, lang INTEGER,"
             " zeile INTEGER, text TEXT, PRIMARY KEY(idbezug, kz, lang, zeile));"
             "CREATE TABLE katpreis(id INTEGER PRIMARY KEY, idbeschr INTEGER REFERENCES beschr(id) ON DELETE CASCADE,"
             " idprojekt INTEGER, idbieter INTEGER, idniveau INTEGER, szbeschr INTEGER, rest BLOB);"
             "CREATE INDEX katpreis2 ON katpreis(idbeschr, idprojekt, idbieter);"
             "CREATE INDEX katpreis3 ON katpreis(idbeschr, idniveau); CREATE INDEX katpreis4 ON katpreis(idbeschr, szbeschr);");
        sqlite3_stmt *beschr = nullptr, *text = nullptr, *price = nullptr, *del = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO beschr VALUES(?, 0, 'P', ?, ?, NULL, zeroblob(960))", -1, &beschr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO texte VALUES(?, 'K', 1, ?, ?)", -1, &text, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO katpreis VALUES(?, ?, ?, NULL, NULL, 32766, zeroblob(150))", -1, &price,
                           nullptr);
        sqlite3_prepare_v2(db, "DELETE FROM beschr WHERE id = ?", -1, &del, nullptr);
        const auto fillStart = std::chrono::steady_clock::now();
        for (int id = 1; id <= n; ++id) {  // autocommit: each row its own transaction
            const std::string oz = std::to_string(id), name = "Position " + oz;
            sqlite3_bind_int(beschr, 1, id);
            sqlite3_bind_text(beschr, 2, oz.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(beschr, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(beschr);
            sqlite3_reset(beschr);
            for (int line = 1; line <= 2; ++line) {
                sqlite3_bind_int(text, 1, id);
                sqlite3_bind_int(text, 2, line);
                sqlite3_bind_text(text, 3, "Mauerwerk aus Kalksandstein", -1, SQLITE_STATIC);
                sqlite3_step(text);
                sqlite3_reset(text);
                sqlite3_bind_int(price, 1, 2 * id + line);
                sqlite3_bind_int(price, 2, id);
                sqlite3_bind_int(price, 3, line);
                sqlite3_step(price);
                sqlite3_reset(price);
            }
        }
        const double fill = Seconds(std::chrono::steady_clock::now() - fillStart);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        for (int id = 2; id <= n; id += 2) {  // autocommit: each delete its own transaction
            sqlite3_bind_int(del, 1, id);
            sqlite3_step(del);
            sqlite3_reset(del);
        }
        const double deleted = Seconds(std::chrono::steady_clock::now() - start);

        state.PauseTiming();
        benchdb::Record("fill", "sqlite", fill);
        benchdb::Record("delete", "sqlite", deleted);
        state.counters["fill_s"] = fill;
        state.counters["delete_s"] = deleted;
        for (sqlite3_stmt* s : {beschr, text, price, del}) sqlite3_finalize(s);
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// ---- The tables on the real database ----

void Tables(benchmark::State& state) {
    const int n = Count();
    for (auto _ : state) {
        state.PauseTiming();
        const benchdb::Folder folder("catalogue_bench_tables");
        const std::string& dir = folder.Path();
        const benchdb::TablesRun run;
        // A configuration, as a program has one: no project, base currency 1.
        const testsupport::ScopedConfig config;
        const char kat = CoNimDBType::Create(dfKat)->GetKey(), texte = CoNimDBType::Create(dfTexte)->GetKey();
        TStdDbPtr katDb(new TStdDb("KAT", CoNimPathType::Create(' '), kat, kDataModelIndexCount, kDataModelKeyLength));
        TStdDbPtr texteDb(
            new TStdDb("TEXTE", CoNimPathType::Create(' '), texte, kDataModelIndexCount, kDataModelKeyLength));
        katDb->SetDbPath(dir);
        texteDb->SetDbPath(dir);
        gDbKat = katDb->AsInterface<IStdDB>();
        gDbTexte = texteDb->AsInterface<IStdDB>();
        double fill = 0;
        {
            // The price table first: the file takes the catalogue's record length from it (the
            // description table is made with a record length of 8).
            TStdTBPtr prices(TTbKatPreis::Create(gDbKat)), beschr(TTbBeschr::Create(gDbKat)),
                texts(TTbTexte::Create(gDbTexte));
            const auto fillStart = std::chrono::steady_clock::now();
            for (int id = 1; id <= n; ++id) {
                t_Beschr_DB_VERSION_201601 b;
                beschr->InitRec(&b);
                b.Id = id;
                b.KatOZ = std::to_string(id);
                b.Name = "Position " + std::to_string(id);
                beschr->UpDateRec(&b, static_cast<char>('1' | 0x80), "");
                for (int16_t line = 1; line <= 2; ++line) {
                    t_Texte t;
                    texts->InitRec(&t);
                    t.IdBezug = id;
                    t.KzBezug = 'K';
                    t.IdLang = 1;
                    t.Zeile = line;
                    t.Text = "Mauerwerk aus Kalksandstein";
                    texts->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
                    t_KatPreis p;
                    prices->InitRec(&p);
                    p.ID = 2 * id + line;
                    p.IdBeschr = id;
                    p.IdProjekt = line;
                    prices->UpDateRec(&p, '1', IntToKey(11, p.ID));
                }
            }
            fill = Seconds(std::chrono::steady_clock::now() - fillStart);
        }
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        for (int id = 2; id <= n; id += 2) DeleteBeschrRecs('1', IntToKey(11, id));
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);

        state.PauseTiming();
        {
            // The deleted half is gone with its prices and texts, the other half is there.
            TStdTBPtr beschr(TTbBeschr::Create(gDbKat)), prices(TTbKatPreis::Create(gDbKat));
            t_Beschr_DB_VERSION_201601 b;
            t_KatPreis p;
            std::string two = IntToKey(11, 2), one = IntToKey(11, 1);
            if (beschr->GetRec(&b, '1', two) == 0 || beschr->GetRec(&b, '1', one) != 0 ||
                !prices->GetFirstKey(&p, '1', '2', two, true).empty() ||
                prices->GetFirstKey(&p, '1', '2', one, true).empty())
                std::fprintf(stderr, "the delete left the wrong rows\n");
        }
        benchdb::Record("fill", "tables", fill);
        benchdb::Record("delete", "tables", seconds);
        state.counters["fill_s"] = fill;
        state.counters["delete_s"] = seconds;
        benchdb::Ratio(state, "fill", "tables", "sqlite", "fill");
        benchdb::Ratio(state, "delete", "tables", "sqlite", "delete");
        gDbKat.reset();
        gDbTexte.reset();
        katDb.reset();
        texteDb.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(Sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Tables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
