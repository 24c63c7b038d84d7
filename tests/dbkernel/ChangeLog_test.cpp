// The change log of the node caches: what it tells a process about other processes' writes, and
// the files and processes it does not serve, which drop every cached node as before.

#include "KernelTestSupport.h"
#include "StampFile.h"

#include "dbkernel/ChangeLog.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/Locking.h"
#include "platform/file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

using namespace kt;

// The name the log of an open file has in shared memory.
std::string LogName(int fd) {
    struct stat st {};
    fstat(fd, &st);
    char name[96];
    std::snprintf(name, sizeof name, "%s/nim-changes-%llx-%llx", ChangeLogFolder().c_str(),
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    return name;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Ends a forked child that a failed test left waiting.
struct Child {
    pid_t Pid = -1;
    ~Child() {
        if (Pid <= 0) return;
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
};

// A second process of the test: forked at once, it waits until RunToEnd lets it go and then ends
// with the status `body` returns.
class OtherProcess {
public:
    template <class F>
    explicit OtherProcess(F&& body) {
        if (pipe(FGo) != 0) return;
        FGuard.Pid = fork();
        if (FGuard.Pid != 0) return;
        char byte = 0;
        _exit(read(FGo[0], &byte, 1) == 1 ? body() : 2);
    }
    ~OtherProcess() {
        for (int fd : FGo)
            if (fd >= 0) close(fd);
    }
    bool Started() const { return FGuard.Pid > 0; }
    // Lets it run and waits for its end: success when it ended with status 0.
    ::testing::AssertionResult RunToEnd() {
        const char byte = 'g';
        if (write(FGo[1], &byte, 1) != 1) return ::testing::AssertionFailure() << "not started";
        int status = 0;
        const bool ended = waitpid(FGuard.Pid, &status, 0) == FGuard.Pid;
        FGuard.Pid = -1;
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "status " << status;
    }

private:
    int FGo[2] = {-1, -1};
    Child FGuard;
};

// A write as another process makes it: its own kernel opens the database (stamped or not), the
// write lock is taken, `write` runs and the write ends stamped as the database layer ends it, and
// the database is closed again. 0, or 1 when a step failed.
template <class F>
int WriteAsAnotherProcess(const std::string& base, StampFile& stamp, bool stamped, F&& write) {
    InitDbKernel();
    DK_SetLockingType('A', true);
    TDKDbHandle w = 0;
    uint16_t id = 0;
    int r = iDK_DbOpen('A', base, w, true);
    if (r == 0 && stamped) DK_SetWriterStamp(w, StampFile::Read, &stamp);
    if (r == 0) r = iDK_GetLockId(w, 77, false, id);
    if (r == 0) r = iDK_DbLock(w, id, "AW", nullptr);
    if (r == 0) r = write(w);
    if (r == 0) r = EndStampedWrite(w, id, "AW", stamp);
    if (r == 0) r = iDK_ReleaseLockId(w, id);
    if (r == 0) r = iDK_DbClose(w);
    return r == 0 ? 0 : 1;
}

struct NetworkFolders {
    explicit NetworkFolders(std::vector<std::string> folders) { SetNetworkFolders(std::move(folders)); }
    ~NetworkFolders() { SetNetworkFolders({}); }
};

}  // namespace

TEST(ChangeLog, TellsEachProcessWhatTheOthersWroteSinceItLooked) {
    TempFolder dir;
    const std::string file = dir.Base("keys.YA1");
    const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    {
        // Two users of one file, as two processes would be.
        auto mine = TChangeLog::Open(fd, true), other = TChangeLog::Open(fd, true);
        ASSERT_TRUE(mine && other);
        EXPECT_TRUE(Exists(LogName(fd)));
        std::vector<int64_t> nodes;
        uint64_t upTo = 0;
        EXPECT_EQ(mine->Pending(nodes, upTo), TChangeLog::TSince::Nothing);

        other->Written(7);
        other->Written(3);
        mine->Written(12);  // its own write: not news to it
        ASSERT_EQ(mine->Pending(nodes, upTo), TChangeLog::TSince::Nodes);
        EXPECT_EQ(nodes, (std::vector<int64_t>{7, 3, 12}));
        mine->SeenUpTo(upTo);
        EXPECT_EQ(mine->Pending(nodes, upTo), TChangeLog::TSince::Nothing);
        mine->Written(4);
        EXPECT_EQ(mine->Pending(nodes, upTo), TChangeLog::TSince::Nothing);  // only its own since
        ASSERT_EQ(other->Pending(nodes, upTo), TChangeLog::TSince::Nodes);
        EXPECT_EQ(nodes, (std::vector<int64_t>{12, 4}));
        other->SeenUpTo(upTo);

        // More writes than the log keeps: the first process can only drop everything.
        for (int i = 0; i <= kChangeLogEntries; ++i) other->Written(i % 50);
        EXPECT_EQ(mine->Pending(nodes, upTo), TChangeLog::TSince::Everything);
        EXPECT_EQ(other->Pending(nodes, upTo), TChangeLog::TSince::Nothing);
        mine.reset();
        EXPECT_TRUE(Exists(LogName(fd)));  // still used
    }
    EXPECT_FALSE(Exists(LogName(fd)));  // the last user removed it
    {
        const NetworkFolders network({dir.Path});
        EXPECT_EQ(TChangeLog::Open(fd, true), nullptr);
        EXPECT_FALSE(Exists(LogName(fd)));
    }
    close(fd);
}

namespace {
// Keys T1<i> for record i + offset, i from `from` below `to` in steps of `step`, written as the
// database layer writes: under the write lock, flushed, the stamp raised before the lock goes.
::testing::AssertionResult WriteKeys(TDKDbHandle h, uint16_t id, StampFile& stamp, int from, int to, int step,
                                     int32_t offset) {
    int r = iDK_DbLock(h, id, "W", nullptr);
    for (int i = from; i < to && r == 0; i += step) r = iDK_KeyInsert(h, Key('T', '1', i).c_str(), i + offset);
    if (r == 0) r = EndStampedWrite(h, id, "W", stamp);
    return r == 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "status " << r;
}
}  // namespace

// How a process that holds nodes in its cache learns of another process's write to the key file.
// The other process writes and closes the database before the first one takes the lock again.
struct WriterCase {
    const char* name;
    bool stamped;          // both processes have the writers' stamp, as the database layer gives it
    bool readerOnNetwork;  // the folder counts as a network folder for the reader (and the writer)
    bool writerOnNetwork;  // for the writer alone: a process without a log beside one with it
    bool writerOwnLog;     // the writer keeps its logs in another folder (a /dev/shm of its own)
};

class OtherWriter : public KernelTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(OtherWriter, TheNextLockFindsItsKeysAndDropsWhatTheLogCannotVouchFor) {
    const WriterCase& c = GetParam();
    const NetworkFolders network(c.readerOnNetwork ? std::vector<std::string>{Dir.Path} : std::vector<std::string>{});
    const std::string base = NewDatabase(Dir, "LOG.YA");
    ASSERT_FALSE(base.empty());
    StampFile stamp(Dir.Base("STAMP"));
    ASSERT_EQ(mkdir(Dir.Base("shm").c_str(), 0700), 0);
    OtherProcess other([&] {
        if (c.writerOnNetwork) SetNetworkFolders({Dir.Path});
        if (c.writerOwnLog) SetChangeLogFolder(Dir.Base("shm"));
        return WriteAsAnotherProcess(base, stamp, c.stamped, [](TDKDbHandle w) {
            // A new key between the first one's keys, and one of them gone: both change a cached leaf.
            const int r = iDK_KeyInsert(w, Key('T', '1', 1301).c_str(), 5001);
            return r != 0 ? r : iDK_KeyDelete(w, Key('T', '1', 1300).c_str(), 1300);
        });
    });
    ASSERT_TRUE(other.Started());
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);
    if (c.stamped) DK_SetWriterStamp(h, StampFile::Read, &stamp);
    uint16_t id = 0;
    ASSERT_EQ(iDK_GetLockId(h, 12, false, id), 0);
    ASSERT_TRUE(WriteKeys(h, id, stamp, 1000, 2200, 2, 0));
    std::string key = Prefix("T1");
    int32_t pos = 0;
    ASSERT_EQ(iDK_KeyFirstMatch(h, key.data(), pos), 0);  // the walk's nodes are cached now
    const TRandomAccessCache* cache = BlockNodeCacheOf(h);
    ASSERT_GE(cache->BlocksInUse(), 3);  // node 0, root and leaf at least
    EXPECT_EQ(Exists(LogName(DbSlot(h)->KeyFile)), !c.readerOnNetwork);

    // The other process opens, writes and closes the database entirely before the next lock.
    ASSERT_TRUE(other.RunToEnd());

    ASSERT_EQ(iDK_DbLock(h, id, "W", nullptr), 0);
    // A log that saw the write, with the stamp to vouch for it, drops the changed nodes only;
    // without the stamp, on a network file system, or beside a writer without a log or with a log
    // of its own, every node goes.
    const bool logged = c.stamped && !c.readerOnNetwork && !c.writerOnNetwork && !c.writerOwnLog;
    if (logged) EXPECT_GT(cache->BlocksInUse(), 1);
    else EXPECT_EQ(cache->BlocksInUse(), 0);
    key = Key('T', '1', 1301);
    EXPECT_EQ(iDK_KeyFirstMatch(h, key.data(), pos), 0);
    EXPECT_EQ(pos, 5001);
    key = Key('T', '1', 1300);
    EXPECT_EQ(iDK_KeyFirstMatch(h, key.data(), pos), DK_KEY_NOT_FOUND);
    int32_t count = 0;
    EXPECT_EQ(iDK_MatchesCount(h, "T1", 2, false, count), 0);
    EXPECT_EQ(count, 600);
    EXPECT_EQ(iDK_DbUnlock(h, id, "W"), 0);
    EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
    EXPECT_EQ(iDK_DbClose(h), 0);
    DK_SetLockingType('A', false);
}

INSTANTIATE_TEST_SUITE_P(Folders, OtherWriter,
                         ::testing::Values(WriterCase{"LocalFolder", true, false, false, false},
                                           WriterCase{"WithoutStamp", false, false, false, false},
                                           WriterCase{"NetworkFolder", true, true, true, false},
                                           WriterCase{"WriterWithoutLog", true, false, true, false},
                                           WriterCase{"WriterWithAnotherLog", true, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A match asked last under the write lock is not answered again from what it found when another
// process wrote after the lock went: the first read after it brings the nodes in line first.
TEST_F(KernelTest, AMatchAskedAgainAfterTheLockWentSeesAnotherProcesssWrite) {
    const std::string base = NewDatabase(Dir, "AGAIN.YA");
    StampFile stamp(Dir.Base("STAMP"));
    OtherProcess other([&] {
        return WriteAsAnotherProcess(base, stamp, true, [](TDKDbHandle w) {
            return iDK_KeyInsert(w, Key('T', '1', 999).c_str(), 7000);  // before the first
        });
    });
    ASSERT_TRUE(other.Started());
    uint16_t id = 0;
    const TDKDbHandle h = OpenStamped(base, stamp, 12, id);
    ASSERT_GT(h, 0);
    ASSERT_EQ(iDK_DbLock(h, id, "W", nullptr), 0);
    for (int i = 1000; i < 1400; i += 2) ASSERT_EQ(iDK_KeyInsert(h, Key('T', '1', i).c_str(), i), 0);
    ASSERT_EQ(iDK_DbFlush(h), 0);
    ASSERT_TRUE(stamp.Raise());
    DK_NoteWriterStamp(h);
    std::string key = Prefix("T1");
    int32_t pos = 0;
    ASSERT_EQ(iDK_KeyFirstMatch(h, key.data(), pos), 0);
    ASSERT_EQ(pos, 1000);
    ASSERT_EQ(iDK_DbUnlock(h, id, "W"), 0);

    ASSERT_TRUE(other.RunToEnd());
    key = Prefix("T1");
    EXPECT_EQ(iDK_KeyFirstMatch(h, key.data(), pos), 0);
    EXPECT_EQ(pos, 7000);
    EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
    EXPECT_EQ(iDK_DbClose(h), 0);
    DK_SetLockingType('A', false);
}

namespace {
TChangeLog* gWatchedLog = nullptr;
TOSHandle gWatchedFile = -1;
std::vector<uint64_t> gLoggedAtWrite;  // the log's count as each node write of the watched file returned
void RecordLogged(TOSHandle file) {
    if (file == gWatchedFile) gLoggedAtWrite.push_back(gWatchedLog->Now());
}
}  // namespace

// A writer stopped right after a node write (killed before it returns) has logged the node: every
// write is in the log before it reaches the file, and again after it.
TEST_F(KernelTest, ChangeLogNamesEachNodeBeforeItsWriteReachesTheFile) {
    DK_SetLockingType('A', true);
    const std::string base = Dir.Base("PRE.YA");
    TDKDbHandle h = 0;
    ASSERT_EQ(iDK_DbCreate('A', base, kKeyLen, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0);
    uint16_t id = 0;
    ASSERT_EQ(iDK_GetLockId(h, 5, false, id), 0);
    gWatchedLog = SlotWriters(h).Log;
    ASSERT_NE(gWatchedLog, nullptr);
    gWatchedFile = DbSlot(h)->KeyFile;
    gLoggedAtWrite.clear();
    ASSERT_EQ(iDK_DbLock(h, id, "PW", nullptr), 0);
    const uint64_t before = gWatchedLog->Now();
    FileWrittenHook = RecordLogged;
    for (int i = 0; i < 300; ++i) ASSERT_EQ(iDK_KeyInsert(h, Key('T', '1', i).c_str(), i), 0);
    const int flushed = iDK_DbFlush(h);
    FileWrittenHook = nullptr;
    ASSERT_EQ(flushed, 0);
    ASSERT_GE(gLoggedAtWrite.size(), 3u);  // the header, a split leaf and the new root at least
    // The n-th node write had n entries before it when it reached the file, and each write adds two.
    for (size_t n = 0; n < gLoggedAtWrite.size(); ++n) EXPECT_EQ(gLoggedAtWrite[n], before + 2 * n + 1) << n;
    EXPECT_EQ(gWatchedLog->Now(), before + 2 * gLoggedAtWrite.size());
    EXPECT_EQ(iDK_DbUnlock(h, id, "PW"), 0);
    EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
    EXPECT_EQ(iDK_DbClose(h), 0);
    DK_SetLockingType('A', false);
}

// A process that has the database open for reading cannot write the log: finding a write the log
// does not name, it drops every node of its own and leaves the log to the writers.
TEST_F(KernelTest, AReaderFindingAnUnnamedWriteDropsItsNodesAndLeavesTheLogAlone) {
    const std::string base = NewDatabase(Dir, "RO.YA");
    StampFile stamp(Dir.Base("STAMP"));
    uint16_t id = 0;
    const TDKDbHandle h = OpenStamped(base, stamp, 3, id);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(WriteKeys(h, id, stamp, 0, 300, 1, 1));
    const uint64_t logged = SlotWriters(h).Log->Now();

    OtherProcess reader([&] {
        InitDbKernel();
        DK_SetLockingType('A', true);
        TDKDbHandle r = 0;
        if (iDK_DbOpen('A', base, r, false) != 0) return 2;
        DK_SetWriterStamp(r, StampFile::Read, &stamp);
        const TSlotWriters& writers = SlotWriters(r);
        if (!writers.Log || writers.Log->Writable()) return 3;
        std::string key = Key('T', '1', 150);
        int32_t pos = 0;
        if (iDK_KeyFirstMatch(r, key.data(), pos) != 0 || pos != 151) return 4;
        if (!stamp.Raise()) return 5;  // a write that no log names
        if (CacheInvalidate(r, false) != 0 || BlockNodeCacheOf(r)->BlocksInUse() != 0) return 6;
        if (iDK_KeyFirstMatch(r, key.data(), pos) != 0 || pos != 151) return 7;
        return 0;
    });
    ASSERT_TRUE(reader.Started());
    EXPECT_TRUE(reader.RunToEnd());
    EXPECT_EQ(SlotWriters(h).Log->Now(), logged);  // nothing written by the reader
    // The writer finds the unnamed write at its next lock and drops every node.
    ASSERT_EQ(iDK_DbLock(h, id, "W", nullptr), 0);
    EXPECT_EQ(BlockNodeCacheOf(h)->BlocksInUse(), 0);
    EXPECT_EQ(iDK_DbUnlock(h, id, "W"), 0);
    EXPECT_EQ(iDK_ReleaseLockId(h, id), 0);
    EXPECT_EQ(iDK_DbClose(h), 0);
    DK_SetLockingType('A', false);
}
