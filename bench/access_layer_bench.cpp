// The access layer's cost: 200,000 records (or NIM_ACCESS_LAYER_BENCH_N) of the test table (143 bytes, two indexes) inserted,
// read by key, walked in key order (record cache on) and 10 % updated through the table class on
// the database object, straight on the kernel, and in SQLite. Every write is visible to other
// processes when it returns: the table and the kernel path take the database's write lock, write
// record and keys, flush and unlock for each record; SQLite runs in WAL mode, synchronous=OFF, each
// write its own transaction. Then four processes insert into one database beside one process doing
// all the inserts, on all three. Each phase runs SQLite, the kernel and the table in this order; the
// kernel's and the table's rows carry their time over SQLite's ("x_sqlite") and the table's over the
// kernel's ("x_kernel").
// The files go to NIM_BENCH_DIR (bench_database.h); the phases above need a tmpfs such as /dev/shm
// to finish in minutes, since the kernel's flush syncs every write to the device. The last phase
// inserts 1,000 records on a disk (NIM_BENCH_DISK_DIR, default /var/tmp) beside SQLite in WAL
// mode with synchronous=FULL, each insert its own transaction: the cost of a write flushed to the
// device.
// Run the phases in order (they share the databases): ./access_layer_bench

#include "bench/bench_database.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/StdDbData.h"
#include "dbaccess/std_db.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbLocks.h"
#include "dbkernel/DbRecords.h"
#include "foundation/KeyTexts.h"
#include "tests/dbaccess/TableHost.h"
#include "tests/dbaccess/TestTable.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// 200,000 records, or NIM_ACCESS_LAYER_BENCH_N.
const int kRecords = benchdb::EnvCount("NIM_ACCESS_LAYER_BENCH_N", 200000);
const int kTenPercent = kRecords / 10;
constexpr int kDiskRecords = 1000;
constexpr int kProcesses = 4;
constexpr uint8_t kKeyLen = 40;
constexpr char kDbLetter = 'L';
constexpr int kBusyTimeoutMs = 10000;

struct Workload {
    benchdb::Folder Files{"access_layer_bench"};
    const std::string Folder = Files.Path();
    std::vector<int32_t> ReadOrder;    // ids in random order
    std::vector<int32_t> UpdateOrder;  // the ids updated
    sqlite3* Lite = nullptr;

    Workload() {
        InstallBlockNodeCache();
        InitDbKernel();
        // The database type of the table path: the kernel's key length, record locks.
        DK_SetLockingType(kDbLetter, true);
        TDatabaseTypeEntry type;
        type.Registered = true;
        type.Extension = std::string(".Y") + kDbLetter;
        type.KeyLength = kKeyLen;
        type.Locking = true;
        SetDatabaseType(kDbLetter, type);
        ReadOrder.resize(kRecords);
        std::iota(ReadOrder.begin(), ReadOrder.end(), 1);
        std::mt19937 rng(42);
        std::shuffle(ReadOrder.begin(), ReadOrder.end(), rng);
        UpdateOrder.assign(ReadOrder.begin(), ReadOrder.begin() + kTenPercent);
        std::shuffle(UpdateOrder.begin(), UpdateOrder.end(), rng);
    }
    ~Workload() {
        if (Lite) sqlite3_close(Lite);
    }
};

Workload& Work() {
    static Workload w;
    return w;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "access_layer_bench: %s failed\n", what);
        std::exit(1);
    }
}

// A kernel status that must be 0.
void Status(int status, const char* what) {
    if (status != 0) {
        std::fprintf(stderr, "access_layer_bench: %s failed with status %d\n", what, status);
        std::exit(1);
    }
}

// The counters of a side after its phase: the kernel and the table over SQLite, the table over the
// kernel.
void Ratios(benchmark::State& state, const std::string& phase, const std::string& side) {
    if (side != "sqlite") benchdb::Ratio(state, phase, side, "sqlite");
    if (side == "table") benchdb::Ratio(state, phase, side, "kernel");
}

// The record of an id: group id % 1000, a name that scatters the ids over the second index.
void FillRecord(t_TestRecord& r, int32_t id, char code) {
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.Header.RecLen = sizeof r;
    r.Header.RecTyp = kTestTableLetter;
    r.Header.Size = 48;
    r.Id = id;
    r.Gruppe = id % 1000;
    std::string name = "N";
    name += std::to_string((static_cast<int64_t>(id) * 2654435761LL) % 1000000000LL);
    r.Name.Assign(name);
    r.Code = code;
}

// Records 1..count, each filled and handed to `insert`.
template <class F>
void InsertRecords(int32_t count, F&& insert) {
    t_TestRecord r;
    for (int32_t id = 1; id <= count; ++id) {
        FillRecord(r, id, 'N');
        insert(r);
    }
}

// The kernel key of an index: table letter, index letter, key text.
std::string KernelKey(char index, const std::string& text) {
    std::string key{kTestTableLetter, index};
    key += text;
    return key;
}

std::string IndexKey(const t_TestRecord& r, char index) {
    if (index == '1') return KernelKey('1', IntToKey(11, r.Id));
    std::string text = IntToKey(11, r.Gruppe);
    std::string name(r.Name.View());
    name.resize(kNameWidth, KeyFiller);
    text += name;
    return KernelKey('2', text);
}

void KeyBuffer(char* out, const std::string& key) {
    std::memset(out, KeyFiller, kKeyTextSize);
    std::memcpy(out, key.data(), key.size());
}

// ---- the kernel, each write under the write lock ----

struct KernelDb {
    TDKDbHandle Handle = 0;
    uint16_t LockId = 0;

    explicit KernelDb(const std::string& name) {
        Status(iDK_DbOpenEx(kDbLetter, name, Handle, true, true), "open");
        Status(iDK_GetLockId(Handle, 42, false, LockId), "lock id");
    }
    ~KernelDb() {
        iDK_ReleaseLockId(Handle, LockId);
        iDK_DbClose(Handle);
    }
    template <class F>
    void Locked(F&& write) {
        Status(iDK_DbLock(Handle, LockId, kDbLockKey, nullptr), "lock");
        write();
        Status(iDK_DbFlush(Handle), "flush");
        Status(iDK_DbUnlock(Handle, LockId, kDbLockKey), "unlock");
    }
    void Insert(t_TestRecord& r) {
        Locked([&] {
            int32_t pos = 0;
            Status(iDK_RecordInsert(Handle, &r, sizeof r, pos, true, sizeof r), "insert");
            char key[kKeyTextSize];
            for (char index : {'1', '2'}) {
                KeyBuffer(key, IndexKey(r, index));
                Status(iDK_KeyInsert(Handle, key, pos), "key");
            }
        });
    }
};

std::string KernelFile(const std::string& name) { return Work().Folder + name + ".YL"; }

void CreateKernelDb(const std::string& file) {
    TDKDbHandle h = 0;
    Status(iDK_DbCreate(kDbLetter, file, kKeyLen, h, false), "create");
    iDK_DbClose(h);
}

std::unique_ptr<KernelDb>& MainKernelDb() {
    static std::unique_ptr<KernelDb> db;
    return db;
}

// Creates the phases' kernel database and inserts the records.
void MakeKernelTable() {
    CreateKernelDb(KernelFile("KERNEL"));
    MainKernelDb() = std::make_unique<KernelDb>(KernelFile("KERNEL"));
    InsertRecords(kRecords, [](t_TestRecord& r) { MainKernelDb()->Insert(r); });
}

// The kernel database of the insert phase; a phase run without it makes it first, untimed.
KernelDb& KernelTable() {
    if (!MainKernelDb()) MakeKernelTable();
    return *MainKernelDb();
}

void Kernel_Insert(benchmark::State& state) {
    for (auto _ : state) {
        benchdb::Clock clock("insert", "kernel");
        MakeKernelTable();
    }
    Ratios(state, "insert", "kernel");
    state.SetItemsProcessed(kRecords);
}

void Kernel_ReadByKey(benchmark::State& state) {
    TDKDbHandle db = KernelTable().Handle;
    for (auto _ : state) {
        benchdb::Clock clock("read", "kernel");
        t_TestRecord r;
        char key[kKeyTextSize];
        for (int32_t id : Work().ReadOrder) {
            KeyBuffer(key, KernelKey('1', IntToKey(11, id)));
            int32_t pos = 0, len = sizeof r;
            Status(iDK_KeyFirstMatch(db, key, pos), "find");
            DK_RecordRead(db, &r, pos, len, true);
            Check(r.Id == id, "read");
        }
    }
    Ratios(state, "read", "kernel");
    state.SetItemsProcessed(kRecords);
}

void Kernel_WalkInKeyOrder(benchmark::State& state) {
    TDKDbHandle db = KernelTable().Handle;
    for (auto _ : state) {
        benchdb::Clock clock("walk", "kernel");
        t_TestRecord r;
        char key[kKeyTextSize];
        KeyBuffer(key, KernelKey('2', {}));
        int32_t pos = 0, n = 0;
        for (int s = iDK_KeyFirstMatch(db, key, pos); s == 0 && key[1] == '2'; s = iDK_KeyNext(db, key, pos)) {
            int32_t len = sizeof r;
            DK_RecordRead(db, &r, pos, len, true);
            benchmark::DoNotOptimize(r.Code);
            ++n;
        }
        Check(n == kRecords, "walk");
    }
    Ratios(state, "walk", "kernel");
    state.SetItemsProcessed(kRecords);
}

void Kernel_Update10(benchmark::State& state) {
    KernelDb& db = KernelTable();
    for (auto _ : state) {
        benchdb::Clock clock("update", "kernel");
        t_TestRecord r;
        char key[kKeyTextSize];
        for (int32_t id : Work().UpdateOrder) {
            db.Locked([&] {
                KeyBuffer(key, KernelKey('1', IntToKey(11, id)));
                int32_t pos = 0, len = sizeof r;
                Status(iDK_KeyFirstMatch(db.Handle, key, pos), "find");
                DK_RecordRead(db.Handle, &r, pos, len, true);
                r.Code = 'U';
                Status(iDK_RecordUpdate(db.Handle, &r, sizeof r, pos, sizeof r), "update");
            });
        }
    }
    Ratios(state, "update", "kernel");
    state.SetItemsProcessed(kTenPercent);
}

// Runs `work(process)` in `processes` forked processes at once and waits for all of them.
void InProcesses(int processes, const std::function<void(int)>& work) {
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = fork();
        Check(pid >= 0, "fork");
        if (pid == 0) {
            InitDbKernel();  // the parent's handles are not this process's
            DK_SetLockingType(kDbLetter, true);
            work(p);
            std::_Exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        Check(waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "child");
    }
}

// The ids of process `p` of `processes`: every processes-th id.
template <class F>
void IdsOf(int p, int processes, F&& each) {
    for (int32_t id = 1 + p; id <= kRecords; id += processes) each(id);
}

void Kernel_ConcurrentInsert(benchmark::State& state) {
    MainKernelDb().reset();  // no open database is carried into the children
    const int processes = static_cast<int>(state.range(0));
    const std::string phase = "insert_" + std::to_string(processes) + "p";
    const std::string file = KernelFile(std::string("KERNEL").append(std::to_string(processes)));
    for (auto _ : state) {
        benchdb::Clock clock(phase, "kernel");
        CreateKernelDb(file);
        InProcesses(processes, [&](int p) {
            KernelDb db(file);
            t_TestRecord r;
            IdsOf(p, processes, [&](int32_t id) {
                FillRecord(r, id, 'N');
                db.Insert(r);
            });
        });
    }
    KernelDb db(file);
    Check(iDK_RecordCount(db.Handle, kTestTableLetter) == kRecords, "count");
    Ratios(state, phase, "kernel");
    state.SetItemsProcessed(kRecords);
}

// ---- the table class on the database object ----

// A database "LV" of the folder with the test table on it.
struct TableDb {
    TStdDbPtr Db;
    TStdTBPtr TablePtr;
    TTbTest& Table;

    explicit TableDb(const std::string& folder)
        : Db(new TStdDb("LV", CoNimPathType::Create(' '), kDbLetter, '9', kKeyLen)),
          TablePtr(new TTbTest(Db->Interface(), kTestTableLetter, kTestRecordSize, kTestRecordSize)),
          Table(static_cast<TTbTest&>(*TablePtr)) {
        Db->SetDbPath(folder);
    }
    ~TableDb() {
        TablePtr.reset();
        Db.reset();
    }
    void Insert(int32_t id) {
        t_TestRecord r;
        Table.InitRec(&r);
        r.Gruppe = id % 1000;
        t_TestRecord filled;
        FillRecord(filled, id, 'N');
        r.Name = filled.Name;
        Check(Table.UpDateRec(&r, '1', IntToKey(11, id)) == IntToKey(11, id), "table insert");
    }
};

TTableTestHost& TableHost() {
    static TTableTestHost host;
    return host;
}

std::unique_ptr<TableDb>& MainTableDb() {
    static std::unique_ptr<TableDb> db;
    return db;
}

std::string TableFolder(const std::string& name) {
    std::string folder = Work().Folder + name + "/";
    std::filesystem::create_directories(folder);
    return folder;
}

// Opens the phases' table database and inserts the records.
void MakeTableTable() {
    MainTableDb() = std::make_unique<TableDb>(TableFolder("table"));
    for (int32_t id = 1; id <= kRecords; ++id) MainTableDb()->Insert(id);
}

// The table of the insert phase; a phase run without it makes it first, untimed.
TTbTest& TableTable() {
    TableHost();
    if (!MainTableDb()) MakeTableTable();
    return MainTableDb()->Table;
}

void Table_Insert(benchmark::State& state) {
    TableHost();
    for (auto _ : state) {
        benchdb::Clock clock("insert", "table");
        MakeTableTable();
    }
    Ratios(state, "insert", "table");
    state.SetItemsProcessed(kRecords);
}

void Table_ReadByKey(benchmark::State& state) {
    TTbTest& table = TableTable();
    for (auto _ : state) {
        benchdb::Clock clock("read", "table");
        t_TestRecord r;
        for (int32_t id : Work().ReadOrder) {
            Check(table.GetRec(&r, '1', IntToKey(11, id)) == 0 && r.Id == id, "table read");
        }
    }
    Ratios(state, "read", "table");
    state.SetItemsProcessed(kRecords);
}

void Table_WalkInKeyOrder(benchmark::State& state) {
    TTbTest& table = TableTable();
    for (auto _ : state) {
        benchdb::Clock clock("walk", "table");
        t_TestRecord r;
        table.InitRec(&r);
        std::string filter;
        int n = 0;
        for (auto k = table.GetFirstKey(&r, '1', '2', filter, true); !k.empty();
             k = table.GetNextKey(&r, '1', '2', filter, true)) {
            benchmark::DoNotOptimize(r.Code);
            ++n;
        }
        Check(n == kRecords, "table walk");
    }
    Ratios(state, "walk", "table");
    state.SetItemsProcessed(kRecords);
}

void Table_Update10(benchmark::State& state) {
    TTbTest& table = TableTable();
    for (auto _ : state) {
        benchdb::Clock clock("update", "table");
        t_TestRecord r;
        for (int32_t id : Work().UpdateOrder) {
            const std::string key = IntToKey(11, id);
            Check(table.GetRec(&r, '1', key) == 0, "table read");
            r.Code = 'U';
            Check(table.UpDateRec(&r, '1', key) == key, "table update");
        }
    }
    Ratios(state, "update", "table");
    state.SetItemsProcessed(kTenPercent);
}

void Table_ConcurrentInsert(benchmark::State& state) {
    MainTableDb().reset();  // no open database is carried into the children
    const int processes = static_cast<int>(state.range(0));
    const std::string phase = "insert_" + std::to_string(processes) + "p";
    const std::string folder = TableFolder(std::string("table").append(std::to_string(processes)));
    {
        // Made before the children start: processes that create one file at once collide.
        TableDb db(folder);
        Check(db.Db->DbOpen(nullptr), "table create");
    }
    for (auto _ : state) {
        benchdb::Clock clock(phase, "table");
        InProcesses(processes, [&](int p) {
            TableDb db(folder);
            IdsOf(p, processes, [&](int32_t id) { db.Insert(id); });
        });
    }
    TableDb db(folder);
    Check(db.Db->DbOpen(nullptr), "table open");
    const int stored = db.Db->RecordCount(db.Db->GetDbHandle());  // with the info row
    if (stored != kRecords + 1) std::fprintf(stderr, "table: %d records stored\n", stored);
    Check(stored == kRecords + 1, "table count");
    Ratios(state, phase, "table");
    state.SetItemsProcessed(kRecords);
}

// ---- SQLite, WAL, each write its own transaction ----

// WAL mode; synchronous OFF, or FULL for the disk phase.
sqlite3* OpenLite(const std::string& file, const char* synchronous = "OFF") {
    sqlite3* lite = nullptr;
    Check(sqlite3_open(file.c_str(), &lite) == SQLITE_OK, "open");
    sqlite3_busy_timeout(lite, kBusyTimeoutMs);
    Check(sqlite3_exec(lite, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK, "wal");
    const std::string sync = std::string("PRAGMA synchronous=") + synchronous;
    Check(sqlite3_exec(lite, sync.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "sync");
    return lite;
}

void CreateLite(const std::string& file) {
    std::filesystem::remove(file);
    sqlite3* lite = OpenLite(file);
    Check(sqlite3_exec(lite,
                       "CREATE TABLE t(id INTEGER PRIMARY KEY, k2 BLOB, data BLOB);"
                       "CREATE INDEX t_k2 ON t(k2);",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "create");
    sqlite3_close(lite);
}

sqlite3_stmt* Prepare(sqlite3* lite, const char* sql) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(lite, sql, -1, &st, nullptr) == SQLITE_OK, sql);
    return st;
}

// Inserts with one prepared statement; each step commits on its own.
struct LiteInserter {
    sqlite3_stmt* St;
    explicit LiteInserter(sqlite3* lite) : St(Prepare(lite, "INSERT INTO t(id, k2, data) VALUES(?, ?, ?)")) {}
    ~LiteInserter() { sqlite3_finalize(St); }
    void Insert(const t_TestRecord& r) {
        const std::string k2 = IndexKey(r, '2');
        sqlite3_bind_int(St, 1, r.Id);
        sqlite3_bind_blob(St, 2, k2.data(), static_cast<int>(k2.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(St, 3, &r, sizeof r, SQLITE_STATIC);
        Check(sqlite3_step(St) == SQLITE_DONE, "insert");
        sqlite3_reset(St);
    }
};

std::string LiteFile(const std::string& name) { return Work().Folder + name + ".sqlite"; }

// Creates the phases' SQLite database and inserts the records.
void MakeLiteTable() {
    Workload& w = Work();
    CreateLite(LiteFile("bench"));
    w.Lite = OpenLite(LiteFile("bench"));
    LiteInserter inserter(w.Lite);
    InsertRecords(kRecords, [&](const t_TestRecord& r) { inserter.Insert(r); });
}

// The SQLite database of the insert phase; a phase run without it makes it first, untimed.
Workload& LiteTable() {
    if (!Work().Lite) MakeLiteTable();
    return Work();
}

void SQLite_Insert(benchmark::State& state) {
    for (auto _ : state) {
        benchdb::Clock clock("insert", "sqlite");
        MakeLiteTable();
    }
    Ratios(state, "insert", "sqlite");
    state.SetItemsProcessed(kRecords);
}

void SQLite_ReadByKey(benchmark::State& state) {
    Workload& w = LiteTable();
    for (auto _ : state) {
        benchdb::Clock clock("read", "sqlite");
        sqlite3_stmt* st = Prepare(w.Lite, "SELECT data FROM t WHERE id = ?");
        t_TestRecord r;
        for (int32_t id : w.ReadOrder) {
            sqlite3_bind_int(st, 1, id);
            Check(sqlite3_step(st) == SQLITE_ROW, "read");
            std::memcpy(static_cast<void*>(&r), sqlite3_column_blob(st, 0), sizeof r);
            Check(r.Id == id, "read");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    Ratios(state, "read", "sqlite");
    state.SetItemsProcessed(kRecords);
}

void SQLite_WalkInKeyOrder(benchmark::State& state) {
    Workload& w = LiteTable();
    for (auto _ : state) {
        benchdb::Clock clock("walk", "sqlite");
        sqlite3_stmt* st = Prepare(w.Lite, "SELECT data FROM t ORDER BY k2");
        t_TestRecord r;
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::memcpy(static_cast<void*>(&r), sqlite3_column_blob(st, 0), sizeof r);
            benchmark::DoNotOptimize(r.Code);
            ++n;
        }
        sqlite3_finalize(st);
        Check(n == kRecords, "walk");
    }
    Ratios(state, "walk", "sqlite");
    state.SetItemsProcessed(kRecords);
}

void SQLite_Update10(benchmark::State& state) {
    Workload& w = LiteTable();
    for (auto _ : state) {
        benchdb::Clock clock("update", "sqlite");
        sqlite3_stmt* read = Prepare(w.Lite, "SELECT data FROM t WHERE id = ?");
        sqlite3_stmt* write = Prepare(w.Lite, "UPDATE t SET data = ? WHERE id = ?");
        t_TestRecord r;
        for (int32_t id : w.UpdateOrder) {
            // Read and write in one transaction, as the kernel path does under its write lock.
            Check(sqlite3_exec(w.Lite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
            sqlite3_bind_int(read, 1, id);
            Check(sqlite3_step(read) == SQLITE_ROW, "read");
            std::memcpy(static_cast<void*>(&r), sqlite3_column_blob(read, 0), sizeof r);
            sqlite3_reset(read);
            r.Code = 'U';
            sqlite3_bind_blob(write, 1, &r, sizeof r, SQLITE_STATIC);
            sqlite3_bind_int(write, 2, id);
            Check(sqlite3_step(write) == SQLITE_DONE, "update");
            sqlite3_reset(write);
            Check(sqlite3_exec(w.Lite, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
        }
        sqlite3_finalize(read);
        sqlite3_finalize(write);
    }
    Ratios(state, "update", "sqlite");
    state.SetItemsProcessed(kTenPercent);
}

void SQLite_ConcurrentInsert(benchmark::State& state) {
    if (Work().Lite) sqlite3_close(std::exchange(Work().Lite, nullptr));  // no connection crosses a fork
    const int processes = static_cast<int>(state.range(0));
    const std::string phase = "insert_" + std::to_string(processes) + "p";
    const std::string file = LiteFile(std::string("bench").append(std::to_string(processes)));
    for (auto _ : state) {
        benchdb::Clock clock(phase, "sqlite");
        CreateLite(file);
        InProcesses(processes, [&](int p) {
            sqlite3* lite = OpenLite(file);
            {
                LiteInserter inserter(lite);
                t_TestRecord r;
                IdsOf(p, processes, [&](int32_t id) {
                    FillRecord(r, id, 'N');
                    inserter.Insert(r);
                });
            }
            sqlite3_close(lite);
        });
    }
    sqlite3* lite = OpenLite(file);
    sqlite3_stmt* count = Prepare(lite, "SELECT count(*) FROM t");
    Check(sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == kRecords, "sqlite count");
    sqlite3_finalize(count);
    sqlite3_close(lite);
    Ratios(state, phase, "sqlite");
    state.SetItemsProcessed(kRecords);
}

// ---- a disk: each write flushed to the device ----

const benchdb::Folder& DiskFolder() {
    static benchdb::Folder folder("access_layer_bench_disk", benchdb::DiskRoot());
    return folder;
}

// The disk phase measures flushes: on a folder in memory it is skipped.
bool OnDisk(benchmark::State& state) {
    Work();  // the kernel and the table's database type, for a run of this phase alone
    if (!benchdb::InMemory(DiskFolder().Path())) return true;
    state.SkipWithError("NIM_BENCH_DISK_DIR lies in memory; name a folder on a disk");
    return false;
}

void SQLite_DiskInsert(benchmark::State& state) {
    if (!OnDisk(state)) return;
    const std::string file = DiskFolder().Path() + "bench.sqlite";
    for (auto _ : state) {
        CreateLite(file);
        sqlite3* lite = OpenLite(file, "FULL");
        {
            benchdb::Clock clock("disk_insert", "sqlite");
            LiteInserter inserter(lite);
            InsertRecords(kDiskRecords, [&](const t_TestRecord& r) { inserter.Insert(r); });
        }
        sqlite3_close(lite);
    }
    state.SetItemsProcessed(kDiskRecords);
}

void Kernel_DiskInsert(benchmark::State& state) {
    if (!OnDisk(state)) return;
    const std::string file = DiskFolder().Path() + "KERNEL.YL";
    for (auto _ : state) {
        CreateKernelDb(file);
        KernelDb db(file);
        benchdb::Clock clock("disk_insert", "kernel");
        InsertRecords(kDiskRecords, [&](t_TestRecord& r) { db.Insert(r); });
    }
    Ratios(state, "disk_insert", "kernel");
    state.SetItemsProcessed(kDiskRecords);
}

void Table_DiskInsert(benchmark::State& state) {
    if (!OnDisk(state)) return;
    TableHost();
    const std::string folder = DiskFolder().Path() + "table/";
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        TableDb db(folder);
        Check(db.Db->DbOpen(nullptr), "table create");
        benchdb::Clock clock("disk_insert", "table");
        for (int32_t id = 1; id <= kDiskRecords; ++id) db.Insert(id);
    }
    Ratios(state, "disk_insert", "table");
    state.SetItemsProcessed(kDiskRecords);
}

}  // namespace

// Each phase runs once, on the data of the phases before it: SQLite, the kernel, the table.
#define PHASE(name)                                                                      \
    BENCHMARK(SQLite_##name)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK(Kernel_##name)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK(Table_##name)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
#define PHASE_ARG(name, arg)                                                                          \
    BENCHMARK(SQLite_##name)->Arg(arg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK(Kernel_##name)->Arg(arg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK(Table_##name)->Arg(arg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()

PHASE(Insert);
PHASE(ReadByKey);
PHASE(WalkInKeyOrder);
PHASE(Update10);
PHASE_ARG(ConcurrentInsert, 1);
PHASE_ARG(ConcurrentInsert, kProcesses);
PHASE(DiskInsert);

BENCHMARK_MAIN();
