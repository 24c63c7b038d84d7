// A catalogue through the tables on the real database: N descriptions, each with two short-text
// lines and two prices, are written (each row its own write), then every second description is
// deleted with its cascade (each row its own write; the walks hold no lock). Beside it the same
// rows in SQLite, tables with the same indexes and foreign keys with ON DELETE CASCADE, WAL, each
// insert its own transaction, on two peers (bench_database.h): the set-based one deletes a
// description with one statement in its own transaction (synchronous=OFF); the row peer deletes
// each description's texts, prices and the description one by one, each in its own transaction
// (synchronous=FULL). N is 100,000, or NIM_CATALOGUE_BENCH_N. The
// files go to NIM_BENCH_DIR (bench_database.h); a tmpfs such as /dev/shm lets the tables finish in
// minutes, and a smaller N (20,000) in about a minute.

#include "bench/bench_database.h"
#include "bench/bench_tables.h"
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
#include "tables/HostChoices.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_KatPreis.h"
#include "tables/boq/tb_Texte.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int Count() { return benchdb::EnvCount("NIM_CATALOGUE_BENCH_N", 100000); }

using benchdb::Exec;
using benchdb::Statement;

// ---- SQLite ----

// The set-based peer (kSetPeer) deletes a description with one statement, its texts and prices
// going by the foreign keys' cascade. The row peer (kRowPeer) deletes as the tables do: each
// description in one transaction (the tables hold the catalogue's lock for its walk), its texts
// and prices found through their indexes and deleted one by one, then the description; every
// commit is flushed, as every table write is.
void Sqlite(benchmark::State& state, bool rowByRow) {
    const int n = Count();
    const char* side = rowByRow ? benchdb::kRowPeer : benchdb::kSetPeer;
    for (auto _ : state) {
        const benchdb::Folder folder("catalogue_bench_sqlite");
        const std::string& dir = folder.Path();
        sqlite3* db = nullptr;
        sqlite3_open((dir + "kat.db").c_str(), &db);
        Exec(db, rowByRow ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
                          : "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA foreign_keys=ON;");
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
        Statement beschr(db, "INSERT INTO beschr VALUES(?, 0, 'P', ?, ?, NULL, zeroblob(960))");
        Statement text(db, "INSERT INTO texte VALUES(?, 'K', 1, ?, ?)");
        Statement price(db, "INSERT INTO katpreis VALUES(?, ?, ?, NULL, NULL, 32766, zeroblob(150))");
        Statement del(db, "DELETE FROM beschr WHERE id = ?");
        Statement textsOf(db, "SELECT kz, lang, zeile FROM texte WHERE idbezug = ? ORDER BY kz, lang, zeile");
        Statement delText(db, "DELETE FROM texte WHERE idbezug = ? AND kz = ? AND lang = ? AND zeile = ?");
        Statement pricesOf(db, "SELECT id FROM katpreis WHERE idbeschr = ? ORDER BY idprojekt, idbieter");
        Statement delPrice(db, "DELETE FROM katpreis WHERE id = ?");
        {
            const benchdb::PhaseClock clock;
            for (int id = 1; id <= n; ++id) {  // autocommit: each row its own transaction
                const std::string oz = std::to_string(id);
                beschr.Int(1, id).Text(2, oz).Text(3, "Position " + oz).Run();
                for (int line = 1; line <= 2; ++line) {
                    text.Int(1, id).Int(2, line).Text(3, "Mauerwerk aus Kalksandstein").Run();
                    price.Int(1, 2 * id + line).Int(2, id).Int(3, line).Run();
                }
            }
            benchdb::Report(state, "fill", side, clock.Elapsed());
        }
        {
            struct TextKey {
                std::string Kz;
                int64_t Lang, Line;
            };
            std::vector<TextKey> textKeys;
            const benchdb::PhaseClock clock;
            for (int id = 2; id <= n; id += 2) {
                if (!rowByRow) {  // autocommit: each delete its own transaction
                    del.Int(1, id).Run();
                    continue;
                }
                // Autocommit: each delete its own transaction, as each table delete is. The keys are
                // read first, so that no open query holds a delete's commit back.
                textKeys.clear();
                textsOf.Int(1, id);
                while (sqlite3_step(textsOf.S) == SQLITE_ROW)
                    textKeys.push_back({reinterpret_cast<const char*>(sqlite3_column_text(textsOf.S, 0)),
                                        sqlite3_column_int64(textsOf.S, 1), sqlite3_column_int64(textsOf.S, 2)});
                sqlite3_reset(textsOf.S);
                for (const TextKey& k : textKeys) delText.Int(1, id).Text(2, k.Kz).Int(3, k.Lang).Int(4, k.Line).Run();
                for (int64_t priceId : benchdb::Column(pricesOf, id)) delPrice.Int(1, priceId).Run();
                del.Int(1, id).Run();
            }
            benchdb::Report(state, "delete", side, clock.Elapsed());
        }
        Statement left(db, "SELECT (SELECT count(*) FROM beschr) + (SELECT count(*) FROM texte) + "
                           "(SELECT count(*) FROM katpreis)");
        if (left.One() != static_cast<int64_t>(n - n / 2) * 5) state.SkipWithError("the delete left the wrong rows");
        sqlite3_close(db);
    }
}

// ---- The tables on the real database ----

void Tables(benchmark::State& state) {
    const int n = Count();
    for (auto _ : state) {
        const benchdb::Folder folder("catalogue_bench_tables");
        const std::string& dir = folder.Path();
        const benchdb::TablesRun run;
        const char kat = CoNimDBType::Create(dfKat)->GetKey(), texte = CoNimDBType::Create(dfTexte)->GetKey();
        TStdDbPtr katDb(new TStdDb("KAT", CoNimPathType::Create(' '), kat, kDataModelIndexCount, kDataModelKeyLength));
        TStdDbPtr texteDb(
            new TStdDb("TEXTE", CoNimPathType::Create(' '), texte, kDataModelIndexCount, kDataModelKeyLength));
        katDb->SetDbPath(dir);
        texteDb->SetDbPath(dir);
        gDbKat = katDb->AsInterface<IStdDB>();
        gDbTexte = texteDb->AsInterface<IStdDB>();
        {
            // The price table first: the file takes the catalogue's record length from it (the
            // description table is made with a record length of 8).
            TStdTBPtr prices(TTbKatPreis::Create(gDbKat)), beschr(TTbBeschr::Create(gDbKat)),
                texts(TTbTexte::Create(gDbTexte));
            const benchdb::PhaseClock clock;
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
            benchdb::Report(state, "fill", "tables", clock.Elapsed());
        }
        {
            const benchdb::PhaseClock clock;
            for (int id = 2; id <= n; id += 2) DeleteBeschrRecs('1', IntToKey(11, id));
            benchdb::Report(state, "delete", "tables", clock.Elapsed());
        }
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
        benchdb::PeerRatios(state, {"fill", "delete"}, "tables");
        gDbKat.reset();
        gDbTexte.reset();
        katDb.reset();
        texteDb.reset();
    }
}

BENCHMARK_CAPTURE(Sqlite, set, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sqlite, rows, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Tables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
