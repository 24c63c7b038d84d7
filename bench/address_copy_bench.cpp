// The address book copied into a project folder: N companies, each with one branch office that has a
// postal address and a telephone row, and one person of that office, are copied with new ids (the
// offices with their companies and rows, then the persons with theirs; every owner's address, account
// and telephone rows are looked up as the tables do, though the book has no accounts and a person's
// rows are its office's). Beside it the same copy in
// SQLite into an attached target, WAL, the fill in one transaction (the tables hold one lock for
// it), on two peers (bench_database.h): the set-based one copies with INSERT ... SELECT and new ids
// through mapping tables in one transaction; the row peer copies as the tables do, one transaction
// for the offices and one for the persons (the tables hold the target's lock for each), each row
// read, given the next free id and written on its own, every commit flushed. N is 20,000, or
// NIM_ADDRESS_COPY_BENCH_N. The files go to NIM_BENCH_DIR (bench_database.h).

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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Both the SQLite and the table side ask here for N, so they fill and copy the same number of
// companies, and the checks after the copies count against the same value.
int Count() { return benchdb::EnvCount("NIM_ADDRESS_COPY_BENCH_N", 20000); }

using benchdb::Exec;
using benchdb::Statement;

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
    " PRIMARY KEY(kz, bezug_id, typ_id));"
    "CREATE TABLE IF NOT EXISTS %skonto(kz TEXT, bezug_id INTEGER, id INTEGER, rest BLOB,"
    " PRIMARY KEY(kz, bezug_id, id));";

// Replaces each "%s" of kSchema with the prefix: "" creates the tables in the main database,
// "dst." in the attached one, as in "dst.gs". The table after ON in the CREATE INDEX lines has no
// placeholder, because SQLite takes no database name there and looks for the table in the index's
// own database.
std::string Schema(const char* prefix) {
    std::string s = kSchema, out;
    for (size_t i = 0; i < s.size(); ++i) {
        // At the last character compare sees only one character, which cannot equal "%s", so the
        // two-character look-ahead needs no bounds check.
        if (s.compare(i, 2, "%s") == 0) {
            out += prefix;
            // Steps over the 's'; the loop's own increment steps over the '%'.
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The row peer's copy, as the tables copy: every office with its company, then its address,
// account and telephone rows; then every person with its account and telephone rows (its address
// rows only when it belongs to no office). Each row is given the next free id of its target table
// and written on its own; offices and persons keep their GUID, a company copy gets a new one.
void CopyRowByRow(sqlite3* db) {
    // Names without a prefix read the source: SQLite looks in the temp and main databases before
    // an attached one. The target must already be attached as dst with its tables made, since
    // preparing the statements below resolves their names.
    Statement offices(db, "SELECT id, firma_id, sz, name, guid, rest FROM gs ORDER BY id");
    Statement company(db, "SELECT rest FROM firma WHERE id = ?");
    // max(id) over an empty table is NULL, which ifnull turns into 0, so the first row gets id 1;
    // with 1..7 stored the next is 8. The query is run again for each row, so it sees the rows
    // this transaction has just written.
    Statement nextCompany(db, "SELECT ifnull(max(id), 0) + 1 FROM dst.firma");
    Statement nextOffice(db, "SELECT ifnull(max(id), 0) + 1 FROM dst.gs");
    Statement nextPerson(db, "SELECT ifnull(max(id), 0) + 1 FROM dst.person");
    // The two parameters are the new id and the rest column; the GUID between them is made by
    // SQLite for each row.
    Statement putCompany(db, "INSERT INTO dst.firma VALUES(?, randomblob(16), ?)");
    Statement putOffice(db, "INSERT INTO dst.gs VALUES(?, ?, ?, ?, ?, ?)");
    Statement addresses(db, "SELECT typ_id, ort, rest FROM anschrift WHERE kz = ? AND bezug_id = ? ORDER BY typ_id");
    Statement accounts(db, "SELECT id, rest FROM konto WHERE kz = ? AND bezug_id = ? ORDER BY id");
    Statement phones(db, "SELECT typ_id, eintrag, rest FROM telemedia WHERE kz = ? AND bezug_id = ? ORDER BY typ_id");
    // The primary key is owner kind, owner id and type, so a row already stored under that key in
    // the target is replaced instead of failing the insert. Accounts and telephone rows are
    // handled in the same way.
    Statement putAddress(db, "INSERT OR REPLACE INTO dst.anschrift VALUES(?, ?, ?, ?, ?)");
    Statement putAccount(db, "INSERT OR REPLACE INTO dst.konto VALUES(?, ?, ?, ?)");
    Statement putPhone(db, "INSERT OR REPLACE INTO dst.telemedia VALUES(?, ?, ?, ?, ?)");
    Statement persons(db, "SELECT id, name, gs_id, guid, rest FROM person ORDER BY id");
    Statement putPerson(db, "INSERT INTO dst.person VALUES(?, ?, ?, ?, ?)");
    // Copies the text out, because SQLite's pointer holds only until the statement is stepped or
    // reset again. The column must not be NULL, since a std::string cannot be built from a null
    // pointer.
    auto text = [](Statement& s, int column) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s.S, column)));
    };
    // The length is passed explicitly because a blob may contain zero bytes, and the zeroblob
    // columns of this fill consist of nothing else; building the string from the pointer alone
    // would stop at the first one.
    auto blob = [](Statement& s, int column) {
        return std::string(static_cast<const char*>(sqlite3_column_blob(s.S, column)), sqlite3_column_bytes(s.S, column));
    };
    // The rows `kind` + `old` owns, written under `kind` + `owner`.
    auto copyOwned = [&](const char* kind, int64_t old, int64_t owner, bool withAddresses) {
        const std::string k = kind;
        // Address and telephone queries both return type, text and rest in this order, and both
        // inserts take kind, owner, type, text and rest, so one loop body serves the two tables.
        // Accounts have no text column and follow separately.
        for (auto [rows, put] : {std::pair{&addresses, &putAddress}, std::pair{&phones, &putPhone}}) {
            if (rows == &addresses && !withAddresses) continue;
            rows->Text(1, k).Int(2, old);
            while (sqlite3_step(rows->S) == SQLITE_ROW) {
                const std::string value = text(*rows, 1), r = blob(*rows, 2);
                put->Text(1, k).Int(2, owner).Int(3, sqlite3_column_int64(rows->S, 0)).Text(4, value)
                    .Blob(5, r.data(), static_cast<int>(r.size())).Run();
            }
            // The query runs again for the next owner, and SQLite refuses to bind parameters on a
            // statement that was stepped and not reset.
            sqlite3_reset(rows->S);
        }
        accounts.Text(1, k).Int(2, old);
        while (sqlite3_step(accounts.S) == SQLITE_ROW) {
            const std::string r = blob(accounts, 1);
            putAccount.Text(1, k).Int(2, owner).Int(3, sqlite3_column_int64(accounts.S, 0))
                .Blob(4, r.data(), static_cast<int>(r.size())).Run();
        }
        sqlite3_reset(accounts.S);
    };

    Exec(db, "BEGIN");
    while (sqlite3_step(offices.S) == SQLITE_ROW) {
        const int64_t old = sqlite3_column_int64(offices.S, 0);
        // Stays -1 when the office has no company row. A NULL firma_id is read as 0, which finds
        // nothing here because the company ids start at 1.
        int64_t newCompany = -1;
        company.Int(1, sqlite3_column_int64(offices.S, 1));
        // The company is copied once per office, not once per company: two offices of the same
        // company would get two company rows with different ids.
        if (sqlite3_step(company.S) == SQLITE_ROW) {
            const std::string rest = blob(company, 0);
            newCompany = nextCompany.One();
            putCompany.Int(1, newCompany).Blob(2, rest.data(), static_cast<int>(rest.size())).Run();
        }
        // After a found row the statement still stands on it; without the reset the next office
        // could not bind its company id.
        sqlite3_reset(company.S);
        const int64_t office = nextOffice.One();
        const std::string name = text(offices, 3), guid = blob(offices, 4), rest = blob(offices, 5);
        // Parameter 2, the company id, is left out here and bound below, as it is either the new
        // id or NULL.
        putOffice.Int(1, office).Int(3, sqlite3_column_int64(offices.S, 2)).Text(4, name)
            .Blob(5, guid.data(), static_cast<int>(guid.size())).Blob(6, rest.data(), static_cast<int>(rest.size()));
        if (newCompany < 0)
            putOffice.Null(2);
        else
            putOffice.Int(2, newCompany);
        putOffice.Run();
        // Runs after the office has its new id, since the owned rows are stored under 'G' and that
        // id.
        copyOwned("G", old, office, true);
    }
    sqlite3_reset(offices.S);
    Exec(db, "COMMIT");

    Exec(db, "BEGIN");
    while (sqlite3_step(persons.S) == SQLITE_ROW) {
        const int64_t person = nextPerson.One();
        const std::string name = text(persons, 1), guid = blob(persons, 3), rest = blob(persons, 4);
        // A person without an office is the one case where address rows are copied under 'P'; the
        // flag also decides whether the office column is written as NULL.
        const bool alone = sqlite3_column_type(persons.S, 2) == SQLITE_NULL;
        putPerson.Int(1, person).Text(3, name).Blob(4, guid.data(), static_cast<int>(guid.size()))
            .Blob(5, rest.data(), static_cast<int>(rest.size()));
        if (alone)
            putPerson.Null(2);
        else
            putPerson.Int(2, sqlite3_column_int64(persons.S, 2));
        putPerson.Run();
        copyOwned("P", sqlite3_column_int64(persons.S, 0), person, alone);
    }
    sqlite3_reset(persons.S);
    Exec(db, "COMMIT");
}

// The set-based peer's copy: INSERT ... SELECT with new ids through mapping tables, the same rows
// as the row peer.
void CopySetBased(sqlite3* db) {
    // New ids are the target's highest id plus the row's rank: onto an empty target the first
    // office gets 1, onto one ending at 50 it gets 51. map_firma is keyed by the office id, not
    // the company id, so each office gets its own company copy as in CopyRowByRow, and the LEFT
    // JOIN keeps offices that have none. The maps are temp tables that are not dropped, so the
    // function can run once per connection.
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
         "INSERT OR REPLACE INTO dst.konto SELECT k.kz, m.new, k.id, k.rest FROM konto k"
         " JOIN map_gs m ON k.kz = 'G' AND m.old = k.bezug_id;"
         "INSERT OR REPLACE INTO dst.konto SELECT k.kz, m.new, k.id, k.rest FROM konto k"
         " JOIN map_person m ON k.kz = 'P' AND m.old = k.bezug_id;"
         "INSERT OR REPLACE INTO dst.telemedia SELECT t.kz, m.new, t.typ_id, t.eintrag, t.rest FROM telemedia t"
         " JOIN map_person m ON t.kz = 'P' AND m.old = t.bezug_id;"
         "INSERT OR REPLACE INTO dst.anschrift SELECT a.kz, m.new, a.typ_id, a.ort, a.rest FROM anschrift a"
         " JOIN map_person m ON a.kz = 'P' AND m.old = a.bezug_id JOIN person p ON p.id = a.bezug_id"
         " AND p.gs_id IS NULL;"
         "COMMIT;");
}

// Fills a master database, attaches an empty project database and copies into it with the chosen
// peer. Fill and copy are timed by their own clocks; opening, attaching and creating the tables
// fall outside both.
void Sqlite(benchmark::State& state, bool rowByRow) {
    const int n = Count();
    const char* side = rowByRow ? benchdb::kRowPeer : benchdb::kSetPeer;
    for (auto _ : state) {
        const benchdb::Folder folder("address-copy-sqlite");
        const std::string& dir = folder.Path();
        sqlite3* db = nullptr;
        sqlite3_open((dir + "master.db").c_str(), &db);
        // In WAL mode FULL syncs the log at every commit, while NORMAL leaves the syncing to the
        // checkpoints. The row peer takes FULL so that each of its commits is flushed.
        Exec(db, rowByRow ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                          : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        Exec(db, Schema("").c_str());
        {
            Statement firma(db, "INSERT INTO firma VALUES(?, randomblob(16), zeroblob(680))");
            Statement gs(db, "INSERT INTO gs VALUES(?, ?, 64000, ?, randomblob(16), zeroblob(400))");
            Statement person(db, "INSERT INTO person VALUES(?, ?, ?, randomblob(16), zeroblob(200))");
            Statement adr(db, "INSERT INTO anschrift VALUES('G', ?, 2, 'Musterstadt', zeroblob(180))");
            Statement tel(db, "INSERT INTO telemedia VALUES('G', ?, 1, '0711 123456', zeroblob(240))");
            // Started after the statements are prepared, and read after the COMMIT, so the fill
            // time holds the inserts and their commit.
            const benchdb::PhaseClock clock;
            Exec(db, "BEGIN");
            // Company, office and person of one round share the same id, and the address and
            // telephone row belong to the office under 'G'. Tables() writes the same ids, names
            // and owners, which keeps the sides comparable.
            for (int id = 1; id <= n; ++id) {
                const std::string name = "Firma " + std::to_string(id);
                firma.Int(1, id).Run();
                gs.Int(1, id).Int(2, id).Text(3, name).Run();
                person.Int(1, id).Int(2, id).Text(3, name).Run();
                adr.Int(1, id).Run();
                tel.Int(1, id).Run();
            }
            Exec(db, "COMMIT");
            benchdb::Report(state, "fill", side, clock.Elapsed());
        }
        Exec(db, ("ATTACH '" + dir + "project.db' AS dst").c_str());
        // Journal mode and synchronous belong to each database, so the values set on the main one
        // do not reach dst. Neither can be changed inside a transaction, so this has to run before
        // the copy's BEGIN.
        Exec(db, rowByRow ? "PRAGMA dst.journal_mode=WAL; PRAGMA dst.synchronous=FULL;" : "PRAGMA dst.journal_mode=WAL;");
        Exec(db, Schema("dst.").c_str());
        {
            const benchdb::PhaseClock clock;
            if (rowByRow)
                CopyRowByRow(db);
            else
                CopySetBased(db);
            benchdb::Report(state, "copy", side, clock.Elapsed());
        }
        // One office and one person are expected for each id, 40,000 rows for N = 20,000.
        // SkipWithError only marks the run as failed; the body goes on, so the database is still
        // closed.
        if (Statement(db, "SELECT (SELECT count(*) FROM dst.gs) + (SELECT count(*) FROM dst.person)").One() != 2 * n)
            state.SkipWithError("the copy wrote the wrong rows");
        // sqlite3_close refuses while prepared statements are open, which is why the statements
        // above live in inner scopes, in the copy functions or as a temporary.
        sqlite3_close(db);
    }
}

// ---- The tables on the real database ----

TStdDbPtr AddressDatabase(const std::string& folder) {
    // The type letter is taken from the registered database type, and index count and key length
    // from the data model's constants, so the database fits the table classes opened on it.
    const char u = CoNimDBType::Create(dfYOffice)->GetKey();
    TStdDbPtr db(new TStdDb("YOFFICE", CoNimPathType::Create(' '), u, kDataModelIndexCount, kDataModelKeyLength));
    db->SetDbPath(folder);
    return db;
}

// Writes one record: InitRec prepares it, `fill` sets the fields, UpDateRec stores it. The record
// is local to the call, so no field carries over from one row to the next. Callers name T and Row;
// Fill is deduced from the lambda.
template <class T, class Row, class Fill>
void Put(TStdTB& table, Fill fill) {
    Row r;
    table.InitRec(&r);
    fill(r);
    table.UpDateRec(&r, static_cast<char>('1' | 0x80), "");
}

// The same fill and copy through the table classes. The work runs over globals: gDbYOffice is the
// master the tables are created on, CopyPathTemplates lets the copy reach it, and gDbYOfficeSrc
// and gDbYOfficeDst are released afterwards. All of them are put back at the end of the iteration,
// before its local objects go.
void Tables(benchmark::State& state) {
    const int n = Count();
    for (auto _ : state) {
        const benchdb::Folder folder("address-copy-tables");
        const std::string& dir = folder.Path();
        const std::string master = dir + "master/", project = dir + "project/";
        std::filesystem::create_directories(master);
        std::filesystem::create_directories(project);
        const benchdb::TablesRun run;
        TStdDbPtr masterDb = AddressDatabase(master);
        gDbYOffice = masterDb->AsInterface<IStdDB>();
        // The callback holds a reference to the local masterDb, so it must not outlive this
        // iteration; it is cleared below before masterDb is reset.
        CopyPathTemplates = {nullptr, [&masterDb] { return masterDb.get(); }, nullptr};
        {
            // The table objects live in this inner scope, so they are gone before the copy starts
            // and before the database they were created on is reset.
            TStdTBPtr firma(TTbYFirma::Create(gDbYOffice)), gs(TTbYGeschaeftsstelle::Create(gDbYOffice)),
                person(TTbYPerson::Create(gDbYOffice)), adr(TTbYAnschrift::Create(gDbYOffice)),
                tel(TTbYTeleMedia::Create(gDbYOffice));
            const benchdb::PhaseClock clock;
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
            // Unlocking lies inside the timed span, as the COMMIT does on the SQLite side, so the
            // cost of the flush counts towards the fill.
            if (gDbYOffice->UnLockDb() != 0) state.SkipWithError("the fill's flush failed");
            benchdb::Report(state, "fill", "tables", clock.Elapsed());
        }
        std::string offices, persons;
        {
            const benchdb::PhaseClock clock;
            // Offices go first and persons second, the order of the row peer. Each call returns a
            // key text, which is checked after the clock has been read.
            offices = CopyYGeschaeftsstelleRecs('1', "", "", master, project);
            persons = CopyYPersonRecs('1', "", "", master, project);
            benchdb::Report(state, "copy", "tables", clock.Elapsed());
        }
        // The target starts empty and the new ids count up from 1, so both copies must end at the
        // key of N, that is IntToKey(11, 20000) for the default. An early stop leaves a lower key,
        // which the message shows.
        if (offices != IntToKey(11, n) || persons != IntToKey(11, n))
            state.SkipWithError(("the copy ended at " + offices + " and " + persons).c_str());
        benchdb::PeerRatios(state, {"fill", "copy"}, "tables");
        // Either pointer may be null. exchange clears the global before Release, so it never
        // points to a released database, and a further iteration would start without the old ones.
        for (TStdDb** db : {&gDbYOfficeSrc, &gDbYOfficeDst})
            if (*db) std::exchange(*db, nullptr)->Release();
        CopyPathTemplates = {};
        gDbYOffice.reset();
        masterDb.reset();
    }
}

// Benchmarks run in the order of registration, so both SQLite peers have reported their times
// before Tables asks for the ratios. One iteration is enough, as each run fills and copies a whole
// address book.
BENCHMARK_CAPTURE(Sqlite, set, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sqlite, rows, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Tables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
