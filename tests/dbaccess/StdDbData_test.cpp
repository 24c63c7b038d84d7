/*
 * Tests the shared per-database data, its registry, write lock, flush handling and lock-wait
 * messages against real files in a temporary directory. The fixture creates an empty database per
 * test and installs a scripted host in the global ModulDependentFunctions. Most tests then go
 * through OpenShared, which must set up handle, lock id and control list in that order, and
 * CloseShared, which takes them down. Behaviour between processes is checked with forked children
 * that are kept in step by pipes and report through their exit codes.
 */
#include "dbaccess/StdDbData.h"

#include "dbaccess/DbGlobals.h"
#include "dbaccess/IDBFileCacheItem.h"

#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/KeyTexts.h"
#include "foundation/YGlobals.h"
#include "support/DiskTempDir.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A pipe used as a signal between processes. It must be constructed before the fork so that both
// sides share it; each Give puts in one byte and lets exactly one Take pass, so four waiting
// children need four calls.
struct Turn {
    Turn() { EXPECT_EQ(pipe(fd), 0); }
    ~Turn() {
        close(fd[0]);
        close(fd[1]);
    }
    void Give() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
    // Blocks until a byte is there, which is what makes the waiting process stand still.
    bool Take() {
        char c;
        return read(fd[0], &c, 1) == 1;
    }
    int fd[2];
};

// Folds both ways a child can end into one number: a normal exit gives its code, a death by signal
// 100 plus the signal. SIGKILL, number 9, therefore gives 109 and cannot be mistaken for the small
// exit codes the children use.
int WaitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Answers the flush question from a script and records the texts it was shown.
class ScriptHost : public IModulDependentFunctions {
public:
    int DateStrToInt(const std::string&) override { return 0; }
    int TimeStrToInt(const std::string&) override { return 0; }
    std::string StrToKey(int, const std::string& text, bool) override { return text; }
    bool IsMultiUserProjectPath(const std::string&) override { return true; }
    // The three texts with placeholders are spelled out because tests compare the finished
    // message. Every other id comes back as T plus its number, so an expectation such as T46227 or
    // T1455 shows which text was asked for.
    std::string cLoadStr(int id, int) override {
        if (id == 46225) return "Fehler beim Schreiben von %s";
        if (id == 46226) return "Ursache: %s";
        if (id == 46224) return "Datenbank %s gesperrt von %s";
        return "T" + std::to_string(id);
    }
    std::string AdjustCaptionText(const std::string& caption) override { return caption; }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string&) override {}
    int ModulStrToInt(const std::string& text) override { return std::stoi(text); }
    int ModulMessageDlgEx(const std::string& text, TMsgDlgType, TMsgDlgButtons, int) override {
        Shown.push_back(text);
        return mrOk;
    }
    // The kind goes in front of the recorded text, as in "F:Fehler...". Only the number of entries
    // in Answers counts, not their values: each question uses up one entry and gets yes, and an
    // empty list gives no, which also ends a loop that keeps asking.
    int ModulMessageDlg(const std::string& text, int, const std::string& kind) override {
        Shown.push_back(kind + ":" + text);
        return Answers.empty() ? mrNo : (Answers.erase(Answers.begin()), mrYes);
    }
    // LockId has to be set before a user is added, as OpenShared does, because it becomes the
    // fourth field of the entry. The process id in the last field turns up again in the waiting
    // text.
    std::string GetLockUserEntry(const std::string& user) override {
        return "ID|" + user + "|PC|" + std::to_string(LockId) + "|" + std::to_string(getpid());
    }
    std::vector<std::string> Shown;
    std::vector<int> Answers;  // one yes per entry, then no
    int LockId = 0;
};

class StdDbDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "stddbdata-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        base = dir + "/LV.YA";
        savedHost = ModulDependentFunctions;
        // The host is global, so the previous one is kept and put back in TearDown; otherwise
        // later tests would talk to this test's script.
        ModulDependentFunctions = host;
        InstallBlockNodeCache();
        InitDbKernel();
        DK_SetLockingType('A', true);
        int h = -1;
        // The database is only created here and closed again; each test, and each child process,
        // opens it for itself.
        ASSERT_EQ(iDK_DbCreate('A', base, 40, h, false), 0);
        ASSERT_EQ(iDK_DbClose(h), 0);
    }
    void TearDown() override {
        // Closes whatever a test that stopped early left open, before the kernel is reset and the
        // directory removed.
        for (int h = 1; h <= DK_MAX_HANDLES; ++h)
            if (DbSlot(h)) iDK_DbClose(h);
        InitDbKernel();
        ModulDependentFunctions = savedHost;
        fs::remove_all(dir);
    }
    // This process's shared data of the file, opened with a lock id and its control list.
    TStdDbData* OpenShared() {
        TStdDbData* data = GetStdDbDatas().QueryDBdata(DatabaseFileKey(dir, "LV", 'A'));
        int h = -1;
        if (iDK_DbOpen('A', base, h, true) != 0) return nullptr;
        uint16_t id = kNoLockId;
        // The lock id belongs to the opened handle and identifies this user in the control list as
        // well, so it is fetched before either is filled in. Any step that fails ends in nullptr,
        // which callers check before going on.
        if (iDK_GetLockId(h, 0, false, id) != 0) return nullptr;
        data->SetnDbHandle(h);
        data->SetuDbLockID(id);
        host->LockId = id;
        data->ControlList().SetDBTyp('A');
        if (!data->ControlList().Open() || !data->ControlList().AddLockUser("Meier")) return nullptr;
        return data;
    }
    // Undoes OpenShared in reverse. Open lock levels go first, while handle and lock id are still
    // valid; both are then reset because an entry with an open handle stays in the list even
    // without users. The pointer is taken by reference, as the release sets it to null when the
    // entry is freed.
    void CloseShared(TStdDbData*& data) {
        while (data->GetnDbLockCount() > 0) data->UnLockDB();
        iDK_ReleaseLockId(data->GetnDbHandle(), data->GetuDbLockID());
        iDK_DbClose(data->GetnDbHandle());
        data->SetnDbHandle(-1);
        data->SetuDbLockID(kNoLockId);
        GetStdDbDatas().ReleaseDBdata(data);
    }
    // Whether another process could take the database write lock right now.
    static bool OtherCanLock(const std::string& base) {
        pid_t pid = fork();
        if (pid == 0) {
            InitDbKernel();  // the parent's handles are not this process's
            DK_SetLockingType('A', true);
            int h = -1;
            uint16_t id = 0;
            int rc = iDK_DbOpen('A', base, h, true);
            if (rc == 0) rc = iDK_GetLockId(h, 0, false, id);
            if (rc != 0) _exit(2);
            rc = iDK_TryWriteLock(h, id, kDbLockKey);
            // Children leave with _exit so that they never run on into the fixture's TearDown,
            // which would delete the directory the parent is still using.
            _exit(rc == 0 ? 0 : 1);
        }
        return WaitChild(pid) == 0;
    }
    std::string dir, base;
    std::shared_ptr<ScriptHost> host = std::make_shared<ScriptHost>();
    std::shared_ptr<IModulDependentFunctions> savedHost;
};

class Watcher : public IObserver {
public:
    void Update(IInterface* controller, uint8_t code) override {
        Seen.push_back(code);
        Controller = controller;
    }
    std::vector<uint8_t> Seen;
    IInterface* Controller = nullptr;
};

TEST_F(StdDbDataTest, EntriesAreSharedByKeyAndFreedOnlyWithoutUsers) {
    TStdDbDatas& list = GetStdDbDatas();
    const size_t before = list.Count();
    // QueryDBdata counts the caller as a user, while GetDBdata on the next line finds the same
    // entry without counting, so the reference count stays at 1.
    TStdDbData* a = list.QueryDBdata("/data/Proj/LV.YA");
    EXPECT_EQ(list.GetDBdata("/data/Proj/LV.YA"), a);
    EXPECT_EQ(a->GetnRefCount(), 1);
    TStdDbData* upper = list.QueryDBdata("/data/PROJ/LV.YA");
    EXPECT_NE(upper, a);  // folders that differ in case stay apart
    EXPECT_EQ(list.Count(), before + 2);

    auto watcher = std::make_shared<Watcher>();
    a->Subject()->Attach(watcher);
    TStdDbData* inUse = a;
    list.FreeDBdata(inUse);  // still used: stays
    EXPECT_EQ(inUse, a);
    EXPECT_TRUE(list.Contains(a));
    a->AddRef();
    // AddRef made it two users, so this release leaves one: the pointer stays set and the
    // observers hear nothing yet.
    list.ReleaseDBdata(inUse);
    EXPECT_EQ(inUse, a);
    EXPECT_TRUE(watcher->Seen.empty());
    list.ReleaseDBdata(inUse);  // the last user: freed, observers told
    EXPECT_EQ(inUse, nullptr);
    EXPECT_FALSE(list.Contains(a));
    EXPECT_EQ(watcher->Seen, std::vector<uint8_t>{kNotifyControllerDestroyed});

    // An entry left without users, handle and lock id goes with the next lookup.
    upper->Release();
    EXPECT_TRUE(list.Contains(upper));
    TStdDbData* other = list.GetDBdata("/data/x/LV.YB");
    // Of the two entries added above, the first was freed and the second went with this lookup,
    // which added one of its own: before + 2 - 2 + 1.
    EXPECT_EQ(list.Count(), before + 1);
    EXPECT_EQ(list.Lines().size(), before + 1);
    EXPECT_TRUE(list.Contains(other));
    other->SetnDbHandle(7);  // an open handle keeps it
    list.ReleaseEmpty();
    EXPECT_EQ(list.FindByHandle(7), other);
    other->SetnDbHandle(-1);
    list.ReleaseEmpty();
    EXPECT_EQ(list.Count(), before);
}

TEST_F(StdDbDataTest, KeysUseTheFolderAsItExists) {
    fs::create_directory(dir + "/Proj");
    fs::create_directory(dir + "/Two");
    fs::create_directory(dir + "/TWO");
    fs::create_directory_symlink(dir + "/Proj", dir + "/link");
    // The temporary directory may itself be reached through a link, so the expected keys start
    // from its resolved path.
    const std::string real = fs::canonical(dir).string();
    struct Case {
        std::string folder, key;
    } cases[] = {
        {dir + "/Proj/", real + "/Proj/LV.YA"},
        {dir + "/proj", real + "/Proj/LV.YA"},   // found ignoring case
        {dir + "/link/", real + "/Proj/LV.YA"},  // link resolved
        {dir + "/Two/", real + "/Two/LV.YA"},
        {dir + "/TWO/", real + "/TWO/LV.YA"},    // exact names win; never merged
        {dir + "/new/", real + "/new/LV.YA"},    // not there yet: as written
    };
    for (const Case& c : cases) EXPECT_EQ(DatabaseFileKey(c.folder, "LV", 'A'), c.key) << c.folder;
}

TEST_F(StdDbDataTest, TheWriteLockNestsAndOnlyTheLastLevelReleasesIt) {
    TStdDbData* data = OpenShared();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->UnLockDB(), 0);  // without a lock
    EXPECT_EQ(data->GetnDbLockCount(), 0);
    ASSERT_TRUE(OtherCanLock(base));

    ASSERT_EQ(data->LockDB(false), 0);
    ASSERT_EQ(data->LockDB(false), 0);
    EXPECT_EQ(data->GetnDbLockCount(), 2);
    EXPECT_FALSE(OtherCanLock(base));
    // Two changes to the same table within one lock span. The revision stays at 0 until the
    // outermost unlock and then rises by one, not two, so other processes see the span as a single
    // change.
    data->ControlList().TableModify('A', 'L');
    data->ControlList().TableModify('A', 'L');
    EXPECT_EQ(data->UnLockDB(), 0);
    EXPECT_FALSE(OtherCanLock(base));  // the inner level keeps the lock
    EXPECT_EQ(data->ControlList().Stream()->GetRevision('A', 'L'), 0);  // and the deferral
    EXPECT_EQ(data->UnLockDB(), 0);
    EXPECT_TRUE(OtherCanLock(base));
    EXPECT_EQ(data->ControlList().Stream()->GetRevision('A', 'L'), 1);
    EXPECT_FALSE(data->GetDataStates().Has(dsActiveBackup));
    CloseShared(data);
}

TEST_F(StdDbDataTest, LockingClearsTheRecordCache) {
    TStdDbData* data = OpenShared();
    ASSERT_NE(data, nullptr);
    const char bytes[] = "record";
    data->GetRecordCache()->FindAndCreateRecordCacheItem('L', 80)->CopyToBuffer(bytes, sizeof bytes);
    ASSERT_NE(data->GetRecordCache()->FindTableRecordCacheItem('L')->FindRecordCacheItem(80), nullptr);
    ASSERT_EQ(data->LockDB(false), 0);
    auto table = data->GetRecordCache()->FindTableRecordCacheItem('L');
    // Clearing may drop the whole table entry or just the record in it; both count, as long as
    // record 80 can no longer be served from before the lock.
    EXPECT_TRUE(!table || !table->FindRecordCacheItem(80));
    CloseShared(data);
}

TEST_F(StdDbDataTest, FourProcessesTakeTurnsUnderTheWriteLock) {
    constexpr int kProcesses = 4, kRounds = 60;
    const std::string counterFile = dir + "/counter";
    std::ofstream(counterFile) << 0;
    Turn go;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        // The children are forked before the parent opens the control file and then wait for their
        // byte, so none inherits the parent's holder and all start working together.
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!go.Take()) _exit(9);
            TStdDbData* data = OpenShared();
            if (!data) _exit(1);
            for (int i = 0; i < kRounds; ++i) {
                if (data->LockDB(true) != 0) _exit(2);
                // Every third round takes a second level, 20 of the 60 per child, so that the
                // nested unlock is also tested under contention: if it let go too early, another
                // process could get in between.
                if (i % 3 == 0 && data->LockDB(true) != 0) _exit(3);  // nested level
                // Reading and writing back are separate steps with no protection of their own. If
                // two processes both read 7, both write 8 and one round is missing from the total.
                int value = 0;
                std::ifstream(counterFile) >> value;
                std::ofstream(counterFile) << value + 1;  // lost unless the lock excludes the others
                data->ControlList().TableModify('A', 'T');
                if (i % 3 == 0 && data->UnLockDB() != 0) _exit(4);
                if (data->UnLockDB() != 0) _exit(5);
            }
            CloseShared(data);
            _exit(0);
        }
        children.push_back(pid);
    }
    TControlList holder(dir + "/DATA.YDC");  // keeps the control file while the children come and go
    ASSERT_TRUE(holder.Open());
    for (int p = 0; p < kProcesses; ++p) go.Give();
    for (pid_t pid : children) EXPECT_EQ(WaitChild(pid), 0);
    int value = 0;
    std::ifstream(counterFile) >> value;
    // 4 processes times 60 rounds make 240. The revision has to reach the same number, as each
    // round is one outermost span with one table change.
    EXPECT_EQ(value, kProcesses * kRounds);
    EXPECT_EQ(holder.Stream()->GetRevision('A', 'T'), kProcesses * kRounds);
}

TEST_F(StdDbDataTest, AKilledHolderDoesNotBlockTheOthers) {
    Turn locked;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Parent and child each open the database after the fork, so each has its own handle and
        // lock id and they really compete for the lock.
        TStdDbData* data = OpenShared();
        if (!data || data->LockDB(false) != 0) _exit(1);
        locked.Give();
        pause();
        _exit(0);
    }
    ASSERT_TRUE(locked.Take());
    EXPECT_FALSE(OtherCanLock(base));
    kill(pid, SIGKILL);
    // Waiting for the child also makes sure it is gone before the lock is tried again.
    EXPECT_EQ(WaitChild(pid), 100 + SIGKILL);
    TStdDbData* data = OpenShared();
    ASSERT_NE(data, nullptr);
    const auto start = Clock::now();
    EXPECT_EQ(data->LockDB(false), 0);
    // Getting the lock is not enough: it has to come before the wait limit, which shows that
    // nothing of the dead holder was waited out.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLockWaitTimeoutMs));
    CloseShared(data);
}

TEST_F(StdDbDataTest, ASecondProcessGivesUpAfterTheSilentWait) {
    Turn locked, done;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TStdDbData* data = OpenShared();
        if (!data || data->LockDB(false) != 0) _exit(1);
        locked.Give();
        // Keeps the lock held until the parent has seen its own attempt fail.
        done.Take();
        CloseShared(data);
        _exit(0);
    }
    ASSERT_TRUE(locked.Take());
    TStdDbData* data = OpenShared();
    ASSERT_NE(data, nullptr);
    const auto start = Clock::now();
    EXPECT_EQ(data->LockDB(false), DK_SHARING_VIOLATION);
    // The kernel counts the wait in whole milliseconds: allow for its rounding.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kLockWaitTimeoutMs - 10));
    // A failed attempt must not count as a level, or a later unlock would release a lock that was
    // never taken. The same object can then lock normally once the child has finished.
    EXPECT_EQ(data->GetnDbLockCount(), 0);
    done.Give();
    EXPECT_EQ(WaitChild(pid), 0);
    EXPECT_EQ(data->LockDB(false), 0);
    CloseShared(data);
}

TEST_F(StdDbDataTest, AFailingFlushIsToldThenTheUserDecides) {
    TStdDbData* data = GetStdDbDatas().QueryDBdata(dir + "/LV.YA");
    data->SetbFlushed(false);
    EXPECT_EQ(data->Flush(), 0);  // no handle: nothing to flush
    data->SetnDbHandle(DK_MAX_HANDLES);  // a slot nobody opened: the kernel refuses every flush
    // One yes leads to a second try, which fails too; the empty script then answers no and the
    // flush returns its error.
    host->Answers = {mrYes};
    const int status = data->Flush();
    EXPECT_NE(status, 0);
    ASSERT_EQ(host->Shown.size(), 2u);  // asked, answered yes, asked again, answered no
    EXPECT_EQ(host->Shown[0].rfind("F:Fehler beim Schreiben von " + dir + "/LV.YA0\r\nUrsache: ", 0), 0u) << host->Shown[0];
    EXPECT_NE(host->Shown[0].find("\r\nT46227"), std::string::npos);
    EXPECT_FALSE(data->GetbFlushed());
    EXPECT_FALSE(data->MustFlush() && data->GetnDbLockCount() > 0);
    // Without this the entry would still count as having an open handle and would stay in the list
    // after its last user.
    data->SetnDbHandle(-1);
    GetStdDbDatas().ReleaseDBdata(data);
}

// A flush of the data or the key file to the device that fails once: the message names that file
// and the system's error, and the answer is the failure also when the try again the user asks for
// succeeds, as a flush that succeeds proves nothing of the pages the failed one lost. Inside the
// database lock's span a failure that a later flush hid is the answer of the unlock that ends it.
TEST_F(StdDbDataTest, AFlushThatFailedOnceStaysTheAnswer) {
    SKIP_WITHOUT_DISK_TEMP_ROOT();
    // The directory from SetUp is removed here because dir is about to name another one, and
    // TearDown only deletes the one dir names at the end.
    fs::remove_all(dir);
    std::string pattern = (fs::path(testsupport::DiskTempRoot()) / "stddbdata-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    base = dir + "/LV.YA";
    int h = -1;
    ASSERT_EQ(iDK_DbCreate('A', base, 40, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    TStdDbData* data = OpenShared();
    ASSERT_NE(data, nullptr);
    // A record with its key: both files have pages to flush.
    int32_t next = 1;
    // Each call stores a new record and a key pointing to its position. The counter goes into the
    // 11 characters from index 2 of the key, so no two keys are equal. The ASSERT macros leave
    // only this lambda, not the test.
    const auto write = [&] {
        std::vector<uint8_t> record(100, 0);
        TDbRecordHeader header{};
        header.RecLen = 100;
        header.RecTyp = 'L';
        header.Size = sizeof header;
        std::memcpy(record.data(), &header, sizeof header);
        std::string key(kKeyTextSize, KeyFiller);
        key[0] = 'L';
        key[1] = '1';
        key.replace(2, 11, IntToKey(11, next++));
        int32_t pos = 0;
        ASSERT_EQ(iDK_RecordInsert(data->GetnDbHandle(), record.data(), 100, pos, true, 100), 0);
        ASSERT_EQ(iDK_KeyInsert(data->GetnDbHandle(), key.c_str(), pos), 0);
        data->SetbFlushed(false);
    };
    // After a failed flush the files need not hold what this process wrote: its writes are refused
    // until the database is opened anew.
    const auto refused = [&] {
        std::vector<uint8_t> record(100, 0);
        int32_t pos = 0;
        EXPECT_EQ(iDK_RecordInsert(data->GetnDbHandle(), record.data(), 100, pos, true, 100), DK_WRITES_REFUSED);
    };
    // Works on the captured data variable, so write and refused use the new handle from then on.
    const auto reopen = [&] {
        CloseShared(data);
        data = OpenShared();
        ASSERT_NE(data, nullptr);
    };
    write();
    // Reset after writing, so that the count covers just the syncs of one clean flush. The loop
    // then lets each of them fail in turn, which reaches both files without fixing their order
    // here.
    file_faults::ResetCounts();
    ASSERT_EQ(data->Flush(), 0);
    const int syncs = file_faults::Count(file_faults::Kind::Sync);
    ASSERT_GE(syncs, 1);
    for (int nth = 1; nth <= syncs; ++nth) {
        SCOPED_TRACE("flush " + std::to_string(nth) + " of " + std::to_string(syncs) + " fails");
        host->Shown.clear();
        host->Answers = {mrYes};
        write();
        int status = 0;
        {
            // The fault hits a single sync and ends with this block. The first try fails, the
            // scripted yes starts a second one that goes through, and so exactly one question is
            // recorded.
            const file_faults::Scoped fault(file_faults::Kind::Sync, nth, EIO);
            status = data->Flush();
        }
        EXPECT_NE(status, 0);
        EXPECT_TRUE(data->GetbFlushed());  // the try again wrote what was left
        ASSERT_EQ(host->Shown.size(), 1u);
        const std::string said = host->Shown[0];
        // Which file is named depends on the sync that failed: the database path followed by 0 or
        // by 1.
        EXPECT_TRUE(said.rfind("F:Fehler beim Schreiben von " + base + "0\r\n", 0) == 0 ||
                    said.rfind("F:Fehler beim Schreiben von " + base + "1\r\n", 0) == 0)
            << said;
        EXPECT_NE(said.find("\r\nUrsache: " + std::generic_category().message(EIO) + "\r\n"), std::string::npos) << said;
        refused();
        reopen();
    }

    // In the lock's span: a flush that fails, then one that succeeds; the unlock answers the first.
    ASSERT_EQ(data->LockDB(false), 0);
    write();
    {
        const file_faults::Scoped fault(file_faults::Kind::Sync, 1, EIO);
        // The script is used up by now, so the question is answered no and the flush gives up
        // after one try.
        EXPECT_NE(data->Flush(), 0);
    }
    refused();
    EXPECT_EQ(data->Flush(), 0);
    // The unlock itself succeeds and returns 0; the earlier failure is kept apart in
    // UnlockFlushStatus. A caller that looks only at the return value would miss it.
    EXPECT_EQ(data->UnLockDB(), 0);
    EXPECT_NE(data->UnlockFlushStatus(), 0);
    // The next span, on the database opened anew, knows nothing of it.
    reopen();
    ASSERT_EQ(data->LockDB(false), 0);
    write();
    EXPECT_EQ(data->UnLockDB(), 0);
    EXPECT_EQ(data->UnlockFlushStatus(), 0);
    CloseShared(data);
}

TEST_F(StdDbDataTest, TheWaitingTextNamesTheHolder) {
    TStdDbData* data = OpenShared();
    ASSERT_NE(data, nullptr);
    std::string text;
    LockWaitMessage(data->GetnDbHandle(), data->GetuDbLockID(), text, false);
    // The text shows the resolved folder and the name without its extension, not the path the
    // database was opened with.
    const std::string name = fs::canonical(dir).string() + "/LV";
    EXPECT_EQ(text, "Datenbank " + name + " gesperrt von Meier - " + std::to_string(getpid()));
    // With no entry for that lock id the bare number takes the place of user and process id.
    LockWaitMessage(data->GetnDbHandle(), data->GetuDbLockID() + 1, text, false);  // no such user line
    EXPECT_EQ(text, "Datenbank " + name + " gesperrt von " + std::to_string(data->GetuDbLockID() + 1));
    // An invalid handle gives no database name to show, so a fixed text is used instead.
    LockWaitMessage(-5, 1, text, false);
    EXPECT_EQ(text, "T1455");

    TProgressBarWaitingForLockHandler progress(LockWaitMessage);
    // The flag is global and may still be set from an earlier wait, so it is cleared before the
    // handler is asked.
    gLockWaitCanceled = false;
    progress.SendWaitingForDb(data->GetnDbHandle(), data->GetuDbLockID());
    EXPECT_FALSE(progress.GetWaitingCanceled());  // never cancels on its own
    TBaseEmptyWaitingForLockHandler silent;
    EXPECT_EQ(silent.GetTimeout(), kLockWaitTimeoutMs);
    EXPECT_FALSE(silent.GetWaitingCanceled());
    silent.SendWaitingForDb(1, 1);
    // The silent handler cancels as soon as it has been told of one wait, so a silent attempt ends
    // after a single timeout.
    EXPECT_TRUE(silent.GetWaitingCanceled());
    CloseShared(data);
}

}  // namespace
