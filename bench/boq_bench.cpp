// A bill of quantities through the tables on the real database: N positions (10,000, or
// NIM_BOQ_BENCH_N) in groups of 100. Each group has its structure row and its group row; each
// position its structure row, its position row, its description with three short-text lines and
// an offer from each of the bill's five bidders. The bill is built (each row its own write), read
// back in structure order (each structure row, its group or position row and, for a position, its
// description and text lines) and deleted with its cascade; after the delete no row of any of these
// tables may be left. Beside it the same rows in SQLite, tables with the same indexes and foreign
// keys with ON DELETE CASCADE along the same paths, WAL, on two peers (bench_database.h): the
// set-based one builds one transaction per position and deletes the bill with one statement in one
// transaction; the row peer builds and deletes each row in its own transaction, as the tables
// write and delete each row under a lock of its own (the cascade's walks hold none): each structure
// row's entry, description and text lines and each bidder's offers found through their indexes and
// deleted one by one, every commit flushed. Both read row by row through prepared look-ups. Every write of the
// database is flushed to disk: NIM_BENCH_DIR names where the databases go (bench_database.h).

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
#include "tables/boq/tb_Angebot.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_Bieter.h"
#include "tables/boq/tb_Lv.h"
#include "tables/boq/tb_LvBeschr.h"
#include "tables/boq/tb_LvBg.h"
#include "tables/boq/tb_Struktur.h"
#include "tables/boq/tb_Texte.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// A missing, malformed, zero, negative or out-of-range value gives 10,000. Sqlite and Tables both
// take their size from here, so the rows and times they compare belong to the same N.
int Positions() { return benchdb::EnvCount("NIM_BOQ_BENCH_N", 10000); }

constexpr int32_t kBill = 1;
// Position i opens a new group when i % 100 is 0, so 10,000 positions make 100 groups.
constexpr int kGroupSize = 100;
constexpr int kLines = 3;
// Also the stride of OfferId: bidder numbers must stay below it, or the offers of neighbouring
// positions would share ids.
constexpr int kBidders = 5;
constexpr const char* kLineText = "Mauerwerk aus Kalksandstein, 24 cm";

// Groups 1.., bidders from 900,000, positions (and their descriptions) from 1,000,000, offers from
// 2,000,000 on.
int32_t GroupId(int p) { return 1 + p / kGroupSize; }
// Bidders have a table of their own, so these ids need to be unique only among themselves: 900000
// to 900004.
int32_t BidderId(int b) { return 900000 + b; }
// Group and position ids share the key of the structure table, so the two ranges must not meet.
// With 10,000 positions the groups end at 1 + 9999 / 100 = 100, far below 1,000,000.
int32_t PositionId(int p) { return 1000000 + p; }
// Position 1 and bidder 2 give 2000000 + 1 * 5 + 2 = 2000007; the next position starts at 2000010.
int32_t OfferId(int p, int b) { return 2000000 + p * kBidders + b; }

using benchdb::Column;
using benchdb::Exec;
using benchdb::Statement;
// Rows read by the latest SQLite run, kept for Tables to compare with its own count. Zero means
// that no SQLite run came before, and the comparison is left out.
int64_t gSqliteRowsRead = 0;

// ---- SQLite ----

// The row peer's delete of a bill: each row found through its index and deleted by its key.
void DeleteRowByRow(sqlite3* db, int64_t bill) {
    // All statements are prepared once and bound anew for each row, so the loops below pay for
    // look-ups, deletes and commits, not for parsing SQL.
    Statement structure(db, "SELECT idbgbeschr FROM struktur WHERE idlv = ? ORDER BY szlv");
    Statement kind(db, "SELECT kz FROM struktur WHERE idbgbeschr = ?");
    Statement descriptionOf(db, "SELECT idbeschr FROM lvbeschr WHERE id = ?");
    Statement lines(db, "SELECT zeile FROM texte WHERE idbezug = ? AND kz = 'K' AND lang = 1 ORDER BY zeile");
    Statement bidders(db, "SELECT id FROM bieter WHERE idlv = ? ORDER BY szlv");
    Statement offers(db, "SELECT id FROM angebot WHERE idbieter = ? ORDER BY idlvbgbeschr");
    Statement delGroup(db, "DELETE FROM lvbg WHERE id = ?"), delPosition(db, "DELETE FROM lvbeschr WHERE id = ?"),
        delDescription(db, "DELETE FROM beschr WHERE id = ?"),
        delLine(db, "DELETE FROM texte WHERE idbezug = ? AND kz = 'K' AND lang = 1 AND zeile = ?"),
        delStructure(db, "DELETE FROM struktur WHERE idbgbeschr = ?"), delOffer(db, "DELETE FROM angebot WHERE id = ?"),
        delBidder(db, "DELETE FROM bieter WHERE id = ?"), delBill(db, "DELETE FROM lv WHERE id = ?");
    // Column collects the ids before the first delete, so no cursor stands open on rows that are
    // being removed. Within an entry the children go first: text lines, description, position,
    // structure row. Each foreign key's cascade therefore finds nothing left to do, and every row
    // costs its own statement and commit.
    for (int64_t entry : Column(structure, bill)) {
        kind.Int(1, entry);
        // The text pointer is valid only until the statement is stepped or reset, so the letter is
        // compared here, before the reset. An entry without a row counts as a position.
        const bool isGroup = sqlite3_step(kind.S) == SQLITE_ROW && *sqlite3_column_text(kind.S, 0) == 'B';
        // Ends the read before the deletes start, and is needed before the next bind, which SQLite
        // refuses on a statement that is still stepping.
        sqlite3_reset(kind.S);
        if (isGroup) {
            delGroup.Int(1, entry).Run();
        } else {
            // The description's id is taken from the position row, so this look-up must come
            // before that row is deleted.
            for (int64_t description : Column(descriptionOf, entry)) {
                for (int64_t line : Column(lines, description)) delLine.Int(1, description).Int(2, line).Run();
                delDescription.Int(1, description).Run();
            }
            delPosition.Int(1, entry).Run();
        }
        delStructure.Int(1, entry).Run();
    }
    // Offers refer to their bidder and go before it. With 10,000 positions each bidder's list
    // holds 10,000 ids in memory.
    for (int64_t bidder : Column(bidders, bill)) {
        for (int64_t offer : Column(offers, bidder)) delOffer.Int(1, offer).Run();
        delBidder.Int(1, bidder).Run();
    }
    // The bill goes last, when no row refers to it any more. With 10,000 positions the whole
    // delete takes 200 commits for groups, 60,000 for positions, 50,005 for bidders and offers and
    // one for the bill: 110,206.
    delBill.Int(1, bill).Run();
}

// One body serves both peers, so schema, rows and reads are the same. The flag changes the
// flushing, the transactions around the inserts and the way the bill is deleted, and it picks the
// name under which the times are kept.
void Sqlite(benchmark::State& state, bool rowByRow) {
    const int n = Positions();
    const char* side = rowByRow ? benchdb::kRowPeer : benchdb::kSetPeer;
    for (auto _ : state) {
        // Declared before the connection is opened and destroyed at the end of the iteration, so
        // the files are removed after sqlite3_close.
        const benchdb::Folder folder("boq-sqlite");
        const std::string& dir = folder.Path();
        sqlite3* db = nullptr;
        sqlite3_open((dir + "lv.db").c_str(), &db);
        // In WAL mode FULL syncs the log at each commit, while NORMAL leaves the syncs to
        // checkpoints. Foreign keys must be switched on for each connection and outside a
        // transaction; without them the set-based delete would remove only the lv row.
        Exec(db, rowByRow ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
                          : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        // The cascade runs from lv over struktur to lvbg and lvbeschr, from there to beschr and
        // texte, and from lv over bieter to angebot. beschr refers to lvbeschr by its own id, so a
        // description must have the same id as its position. Each referring column leads an index
        // or is a key, which lets the cascade find children without scanning.
        Exec(db,
             "CREATE TABLE lv(id INTEGER PRIMARY KEY, szprj INTEGER, zeilenart TEXT, rest BLOB);"
             "CREATE INDEX lv2 ON lv(szprj); CREATE INDEX lv3 ON lv(szprj, id, zeilenart);"
             "CREATE TABLE struktur(idbgbeschr INTEGER PRIMARY KEY, idlv INTEGER REFERENCES lv(id) ON DELETE CASCADE,"
             " szlv INTEGER, zubg INTEGER, szbg INTEGER, zupos INTEGER, szpos INTEGER, kz TEXT);"
             "CREATE INDEX struktur2 ON struktur(idlv, szlv);"
             "CREATE INDEX struktur3 ON struktur(idlv, kz, zubg, szbg, zupos, szpos);"
             "CREATE INDEX struktur4 ON struktur(idlv, zubg, szbg, zupos, szpos);"
             "CREATE TABLE lvbg(id INTEGER PRIMARY KEY REFERENCES struktur(idbgbeschr) ON DELETE CASCADE,"
             " idbeschr INTEGER, rest BLOB);"
             "CREATE TABLE lvbeschr(id INTEGER PRIMARY KEY REFERENCES struktur(idbgbeschr) ON DELETE CASCADE,"
             " idbeschr INTEGER, rest BLOB);"
             "CREATE TABLE beschr(id INTEGER PRIMARY KEY REFERENCES lvbeschr(id) ON DELETE CASCADE, szkat INTEGER,"
             " kz TEXT, katoz TEXT, name TEXT, guid TEXT, rest BLOB);"
             "CREATE INDEX beschr2 ON beschr(katoz); CREATE INDEX beschr3 ON beschr(szkat);"
             "CREATE INDEX beschr4 ON beschr(substr(name, 1, 20)); CREATE INDEX beschr5 ON beschr(szkat, id, kz, katoz);"
             "CREATE INDEX beschr6 ON beschr(guid);"
             "CREATE TABLE texte(idbezug INTEGER REFERENCES beschr(id) ON DELETE CASCADE, kz TEXT, lang INTEGER,"
             " zeile INTEGER, text TEXT, PRIMARY KEY(idbezug, kz, lang, zeile));"
             "CREATE TABLE bieter(id INTEGER PRIMARY KEY, idlv INTEGER REFERENCES lv(id) ON DELETE CASCADE,"
             " szlv INTEGER, markiert INTEGER, rest BLOB);"
             "CREATE INDEX bieter2 ON bieter(idlv, szlv); CREATE INDEX bieter3 ON bieter(idlv, szlv, id, markiert);"
             "CREATE TABLE angebot(id INTEGER PRIMARY KEY, idbieter INTEGER REFERENCES bieter(id) ON DELETE CASCADE,"
             " idlvbgbeschr INTEGER, rest BLOB);"
             "CREATE INDEX angebot2 ON angebot(idbieter, idlvbgbeschr);");
        int64_t rowsRead = 0;
        {
            // Prepared ahead of the clock, so the build time holds no SQL parsing. The block
            // finalizes the statements before the connection is closed; sqlite3_close would refuse
            // with any left. The zeroblobs give the rows their bulk.
            Statement lv(db, "INSERT INTO lv VALUES(?, 100000, '9', zeroblob(1864))");
            Statement structure(db, "INSERT INTO struktur VALUES(?, ?, ?, ?, ?, 0, 0, ?)");
            Statement group(db, "INSERT INTO lvbg VALUES(?, NULL, zeroblob(940))");
            Statement position(db, "INSERT INTO lvbeschr VALUES(?, ?, zeroblob(950))");
            Statement beschr(db, "INSERT INTO beschr VALUES(?, 0, 'P', ?, NULL, NULL, zeroblob(960))");
            Statement text(db, "INSERT INTO texte VALUES(?, 'K', 1, ?, ?)");
            Statement bidder(db, "INSERT INTO bieter VALUES(?, ?, ?, 0, zeroblob(416))");
            Statement offer(db, "INSERT INTO angebot VALUES(?, ?, ?, zeroblob(156))");
            const benchdb::PhaseClock clock;
            // For the set-based peer the bill and its bidders form one transaction of their own,
            // which makes 10,001 commits for 10,000 positions. Without BEGIN each insert commits
            // by itself: 110,206 commits for the same rows.
            if (!rowByRow) Exec(db, "BEGIN");
            lv.Int(1, kBill).Run();
            // Bidders come before all offers, because an offer's foreign key is checked when its
            // insert ends.
            for (int b = 0; b < kBidders; ++b) bidder.Int(1, BidderId(b)).Int(2, kBill).Int(3, b + 1).Run();
            if (!rowByRow) Exec(db, "COMMIT");
            for (int i = 0; i < n; ++i) {
                if (!rowByRow) Exec(db, "BEGIN");
                if (i % kGroupSize == 0) {
                    // The group takes order number 2 * i and its first position 2 * i + 1, so a
                    // group sorts just before its positions: position 99 has 199, the group opened
                    // at i = 100 has 200 and position 100 has 201.
                    structure.Int(1, GroupId(i)).Int(2, kBill).Int(3, 2 * i).Int(4, NoId - 1).Int(5, GroupId(i))
                        .Text(6, "B").Run();
                    group.Int(1, GroupId(i)).Run();
                }
                const int32_t id = PositionId(i);
                // The order of the inserts follows the foreign keys: structure row, position,
                // description, then text lines. Any other order would fail the check.
                structure.Int(1, id).Int(2, kBill).Int(3, 2 * i + 1).Int(4, GroupId(i)).Int(5, i % kGroupSize)
                    .Text(6, "P").Run();
                position.Int(1, id).Int(2, id).Run();
                beschr.Int(1, id).Text(2, std::to_string(i)).Run();
                for (int line = 0; line < kLines; ++line) text.Int(1, id).Int(2, line).Text(3, kLineText).Run();
                for (int b = 0; b < kBidders; ++b) offer.Int(1, OfferId(i, b)).Int(2, BidderId(b)).Int(3, id).Run();
                if (!rowByRow) Exec(db, "COMMIT");
            }
            // Reported inside the block, so finalizing the statements is not part of the time.
            benchdb::Report(state, "build", side, clock.Elapsed());
        }
        {
            Statement structure(db, "SELECT idbgbeschr, kz FROM struktur WHERE idlv = ? ORDER BY szlv");
            Statement group(db, "SELECT idbeschr, rest FROM lvbg WHERE id = ?");
            Statement position(db, "SELECT idbeschr, rest FROM lvbeschr WHERE id = ?");
            Statement beschr(db, "SELECT katoz, rest FROM beschr WHERE id = ?");
            Statement text(db, "SELECT text FROM texte WHERE idbezug = ? AND kz = 'K' ORDER BY lang, zeile");
            const benchdb::PhaseClock clock;
            sqlite3_bind_int(structure.S, 1, kBill);
            // The structure cursor stays open over the whole walk, while the inner statements are
            // bound, stepped and reset once per entry.
            while (sqlite3_step(structure.S) == SQLITE_ROW) {
                ++rowsRead;
                const bool isGroup = *sqlite3_column_text(structure.S, 1) == 'B';
                // Both look-ups return idbeschr as their first column, so the code below serves
                // either table. For a group that column is NULL and reads as 0, which is not used.
                Statement& entry = isGroup ? group : position;
                sqlite3_bind_int64(entry.S, 1, sqlite3_column_int64(structure.S, 0));
                const bool found = sqlite3_step(entry.S) == SQLITE_ROW;
                // Column values are gone after the reset, so the id is copied first.
                const int64_t id = found ? sqlite3_column_int64(entry.S, 0) : 0;
                sqlite3_reset(entry.S);
                rowsRead += found;
                // Only positions have a description and text lines. ReadBill skips a missing
                // position the same way, which keeps the two row counts comparable.
                if (isGroup || !found) continue;
                sqlite3_bind_int64(beschr.S, 1, id);
                if (sqlite3_step(beschr.S) == SQLITE_ROW) ++rowsRead;
                sqlite3_reset(beschr.S);
                sqlite3_bind_int64(text.S, 1, id);
                while (sqlite3_step(text.S) == SQLITE_ROW) ++rowsRead;
                sqlite3_reset(text.S);
            }
            sqlite3_reset(structure.S);
            benchdb::Report(state, "read", side, clock.Elapsed());
        }
        {
            // Unlike in the build and read phases, the delete statements are prepared after the
            // clock starts, so their preparation counts, for both peers.
            const benchdb::PhaseClock clock;
            if (rowByRow) {  // autocommit: each delete its own transaction, as each table delete is
                DeleteRowByRow(db, kBill);
            } else {
                Exec(db, "BEGIN");
                // Run accepts a delete that matched no row as well, so success here does not prove
                // that the rows are gone; the counts below do.
                Statement(db, "DELETE FROM lv WHERE id = ?").Int(1, kBill).Run();
                Exec(db, "COMMIT");
            }
            benchdb::Report(state, "delete", side, clock.Elapsed());
        }
        // The cascade left nothing.
        for (const char* table : {"lv", "struktur", "lvbg", "lvbeschr", "beschr", "texte", "bieter", "angebot"}) {
            // Counted after the delete's time was reported, so the check does not weigh on the
            // phase. One remaining row marks the run as failed.
            Statement count(db, ("SELECT count(*) FROM " + std::string(table)).c_str());
            if (sqlite3_step(count.S) != SQLITE_ROW || sqlite3_column_int64(count.S, 0) != 0)
                state.SkipWithError(("the delete left rows in " + std::string(table)).c_str());
        }
        state.counters["rows_read"] = static_cast<double>(rowsRead);
        gSqliteRowsRead = rowsRead;
        // By now each statement has left its block and is finalized, as the close requires.
        sqlite3_close(db);
    }
}

// ---- The tables on the real database ----

// Reads the bill in structure order: each structure row, its group or position row and, for a
// position, its description and text lines. Answers the rows read. A function of its own so that
// a profiler can collect this phase alone.
[[gnu::noinline]] int64_t ReadBill(TStdTB& structure, TStdTB& groups, TStdTB& positions, TStdTB& descriptions,
                                   TStdTB& texts) {
    // One buffer per table, overwritten by each read; a value needed later must be taken out
    // before the next read of that table.
    t_Struktur s;
    t_LvBg g;
    t_LvBeschr pos;
    t_Beschr_DB_VERSION_201601 d;
    t_Texte t;
    int64_t rowsRead = 0;
    // Used as the filter on index '2', so the walk stays within this bill; an empty key ends it.
    std::string bill = IntToKey(11, kBill);
    for (std::string k = structure.GetFirstKey(&s, '1', '2', bill, true); !k.empty();
         k = structure.GetNextKey(&s, '1', '2', bill, true)) {
        ++rowsRead;
        const std::string entry = IntToKey(11, s.IdBgBeschr);
        if (s.KzBgBeschr == 'B') {
            // GetRec answers 0 when it found the row, so the comparison adds one for a hit and
            // nothing for a miss.
            rowsRead += groups.GetRec(&g, '1', entry) == 0;
            continue;
        }
        // A missing position drops its description and lines from the count too, which then shows
        // in the comparison with SQLite.
        if (positions.GetRec(&pos, '1', entry) != 0) continue;
        ++rowsRead;
        const std::string description = IntToKey(11, pos.LvBgBeschr.IDBeschr);
        rowsRead += descriptions.GetRec(&d, '1', description) == 0;
        // The filter is the description's key followed by the kind 'K', without a language, like
        // the peer's query. A position thus adds six rows: structure, position, description and
        // three lines.
        rowsRead += benchdb::CountRows(texts, &t, '1', description + 'K');
    }
    return rowsRead;
}



// Writes the same ids, order numbers and texts as Sqlite and reports the same phase names; the
// ratios and the row comparison depend on both staying alike.
void Tables(benchmark::State& state) {
    const int n = Positions();
    for (auto _ : state) {
        const benchdb::Folder folder("boq-tables");
        const std::string& dir = folder.Path();
        // Must be made after the folder and before the databases: its destructor closes the kernel
        // handles still open, and only then does the folder remove the files.
        const benchdb::TablesRun run;
        // The bill's tables lie in three databases, so deleting the bill has to reach from LV into
        // KAT and TEXTE.
        TStdDbPtr lvDb = benchdb::Database("LV", dfLV, 1916, dir), katDb = benchdb::Database("KAT", dfKat, 1028, dir),
                  texteDb = benchdb::Database("TEXTE", dfTexte, 311, dir);
        // These globals outlive the iteration, so they are reset by hand at its end.
        gDbLV = lvDb->AsInterface<IStdDB>();
        gDbKat = katDb->AsInterface<IStdDB>();
        gDbTexte = texteDb->AsInterface<IStdDB>();
        int64_t rowsRead = 0;
        {
            // The inner block ends the table objects before the databases they were created on are
            // released.
            TStdTBPtr bills(TTbLV::Create(gDbLV)), structure(TTbStruktur::Create(gDbLV)), groups(TTbLvBg::Create(gDbLV)),
                positions(TTbLvBeschr::Create(gDbLV)), bidders(TTbBieter::Create(gDbLV)),
                offers(TTbAngebot::Create(gDbLV)), descriptions(TTbBeschr::Create(gDbKat)),
                texts(TTbTexte::Create(gDbTexte));
            t_Lv_DB_VERSION_3100 lv;
            t_Struktur s;
            t_LvBg g;
            t_LvBeschr pos;
            t_Bieter_DB_VERSION_3100 bidder;
            t_Angebot_DB_VERSION_201501 offer;
            t_Beschr_DB_VERSION_201601 d;
            t_Texte t;
            {
                const benchdb::PhaseClock clock;
                // The record buffers are reused from row to row, so InitRec has to come before the
                // fields are set, for each row anew.
                bills->InitRec(&lv);
                lv.FId = kBill;
                bills->UpDateRec(&lv, '1', IntToKey(11, kBill));
                for (int b = 0; b < kBidders; ++b) {
                    bidders->InitRec(&bidder);
                    bidder.ID = BidderId(b), bidder.IDLv = kBill, bidder.SzLv = static_cast<uint16_t>(b + 1);
                    bidders->UpDateRec(&bidder, '1', IntToKey(11, bidder.ID));
                }
                for (int i = 0; i < n; ++i) {
                    if (i % kGroupSize == 0) {
                        const std::string key = IntToKey(11, GroupId(i));
                        structure->InitRec(&s);
                        // The same values as in the peer's insert, the order number 2 * i among
                        // them; a change to one side belongs in both.
                        s.IdLv = kBill, s.SzLv = 2 * i, s.ZuBg = NoId - 1, s.SzBg = GroupId(i);
                        s.IdBgBeschr = GroupId(i), s.KzBgBeschr = 'B';
                        structure->UpDateRec(&s, '1', key);
                        groups->InitRec(&g);
                        g.LvBgBeschr.ID = GroupId(i);
                        groups->UpDateRec(&g, '1', key);
                    }
                    const int32_t id = PositionId(i);
                    const std::string key = IntToKey(11, id);
                    structure->InitRec(&s);
                    s.IdLv = kBill, s.SzLv = 2 * i + 1, s.ZuBg = GroupId(i), s.SzBg = i % kGroupSize;
                    s.IdBgBeschr = id, s.KzBgBeschr = 'P';
                    structure->UpDateRec(&s, '1', key);
                    positions->InitRec(&pos);
                    // The position names its description explicitly, and ReadBill follows this
                    // field instead of assuming equal ids.
                    pos.LvBgBeschr.ID = id, pos.LvBgBeschr.IDBeschr = id;
                    positions->UpDateRec(&pos, '1', key);
                    descriptions->InitRec(&d);
                    d.Id = id;
                    d.KatOZ = std::to_string(i);
                    descriptions->UpDateRec(&d, '1', key);
                    for (int16_t line = 0; line < kLines; ++line) {
                        texts->InitRec(&t);
                        // These four fields are what tells one text row from another, as in the
                        // primary key of the peer's texte; the lines of a description differ only
                        // in Zeile, 0 to 2.
                        t.IdBezug = id, t.KzBezug = 'K', t.IdLang = 1, t.Zeile = line;
                        t.Text = kLineText;
                        texts->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
                    }
                    for (int b = 0; b < kBidders; ++b) {
                        offers->InitRec(&offer);
                        offer.ID = OfferId(i, b), offer.IdBieter = BidderId(b), offer.IdLvBgBeschr = id;
                        offers->UpDateRec(&offer, '1', IntToKey(11, offer.ID));
                    }
                }
                benchdb::Report(state, "build", "tables", clock.Elapsed());
            }
            {
                const benchdb::PhaseClock clock;
                rowsRead = ReadBill(*structure, *groups, *positions, *descriptions, *texts);
                benchdb::Report(state, "read", "tables", clock.Elapsed());
            }
            {
                const benchdb::PhaseClock clock;
                // Only the bill is deleted by name; the rows in the other seven tables have to go
                // through the cascade, which the counts below check.
                if (!bills->DeleteRec('1', IntToKey(11, kBill))) state.SkipWithError("the bill was not deleted");
                benchdb::Report(state, "delete", "tables", clock.Elapsed());
            }
            // The cascade left nothing; the rows read were all there.
            const std::pair<const char*, int64_t> left[] = {
                {"bills", benchdb::CountRows(*bills, &lv, '1')},           {"structure", benchdb::CountRows(*structure, &s, '1')},
                {"groups", benchdb::CountRows(*groups, &g, '1')},          {"positions", benchdb::CountRows(*positions, &pos, '1')},
                {"descriptions", benchdb::CountRows(*descriptions, &d, '1')}, {"texts", benchdb::CountRows(*texts, &t, '1')},
                {"bidders", benchdb::CountRows(*bidders, &bidder, '1')},   {"offers", benchdb::CountRows(*offers, &offer, '1')}};
            for (const auto& [table, rows] : left)
                if (rows != 0) state.SkipWithError(("the delete left " + std::to_string(rows) + " " + table).c_str());
            // For 10,000 positions both sides should read 100 * 2 + 10,000 * 6 = 60,200 rows. A
            // difference means the read times do not cover the same work, so the run is marked as
            // failed.
            if (rowsRead != gSqliteRowsRead && gSqliteRowsRead != 0)
                state.SkipWithError(("read " + std::to_string(rowsRead) + " rows, SQLite " +
                                     std::to_string(gSqliteRowsRead)).c_str());
        }
        state.counters["rows_read"] = static_cast<double>(rowsRead);
        // Takes the peers' times from the process-wide map, so it finds only peers that ran
        // earlier; a missing one just leaves its counters out. A value of 2 means the tables took
        // twice as long.
        benchdb::PeerRatios(state, {"build", "read", "delete"}, "tables");
        // Globals first, then the local pointers, so the database objects are let go while the
        // kernel still stands; TablesRun goes after them.
        gDbLV.reset();
        gDbKat.reset();
        gDbTexte.reset();
        lvDb.reset();
        katDb.reset();
        texteDb.reset();
    }
}

// Benchmarks run in the order they are registered, so both peers stand before Tables, which needs
// their times and row count. One iteration is a complete build, read and delete; with more, the
// counters would show only the last.
BENCHMARK_CAPTURE(Sqlite, set, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sqlite, rows, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Tables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
