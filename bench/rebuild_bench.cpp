// The rebuild of a database file with two indexes (every record of the data file through its table
// into a new key file), beside building the same keys by inserting them into an empty key file, and
// beside SQLite's REINDEX of the same rows and two indexes. For each size SQLite runs first, then the
// insertion, then the rebuild, whose row carries its time over REINDEX's ("x_sqlite") and over the
// insertion's ("x_kernel"). Then the check of the same current database (its one pass over the
// records), beside SQLite's integrity check of the table and both indexes ("x_sqlite"). Then the
// repair at open of the same database left with the interrupted-write mark and a copy of every
// tenth row that no key names (what cut moves leave), over the rebuild ("x_rebuild"): it stays
// linear in the records as the copies grow. The files go to NIM_BENCH_DIR (bench_database.h).

#include "bench/bench_database.h"
#include "dbaccess/StdDbHost.h"
#include "dbaccess/TestTable.h"
#include "dbaccess/tb_Info.h"

#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbKernel.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace stddbtest;

namespace {

std::string Name(int64_t i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'N');
    name.resize(kNameWidth, KeyFiller);
    return name;
}

// The keys of record i: index 1 by id, index 2 by group and name.
void Keys(int64_t i, char (&key1)[kKeyTextSize], char (&key2)[kKeyTextSize]) {
    std::memset(key1, KeyFiller, kKeyTextSize);
    std::memset(key2, KeyFiller, kKeyTextSize);
    const std::string k1 = "T1" + IntToKey(11, static_cast<int32_t>(i));
    const std::string k2 = "T2" + IntToKey(11, static_cast<int32_t>(i % 97)) + Name(i);
    std::memcpy(key1, k1.data(), k1.size());
    std::memcpy(key2, k2.data(), k2.size());
    key1[kKeyLength] = key2[kKeyLength] = '\0';
}

// A database "LV" of `rows` test records with both keys, written straight through the kernel.
void FillDatabase(StdDbHost& host, int64_t rows) {
    {
        TStdDbPtr db = host.Open();
        db->DbOpen(nullptr);
        db->DbClose(true);
    }
    int h = -1;
    iDK_DbOpen(kTestDbLetter, host.File("LV.YL"), h, true);
    t_TestRecord r{};
    for (int64_t i = 1; i <= rows; ++i) {
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        r.Header.RecLen = kTestRecordSize;
        r.Header.RecTyp = kTestTableLetter;
        r.Id = static_cast<int32_t>(i);
        r.Gruppe = static_cast<int32_t>(i % 97);
        const std::string name = Name(i);
        r.Name.Assign(name.substr(0, name.find(KeyFiller)));
        r.Code = 'N';
        // Appended behind the last record (the file has no free blocks): a write without the
        // free-space search needs its position from the caller.
        int32_t pos = 0;
        if (iDK_RecordInsert(h, &r, kTestRecordSize, pos, true, kTestRecordSize) != 0) break;
        char k1[kKeyTextSize], k2[kKeyTextSize];
        Keys(i, k1, k2);
        iDK_KeyInsert(h, k1, pos);
        iDK_KeyInsert(h, k2, pos);
    }
    iDK_DbFlush(h);
    iDK_DbClose(h);
}

void BM_Rebuild(benchmark::State& state) {
    StdDbHost host(benchdb::Root());
    FillDatabase(host, state.range(0));
    for (auto _ : state) {
        benchdb::Clock clock(std::to_string(state.range(0)), "rebuild");
        TStdDbPtr db = host.Open();
        TStdTBPtr test(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
        if (int rc = db->RebuildDB(); rc != 0) state.SkipWithError(("rebuild failed: " + std::to_string(rc)).c_str());
        test.reset();
    }
    benchdb::Ratio(state, std::to_string(state.range(0)), "rebuild", "sqlite");
    benchdb::Ratio(state, std::to_string(state.range(0)), "rebuild", "kernel");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Check(benchmark::State& state) {
    StdDbHost host(benchdb::Root());
    // A database of the current version, which the check does not convert.
    const int32_t version = DK_DbVersionNumber();
    DK_SetDbVersionNumber(kCurrentDbVersion);
    FillDatabase(host, state.range(0));
    DK_SetDbVersionNumber(version);
    for (auto _ : state) {
        benchdb::Clock clock(std::to_string(state.range(0)), "check");
        TStdDbPtr db = host.Open();
        TStdTBPtr test(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
        if (int rc = db->CheckDB(); rc != 0) state.SkipWithError(("check failed: " + std::to_string(rc)).c_str());
        test.reset();
    }
    benchdb::Ratio(state, std::to_string(state.range(0)), "check", "sqlite-check");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The database of FillDatabase with a copy of every tenth row appended that no key names, and the
// interrupted-write mark set: the next open repairs it.
void LeaveCutCopies(StdDbHost& host, int64_t rows) {
    int h = -1;
    iDK_DbOpen(kTestDbLetter, host.File("LV.YL"), h, true);
    t_TestRecord r{};
    for (int64_t i = 10; i <= rows; i += 10) {
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        r.Header.RecLen = kTestRecordSize;
        r.Header.RecTyp = kTestTableLetter;
        r.Id = static_cast<int32_t>(i);
        r.Gruppe = static_cast<int32_t>(i % 97);
        r.Code = 'C';
        int32_t pos = 0;
        if (iDK_RecordInsert(h, &r, kTestRecordSize, pos, true, kTestRecordSize) != 0) break;
    }
    iDK_DbFlush(h);
    iDK_DbClose(h);
    std::fstream data(host.File("LV.YL0"), std::ios::in | std::ios::out | std::ios::binary);
    const char mark = static_cast<char>(datafile::kWriteMarkSet);
    data.seekp(datafile::kWriteMarkOffset);
    data.write(&mark, 1);
}

void BM_Repair(benchmark::State& state) {
    StdDbHost host(benchdb::Root());
    host.RegisterInfoTable();
    FillDatabase(host, state.range(0));
    LeaveCutCopies(host, state.range(0));
    for (auto _ : state) {
        benchdb::Clock clock(std::to_string(state.range(0)), "repair");
        TStdDbPtr db = host.Open();
        if (!db->DbOpen(nullptr)) state.SkipWithError(("repair failed: " + std::to_string(db->GetError())).c_str());
        db->DbClose(true);
    }
    benchdb::Ratio(state, std::to_string(state.range(0)), "repair", "rebuild");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InsertIntoEmptyKeyFile(benchmark::State& state) {
    StdDbHost host(benchdb::Root());
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(host.File("K.YL0"));
        std::filesystem::remove(host.File("K.YL1"));
        int h = -1;
        iDK_DbCreate(kTestDbLetter, host.File("K.YL"), kKeyLength, h, false);
        state.ResumeTiming();
        benchdb::Clock clock(std::to_string(state.range(0)), "kernel");
        char k1[kKeyTextSize], k2[kKeyTextSize];
        for (int64_t i = 1; i <= state.range(0); ++i) {
            Keys(i, k1, k2);
            iDK_KeyInsert(h, k1, static_cast<int32_t>(80 + i * kTestRecordSize));
            iDK_KeyInsert(h, k2, static_cast<int32_t>(80 + i * kTestRecordSize));
        }
        iDK_DbFlush(h);
        iDK_DbClose(h);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same rows in SQLite with the two indexes, in the database "lite.db" of `host`'s folder.
sqlite3* FillSqlite(StdDbHost& host, int64_t rows) {
    sqlite3* db = nullptr;
    sqlite3_open(host.File("lite.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER, gruppe INTEGER, name TEXT, payload BLOB);", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,zeroblob(100))", -1, &insert, nullptr);
    for (int64_t i = 1; i <= rows; ++i) {
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_int64(insert, 2, i % 97);
        const std::string name = Name(i);
        sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE UNIQUE INDEX t1 ON t(id); CREATE INDEX t2 ON t(gruppe, name);", nullptr, nullptr,
                 nullptr);
    return db;
}

void BM_SqliteReindex(benchmark::State& state) {
    StdDbHost host(benchdb::Root());
    sqlite3* db = FillSqlite(host, state.range(0));
    for (auto _ : state) {
        benchdb::Clock clock(std::to_string(state.range(0)), "sqlite");
        if (sqlite3_exec(db, "REINDEX t1; REINDEX t2;", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("reindex failed");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reads the table and compares both indexes with it.
void BM_SqliteIntegrityCheck(benchmark::State& state) {
    StdDbHost host(benchdb::Root());
    sqlite3* db = FillSqlite(host, state.range(0));
    for (auto _ : state) {
        benchdb::Clock clock(std::to_string(state.range(0)), "sqlite-check");
        if (sqlite3_exec(db, "PRAGMA integrity_check;", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("integrity check failed");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Per size: REINDEX, the insertion, the rebuild (which carries the ratios); SQLite's integrity
// check, the check (which carries its ratio).
#define SIZE(n)                                                                                  \
    BENCHMARK(BM_SqliteReindex)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1);          \
    BENCHMARK(BM_InsertIntoEmptyKeyFile)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1); \
    BENCHMARK(BM_Rebuild)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1);                \
    BENCHMARK(BM_SqliteIntegrityCheck)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1);   \
    BENCHMARK(BM_Check)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1);                  \
    BENCHMARK(BM_Repair)->Arg(n)->Unit(benchmark::kMillisecond)->Iterations(1)

SIZE(100000);
SIZE(1000000);

BENCHMARK_MAIN();
