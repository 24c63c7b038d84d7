#include "KernelTestSupport.h"

#include "dbkernel/DbFileIo.h"
#include "dbkernel/Files.h"
#include "dbkernel/LockFileFormat.h"
#include "dbkernel/Locking.h"
#include "dbkernel/KyClass.h"
#include "platform/file_system.h"
#include "support/FileFaults.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kt;

namespace {

class DbLocks : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        DK_SetLockingType('A', true);
        Base = Dir.Base("LOCK.YA");
        TDKDbHandle h = 0;
        ASSERT_EQ(iDK_DbCreate('A', Base, kKeyLen, h, false), 0);
        ASSERT_EQ(iDK_DbClose(h), 0);
    }
    void Open() {
        ASSERT_EQ(iDK_DbOpen('A', Base, H, true), 0);
        ASSERT_EQ(iDK_GetLockId(H, 100, false, Id), 0);
        Slot = H + 40;
        File = DbSlot(H)->LockFile;
    }
    // A further lock id on the same lock file, as another user would hold it.
    uint16_t OtherId(int user) {
        uint16_t id = 0;
        EXPECT_EQ(LockGetId(Slot, File, user, false, id), 0);
        return id;
    }
    std::string Base;
    TDKDbHandle H = 0;
    uint16_t Id = 0;
    int Slot = 0;
    TOSHandle File = 0;
};

// Record lock texts "RA0", "RA1", ... "RB0", ...
std::string RecordText(int n) { return {'R', static_cast<char>('A' + n / 10), static_cast<char>('0' + n % 10)}; }

struct CountingHandler : IWaitingForLock {
    int Timeout = 0, CancelAfter = 3;
    int Busy = 0, WaitingForDb = 0, Asked = 0, Done = 0, LastUser = -1;
    void SetCanCancel(bool) override {}
    void SendWaitingForDb(TDKDbHandle, int user) override {
        ++WaitingForDb;
        LastUser = user;
    }
    void SendWaiting(const std::string&, const std::string&, bool) override {}
    void SendWaitingDone() override { ++Done; }
    void SendBusy() override { ++Busy; }
    void SetTimeout(int v) override { Timeout = v; }
    bool GetCanCancel() override { return true; }
    int GetTimeout() override { return Timeout; }
    bool GetWaitingCanceled() override { return ++Asked >= CancelAfter; }
};

}  // namespace

TEST_F(DbLocks, LockIdsRunOutAt247) {
    Open();
    EXPECT_EQ(Id, 1);
    EXPECT_TRUE(std::filesystem::exists(Base + "2"));
    uint16_t again = 0;
    EXPECT_EQ(iDK_GetLockId(H, 100, false, again), 0);
    EXPECT_EQ(again, 1);
    for (int expected = 2; expected <= 247; ++expected) ASSERT_EQ(OtherId(expected), expected);
    uint16_t id = 0;
    EXPECT_EQ(LockGetId(Slot, File, 999, false, id), 4101);
    // A user asking again with reuse gets its own id back.
    EXPECT_EQ(LockGetId(Slot, File, 57, true, id), 0);
    EXPECT_EQ(id, 57);
    uint16_t remaining = 0;
    EXPECT_EQ(LockReleaseId(Slot, File, 200, remaining), 0);
    EXPECT_EQ(remaining, 246);
    EXPECT_EQ(LockGetId(Slot, File, 999, false, id), 0);
    EXPECT_EQ(id, 200);
    EXPECT_EQ(LockReleaseId(Slot, File, 248, remaining), 4102);
}

TEST_F(DbLocks, EntriesAsStoredInTheLockFile) {
    Open();
    const uint16_t other = OtherId(0x12345);
    int user = 0;
    ASSERT_EQ(iDK_RecordLock(H, Id, true, "LA7", nullptr), 0);
    ASSERT_EQ(iDK_RecordLock(H, Id, true, "LA7", nullptr), 0);
    ASSERT_EQ(LockRecordSet(Slot, File, other, false, "LB", user), 0);
    ASSERT_EQ(iDK_DbLock(H, Id, "W1", nullptr), 0);

    // Every entry in key order: 35 key bytes (#4 where nothing stands) and the record position.
    auto entry = [](std::initializer_list<std::pair<int, std::string>> parts) {
        std::string k(35, '\x04');
        for (const auto& [at, text] : parts) k.replace(at, text.size(), text);
        return k;
    };
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {entry({{0, "D01LA7"}, {34, "X"}}), 2},
        {entry({{0, "D02LB"}, {34, "Y"}}), 1},
        {entry({{0, "ILA7"}, {32, "X01"}}), 2},
        {entry({{0, "ILB"}, {32, "Y02"}}), 1},
        {entry({{0, std::string("L\x02\x00\x06", 4) + std::string(30, '\0')}}), 0},  // 2 ids: bits 1 and 2
        {entry({{0, "U01"}}), 100},
        {entry({{0, "U02"}}), 0x12345},
        {entry({{0, "WW1"}, {32, "01"}}), 0},
    };
    std::vector<std::pair<std::string, int32_t>> stored;
    Dbt_Key k;
    std::memset(k.achKey, KeyFiller, sizeof k.achKey);
    k.lRecPos = 0;
    for (int r = iKC_KeyFirstMatch(2, Slot, k); r == 0; r = iKC_KeyNext(2, Slot, k)) {
        EXPECT_EQ(std::string(k.achKey + 35, 56), std::string(56, KeyFiller));
        stored.emplace_back(std::string(k.achKey, 35), k.lRecPos);
    }
    EXPECT_EQ(stored, expected);
}

TEST_F(DbLocks, RecordLocksAreCountedAndModesBlockAsTheyShould) {
    Open();
    const uint16_t other = OtherId(200);
    int user = 0;
    EXPECT_EQ(iDK_RecordLock(H, Id, true, "LA00000000007", nullptr), 0);
    EXPECT_EQ(iDK_RecordLock(H, Id, true, "LA00000000007", nullptr), 0);
    EXPECT_EQ(LockRecordSet(Slot, File, other, false, "LA00000000007", user), 4099);
    EXPECT_EQ(user, 100);
    EXPECT_EQ(iDK_RecordUnlock(H, Id, "LA00000000007"), 0);
    EXPECT_EQ(LockRecordSet(Slot, File, other, true, "LA00000000007", user), 4099);  // count 1 left
    EXPECT_EQ(iDK_RecordUnlock(H, Id, "LA00000000007"), 0);
    EXPECT_EQ(iDK_RecordUnlock(H, Id, "LA00000000007"), 4100);

    // A shared lock of another id blocks no one; an exclusive one blocks both kinds.
    EXPECT_EQ(LockRecordSet(Slot, File, other, false, "LB1", user), 0);
    EXPECT_EQ(iDK_RecordLock(H, Id, true, "LB1", nullptr), 0);
    EXPECT_EQ(iDK_RecordLock(H, Id, false, "LB2", nullptr), 0);
    EXPECT_EQ(LockRecordSet(Slot, File, other, true, "LB1", user), 4099);
    EXPECT_EQ(LockRecordSet(Slot, File, other, false, "LB1", user), 4099);
    EXPECT_EQ(LockRecordSet(Slot, File, other, true, "LB2", user), 0);
    EXPECT_EQ(iDK_RecordLock(H, Id, true, "LB2", nullptr), 4317);

    // All of an id's record locks go at once.
    EXPECT_EQ(iDK_UnlockAll(H, Id), 0);
    EXPECT_EQ(LockRecordSet(Slot, File, other, true, "LB1", user), 0);
    EXPECT_EQ(iDK_RecordUnlock(H, Id, "LB1"), 4100);
}

TEST_F(DbLocks, WriteLocks) {
    Open();
    // One id in use: its second write lock is the key file's duplicate.
    EXPECT_EQ(iDK_DbLock(H, Id, "", nullptr), 0);
    EXPECT_EQ(iDK_TryWriteLock(H, Id, ""), 4227);
    EXPECT_EQ(iDK_DbUnlock(H, Id, ""), 0);
    EXPECT_EQ(iDK_DbUnlock(H, Id, ""), 4104);

    const uint16_t other = OtherId(200);
    int user = 0;
    ASSERT_EQ(LockWriteSet(Slot, File, other, "", user), 0);
    EXPECT_EQ(iDK_TryWriteLock(H, Id, ""), 4103);
    EXPECT_EQ(LockRecordSet(Slot, File, Id, true, "", user), 4103);  // write in progress
    EXPECT_EQ(user, 200);
    EXPECT_EQ(LockWriteRelease(Slot, File, other, ""), 0);

    // A record locked by another id inside the area.
    ASSERT_EQ(LockRecordSet(Slot, File, other, false, "LA5", user), 0);
    EXPECT_EQ(iDK_TryWriteLock(H, Id, "LA"), 4317);
    EXPECT_EQ(iDK_DbLock(H, Id, "LA", nullptr), 4317);
    EXPECT_EQ(iDK_TryWriteLock(H, Id, "LB"), 0);
    EXPECT_EQ(iDK_DbUnlock(H, Id, "LB"), 0);

    // Bad ids are refused.
    EXPECT_EQ(iDK_DbUnlock(H, 77, ""), 4102);
}

// Every lock call reads the lock file's head again, since another process may have changed it.
// Where the nodes in use lie within what the file is known to hold, it takes them from its mapping
// of the head, without a read call; a file grown beyond that is read once; on a file system that
// other machines write, every call reads.
TEST_F(DbLocks, LockCallsReadTheLockFilesHeadWithoutAReadCallOnceItIsKnown) {
    struct Case {
        const char* name;
        bool network;
        int recordLocks;  // held by another id: with many, the file grows beyond its first two nodes
        int readsPerCycle;
    };
    const Case cases[] = {
        {"the head as the first call found it", false, 0, 0},
        {"a head grown to four nodes", false, 30, 0},
        {"on a network file system", true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (H) {
            ASSERT_EQ(iDK_DbClose(H), 0);
        }
        H = 0;
        SetNetworkFolders(c.network ? std::vector<std::string>{Dir.Path} : std::vector<std::string>{});
        Open();
        int user = 0;
        const uint16_t other = OtherId(200);
        for (int n = 0; n < c.recordLocks; ++n)
            ASSERT_EQ(LockRecordSet(Slot, File, other, true, RecordText(n).c_str(), user), 0);
        if (c.recordLocks > 0) {
            ASSERT_EQ(FileLength(File), 4 * kNodeSize);
        }
        ASSERT_EQ(LockWriteSet(Slot, File, Id, "W", user), 0);
        ASSERT_EQ(LockWriteRelease(Slot, File, Id, "W"), 0);
        constexpr int kCycles = 3;
        file_faults::ResetCounts();
        for (int n = 0; n < kCycles; ++n) {
            ASSERT_EQ(LockWriteSet(Slot, File, Id, "W", user), 0);
            ASSERT_EQ(LockWriteRelease(Slot, File, Id, "W"), 0);
        }
        EXPECT_EQ(file_faults::Count(file_faults::Kind::Read), kCycles * c.readsPerCycle);
        // What the calls read is the file: the other id's locks are found.
        if (c.recordLocks > 0) {
            EXPECT_EQ(LockRecordSet(Slot, File, Id, true, "RA7", user), DK_LOCK_EXCLUSIVE);
            EXPECT_EQ(user, 200);
        }
    }
    SetNetworkFolders({});
}

TEST_F(DbLocks, WithoutLockingNoLockIsNeeded) {
    DK_SetLockingType('A', false);
    ASSERT_EQ(iDK_DbOpen('A', Base, H, true), 0);
    uint16_t id = 0;
    EXPECT_EQ(iDK_GetLockId(H, 1, false, id), 4292);
    EXPECT_EQ(iDK_TryWriteLock(H, 1, ""), 0);
    EXPECT_EQ(iDK_DbUnlock(H, 1, ""), 0);
    EXPECT_EQ(iDK_DbLock(H, 1, "", nullptr), 4332);
    EXPECT_EQ(iDK_RecordLock(H, 1, true, "X", nullptr), 4332);
    EXPECT_EQ(iDK_RecordLock(40, 1, true, "X", nullptr), 4320);
    EXPECT_FALSE(std::filesystem::exists(Base + "2"));
}

TEST_F(DbLocks, HandlerWithTimeoutZeroIsAskedAtEveryRetry) {
    Open();
    const uint16_t other = OtherId(321);
    int user = 0;
    ASSERT_EQ(LockWriteSet(Slot, File, other, "", user), 0);
    auto handler = std::make_shared<CountingHandler>();
    EXPECT_EQ(iDK_DbLock(H, Id, "", handler), 4319);
    EXPECT_EQ(handler->Busy, 3);
    EXPECT_EQ(handler->WaitingForDb, 3);
    EXPECT_EQ(handler->Asked, 3);
    EXPECT_EQ(handler->LastUser, 321);
    EXPECT_EQ(handler->Done, 0);

    // A record lock waits for a write lock whose area begins with its text.
    ASSERT_EQ(LockWriteRelease(Slot, File, other, ""), 0);
    ASSERT_EQ(LockWriteSet(Slot, File, other, "LA1", user), 0);
    auto recordHandler = std::make_shared<CountingHandler>();
    EXPECT_EQ(iDK_RecordLock(H, Id, true, "LA1", recordHandler), 4319);
    EXPECT_EQ(recordHandler->Asked, 3);
    EXPECT_EQ(recordHandler->Done, 1);
}

TEST_F(DbLocks, LongLockTextsStayInTheirField) {
    Open();
    const uint16_t other = OtherId(200);
    const std::string longText(45, 'Q');
    int user = 0;
    ASSERT_EQ(iDK_RecordLock(H, Id, true, longText.c_str(), nullptr), 0);
    // Mode and id bytes are intact: the other id is blocked by our exclusive lock and the lock
    // is ours to release.
    EXPECT_EQ(LockRecordSet(Slot, File, other, false, longText.c_str(), user), 4099);
    EXPECT_EQ(user, 100);
    // Texts that differ only behind the 31st byte share one lock.
    EXPECT_EQ(LockRecordSet(Slot, File, other, false, (std::string(31, 'Q') + "Z").c_str(), user), 4099);
    EXPECT_EQ(iDK_RecordUnlock(H, Id, longText.c_str()), 0);
    EXPECT_EQ(iDK_RecordUnlock(H, Id, longText.c_str()), 4100);
    EXPECT_EQ(LockRecordSet(Slot, File, other, true, longText.c_str(), user), 0);

    ASSERT_EQ(LockWriteSet(Slot, File, other, std::string(60, 'W').c_str(), user), 0);
    user = 0;
    EXPECT_EQ(LockWriteSet(Slot, File, Id, "", user), 4103);
    EXPECT_EQ(user, 200);  // the holder's id behind the text is intact
    EXPECT_EQ(LockWriteRelease(Slot, File, other, ""), 0);
}

TEST_F(DbLocks, AKilledHolderDoesNotBlockOthers) {
    Open();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        InitDbKernel();
        DK_SetLockingType('A', true);
        TDKDbHandle h = 0;
        uint16_t id = 0;
        bool ok = iDK_DbOpen('A', Base, h, true) == 0 && iDK_GetLockId(h, 555, false, id) == 0 &&
                  iDK_DbLock(h, id, "", nullptr) == 0 && iDK_RecordLock(h, id, true, "LA1", nullptr) == 0 &&
                  FilesLock(DbSlot(h)->LockFile, 2048) == 0;
        char c = ok ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // While it lives, its locks hold.
    EXPECT_EQ(iDK_TryWriteLock(H, Id, ""), 4105);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Its byte range went with it; its write and record locks are purged on conflict.
    EXPECT_EQ(iDK_TryWriteLock(H, Id, ""), 0);
    EXPECT_EQ(iDK_DbUnlock(H, Id, ""), 0);
    EXPECT_EQ(iDK_RecordLock(H, Id, true, "LA1", nullptr), 0);
    EXPECT_EQ(iDK_DbLock(H, Id, "", nullptr), 0);
}

TEST_F(DbLocks, AnIdSharedByTwoProcessesOfOneUserLivesWhileEitherDoes) {
    Open();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Each child opens the database as user 555; the second reuses the first one's id and locks.
    auto start = [&](bool reuse, const char* lockText) {
        pid_t child = fork();
        if (child == 0) {
            InitDbKernel();
            DK_SetLockingType('A', true);
            TDKDbHandle h = 0;
            uint16_t id = 0;
            bool ok = iDK_DbOpen('A', Base, h, true) == 0 && iDK_GetLockId(h, 555, reuse, id) == 0 &&
                      (!lockText || iDK_RecordLock(h, id, true, lockText, nullptr) == 0);
            char c = ok ? static_cast<char>(id) : 0;
            (void)!write(ready[1], &c, 1);
            pause();
            _exit(0);
        }
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        return std::pair{child, static_cast<int>(c)};
    };
    auto [first, firstId] = start(false, nullptr);
    auto [second, secondId] = start(true, "LB1");
    ASSERT_NE(firstId, 0);
    EXPECT_EQ(secondId, firstId);
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    // The id's owner that is left still holds its lock: it is not purged as orphaned.
    EXPECT_EQ(iDK_RecordLock(H, Id, true, "LB1", nullptr), DK_RECORD_LOCKED);
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
    EXPECT_EQ(iDK_RecordLock(H, Id, true, "LB1", nullptr), 0);
}

namespace {

constexpr int kWriters = 4;
// Inserts and increments of each writer: a count, not a time, so that the records the test checks
// do not depend on how fast the machine is.
constexpr int kWriterOperations = 120;

// Record body: Int32 id at 48, Int32 counter at 52, then filler.
int32_t CounterOf(const std::vector<uint8_t>& rec) {
    int32_t v;
    std::memcpy(&v, rec.data() + 52, 4);
    return v;
}

std::string KeyB(int32_t id, int32_t counter) { return Key('T', 'B', int64_t{counter} * 1000000 + id); }

// One writer: inserts records of its own and increments counters of any record, under the
// database write lock; writes how often it inserted and incremented each record to `report`. It
// starts when `start` reaches its end, so that the writers' operations interleave.
int Writer(const std::string& base, int writer, const std::string& report, int start) {
    char c;
    while (::read(start, &c, 1) > 0) {
    }
    InitDbKernel();
    DK_SetLockingType('A', true);
    TDKDbHandle h = 0;
    uint16_t id = 0;
    if (iDK_DbOpen('A', base, h, true) != 0 || iDK_GetLockId(h, 1000 + writer, false, id) != 0) return 1;
    std::mt19937 rng(writer * 7919 + 1);
    std::map<int32_t, int> increments;
    std::vector<int32_t> inserted;
    int next = 0;
    for (int operation = 0; operation < kWriterOperations; ++operation) {
        if (iDK_DbLock(h, id, "", nullptr) != 0) return 2;
        if (rng() % 3 == 0 || next < 5) {
            const int32_t rid = writer * 100000 + next++;
            auto rec = MakeRecord('T', rid, "w", 60 + rid % 90);
            const int32_t zero = 0;
            std::memcpy(rec.data() + 52, &zero, 4);
            int32_t pos = 0;
            if (iDK_RecordInsert(h, rec.data(), static_cast<int32_t>(rec.size()), pos, true,
                                 static_cast<int32_t>(rec.size())) != 0)
                return 3;
            if (iDK_KeyInsert(h, Key('T', 'A', rid).data(), pos) != 0) return 4;
            if (iDK_KeyInsert(h, KeyB(rid, 0).data(), pos) != 0) return 5;
            inserted.push_back(rid);
        } else {
            // Any writer's record: pick a random id and take the first record at or after it.
            std::string probe = Key('T', 'A', (rng() % kWriters) * 100000 + rng() % (next + 5));
            int32_t pos = 0;
            if (iDK_KeyFirstMatch(h, probe.data(), pos) != 0) {
                probe = Prefix("TA");
                if (iDK_KeyFirstMatch(h, probe.data(), pos) != 0) return 6;
            }
            auto rec = ReadRecord(h, pos, 256);
            const int32_t rid = IdOf(rec), counter = CounterOf(rec);
            if (iDK_KeyDelete(h, KeyB(rid, counter).data(), pos) != 0) return 7;
            const int32_t bumped = counter + 1;
            std::memcpy(rec.data() + 52, &bumped, 4);
            if (iDK_RecordUpdate(h, rec.data(), static_cast<int32_t>(rec.size()), pos,
                                 static_cast<int32_t>(rec.size())) != 0)
                return 8;
            if (iDK_KeyInsert(h, KeyB(rid, bumped).data(), pos) != 0) return 9;
            ++increments[rid];
        }
        if (iDK_DbFlush(h) != 0) return 10;
        if (iDK_DbUnlock(h, id, "") != 0) return 11;
    }
    if (iDK_DbClose(h) != 0) return 12;
    std::ofstream out(report);
    for (int32_t rid : inserted) out << "I " << rid << "\n";
    for (auto [rid, n] : increments) out << "U " << rid << " " << n << "\n";
    return 0;
}

}  // namespace

TEST_F(DbLocks, FourProcessesInsertAndUpdateThroughTheLockFile) {
    std::vector<pid_t> children;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    for (int w = 0; w < kWriters; ++w) {
        pid_t child = fork();
        if (child == 0) {
            ::close(start[1]);
            _exit(Writer(Base, w, Dir.Base("report" + std::to_string(w)), start[0]));
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);  // all writers start
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    std::map<int32_t, int> expected;  // record id -> counter
    std::map<int32_t, int> increments;
    for (int w = 0; w < kWriters; ++w) {
        std::ifstream in(Dir.Base("report" + std::to_string(w)));
        std::string kind;
        int32_t rid;
        while (in >> kind >> rid) {
            if (kind == "I") {
                EXPECT_EQ(expected.count(rid), 0u);
                expected[rid] = 0;
            } else {
                int n;
                in >> n;
                increments[rid] += n;
            }
        }
    }
    for (auto [rid, n] : increments) {
        ASSERT_TRUE(expected.count(rid)) << rid;
        expected[rid] = n;
    }
    ASSERT_GT(expected.size(), 20u);
    EXPECT_FALSE(std::filesystem::exists(Base + "2"));  // the last writer deleted the lock file

    ASSERT_EQ(iDK_DbOpen('A', Base, H, true), 0);
    EXPECT_EQ(iDK_RecordCount(H, 'T'), static_cast<int>(expected.size()));
    std::string key = Prefix("TA");
    int32_t pos = 0;
    size_t seen = 0;
    for (int r = iDK_KeyFirstMatch(H, key.data(), pos); r == 0 && key.compare(0, 2, "TA") == 0;
         r = iDK_KeyNext(H, key.data(), pos)) {
        auto rec = ReadRecord(H, pos, 256);
        const int32_t rid = IdOf(rec);
        ASSERT_EQ(key.substr(0, 13), Key('T', 'A', rid).substr(0, 13));
        ASSERT_TRUE(expected.count(rid)) << rid;
        EXPECT_EQ(CounterOf(rec), expected[rid]) << rid;
        std::string b = KeyB(rid, expected[rid]);
        int32_t bpos = 0;
        EXPECT_EQ(iDK_KeyFirstMatch(H, b.data(), bpos), 0);
        EXPECT_EQ(bpos, pos);
        ++seen;
    }
    EXPECT_EQ(seen, expected.size());
    int32_t count = 0;
    std::string tb = Prefix("TB");
    EXPECT_EQ(iDK_MatchesCount(H, tb.data(), 2, false, count), 0);
    EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
}

TEST_F(DbLocks, AChangeByAnotherProcessRaisesTheConcurrencyException) {
    ASSERT_EQ(iDK_DbOpen('A', Base, H, true), 0);
    auto rec = MakeRecord('L', 1, "a", 100, "00000001");
    int32_t pos = 0;
    ASSERT_EQ(iDK_RecordInsert(H, rec.data(), 100, pos, true, 100), 0);
    ASSERT_EQ(iDK_DbClose(H), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(iDK_DbOpen('A', Base, H, true), 0);
    auto mine = ReadRecord(H, pos);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    pid_t child = fork();
    if (child == 0) {
        InitDbKernel();
        DK_SetLockingType('A', true);
        TDKDbHandle h = 0;
        auto theirs = MakeRecord('L', 1, "b", 100, "000000AB");
        HeaderOf(theirs).LastModified = HeaderOf(mine).LastModified;
        bool ok = iDK_DbOpen('A', Base, h, true) == 0 && iDK_RecordUpdate(h, theirs.data(), 100, pos, 100) == 0 &&
                  iDK_DbClose(h) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto stored = ReadRecord(H, pos);
    const TDateTime theirTime = HeaderOf(stored).LastModified;

    iDK_ConcurrencyDetectionOn();
    std::strncpy(HeaderOf(mine).ModifiedById, "00000001", 23);
    try {
        iDK_RecordUpdate(H, mine.data(), 100, pos, 100);
        ADD_FAILURE() << "no concurrency exception";
    } catch (const EDbKernelConcurrencyException& e) {
        EXPECT_EQ(e.ModifiedById(), "000000AB");
        EXPECT_EQ(e.ModifiedDateTime(), theirTime);
        EXPECT_GT(theirTime, TDateTime{HeaderOf(mine).LastModified});
    }
    // The forced write of the table layer: detection off for that one write.
    EXPECT_TRUE(iDK_ConcurrencyDetectionOff());
    EXPECT_EQ(iDK_RecordUpdate(H, mine.data(), 100, pos, 100), 0);
}

namespace {

// A process that opens the lock test's database and does one lock step at a time when told, so
// that the steps of several processes interleave exactly as a case lists them.
class Actor {
public:
    struct Request {
        // 'i' open and get an id (answers the id), 'w' try the write lock, 'u' unlock, 'c' close,
        // 'r' lock `user` records exclusively (texts RecordText(0), ...), 'a' unlock all records
        char op;
        int user;
        bool reuse;
    };
    explicit Actor(const std::string& base) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            Serve(base, down[0], up[1]);
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~Actor() {
        Kill();
        close(to_);
        close(from_);
    }
    int Do(const Request& q) {
        int r = -1;
        if (write(to_, &q, sizeof q) != sizeof q || read(from_, &r, sizeof r) != sizeof r) return -1;
        return r;
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static void Serve(const std::string& base, int in, int out) {
        InitDbKernel();
        DK_SetLockingType('A', true);
        TDKDbHandle h = 0;
        uint16_t id = 0;
        Request q;
        while (read(in, &q, sizeof q) == sizeof q) {
            int r = 0;
            switch (q.op) {
                case 'i':
                    r = iDK_DbOpen('A', base, h, true);
                    if (r == 0) r = iDK_GetLockId(h, q.user, q.reuse, id);
                    if (r == 0) r = id;
                    break;
                case 'w': r = iDK_TryWriteLock(h, id, ""); break;
                case 'u': r = iDK_DbUnlock(h, id, ""); break;
                case 'c': r = iDK_DbClose(h); break;
                case 'r':
                    for (int n = 0; n < q.user && r == 0; ++n) r = iDK_RecordLock(h, id, true, RecordText(n).c_str(), nullptr);
                    break;
                case 'a': r = iDK_UnlockAll(h, id); break;
                default: r = -2;
            }
            if (write(out, &r, sizeof r) != sizeof r) break;
        }
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// The lock file of `base` read as it is: the 'L' entry counts exactly the ids its bitmap sets,
// and every record and write lock names an id in use.
::testing::AssertionResult LockFileIsConsistent(const std::string& base) {
    const std::string name = base + "2";
    if (!std::filesystem::exists(name)) return ::testing::AssertionSuccess();
    constexpr TCacheSlot kProbeSlot = kMaxCacheSlot;
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0 || CacheOpen(kProbeSlot, fd, name, lockfile::kCacheBlocks, false) != 0)
        return ::testing::AssertionFailure() << "lock file not readable";
    std::vector<Dbt_Key> entries;
    Dbt_Key k;
    std::memset(k.achKey, KeyFiller, sizeof k.achKey);
    k.lRecPos = 0;
    for (int r = iKC_KeyFirstMatch(2, kProbeSlot, k); r == 0 && entries.size() < 10000; r = iKC_KeyNext(2, kProbeSlot, k))
        entries.push_back(k);
    CacheOpen(kProbeSlot, -1, std::string(), -1, false);
    close(fd);
    auto used = std::find_if(entries.begin(), entries.end(), [](const Dbt_Key& e) { return e.achKey[0] == 'L'; });
    if (used == entries.end()) return ::testing::AssertionFailure() << "no 'L' entry";
    uint16_t count = 0;
    std::memcpy(&count, used->achKey + lockfile::kCountOffset, 2);
    const auto* bitmap = reinterpret_cast<const uint8_t*>(used->achKey + lockfile::kBitmapOffset);
    int bits = 0;
    for (int id = lockfile::kMinId; id <= lockfile::kMaxId; ++id) bits += lockfile::IdInUse(bitmap, id);
    if (count != bits) return ::testing::AssertionFailure() << "count " << count << ", ids in use " << bits;
    for (const Dbt_Key& e : entries) {
        const char kind = e.achKey[0];
        const int at = kind == 'D' ? lockfile::kIdOffset
                       : kind == 'I' ? lockfile::kByTextIdOffset
                       : kind == 'W' ? lockfile::kWriteIdOffset
                                     : -1;
        if (at < 0) continue;
        const int id = lockfile::GetHexId(e.achKey + at);
        if (!lockfile::IdInUse(bitmap, id))
            return ::testing::AssertionFailure() << "'" << kind << "' entry of id " << id << ", which is not in use";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Processes get ids, take and give up the write lock, close and die in a fixed order. Only one of
// them ever holds the write lock, and after every step the lock file is consistent.
TEST_F(DbLocks, OneWriterAtATimeThroughIdsClosesAndPurges) {
    struct Step {
        int actor;  // 0..2
        char op;    // as Actor::Request, or 'k': the actor is killed
        int expected;
        int user = 0;
        bool reuse = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const int busy = DK_LOCK_WRITE_ACTIVE;
    const std::vector<Case> cases = {
        {"a closed holder's write lock goes with its id",
         {{0, 'i', 1, 10}, {1, 'i', 2, 11}, {2, 'i', 3, 12}, {0, 'w', 0}, {0, 'c', 0}, {1, 'w', 0}, {2, 'w', busy},
          {1, 'u', 0}, {2, 'w', 0}}},
        {"a killed holder is purged once",
         {{0, 'i', 1, 10}, {1, 'i', 2, 11}, {2, 'i', 3, 12}, {0, 'w', 0}, {0, 'k', 0}, {1, 'w', 0}, {2, 'w', busy},
          {1, 'c', 0}, {2, 'w', 0}}},
        {"an id handed out again comes without the locks of its former owner",
         {{0, 'i', 1, 10}, {0, 'w', 0}, {0, 'c', 0}, {1, 'i', 1, 11}, {2, 'i', 2, 12}, {2, 'w', 0}, {1, 'w', busy}}},
        {"a second process of a user shares the id, not the write lock of the first",
         {{0, 'i', 1, 7}, {0, 'w', 0}, {1, 'i', 1, 7, true}, {1, 'w', busy}, {1, 'u', DK_LOCK_NO_WRITE_LOCK},
          {2, 'i', 2, 9}, {2, 'w', busy}, {0, 'u', 0}, {1, 'w', 0}, {0, 'w', busy}, {2, 'w', busy}}},
        {"a sharer's close leaves the id and its write lock to the other",
         {{0, 'i', 1, 7}, {1, 'i', 1, 7, true}, {0, 'w', 0}, {1, 'c', 0}, {2, 'i', 2, 9}, {2, 'w', busy},
          {0, 'u', 0}, {2, 'w', 0}}},
        {"a reused id takes over the write lock its dead holder left",
         {{0, 'i', 1, 7}, {0, 'w', 0}, {0, 'k', 0}, {1, 'i', 1, 7, true}, {2, 'i', 2, 9}, {1, 'w', 0},
          {2, 'w', busy}, {1, 'c', 0}, {2, 'w', 0}}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].name);
        const std::string base = Dir.Base("SEQ" + std::to_string(c) + ".YA");
        TDKDbHandle h = 0;
        ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
        ASSERT_EQ(iDK_DbClose(h), 0);
        std::vector<std::unique_ptr<Actor>> actors;
        for (int a = 0; a < 3; ++a) actors.push_back(std::make_unique<Actor>(base));
        for (size_t s = 0; s < cases[c].steps.size(); ++s) {
            const Step& step = cases[c].steps[s];
            if (step.op == 'k') actors[step.actor]->Kill();
            else EXPECT_EQ(actors[step.actor]->Do({step.op, step.user, step.reuse}), step.expected) << "step " << s;
            EXPECT_TRUE(LockFileIsConsistent(base)) << "after step " << s;
        }
    }
}

// Another process's lock entries are seen at this process's next lock call, both where they stay
// in the nodes this process has seen of the lock file and where they grow the file beyond them.
TEST_F(DbLocks, AnotherProcesssEntriesAreSeenAtTheNextLockCall) {
    Actor peer(Base);
    Open();
    int user = 0;
    ASSERT_EQ(LockWriteSet(Slot, File, Id, "W", user), 0);
    ASSERT_EQ(LockWriteRelease(Slot, File, Id, "W"), 0);
    const int64_t seen = FileLength(File);
    ASSERT_EQ(peer.Do({'i', 300, false}), 2);

    ASSERT_EQ(peer.Do({'w', 0, false}), 0);
    EXPECT_EQ(LockWriteSet(Slot, File, Id, "W", user), DK_LOCK_WRITE_ACTIVE);
    EXPECT_EQ(user, 300);
    ASSERT_EQ(peer.Do({'u', 0, false}), 0);
    EXPECT_EQ(LockWriteSet(Slot, File, Id, "W", user), 0);
    ASSERT_EQ(peer.Do({'w', 0, false}), DK_LOCK_WRITE_ACTIVE);
    EXPECT_EQ(LockWriteRelease(Slot, File, Id, "W"), 0);

    ASSERT_EQ(peer.Do({'r', 60, false}), 0);
    ASSERT_GT(FileLength(File), seen);
    for (int n : {0, 25, 59}) {
        user = 0;
        EXPECT_EQ(LockRecordSet(Slot, File, Id, true, RecordText(n).c_str(), user), DK_LOCK_EXCLUSIVE) << n;
        EXPECT_EQ(user, 300) << n;
    }
    EXPECT_EQ(LockWriteSet(Slot, File, Id, "R", user), DK_LOCK_AREA_LOCKED);
    ASSERT_EQ(peer.Do({'a', 0, false}), 0);
    EXPECT_EQ(LockRecordSet(Slot, File, Id, true, RecordText(25).c_str(), user), 0);
    EXPECT_EQ(LockRecordRelease(Slot, File, Id, RecordText(25).c_str()), 0);
    EXPECT_EQ(LockWriteSet(Slot, File, Id, "R", user), 0);
    EXPECT_EQ(LockWriteRelease(Slot, File, Id, "R"), 0);
    EXPECT_TRUE(LockFileIsConsistent(Base));
}

namespace {

// The result of `call` run in a child process, or -1 when it has not returned within `seconds`
// (the child is then killed): a call that spins over a damaged lock file fails the test instead
// of hanging it.
int ResultWithin(int seconds, const std::function<int()>& call) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        const int r = call();
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    int r = -1;
    if (poll(&ready, 1, seconds * 1000) != 1 || read(fds[0], &r, sizeof r) != sizeof r) r = -1;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(fds[0]);
    return r;
}

}  // namespace

// A damaged lock file ends a lock call (4096, the lock file is broken) instead of keeping it
// going for ever while it holds the lock file's range.
TEST_F(DbLocks, DamagedLockFilesEndLockCalls) {
    Open();
    int user = 0;
    // Equal entries: four ids' shared locks of one text, rewritten to the first one's (so that the
    // search for the entry lands on an equal one that has another behind it).
    const uint16_t a = OtherId(200), b = OtherId(201), c = OtherId(202), d = OtherId(203);
    for (uint16_t id : {a, b, c, d}) ASSERT_EQ(LockRecordSet(Slot, File, id, false, "LB", user), 0);
    auto bytes = FileBytes(Base + "2");
    char first[lockfile::kKeyBufferLen], other[lockfile::kKeyBufferLen];
    lockfile::MakeByTextKey(first, "LB", lockfile::kShared, a);
    for (uint16_t id : {b, c, d}) {
        lockfile::MakeByTextKey(other, "LB", lockfile::kShared, id);
        auto at = std::search(bytes.begin(), bytes.end(), other, other + lockfile::kKeyLen);
        ASSERT_NE(at, bytes.end());
        std::copy(first, first + lockfile::kKeyLen, at);
    }
    WriteFileBytes(Base + "2", bytes);
    // Written past every node cache and its change log, as damage is: the cached nodes go by force.
    ASSERT_EQ(CacheInvalidate(Slot, true), 0);
    EXPECT_EQ(ResultWithin(10, [&] { return LockRecordSet(Slot, File, Id, true, "LB", user); }),
              DK_LOCK_FILE_BROKEN);

    // A record lock whose id is gone and whose purge cannot remove it (an 'I' entry without its
    // 'D' twin): the purge is not repeated for ever.
    Dbt_Key orphan;
    lockfile::MakeByTextKey(orphan.achKey, "LC", lockfile::kExclusive, 99);
    orphan.lRecPos = 1;
    ASSERT_EQ(iKC_KeyInsert(2, Slot, orphan), 0);
    ASSERT_EQ(CacheFlush(Slot), 0);
    EXPECT_EQ(ResultWithin(10, [&] { return LockRecordSet(Slot, File, Id, true, "LC", user); }),
              DK_LOCK_FILE_BROKEN);
}

namespace {

// ---- a process stopped right after its n-th write to the lock file ----

TDKDbHandle gStopDb = 0;
int gStopWrites = 0, gStopAfter = 0;

// The lock file is opened with the first lock id taken.
void StopAfterNthLockFileWrite(TOSHandle file) {
    if (file == DbSlot(gStopDb)->LockFile && ++gStopWrites == gStopAfter) kill(getpid(), SIGKILL);
}

// In a child: opens the database with locking, takes a lock id, locks a record and gives the id
// back, stopped after its `stopAfter`-th lock-file write. Exit 0: all done before that write.
[[noreturn]] void TakeAndGiveBackAnId(const std::string& base, int stopAfter) {
    InitDbKernel();
    DK_SetLockingType('A', true);
    TDKDbHandle h = 0;
    if (iDK_DbOpen('A', base, h, true) != 0) _exit(2);
    gStopDb = h;
    gStopWrites = 0;
    gStopAfter = stopAfter;
    FileWrittenHook = StopAfterNthLockFileWrite;
    uint16_t id = 0;
    if (iDK_GetLockId(h, 555, false, id) != 0 || iDK_RecordLock(h, id, true, "LK1", nullptr) != 0 ||
        iDK_ReleaseLockId(h, id) != 0)
        _exit(3);
    _exit(0);
}

// In a child: 0 when a new process opens the database, takes an id, and its write lock.
int OpensAndWrites(const std::string& base) {
    pid_t child = fork();
    if (child == 0) {
        InitDbKernel();
        DK_SetLockingType('A', true);
        TDKDbHandle h = 0;
        uint16_t id = 0;
        int r = iDK_DbOpen('A', base, h, true);
        if (r == 0) r = iDK_GetLockId(h, 777, false, id);
        if (r == 0) r = iDK_DbLock(h, id, "W", nullptr);
        if (r == 0) r = iDK_DbUnlock(h, id, "W");
        _exit(r == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A process killed after any of its lock-file writes, taking or giving back an id (the 'L' entry
// replaced), leaves a lock file that every process goes on using: others open the database and
// write, the holder beside it keeps its id and locks, and the dead process's id is handed out again.
TEST_F(DbLocks, AProcessKilledInsideItsLockFileWritesLeavesAWorkingLockFile) {
    bool ranToTheEnd = false;
    for (int stopAfter = 1; !ranToTheEnd && stopAfter < 100; ++stopAfter) {
        SCOPED_TRACE("stopped after lock-file write " + std::to_string(stopAfter));
        // A fresh database each round, with a holder that keeps a record lock.
        if (H) {
            ASSERT_EQ(iDK_DbClose(H), 0);
        }
        H = 0;
        std::filesystem::remove(Base + "2");
        Open();
        ASSERT_EQ(iDK_RecordLock(H, Id, true, "LH1", nullptr), 0);

        pid_t child = fork();
        if (child == 0) TakeAndGiveBackAnId(Base, stopAfter);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ranToTheEnd = WIFEXITED(status);
        if (ranToTheEnd) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }

        EXPECT_EQ(OpensAndWrites(Base), 0);
        EXPECT_EQ(iDK_DbLock(H, Id, "", nullptr), 0);
        EXPECT_EQ(iDK_DbUnlock(H, Id, ""), 0);
        int user = 0;
        const uint16_t probe = OtherId(888);
        EXPECT_EQ(LockRecordSet(Slot, File, probe, true, "LH1", user), DK_LOCK_EXCLUSIVE);
        EXPECT_EQ(user, 100);
        // The dead process's record lock went with its id.
        EXPECT_EQ(LockRecordSet(Slot, File, probe, true, "LK1", user), 0);
        // Every id but the holder's and the probe's can be taken: none stays with the dead process.
        std::set<uint16_t> ids = {Id, probe};
        for (int n = 0; n < lockfile::kMaxId - 2; ++n) {
            uint16_t id = 0;
            ASSERT_EQ(LockGetId(Slot, File, 1000 + n, false, id), 0) << n;
            ids.insert(id);
        }
        EXPECT_EQ(ids.size(), static_cast<size_t>(lockfile::kMaxId));
        uint16_t none = 0;
        EXPECT_EQ(LockGetId(Slot, File, 5000, false, none), DK_LOCK_NO_FREE_ID);
    }
    EXPECT_TRUE(ranToTheEnd);
}

namespace {

// ---- a process that ends inside the first writes of a new lock file ----

constexpr int kBegunRows = 12;

// Where the beginner stops: right after its n-th lock-file write, which fails when FailIt is set.
// It tells `Stopped` and waits for a byte from `Go` (or for its kill).
struct {
    TDKDbHandle Db = 0;
    int Writes = 0, StopAfter = 0, Stopped = -1, Go = -1;
    bool FailIt = false;
} gBeginner;

void HoldBeginner() {
    char c = 's';
    (void)!write(gBeginner.Stopped, &c, 1);
    (void)!read(gBeginner.Go, &c, 1);
}

void StopAtNthLockFileWrite(TOSHandle file) {
    if (file == DbSlot(gBeginner.Db)->LockFile && ++gBeginner.Writes == gBeginner.StopAfter) HoldBeginner();
}

// In a child: the first to open the database with locking (no lock file stands), taking an id,
// stopped at its lock-file write `stopAfter`. With 0 it runs through and its exit status is the
// number of its lock-file writes (250 when it made other writes as well).
[[noreturn]] void BeginLockFile(const std::string& base, int stopAfter, bool failIt, int stopped, int go) {
    InitDbKernel();
    DK_SetLockingType('A', true);
    TDKDbHandle h = 0;
    if (iDK_DbOpen('A', base, h, true) != 0) _exit(200);
    gBeginner = {h, 0, stopAfter, stopped, go, failIt};
    if (failIt) {
        file_faults::FailNth(file_faults::Kind::Write, stopAfter);
        file_faults::AfterNth(file_faults::Kind::Write, stopAfter, HoldBeginner);
    } else {
        FileWrittenHook = StopAtNthLockFileWrite;
    }
    file_faults::ResetCounts();
    uint16_t id = 0;
    iDK_GetLockId(h, 555, false, id);
    _exit(file_faults::Count(file_faults::Kind::Write) == gBeginner.Writes ? gBeginner.Writes : 250);
}

// A waiter tells `gWaiting` once it has its lock file open and a byte-range lock call of its
// was refused: it waits for the range the beginner holds.
TDKDbHandle gWaiterDb = 0;
int gWaiting = -1;

void TellWhenWaiting() {
    const int refused = errno;
    const TDKHandleSlot* slot = DbSlot(gWaiterDb);
    if (slot && slot->LockFile > 0 && (refused == EAGAIN || refused == EACCES)) {
        char c = 'w';
        (void)!write(gWaiting, &c, 1);
        return;
    }
    file_faults::AfterNth(file_faults::Kind::Lock, 1, TellWhenWaiting);
}

// The rows of the database in key order, each read under a shared record lock: their count, or
// minus the status of the first call that failed.
int WalkRows(TDKDbHandle h, uint16_t id) {
    std::string key = Prefix("TA");
    int32_t pos = 0;
    int rows = 0;
    for (int r = iDK_KeyFirstMatch(h, key.data(), pos); r != DK_KEY_NOT_FOUND; r = iDK_KeyNext(h, key.data(), pos)) {
        if (r != 0) return -r;
        if (key.compare(0, 2, "TA") != 0) break;
        const std::string text = key.substr(0, 13);
        if (int l = iDK_RecordLock(h, id, false, text.c_str(), nullptr)) return -l;
        if (IdOf(ReadRecord(h, pos, 256)) != rows + 1) return -1;
        if (int u = iDK_RecordUnlock(h, id, text.c_str())) return -u;
        ++rows;
    }
    return rows;
}

// One row read by key under a shared record lock (the walk beside it takes its rows' as well),
// with the database's write lock taken and given back: 0, or the status of the call that failed (1 when the row is not the one asked for).
int ReadRow(TDKDbHandle h, uint16_t id, int32_t row) {
    std::string key = Key('T', 'A', row);
    const std::string text = key.substr(0, 13);
    int32_t pos = 0;
    if (int r = iDK_RecordLock(h, id, false, text.c_str(), nullptr)) return r;
    if (int r = iDK_KeyFirstMatch(h, key.data(), pos)) return r;
    if (IdOf(ReadRecord(h, pos, 256)) != row) return 1;
    if (int r = iDK_RecordUnlock(h, id, text.c_str())) return r;
    if (int r = iDK_DbLock(h, id, "W", nullptr)) return r;
    return iDK_DbUnlock(h, id, "W");
}

// In a child: opens the database with locking, tells `waiting` when it waits for the lock file's
// range (with -1, it does not look), then takes an id and walks (walk) or reads a row; writes what
// that answered to `result`.
[[noreturn]] void Waiter(const std::string& base, bool walk, int waiting, int result) {
    InitDbKernel();
    DK_SetLockingType('A', true);
    TDKDbHandle h = 0;
    int r = iDK_DbOpen('A', base, h, true);
    gWaiterDb = h;
    gWaiting = waiting;
    if (waiting >= 0) file_faults::AfterNth(file_faults::Kind::Lock, 1, TellWhenWaiting);
    uint16_t id = 0;
    if (r == 0 && (r = iDK_GetLockId(h, walk ? 601 : 602, false, id)) != 0) r = -r;
    file_faults::AfterNth(file_faults::Kind::Lock, 0, nullptr);
    if (r == 0) r = walk ? WalkRows(h, id) : -ReadRow(h, id, kBegunRows / 2);
    if (r >= 0 && iDK_DbClose(h) != 0) r = -1;
    (void)!write(result, &r, sizeof r);
    _exit(0);
}

// A byte within `seconds` from `fd`.
bool ByteWithin(int fd, int seconds) {
    pollfd ready{fd, POLLIN, 0};
    char c;
    return poll(&ready, 1, seconds * 1000) == 1 && read(fd, &c, 1) == 1;
}

// What a waiter started by Waiter wrote (INT_MIN when it wrote nothing).
int WaiterResult(pid_t child, int fd) {
    int r = INT_MIN;
    if (read(fd, &r, sizeof r) != sizeof r) r = INT_MIN;
    waitpid(child, nullptr, 0);
    close(fd);
    return r;
}

}  // namespace

// The first process to open a database with locking writes the new lock file's header and 'L'
// entry under the file's range; stopped after each of those writes (killed, or ended by the
// write failing), it leaves the file begun. Two processes that waited for the range meanwhile, one
// to walk the rows and one to read a row, find the file completed and do what they came for, and
// so does the next process that finds the file as the stopped one left it.
TEST_F(DbLocks, ALockFileBegunByAProcessThatStoppedIsCompletedByTheNext) {
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbOpen('A', Base, h, true), 0);
    for (int32_t row = 1; row <= kBegunRows; ++row) {
        auto rec = MakeRecord('T', row, "b", 80);
        int32_t pos = 0;
        ASSERT_EQ(iDK_RecordInsert(h, rec.data(), 80, pos, true, 80), 0);
        ASSERT_EQ(iDK_KeyInsert(h, Key('T', 'A', row).data(), pos), 0);
    }
    ASSERT_EQ(iDK_DbClose(h), 0);
    const std::string lockFile = Base + "2";
    ASSERT_FALSE(std::filesystem::exists(lockFile));

    // A child process and the read end of its pipe.
    struct Child {
        pid_t Pid = -1;
        int Out = -1;
    };
    const auto startWaiter = [&](bool walk, int waiting) {
        int result[2];
        if (pipe(result) != 0) return Child{};
        const pid_t pid = fork();
        if (pid == 0) Waiter(Base, walk, waiting, result[1]);
        close(result[1]);
        return Child{pid, result[0]};
    };
    const auto begin = [&](int stopAfter, bool failIt, int stopped, int go) {
        const pid_t pid = fork();
        if (pid == 0) BeginLockFile(Base, stopAfter, failIt, stopped, go);
        return pid;
    };

    // The writes of a lock file's start, counted.
    int status = 0;
    const pid_t counted = begin(0, false, -1, -1);
    ASSERT_EQ(waitpid(counted, &status, 0), counted);
    ASSERT_TRUE(WIFEXITED(status));
    const int writes = WEXITSTATUS(status);
    ASSERT_GE(writes, 2) << "the header and the 'L' entry";
    std::filesystem::remove(lockFile);

    for (const bool failIt : {false, true}) {
        for (int n = 1; n <= writes; ++n) {
            SCOPED_TRACE(std::string(failIt ? "lock-file write " : "killed after lock-file write ") +
                         std::to_string(n) + (failIt ? " fails" : "") + " of " + std::to_string(writes));
            for (const bool waiters : {true, false}) {
                SCOPED_TRACE(waiters ? "two processes wait for it" : "the next process finds what it left");
                std::filesystem::remove(lockFile);
                int stopped[2], go[2], waiting[2];
                ASSERT_EQ(pipe(stopped), 0);
                ASSERT_EQ(pipe(go), 0);
                ASSERT_EQ(pipe(waiting), 0);
                const pid_t first = begin(n, failIt, stopped[1], go[0]);
                ASSERT_TRUE(ByteWithin(stopped[0], 30)) << "the first process did not reach the write";
                Child walker, reader;
                if (waiters) {
                    walker = startWaiter(true, waiting[1]);
                    reader = startWaiter(false, waiting[1]);
                    EXPECT_TRUE(ByteWithin(waiting[0], 30));
                    EXPECT_TRUE(ByteWithin(waiting[0], 30));
                }
                if (failIt) {
                    (void)!write(go[1], "g", 1);
                    waitpid(first, nullptr, 0);
                } else {
                    kill(first, SIGKILL);
                    waitpid(first, nullptr, 0);
                }
                if (waiters) {
                    EXPECT_EQ(WaiterResult(walker.Pid, walker.Out), kBegunRows) << "the walk";
                    EXPECT_EQ(WaiterResult(reader.Pid, reader.Out), 0) << "the read";
                } else if (!failIt) {
                    ASSERT_TRUE(std::filesystem::exists(lockFile));
                }
                const Child next = startWaiter(true, -1);
                EXPECT_EQ(WaiterResult(next.Pid, next.Out), kBegunRows) << "the next process's walk";
                for (int fd : {stopped[0], stopped[1], go[0], go[1], waiting[0], waiting[1]}) close(fd);
            }
        }
    }
}
