// The kernel against SQLite on the same work: one million 200-byte records with two keys,
// inserted, read back by key, walked in key order, 10 % updated and 10 % deleted. SQLite holds the
// same data in one table with two indexes, journal off, synchronous off, one transaction.
// Each phase runs SQLite first; the kernel's row carries its time over SQLite's ("x_sqlite"). The
// files go to NIM_BENCH_DIR (bench_database.h); on a disk the kernel's flushes of the phases decide
// the figures.
// Run the phases in order (they share the databases): ./kernel_bench

#include "bench/bench_database.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Times five phases twice, once through SQLite and once through the kernel calls, on identical
// keys and records. The phases share the one Workload that Work() returns: the insert phases store
// their open handles in it, and the later ones reach the data through those handles and the id
// orders drawn up beforehand. SQLite's transaction begins in its insert phase and is committed in
// its delete phase, so the phases after the insert cannot run without it. A failed call ends the
// program through Check.
constexpr int kRecords = 1000000;
constexpr int kRecordSize = 200;
constexpr uint8_t kKeyLen = 24;
constexpr int kTenPercent = kRecords / 10;
// The same memory for both: node cache of the key file and SQLite's page cache (128 MB).
constexpr int kCacheBytes = 128 << 20;

struct Workload {
    benchdb::Folder Files{"kernel_bench"};
    // Initialised from Files, so it must stay declared after it: members are built in the order of
    // declaration.
    const std::string Folder = Files.Path();
    std::vector<int32_t> ReadOrder;    // ids in random order
    std::vector<int32_t> ChangeOrder;  // the ids updated, then the ids deleted
    TDKDbHandle Db = 0;
    sqlite3* Lite = nullptr;

    // The fixed seed makes the orders repeat from run to run, and both sides use the same two
    // lists.
    Workload() {
        ReadOrder.resize(kRecords);
        std::iota(ReadOrder.begin(), ReadOrder.end(), 0);
        std::mt19937 rng(42);
        std::shuffle(ReadOrder.begin(), ReadOrder.end(), rng);
        // ReadOrder is a permutation, so its first 200000 entries are distinct ids. After the
        // second shuffle, entries 0 to 99999 are updated and 100000 to 199999 deleted; no id is in
        // both groups.
        ChangeOrder.assign(ReadOrder.begin(), ReadOrder.begin() + 2 * kTenPercent);
        std::shuffle(ChangeOrder.begin(), ChangeOrder.end(), rng);
    }
    // The body runs before the members are destroyed, so both databases are closed while Files
    // still exists. A handle that no phase has set is skipped.
    ~Workload() {
        if (Db) iDK_DbClose(Db);
        if (Lite) sqlite3_close(Lite);
    }
};

// Built on the first call. The insert phases call it ahead of their timed loop, so the shuffling
// is not measured.
Workload& Work() {
    static Workload w;
    return w;
}

// Second key: a scrambled order of the ids, unique per record.
int64_t SecondKey(int32_t id) { return (static_cast<int64_t>(id) * 2654435761LL) % 10000000000LL; }

// Writes 13 significant characters and leaves the filler behind them: index 'A' and value 42 give
// TA00000000042. The leading zeros make byte order equal numeric order. No terminating zero is
// written, so users must pass a length. Values may have at most 11 digits; SecondKey stays below
// 10000000000 and needs no more than 10.
void KeyText(char* key, char index, int64_t value) {
    std::memset(key, KeyFiller, kKeyTextSize);
    key[0] = 'T';
    key[1] = index;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%011lld", static_cast<long long>(value));
    std::memcpy(key + 2, digits, 11);
}

// The order matters: the fill covers the whole record first, then the header and, directly behind
// it, the id are laid over it. The header is value-initialised, so fields not set here are zero.
void FillRecord(uint8_t* rec, int32_t id, uint8_t fill) {
    std::memset(rec, fill, kRecordSize);
    TDbRecordHeader h{};
    h.RecLen = kRecordSize;
    h.RecTyp = 'T';
    h.Size = sizeof h;
    h.Version = 1;
    std::memcpy(h.ModifiedById, "0000002A", 8);
    std::memcpy(rec, &h, sizeof h);
    std::memcpy(rec + sizeof h, &id, sizeof id);
}

// A plain function rather than an assert, so the checked call also runs in builds with NDEBUG.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "kernel_bench: %s failed\n", what);
        std::exit(1);
    }
}

void LiteExec(const char* sql) { Check(sqlite3_exec(Work().Lite, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }

// The caller owns the statement and must finalize it: sqlite3_close refuses to close a connection
// that still has open statements.
sqlite3_stmt* LitePrepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(Work().Lite, sql, -1, &st, nullptr) == SQLITE_OK, sql);
    return st;
}

// ---- the kernel ----

void Kernel_Insert(benchmark::State& state) {
    Workload& w = Work();
    InstallBlockNodeCache();
    // The count is in nodes, not bytes, hence the division by the node size.
    KeyCacheBlockCount = kCacheBytes / kNodeSize;
    for (auto _ : state) {
        // The clock lives to the end of the loop body, so creating the database and the final
        // flush fall within its lifetime. It is gone before Ratio is called.
        benchdb::Clock clock("insert", "kernel");
        Check(iDK_DbCreate('T', w.Folder + "BENCH.YT", kKeyLen, w.Db, false) == 0, "create");
        uint8_t rec[kRecordSize];
        char key[kKeyTextSize];
        for (int32_t id = 0; id < kRecords; ++id) {
            FillRecord(rec, id, 'a');
            // The record goes in first because both keys are stored with its position; that
            // position is the only link from a key to its record.
            int32_t pos = 0;
            Check(iDK_RecordInsert(w.Db, rec, kRecordSize, pos, true, kRecordSize) == 0, "insert");
            KeyText(key, 'A', id);
            Check(iDK_KeyInsert(w.Db, key, pos) == 0, "key A");
            KeyText(key, 'B', SecondKey(id));
            Check(iDK_KeyInsert(w.Db, key, pos) == 0, "key B");
        }
        Check(iDK_DbFlush(w.Db) == 0, "flush");
    }
    benchdb::Ratio(state, "insert", "kernel", "sqlite");
    state.SetItemsProcessed(kRecords);
}

// Each read takes two steps: the key yields the record's position, and the position yields the
// record.
void Kernel_ReadByKey(benchmark::State& state) {
    Workload& w = Work();
    for (auto _ : state) {
        benchdb::Clock clock("read", "kernel");
        uint8_t rec[kRecordSize];
        char key[kKeyTextSize];
        for (int32_t id : w.ReadOrder) {
            KeyText(key, 'A', id);
            int32_t pos = 0, len = kRecordSize;
            Check(iDK_KeyFirstMatch(w.Db, key, pos) == 0, "find");
            DK_RecordRead(w.Db, rec, pos, len, true);
            // Keeps the compiler from dropping the access. The SQLite phases touch the same byte
            // of their blob.
            benchmark::DoNotOptimize(rec[60]);
        }
    }
    benchdb::Ratio(state, "read", "kernel", "sqlite");
    state.SetItemsProcessed(kRecords);
}

// Walks the B keys, whose order differs from the insert order: id 4 has the second key 617743044
// and comes before id 1 with 2654435761. The records are therefore not visited in the order they
// were written.
void Kernel_WalkInKeyOrder(benchmark::State& state) {
    Workload& w = Work();
    for (auto _ : state) {
        benchdb::Clock clock("walk", "kernel");
        uint8_t rec[kRecordSize];
        char key[kKeyTextSize];
        // A search key of just "TB" and filler names no single record; it is the starting point
        // for the first B key.
        std::memset(key, KeyFiller, sizeof key);
        key[0] = 'T';
        key[1] = 'B';
        int32_t pos = 0, n = 0;
        // Key and position are replaced at each step and feed the next one. The test of key[1]
        // ends the walk if it leaves the B keys before the calls report an end.
        for (int r = iDK_KeyFirstMatch(w.Db, key, pos); r == 0 && key[1] == 'B'; r = iDK_KeyNext(w.Db, key, pos)) {
            int32_t len = kRecordSize;
            DK_RecordRead(w.Db, rec, pos, len, true);
            benchmark::DoNotOptimize(rec[60]);
            ++n;
        }
        Check(n == kRecords, "walk");
    }
    benchdb::Ratio(state, "walk", "kernel", "sqlite");
    state.SetItemsProcessed(kRecords);
}

void Kernel_Update10(benchmark::State& state) {
    Workload& w = Work();
    for (auto _ : state) {
        benchdb::Clock clock("update", "kernel");
        uint8_t rec[kRecordSize];
        char key[kKeyTextSize];
        for (int i = 0; i < kTenPercent; ++i) {
            KeyText(key, 'A', w.ChangeOrder[i]);
            int32_t pos = 0, len = kRecordSize;
            Check(iDK_KeyFirstMatch(w.Db, key, pos) == 0, "find");
            DK_RecordRead(w.Db, rec, pos, len, true);
            // Changes the last 140 bytes and keeps the first 60 as read, so the record must be
            // read before it is written back. Neither key changes, and no key call is needed.
            std::memset(rec + 60, 'u', kRecordSize - 60);
            Check(iDK_RecordUpdate(w.Db, rec, kRecordSize, pos, kRecordSize) == 0, "update");
        }
        Check(iDK_DbFlush(w.Db) == 0, "flush");
    }
    benchdb::Ratio(state, "update", "kernel", "sqlite");
    state.SetItemsProcessed(kTenPercent);
}

void Kernel_Delete10(benchmark::State& state) {
    Workload& w = Work();
    for (auto _ : state) {
        benchdb::Clock clock("delete", "kernel");
        char key[kKeyTextSize];
        // The second half of ChangeOrder, which the update phase left alone.
        for (int i = kTenPercent; i < 2 * kTenPercent; ++i) {
            const int32_t id = w.ChangeOrder[i];
            KeyText(key, 'A', id);
            int32_t pos = 0, len = sizeof(TDbRecordHeader);
            Check(iDK_KeyFirstMatch(w.Db, key, pos) == 0, "find");
            // The delete call wants the record's header, so only the header is read, not all 200
            // bytes.
            TDbRecordHeader header;
            DK_RecordRead(w.Db, &header, pos, len, true);
            Check(iDK_RecordDelete(w.Db, header, pos) == 0, "delete");
            Check(iDK_KeyDelete(w.Db, key, pos) == 0, "key A");
            // The B key is not looked up but computed again from the id, and removed with the
            // position found through the A key. SQLite maintains both indexes by itself on its
            // DELETE.
            KeyText(key, 'B', SecondKey(id));
            Check(iDK_KeyDelete(w.Db, key, pos) == 0, "key B");
        }
        Check(iDK_DbFlush(w.Db) == 0, "flush");
    }
    benchdb::Ratio(state, "delete", "kernel", "sqlite");
    state.SetItemsProcessed(kTenPercent);
}

// ---- SQLite ----

void SQLite_Insert(benchmark::State& state) {
    Workload& w = Work();
    for (auto _ : state) {
        benchdb::Clock clock("insert", "sqlite");
        Check(sqlite3_open((w.Folder + "bench.sqlite").c_str(), &w.Lite) == SQLITE_OK, "open");
        // The settings come before BEGIN, since SQLite does not let synchronous be changed inside
        // a transaction.
        LiteExec("PRAGMA journal_mode=OFF");
        LiteExec("PRAGMA synchronous=OFF");
        // A negative cache_size counts KiB, a positive one pages: 134217728 / 1024 gives -131072.
        LiteExec(("PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024)).c_str());
        LiteExec("CREATE TABLE t(ka TEXT, kb TEXT, data BLOB)");
        // The indexes exist before the first row, so every insert maintains them, as the kernel
        // side does with its two key inserts.
        LiteExec("CREATE INDEX t_a ON t(ka)");
        LiteExec("CREATE INDEX t_b ON t(kb)");
        // Stays open across the following phases until SQLite_Delete10 commits.
        LiteExec("BEGIN");
        sqlite3_stmt* st = LitePrepare("INSERT INTO t(ka, kb, data) VALUES(?, ?, ?)");
        uint8_t rec[kRecordSize];
        char a[kKeyTextSize], b[kKeyTextSize];
        for (int32_t id = 0; id < kRecords; ++id) {
            FillRecord(rec, id, 'a');
            KeyText(a, 'A', id);
            KeyText(b, 'B', SecondKey(id));
            // 13 is two letters plus eleven digits; the filler is not stored. SQLITE_STATIC makes
            // SQLite use the buffers in place, so they must stay unchanged until the step is done.
            sqlite3_bind_text(st, 1, a, 13, SQLITE_STATIC);
            sqlite3_bind_text(st, 2, b, 13, SQLITE_STATIC);
            sqlite3_bind_blob(st, 3, rec, kRecordSize, SQLITE_STATIC);
            Check(sqlite3_step(st) == SQLITE_DONE, "insert");
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    state.SetItemsProcessed(kRecords);
}

void SQLite_ReadByKey(benchmark::State& state) {
    Workload& w = Work();
    for (auto _ : state) {
        benchdb::Clock clock("read", "sqlite");
        sqlite3_stmt* st = LitePrepare("SELECT data FROM t WHERE ka = ?");
        char a[kKeyTextSize];
        for (int32_t id : w.ReadOrder) {
            KeyText(a, 'A', id);
            sqlite3_bind_text(st, 1, a, 13, SQLITE_STATIC);
            Check(sqlite3_step(st) == SQLITE_ROW, "read");
            // The blob pointer is valid only until the statement is stepped, reset or finalized,
            // so the byte is read before the reset.
            benchmark::DoNotOptimize(static_cast<const uint8_t*>(sqlite3_column_blob(st, 0))[60]);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    state.SetItemsProcessed(kRecords);
}

void SQLite_WalkInKeyOrder(benchmark::State& state) {
    for (auto _ : state) {
        benchdb::Clock clock("walk", "sqlite");
        sqlite3_stmt* st = LitePrepare("SELECT data FROM t ORDER BY kb");
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(static_cast<const uint8_t*>(sqlite3_column_blob(st, 0))[60]);
            ++n;
        }
        sqlite3_finalize(st);
        // An error ends the loop just as the last row does; the count tells the two apart.
        Check(n == kRecords, "walk");
    }
    state.SetItemsProcessed(kRecords);
}

void SQLite_Update10(benchmark::State& state) {
    Workload& w = Work();
    for (auto _ : state) {
        benchdb::Clock clock("update", "sqlite");
        sqlite3_stmt* read = LitePrepare("SELECT data FROM t WHERE ka = ?");
        sqlite3_stmt* st = LitePrepare("UPDATE t SET data = ? WHERE ka = ?");
        uint8_t rec[kRecordSize];
        char a[kKeyTextSize];
        for (int i = 0; i < kTenPercent; ++i) {
            KeyText(a, 'A', w.ChangeOrder[i]);
            sqlite3_bind_text(read, 1, a, 13, SQLITE_STATIC);
            Check(sqlite3_step(read) == SQLITE_ROW, "read");
            // Copied out because the reset below invalidates the blob, and because the change is
            // made in the program's memory, as on the kernel side.
            std::memcpy(rec, sqlite3_column_blob(read, 0), kRecordSize);
            sqlite3_reset(read);
            std::memset(rec + 60, 'u', kRecordSize - 60);
            sqlite3_bind_blob(st, 1, rec, kRecordSize, SQLITE_STATIC);
            sqlite3_bind_text(st, 2, a, 13, SQLITE_STATIC);
            Check(sqlite3_step(st) == SQLITE_DONE, "update");
            sqlite3_reset(st);
        }
        sqlite3_finalize(read);
        sqlite3_finalize(st);
    }
    state.SetItemsProcessed(kTenPercent);
}

void SQLite_Delete10(benchmark::State& state) {
    Workload& w = Work();
    for (auto _ : state) {
        benchdb::Clock clock("delete", "sqlite");
        sqlite3_stmt* st = LitePrepare("DELETE FROM t WHERE ka = ?");
        char a[kKeyTextSize];
        for (int i = kTenPercent; i < 2 * kTenPercent; ++i) {
            KeyText(a, 'A', w.ChangeOrder[i]);
            sqlite3_bind_text(st, 1, a, 13, SQLITE_STATIC);
            Check(sqlite3_step(st) == SQLITE_DONE, "delete");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        // Ends the transaction begun in SQLite_Insert, within this phase's clock.
        LiteExec("COMMIT");
    }
    state.SetItemsProcessed(kTenPercent);
}

}  // namespace

// Each phase runs once, on the data of the phases before it: SQLite, then the kernel.
#define PHASE(name)                                                          \
    BENCHMARK(SQLite_##name)->Iterations(1)->Unit(benchmark::kMillisecond); \
    BENCHMARK(Kernel_##name)->Iterations(1)->Unit(benchmark::kMillisecond)

// The order of these lines is the order of the run. A single iteration is required: a second
// insert would find table t already there.
PHASE(Insert);
PHASE(ReadByKey);
PHASE(WalkInKeyOrder);
PHASE(Update10);
PHASE(Delete10);

BENCHMARK_MAIN();
