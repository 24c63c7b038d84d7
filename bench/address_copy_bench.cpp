// The address book copied into a project folder: N companies, each with one branch office that has a
// postal address and a telephone row, and one person of that office, are copied with new ids (the
// offices with their companies and rows, then the persons with theirs). Beside it the same copy in
// SQLite: an attached target, INSERT ... SELECT with new ids through mapping tables, WAL, one
// transaction. N is 20,000, or NIM_ADDRESS_COPY_BENCH_N. The copy figure carries the ratio to
// SQLite in the counter "x_sqlite". The files go to NIM_BENCH_DIR (bench_database.h).

#include "bench/bench_database.h"
#include "bench/bench_tables.h"
#include "tests/dbaccess/TableHost.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/YDataBases.h"
#include "dbaccess/std_db.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbRecords.h"
#include "foundation/KeyTexts.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "tables/HostChoices.h"
#include "tables/general/YOfficeCopy.h"
#include "tables/general/tb_YAnschrift.h"
#include "tables/general/tb_YFirma.h"
#include "tables/general/tb_YGeschaeftsstelle.h"
#include "tables/general/tb_YPerson.h"
#include "tables/general/tb_YTeleMedia.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

int Count() { return benchdb::EnvCount("NIM_ADDRESS_COPY_BENCH_N", 20000); }

using benchdb::Exec;
using benchdb::Seconds;

double gSqliteCopySeconds = 0;

// ---- SQLite ----

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS %sfirma(id INTEGER PRIMARY KEY, guid BLOB, rest BLOB);"
    "CREATE TABLE IF NOT EXISTS %sgs(id INTEGER PRIMARY KEY, firma_id INTEGER, sz INTEGER, name TEXT, guid BLOB,"
    " rest BLOB);"
    "CREATE INDEX IF NOT EXISTS %sgs2 ON gs(firma_id, sz);"
    "CREATE TABLE IF NOT EXISTS %sperson(id INTEGER PRIMARY KEY, gs_id INTEGER, name TEXT, guid BLOB, rest BLOB);"
    "CREATE INDEX IF NOT EXISTS %sperson2 ON person(gs_id);"
    "CREATE TABLE IF NOT EXISTS %sanschrift(kz TEXT, bezug_id INTEGER, typ_id INTEGER, ort TEXT, rest BLOB,"
    " PRIMARY KEY(kz, bezug_id, typ_id));"
    "CREATE TABLE IF NOT EXISTS %stelemedia(kz TEXT, bezug_id INTEGER, typ_id INTEGER, eintrag TEXT, rest BLOB,"
    " PRIMARY KEY(kz, bezug_id, typ_id));";

std::string Schema(const char* prefix) {
    std::string s = kSchema, out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "%s") == 0) {
            out += prefix;
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

void Sqlite(benchmark::State& state) {
    const int n = Count();
    for (auto _ : state) {
        state.PauseTiming();
        const benchdb::Folder folder("address-copy-sqlite");
        const std::string& dir = folder.Path();
        sqlite3* db = nullptr;
        sqlite3_open((dir + "master.db").c_str(), &db);
        Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        Exec(db, Schema("").c_str());
        sqlite3_stmt *firma = nullptr, *gs = nullptr, *person = nullptr, *adr = nullptr, *tel = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO firma VALUES(?, randomblob(16), zeroblob(680))", -1, &firma, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO gs VALUES(?, ?, 64000, ?, randomblob(16), zeroblob(400))", -1, &gs, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO person VALUES(?, ?, ?, randomblob(16), zeroblob(200))", -1, &person,
                           nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO anschrift VALUES('G', ?, 2, 'Musterstadt', zeroblob(180))", -1, &adr,
                           nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO telemedia VALUES('G', ?, 1, '0711 123456', zeroblob(240))", -1, &tel,
                           nullptr);
        const auto fillStart = std::chrono::steady_clock::now();
        Exec(db, "BEGIN");
        for (int id = 1; id <= n; ++id) {
            const std::string name = "Firma " + std::to_string(id);
            sqlite3_bind_int(firma, 1, id);
            sqlite3_step(firma);
            sqlite3_reset(firma);
            sqlite3_bind_int(gs, 1, id);
            sqlite3_bind_int(gs, 2, id);
            sqlite3_bind_text(gs, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(gs);
            sqlite3_reset(gs);
            sqlite3_bind_int(person, 1, id);
            sqlite3_bind_int(person, 2, id);
            sqlite3_bind_text(person, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(person);
            sqlite3_reset(person);
            for (sqlite3_stmt* s : {adr, tel}) {
                sqlite3_bind_int(s, 1, id);
                sqlite3_step(s);
                sqlite3_reset(s);
            }
        }
        Exec(db, "COMMIT");
        const double fill = Seconds(std::chrono::steady_clock::now() - fillStart);
        Exec(db, ("ATTACH '" + dir + "project.db' AS dst").c_str());
        Exec(db, "PRAGMA dst.journal_mode=WAL;");
        Exec(db, Schema("dst.").c_str());
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        Exec(db,
             "BEGIN;"
             "CREATE TEMP TABLE map_gs(old INTEGER PRIMARY KEY, new INTEGER);"
             "CREATE TEMP TABLE map_firma(old INTEGER PRIMARY KEY, new INTEGER);"
             "CREATE TEMP TABLE map_person(old INTEGER PRIMARY KEY, new INTEGER);"
             "INSERT INTO map_gs SELECT id, (SELECT ifnull(max(id), 0) FROM dst.gs) + row_number() OVER (ORDER BY id)"
             " FROM gs;"
             "INSERT INTO map_firma SELECT g.id, (SELECT ifnull(max(id), 0) FROM dst.firma) + row_number() OVER"
             " (ORDER BY g.id) FROM gs g WHERE g.firma_id IS NOT NULL;"
             "INSERT INTO dst.firma SELECT m.new, randomblob(16), f.rest FROM gs g JOIN firma f ON f.id = g.firma_id"
             " JOIN map_firma m ON m.old = g.id;"
             "INSERT INTO dst.gs SELECT mg.new, mf.new, g.sz, g.name, g.guid, g.rest FROM gs g"
             " JOIN map_gs mg ON mg.old = g.id LEFT JOIN map_firma mf ON mf.old = g.id;"
             "INSERT OR REPLACE INTO dst.anschrift SELECT a.kz, m.new, a.typ_id, a.ort, a.rest FROM anschrift a"
             " JOIN map_gs m ON a.kz = 'G' AND m.old = a.bezug_id;"
             "INSERT OR REPLACE INTO dst.telemedia SELECT t.kz, m.new, t.typ_id, t.eintrag, t.rest FROM telemedia t"
             " JOIN map_gs m ON t.kz = 'G' AND m.old = t.bezug_id;"
             "INSERT INTO map_person SELECT id, (SELECT ifnull(max(id), 0) FROM dst.person) + row_number() OVER"
             " (ORDER BY id) FROM person;"
             "INSERT INTO dst.person SELECT m.new, p.gs_id, p.name, p.guid, p.rest FROM person p"
             " JOIN map_person m ON m.old = p.id;"
             "COMMIT;");
        gSqliteCopySeconds = Seconds(std::chrono::steady_clock::now() - start);

        state.PauseTiming();
        state.counters["fill_s"] = fill;
        state.counters["copy_s"] = gSqliteCopySeconds;
        for (sqlite3_stmt* s : {firma, gs, person, adr, tel}) sqlite3_finalize(s);
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// ---- The tables on the real database ----

TStdDbPtr AddressDatabase(const std::string& folder) {
    const char u = CoNimDBType::Create(dfYOffice)->GetKey();
    TStdDbPtr db(new TStdDb("YOFFICE", CoNimPathType::Create(' '), u, kDataModelIndexCount, kDataModelKeyLength));
    db->SetDbPath(folder);
    return db;
}

template <class T, class Row, class Fill>
void Put(TStdTB& table, Fill fill) {
    Row r;
    table.InitRec(&r);
    fill(r);
    table.UpDateRec(&r, static_cast<char>('1' | 0x80), "");
}

void Tables(benchmark::State& state) {
    const int n = Count();
    for (auto _ : state) {
        state.PauseTiming();
        const benchdb::Folder folder("address-copy-tables");
        const std::string& dir = folder.Path();
        const std::string master = dir + "master/", project = dir + "project/";
        std::filesystem::create_directories(master);
        std::filesystem::create_directories(project);
        const benchdb::TablesRun run;
        TStdDbPtr masterDb = AddressDatabase(master);
        gDbYOffice = masterDb->AsInterface<IStdDB>();
        CopyPathTemplates = {nullptr, [&masterDb] { return masterDb.get(); }, nullptr};
        double fill = 0;
        {
            TStdTBPtr firma(TTbYFirma::Create(gDbYOffice)), gs(TTbYGeschaeftsstelle::Create(gDbYOffice)),
                person(TTbYPerson::Create(gDbYOffice)), adr(TTbYAnschrift::Create(gDbYOffice)),
                tel(TTbYTeleMedia::Create(gDbYOffice));
            const auto fillStart = std::chrono::steady_clock::now();
            gDbYOffice->LockDb(true);  // one lock for the whole fill
            for (int id = 1; id <= n; ++id) {
                const std::string name = "Firma " + std::to_string(id);
                Put<TTbYFirma, t_YFirma>(*firma, [&](t_YFirma& r) { r.ID = id; });
                Put<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>(*gs, [&](t_YGeschaeftsstelle& r) {
                    r.ID = id, r.Firma_ID = id, r.Name = name;
                });
                Put<TTbYPerson, t_YPerson>(*person, [&](t_YPerson& r) { r.ID = id, r.YGeschaeftsstelle_ID = id, r.Name = name; });
                Put<TTbYAnschrift, t_YAnschrift>(*adr, [&](t_YAnschrift& r) {
                    r.Bezug_Kz = 'G', r.Bezug_ID = id, r.Typ_ID = 2, r.Ort = "Musterstadt";
                });
                Put<TTbYTeleMedia, t_YTeleMedia>(*tel, [&](t_YTeleMedia& r) {
                    r.Bezug_Kz = 'G', r.Bezug_ID = id, r.Typ_ID = 1, r.Eintrag = "0711 123456";
                });
            }
            gDbYOffice->UnLockDb();
            fill = Seconds(std::chrono::steady_clock::now() - fillStart);
        }
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const std::string offices = CopyYGeschaeftsstelleRecs('1', "", "", master, project);
        const std::string persons = CopyYPersonRecs('1', "", "", master, project);
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);

        state.PauseTiming();
        if (offices != IntToKey(11, n) || persons != IntToKey(11, n))
            std::fprintf(stderr, "the copy ended at %s and %s\n", offices.c_str(), persons.c_str());
        state.counters["fill_s"] = fill;
        state.counters["copy_s"] = seconds;
        if (gSqliteCopySeconds > 0) state.counters["x_sqlite"] = seconds / gSqliteCopySeconds;
        for (TStdDb** db : {&gDbYOfficeSrc, &gDbYOfficeDst})
            if (*db) std::exchange(*db, nullptr)->Release();
        CopyPathTemplates = {};
        gDbYOffice.reset();
        masterDb.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(Sqlite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Tables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
