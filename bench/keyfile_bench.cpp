// Inserting, finding and walking 30-byte keys through the key-file engines with the block cache,
// side by side with the same keys in an SQLite table with an index (journal off, synchronous off,
// one transaction). Both sides get the same cache memory. SQLite runs first; the key file's row
// carries its time over SQLite's ("x_sqlite"). The files go to NIM_BENCH_DIR (bench_database.h).

#include "bench/bench_database.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/KyClass.h"
#include "dbkernel/OpSys.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Measures insert, find and walk on generated keys, each operation once in SQLite and once in a
// key file. KeySet hands both sides the same keys. The insert benchmarks fill a new file in each
// round and remove it, while find and walk share files that BuiltKeyFile and BuiltSqlite fill on
// first request, ahead of the timed loop, and then keep. Both sides time themselves under the same
// label, which is how Ratio pairs them, so SQLite has to run first.
constexpr int kKeyLen = 30;
constexpr int kType3Keys = 1000000;
constexpr int kType2Keys = 300000;  // within the 16320 nodes of a type-2 file
// Cache memory of either side: the kernel's default node cache (8 MB), and 64 MB, which holds
// every node of the million-key file.
constexpr int kSmallCache = kDefaultKeyCacheBlocks;
// Counted in nodes, like the block counts passed around below.
constexpr int kLargeCache = 32768;
// Turns a node count into the KiB that SQLite's cache_size takes; with nodes of 2048 bytes, 32768
// blocks give 65536.
int CacheKiB(int blocks) { return blocks * kNodeSize / 1024; }

struct Keys {
    std::vector<Dbt_Key> items;  // random order
};

// Makes each set once and keeps it. The returned reference holds only until a set of another size
// is added, since the vector may then move its elements; each benchmark asks for a single size.
const Keys& KeySet(int count) {
    static std::vector<std::pair<int, Keys>> sets;
    for (auto& [n, k] : sets)
        if (n == count) return k;
    Keys k;
    // Seeded anew for each set, so the 300000 keys are the same as the first 300000 of the
    // million.
    std::mt19937_64 rng(12345);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    k.items.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Dbt_Key& key = k.items[static_cast<size_t>(i)];
        // A different position for each key, 80, 144, 208 and so on, which lets a find check that
        // it met the right entry. The last of a million is 64000016, well within 32 bits.
        key.lRecPos = i * 64 + 80;
        // Bytes beyond the 30 key characters hold the filler, not leftovers.
        std::memset(key.achKey, KeyFiller, sizeof key.achKey);
        // 36 leaves out the terminating zero of the alphabet array.
        for (int j = 0; j < kKeyLen; ++j) key.achKey[j] = alphabet[rng() % 36];
    }
    sets.emplace_back(count, std::move(k));
    return sets.back().second;
}

// Without a trailing "/". Removed when the program ends (after the files built in it, which are
// made later).
std::string BenchDir() {
    static const benchdb::Folder folder("keyfile_bench");
    // Path() ends with a slash; the callers add their own.
    return folder.Path().substr(0, folder.Path().size() - 1);
}

// ---- key file ----

struct KeyFile {
    TCacheSlot slot;
    uint8_t type;
    int blocks;
    TOSHandle handle = kNoFileHandle;

    // The steps build on each other: the file is created, its handle is tied to the cache slot,
    // and only then is the key file set up through that slot.
    KeyFile(TCacheSlot s, uint8_t t, int cacheBlocks, const std::string& name) : slot(s), type(t), blocks(cacheBlocks) {
        InstallBlockNodeCache();
        int error = 0;
        OsCreateFile(name, handle, error);
        CacheOpen(slot, handle, name, blocks, false);
        iKC_KeyFileInit(type, slot, handle, kKeyLen);
    }
    // The slot is given the empty handle before the file is closed, so it does not go on referring
    // to a closed handle.
    ~KeyFile() {
        CacheOpen(slot, kNoFileHandle, "", -1, false);
        OsCloseFile(handle);
    }
    void InsertAll(const Keys& keys, benchmark::State& state) {
        for (const Dbt_Key& k : keys.items) {
            // The engine gets a copy, because the shared key set is const and must stay the same
            // for the other benchmarks.
            Dbt_Key key = k;
            int r = iKC_KeyInsert(type, slot, key);
            // SkipWithError marks the run as failed but does not leave the loop.
            if (r != 0) state.SkipWithError(("insert: " + std::to_string(r)).c_str());
        }
        // Part of the insert, so the caller's clock covers it too.
        CacheFlush(slot);
    }
};

// Looks a file up by type and cache size, not by count. Each type must therefore be used with one
// count only, as it is below: 1000000 keys for type 3, 300000 for type 2.
KeyFile& BuiltKeyFile(uint8_t type, int count, int blocks) {
    static std::vector<std::unique_ptr<KeyFile>> files;
    for (auto& f : files)
        if (f->type == type && f->blocks == blocks) return *f;
    // Slots run 1, 2, 3 and so on, and must stay below the 40 that KeyFileInsert uses for its own
    // file.
    const TCacheSlot slot = static_cast<TCacheSlot>(files.size() + 1);
    // Held by pointer, so references already returned stay valid when the vector grows.
    files.push_back(std::make_unique<KeyFile>(slot, type, blocks,
                                              BenchDir() + "/built" + std::to_string(slot) + ".Y11"));
    for (const Dbt_Key& k : KeySet(count).items) {
        Dbt_Key key = k;
        iKC_KeyInsert(type, files.back()->slot, key);
    }
    CacheFlush(files.back()->slot);
    return *files.back();
}

void KeyFileInsert(benchmark::State& state, const char* label, uint8_t type, int count, int blocks) {
    const Keys& keys = KeySet(count);
    int round = 0;
    for (auto _ : state) {
        benchdb::Clock clock(std::string(label) + "/insert", "keyfile");
        std::string name = BenchDir() + "/insert" + std::to_string(round++) + ".Y11";
        {
            // The inner block closes the file before it is removed. Both happen within the clock's
            // lifetime, as on the SQLite side.
            KeyFile file(40, type, blocks, name);
            file.InsertAll(keys, state);
        }
        fs::remove(name);
    }
    benchdb::Ratio(state, std::string(label) + "/insert", "keyfile", "sqlite");
    state.SetItemsProcessed(state.iterations() * count);
}

void KeyFileFind(benchmark::State& state, const char* label, uint8_t type, int count, int blocks) {
    const Keys& keys = KeySet(count);
    KeyFile& file = BuiltKeyFile(type, count, blocks);
    for (auto _ : state) {
        benchdb::Clock clock(std::string(label) + "/find", "keyfile");
        for (const Dbt_Key& k : keys.items) {
            Dbt_Key key = k;
            // A find passes only if the call returns 0 and the position is the one the key was
            // inserted with.
            if (iKC_KeyFirstMatch(type, file.slot, key) != 0 || key.lRecPos != k.lRecPos)
                state.SkipWithError("find");
        }
    }
    benchdb::Ratio(state, std::string(label) + "/find", "keyfile", "sqlite");
    state.SetItemsProcessed(state.iterations() * count);
}

void KeyFileWalk(benchmark::State& state, const char* label, uint8_t type, int count, int blocks) {
    KeyFile& file = BuiltKeyFile(type, count, blocks);
    for (auto _ : state) {
        benchdb::Clock clock(std::string(label) + "/walk", "keyfile");
        Dbt_Key key;
        // A key of nothing but filler with position 0 is the starting point for the first entry.
        // Each call then leaves the entry it found in key, from which iKC_KeyNext goes on.
        std::memset(key.achKey, KeyFiller, sizeof key.achKey);
        key.lRecPos = 0;
        int n = 0;
        for (int r = iKC_KeyFirstMatch(type, file.slot, key); r == 0; r = iKC_KeyNext(type, file.slot, key)) ++n;
        // Compares the number of entries met with the number inserted, so a walk that stops early
        // is reported.
        if (n != count) state.SkipWithError("walk");
    }
    benchdb::Ratio(state, std::string(label) + "/walk", "keyfile", "sqlite");
    state.SetItemsProcessed(state.iterations() * count);
}

// ---- SQLite ----

sqlite3* OpenSqlite(const std::string& name, int blocks) {
    sqlite3* db = nullptr;
    sqlite3_open(name.c_str(), &db);
    // The minus sign makes SQLite read the cache size as KiB instead of pages.
    std::string pragmas = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                          std::to_string(CacheKiB(blocks)) + ";";
    sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
    return db;
}

void SqliteInsertAll(sqlite3* db, const Keys& keys, benchmark::State& state) {
    // The index holds both columns, so the find and walk queries can be answered from it without
    // going to the table.
    sqlite3_exec(db, "CREATE TABLE t(pos INTEGER, k BLOB); CREATE INDEX tk ON t(k, pos); BEGIN;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(pos, k) VALUES(?, ?)", -1, &st, nullptr);
    for (const Dbt_Key& k : keys.items) {
        sqlite3_bind_int(st, 1, k.lRecPos);
        // Only the 30 key bytes are bound, without the filler. They are used in place, which works
        // because the key set outlives the statement.
        sqlite3_bind_blob(st, 2, k.achKey, kKeyLen, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("sqlite insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
}

// Looks a database up by count and cache size and fills it on the first request. The connection
// stays open, so find and walk meet the same page cache.
sqlite3* BuiltSqlite(int count, int blocks) {
    static std::vector<std::tuple<int, int, sqlite3*>> dbs;
    for (auto& [n, b, db] : dbs)
        if (n == count && b == blocks) return db;
    sqlite3* db = OpenSqlite(BenchDir() + "/built" + std::to_string(count) + "_" + std::to_string(blocks) + ".sqlite",
                             blocks);
    sqlite3_exec(db, "CREATE TABLE t(pos INTEGER, k BLOB); CREATE INDEX tk ON t(k, pos); BEGIN;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(pos, k) VALUES(?, ?)", -1, &st, nullptr);
    for (const Dbt_Key& k : KeySet(count).items) {
        sqlite3_bind_int(st, 1, k.lRecPos);
        sqlite3_bind_blob(st, 2, k.achKey, kKeyLen, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    dbs.emplace_back(count, blocks, db);
    return db;
}

void SqliteInsert(benchmark::State& state, const char* label, int count, int blocks) {
    const Keys& keys = KeySet(count);
    int round = 0;
    for (auto _ : state) {
        benchdb::Clock clock(std::string(label) + "/insert", "sqlite");
        std::string name = BenchDir() + "/insert" + std::to_string(round++) + ".sqlite";
        sqlite3* db = OpenSqlite(name, blocks);
        SqliteInsertAll(db, keys, state);
        // Closed before the file is removed, and still within the clock's lifetime.
        sqlite3_close(db);
        fs::remove(name);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void SqliteFind(benchmark::State& state, const char* label, int count, int blocks) {
    const Keys& keys = KeySet(count);
    sqlite3* db = BuiltSqlite(count, blocks);
    sqlite3_stmt* st = nullptr;
    // Prepared once ahead of the clock, so only binding, stepping and resetting are timed. The
    // ordering with LIMIT 1 picks the lowest position should a key occur twice.
    sqlite3_prepare_v2(db, "SELECT pos FROM t WHERE k = ? ORDER BY k, pos LIMIT 1", -1, &st, nullptr);
    for (auto _ : state) {
        benchdb::Clock clock(std::string(label) + "/find", "sqlite");
        for (const Dbt_Key& k : keys.items) {
            sqlite3_bind_blob(st, 1, k.achKey, kKeyLen, SQLITE_STATIC);
            // The column is read only if the step returned a row, thanks to the short-circuit.
            if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != k.lRecPos) state.SkipWithError("find");
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * count);
}

void SqliteWalk(benchmark::State& state, const char* label, int count, int blocks) {
    sqlite3* db = BuiltSqlite(count, blocks);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT k, pos FROM t ORDER BY k, pos", -1, &st, nullptr);
    for (auto _ : state) {
        benchdb::Clock clock(std::string(label) + "/walk", "sqlite");
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_blob(st, 0));
            ++n;
        }
        // Rewinds the statement so that another iteration would start at the first row.
        sqlite3_reset(st);
        if (n != count) state.SkipWithError("walk");
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

// SQLite first, then the key file, which carries the ratio.
#define SIDE_BY_SIDE(op, label, type, count, blocks)                                                                 \
    BENCHMARK_CAPTURE(Sqlite##op, label, #label, count, blocks)->Unit(benchmark::kMillisecond)->Iterations(1);       \
    BENCHMARK_CAPTURE(KeyFile##op, label, #label, type, count, blocks)->Unit(benchmark::kMillisecond)->Iterations(1)

// The first find at a given cache size builds the files, and the walk after it reuses them.
SIDE_BY_SIDE(Insert, Type3_1M_8MB, 3, kType3Keys, kSmallCache);
SIDE_BY_SIDE(Find, Type3_1M_8MB, 3, kType3Keys, kSmallCache);
SIDE_BY_SIDE(Walk, Type3_1M_8MB, 3, kType3Keys, kSmallCache);
// The larger cache gets its own built files, since the lookups include the block count.
SIDE_BY_SIDE(Insert, Type3_1M_64MB, 3, kType3Keys, kLargeCache);
SIDE_BY_SIDE(Find, Type3_1M_64MB, 3, kType3Keys, kLargeCache);
SIDE_BY_SIDE(Walk, Type3_1M_64MB, 3, kType3Keys, kLargeCache);
// Type 2 runs with the smaller key set, and only for insert and find.
SIDE_BY_SIDE(Insert, Type2_300k_8MB, 2, kType2Keys, kSmallCache);
SIDE_BY_SIDE(Find, Type2_300k_8MB, 2, kType2Keys, kSmallCache);

BENCHMARK_MAIN();
