#include "dbaccess/ControlFile.h"

#include "foundation/ModulDependentFunctions.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "platform/file_system.h"
#include "platform/shared_file.h"
#include "platform/streams.h"
#include "support/FileFaults.h"
#include "support/SmallTmpfs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lock-user lines "ID|<user>|machine|<lock id>|<session>": fields 2 and 5 name the owner.
class LineHost : public IModulDependentFunctions {
public:
    int DateStrToInt(const std::string&) override { return 0; }
    int TimeStrToInt(const std::string&) override { return 0; }
    std::string StrToKey(int, const std::string& text, bool) override { return text; }
    bool IsMultiUserProjectPath(const std::string&) override { return true; }
    std::string cLoadStr(int id, int) override { return std::to_string(id); }
    std::string AdjustCaptionText(const std::string& caption) override { return caption; }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string&) override {}
    int ModulStrToInt(const std::string& text) override { return std::stoi(text); }
    int ModulMessageDlgEx(const std::string&, TMsgDlgType, TMsgDlgButtons, int) override { return mrOk; }
    int ModulMessageDlg(const std::string&, int, const std::string&) override { return mrYes; }
    std::string GetLockUserEntry(const std::string& user) override { return "ID|" + user + "|PC1|12|S" + Session; }
    std::string Session = "1";
};

class User : public ISystemInfoServices {
public:
    std::string CurrentUserName() override { return "Meier"; }
    bool TraceApplication() override { return false; }
    std::string MachineFolder(TMachineFolder) override { return {}; }
};

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int32_t CounterInFile(const std::string& path, char db, char tb) {
    auto bytes = FileBytes(path);
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + (db - 'A') * 104 + (tb - 'A') * 4, 4);
    return v;
}

// A pipe through which a child and its parent take turns.
struct Turn {
    Turn() { EXPECT_EQ(pipe(fd), 0); }
    ~Turn() {
        close(fd[0]);
        close(fd[1]);
    }
    void Give() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
    void Take() {
        char c;
        EXPECT_EQ(read(fd[0], &c, 1), 1);
    }
    int fd[2];
};

int WaitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

class ControlFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ydc-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        file = dir + "/DATA.YDC";
        savedHost = ModulDependentFunctions;
        ModulDependentFunctions = host;
        savedUser = SetSystemInfoServices(std::make_shared<User>());
    }
    void TearDown() override {
        ModulDependentFunctions = savedHost;
        SetSystemInfoServices(savedUser);
        fs::remove_all(dir);
    }
    std::string dir, file;
    std::shared_ptr<LineHost> host = std::make_shared<LineHost>();
    std::shared_ptr<IModulDependentFunctions> savedHost;
    std::shared_ptr<ISystemInfoServices> savedUser;
};

TEST_F(ControlFileTest, NewAndShortFilesBecomeExactly2705ZeroBytes) {
    const std::string contents[] = {"", "garbage", std::string(2704, '\x7F')};
    for (const std::string& before : contents) {
        if (!before.empty() || fs::exists(file)) std::ofstream(file, std::ios::binary) << before;
        {
            TControlStream stream(file);
            auto bytes = FileBytes(file);
            EXPECT_EQ(bytes, std::vector<uint8_t>(2705, 0)) << before.size();
            EXPECT_EQ(stream.GetRevision('Z', 'Z'), 0);
            EXPECT_EQ(+stream.GetDataStates().Bits, 0);
            EXPECT_TRUE(stream.GetUserList().empty());
        }
        EXPECT_FALSE(fs::exists(file));  // the last user of the folder removes it
    }
}

TEST_F(ControlFileTest, BytesAfterAKnownSequenceOfWrites) {
    TControlList list(file);
    list.SetDBTyp('B');
    ASSERT_TRUE(list.Open()) << list.LastError();
    EXPECT_TRUE(list.TableModify('B', 'L'));
    EXPECT_TRUE(list.TableModify('B', 'L'));
    list.Lock();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(list.TableModify('B', 'T'));
    EXPECT_TRUE(list.TableModify('B', 'V'));
    EXPECT_EQ(CounterInFile(file, 'B', 'T'), 0);  // deferred while locked
    EXPECT_TRUE(list.Unlock());
    EXPECT_TRUE(list.TableModify('Z', 'A'));
    EXPECT_TRUE(list.SetActivDataConvert(true));
    EXPECT_TRUE(list.SetActivBackup(true));
    EXPECT_TRUE(list.SetActivBackup(false));
    EXPECT_TRUE(list.AddLockUser("Müller"));
    EXPECT_TRUE(list.AddLockUser("Meier"));

    std::vector<uint8_t> expected(2705, 0);
    auto put = [&](char db, char tb, int32_t v) { std::memcpy(&expected[(db - 'A') * 104 + (tb - 'A') * 4], &v, 4); };
    put('B', 'L', 2);
    put('B', 'T', 1);  // three deferred changes, one increment
    put('B', 'V', 1);
    put('Z', 'A', 1);
    expected[2704] = 0x04;  // dsActiveDataConvert
    const std::string lines = "ID|M\xFCller|PC1|12|S1\r\nID|Meier|PC1|12|S1\r\n";  // Windows-1252
    expected.insert(expected.end(), lines.begin(), lines.end());
    EXPECT_EQ(FileBytes(file), expected);
    EXPECT_EQ(list.GetLockUser(), (std::vector<std::string>{"ID|Müller|PC1|12|S1", "ID|Meier|PC1|12|S1"}));

    EXPECT_TRUE(list.DeleteLockUser("Müller"));
    list.Close();
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ControlFileTest, DeferralCountsPerDatabaseLetterAndLevel) {
    TControlList a(file), b(file);
    a.SetDBTyp('A');
    b.SetDBTyp('B');
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    ASSERT_EQ(a.Stream(), b.Stream());  // one stream per folder
    EXPECT_EQ(GetControlStreams().Count(), 1u);

    a.Lock();
    a.Lock();  // nested level
    a.TableModify('A', 'K');
    b.Lock();
    b.TableModify('B', 'K');
    a.Unlock();  // inner level: nothing written yet
    EXPECT_EQ(CounterInFile(file, 'A', 'K'), 0);
    b.Unlock();  // the other letter's unlock writes only its own changes
    EXPECT_EQ(CounterInFile(file, 'B', 'K'), 1);
    EXPECT_EQ(CounterInFile(file, 'A', 'K'), 0);
    b.Lock();    // and does not drop the pending change of letter A
    b.Unlock();
    a.TableModify('A', 'K');
    a.Unlock();
    EXPECT_EQ(CounterInFile(file, 'A', 'K'), 1);
    EXPECT_FALSE(a.Stream()->IsLocked('A'));
    a.TableModify('A', 'K');  // unlocked: at once
    EXPECT_EQ(CounterInFile(file, 'A', 'K'), 2);
    a.Close();
    EXPECT_EQ(GetControlStreams().Count(), 1u);
    b.Close();
    EXPECT_EQ(GetControlStreams().Count(), 0u);
}

TEST_F(ControlFileTest, FoldersThatDifferInCaseKeepTheirOwnFiles) {
    fs::create_directory(dir + "/Proj");
    fs::create_directory(dir + "/PROJ");
    TControlList lower(dir + "/Proj/DATA.YDC"), upper(dir + "/PROJ/DATA.YDC");
    ASSERT_TRUE(lower.Open());
    ASSERT_TRUE(upper.Open());
    EXPECT_NE(lower.Stream(), upper.Stream());
    lower.TableModify('A', 'B');
    EXPECT_EQ(CounterInFile(dir + "/Proj/DATA.YDC", 'A', 'B'), 1);
    EXPECT_EQ(CounterInFile(dir + "/PROJ/DATA.YDC", 'A', 'B'), 0);
}

TEST_F(ControlFileTest, AForeignChangeIsSeenOnceAndAnOwnChangeNever) {
    Turn toChild, toParent;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TControlList list(file);
        if (!list.Open()) _exit(1);
        toParent.Give();
        toChild.Take();  // the parent bumped table L
        int rc = 0;
        if (!list.IsTableChanged('C', 'L')) rc = 2;
        if (list.IsTableChanged('C', 'L')) rc = 3;  // once only
        if (!list.TableModify('C', 'M')) rc = 4;
        if (list.IsTableChanged('C', 'M')) rc = 5;  // its own change
        toParent.Give();
        toChild.Take();
        list.Close();
        _exit(rc);
    }
    toParent.Take();
    TControlList list(file);
    ASSERT_TRUE(list.Open());
    EXPECT_TRUE(list.TableModify('C', 'L'));
    EXPECT_FALSE(list.IsTableChanged('C', 'L'));
    toChild.Give();
    toParent.Take();
    EXPECT_TRUE(list.IsTableChanged('C', 'M'));
    EXPECT_FALSE(list.IsTableChanged('C', 'M'));
    EXPECT_EQ(list.Stream()->GetRevision('C', 'M'), 1);
    toChild.Give();
    EXPECT_EQ(WaitChild(pid), 0);
    list.Close();
    EXPECT_FALSE(fs::exists(file));
}

// The folder's last other user deletes the file while this one opens it: the open is refused for
// that moment and tried again, and then finds the file gone and makes it anew.
TEST_F(ControlFileTest, OpenedWhileTheLastOtherUserDeletesItTheFileIsMadeAnew) {
    std::ofstream(file, std::ios::binary) << std::string(2705, '\0');  // a file that nobody uses
    Turn toParent;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The delete of the last user, held open for a while inside its guarded step.
        const DWORD r = RunOnUnusedFile(file, [&](const std::string& name) -> DWORD {
            toParent.Give();
            usleep(200000);
            return ::unlink(name.c_str()) == 0 ? 0 : 1;
        });
        _exit(r == 0 ? 0 : 1);
    }
    toParent.Take();
    TControlList list(file);
    EXPECT_TRUE(list.Open()) << list.LastError();
    EXPECT_EQ(WaitChild(pid), 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 2705u);
    list.Close();
}

TEST_F(ControlFileTest, AWriteWhoseRegionIsNotGrantedIsSkippedAndReported) {
    TControlList list(file);
    ASSERT_TRUE(list.Open());
    list.AddLockUser("Meier");
    Turn toChild, toParent;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Holds the counter of (A, B), the state byte and the user list as another process would.
        int fd = open(file.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 4;
        fl.l_len = 4000;
        if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(1);
        toParent.Give();
        toChild.Take();
        _exit(0);
    }
    toParent.Take();
    const auto before = FileBytes(file);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(list.TableModify('A', 'B'));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(kControlRegionLockWaitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(kControlRegionLockWaitMs + 2000));
    EXPECT_TRUE(list.TableModify('A', 'A'));  // bytes 0..3 are free
    EXPECT_FALSE(list.SetActivDataRebuild(true));
    EXPECT_FALSE(list.AddLockUser("Schulz"));
    toChild.Give();
    EXPECT_EQ(WaitChild(pid), 0);
    auto after = FileBytes(file);
    after[0] = before[0];  // the one granted bump
    EXPECT_EQ(after, before);
    EXPECT_EQ(CounterInFile(file, 'A', 'A'), 1);
    EXPECT_TRUE(list.TableModify('A', 'B'));  // free again
    EXPECT_EQ(CounterInFile(file, 'A', 'B'), 1);
}

TEST_F(ControlFileTest, ABumpWhoseCounterCannotBeReadWritesNothing) {
    TControlList list(file);
    ASSERT_TRUE(list.Open());
    ASSERT_TRUE(list.TableModify('D', 'D'));
    fs::resize_file(file, 100);  // another program cut the file
    EXPECT_FALSE(list.TableModify('D', 'D'));
    EXPECT_EQ(fs::file_size(file), 100u);
    EXPECT_EQ(list.Stream()->GetRevision('D', 'D'), kRevisionUnreadable);
    EXPECT_FALSE(list.IsTableChanged('D', 'D'));
}

TEST_F(ControlFileTest, ACounterAtItsMaximumIsNotBumped) {
    TControlList list(file);
    ASSERT_TRUE(list.Open());
    const int32_t maximum = 2147483647;
    ASSERT_EQ(list.Stream()->WriteAt(('E' - 'A') * 104 + ('F' - 'A') * 4, &maximum, 4), 4);
    EXPECT_FALSE(list.TableModify('E', 'F'));
    EXPECT_EQ(CounterInFile(file, 'E', 'F'), maximum);
}

// The writers' stamp: the sum of a letter's counters in the file. Known without reading, after the
// stream's own bumps, it equals the file's; another writer's bumps leave it below, never above; a
// counter at its maximum leaves it unknown.
TEST_F(ControlFileTest, TheWritersStampKnownWithoutReadingIsNeverAboveTheFiles) {
    TControlStream mine(file), other(file);  // two open files, as two processes have them
    uint64_t fresh = 0, known = 0;
    ASSERT_TRUE(mine.IncRevision('D', 'A'));
    ASSERT_TRUE(mine.WritersStamp('D', fresh));
    EXPECT_EQ(fresh, 1u);
    ASSERT_TRUE(mine.IncRevision('D', 'B'));
    ASSERT_TRUE(mine.IncRevision('D', 'B'));
    ASSERT_TRUE(mine.IncRevision('E', 'B'));  // another letter's row
    ASSERT_TRUE(mine.WritersStamp('D', known, false));
    ASSERT_TRUE(mine.WritersStamp('D', fresh));
    EXPECT_EQ(known, 3u);
    EXPECT_EQ(fresh, 3u);

    ASSERT_TRUE(other.IncRevision('D', 'C'));
    ASSERT_TRUE(mine.IncRevision('D', 'A'));
    ASSERT_TRUE(mine.WritersStamp('D', known, false));
    ASSERT_TRUE(mine.WritersStamp('D', fresh));
    EXPECT_EQ(known, 4u);  // the other's bump is not known
    EXPECT_EQ(fresh, 5u);

    const int32_t nearMaximum = 2147483646;
    ASSERT_EQ(mine.WriteAt(('D' - 'A') * 104 + ('Z' - 'A') * 4, &nearMaximum, 4), 4);
    ASSERT_TRUE(mine.WritersStamp('D', fresh));
    ASSERT_TRUE(mine.IncRevision('D', 'Z'));  // now at its maximum
    EXPECT_FALSE(mine.WritersStamp('D', known, false));
    EXPECT_FALSE(mine.WritersStamp('D', fresh));
}

TEST_F(ControlFileTest, LockUserLines) {
    TControlList list(file);
    ASSERT_TRUE(list.Open());
    EXPECT_EQ(list.GetLockUser(), std::vector<std::string>{"ID|Meier|PC1|12|S1"});  // none yet: the current user
    EXPECT_FALSE(list.AddLockUser(""));
    ASSERT_TRUE(list.AddLockUser("Schulz"));
    const auto once = FileBytes(file);
    TControlStream* stream = list.Stream();
    // Same owner by fields 2 and 5, ignoring case: the file is not written again.
    EXPECT_EQ(stream->AddUser("other|SCHULZ|PC9|99|s1"), 0);
    EXPECT_EQ(FileBytes(file), once);
    // Lines another process added stay: only added lines are removed.
    std::ofstream(file, std::ios::binary | std::ios::app) << "ID|Fremd|PC2|13|S7\r\nno-user-line\r\n";
    EXPECT_EQ(stream->DeleteUser("ID|Fremd|PC2|13|S7"), -1);
    EXPECT_EQ(list.GetLockUser(), (std::vector<std::string>{"ID|Schulz|PC1|12|S1", "ID|Fremd|PC2|13|S7"}));
    EXPECT_TRUE(list.DeleteLockUser(""));  // the last added user
    EXPECT_EQ(stream->GetUserList(), (std::vector<std::string>{"ID|Fremd|PC2|13|S7", "no-user-line"}));
    EXPECT_FALSE(list.DeleteLockUser("Schulz"));
}

TEST_F(ControlFileTest, TheUserListOfAFolderWithOrWithoutAnOpenStream) {
    EXPECT_TRUE(GetControlFileUserList(dir).empty());
    EXPECT_FALSE(fs::exists(file));  // not created by asking
    {
        TControlList list(file);
        ASSERT_TRUE(list.Open());
        ASSERT_TRUE(list.AddLockUser("Meier"));
        EXPECT_EQ(GetControlFileUserList(dir + "/"), std::vector<std::string>{"ID|Meier|PC1|12|S1"});
    }
    std::vector<uint8_t> left(2705, 0);
    const std::string lines = "ID|Fremd|PC2|13|S7\r\n";
    left.insert(left.end(), lines.begin(), lines.end());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(left.data()), left.size());
    EXPECT_EQ(GetControlFileUserList(dir), std::vector<std::string>{"ID|Fremd|PC2|13|S7"});
    EXPECT_EQ(GetControlStreams().Count(), 0u);
}

TEST_F(ControlFileTest, TheFileStaysWhileAnotherProcessHoldsIt) {
    Turn toChild, toParent;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TControlList list(file);
        if (!list.Open() || !list.AddLockUser("Kind")) _exit(1);
        toParent.Give();
        toChild.Take();
        list.Close();
        _exit(0);
    }
    toParent.Take();
    {
        TControlList list(file);
        ASSERT_TRUE(list.Open());
        ASSERT_TRUE(list.AddLockUser("Meier"));
        ASSERT_TRUE(list.TableModify('A', 'A'));
        list.Close();
    }
    ASSERT_TRUE(fs::exists(file));
    const std::string child = "ID|Kind|PC1|12|S1\r\n";
    auto bytes = FileBytes(file);
    EXPECT_EQ(std::string(bytes.begin() + 2705, bytes.end()), child);  // this process's line is gone
    EXPECT_EQ(CounterInFile(file, 'A', 'A'), 1);
    TControlList closed(file);
    EXPECT_FALSE(closed.DataModified());  // another process holds the file for writing
    toChild.Give();
    EXPECT_EQ(WaitChild(pid), 0);
    EXPECT_FALSE(fs::exists(file));

    // A file left behind with counters: a closed list reads it without keeping it.
    std::vector<uint8_t> left(2705, 0);
    left[7] = 1;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(left.data()), left.size());
    EXPECT_TRUE(closed.DataModified());
    EXPECT_EQ(+closed.GetDataStates().Bits, 0);
    left[7] = 0;
    left[2704] = 0x08;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(left.data()), left.size());
    EXPECT_FALSE(closed.DataModified());
    EXPECT_TRUE(closed.GetDataStates().Has(dsActiveDataRebuild));
    EXPECT_FALSE(closed.GetDataStates().Has(dsActiveBackup));
}

TEST_F(ControlFileTest, AFolderThatCannotHoldTheFileReportsWhy) {
    TControlList list(dir + "/missing/DATA.YDC");
    EXPECT_FALSE(list.Open());
    EXPECT_EQ(list.LastError().rfind("Cannot open file \"" + dir + "/missing/DATA.YDC\". ", 0), 0u) << list.LastError();
    EXPECT_FALSE(list.TableModify('A', 'A'));
    EXPECT_FALSE(list.AddLockUser("Meier"));
    EXPECT_EQ(+list.GetDataStates().Bits, 0);
}

// What a set-up finds: nothing, a file cut short, or one of full length that stores none of its
// bytes (the length set by a set-up whose write failed).
enum class Found { Nothing, Short, LengthOnly };

struct FailedSetUpCase {
    const char* name;
    Found found;
    bool held;  // another handle holds the file
};

class FailedSetUp : public ControlFileTest, public ::testing::WithParamInterface<FailedSetUpCase> {};

// Whether the file stores every byte before the user list (no hole there).
bool StoresTheSetUp(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size >= 2705 && lseek(fd, 0, SEEK_HOLE) >= 2705;
}

// A set-up whose write fails for lack of space answers the space error and leaves no file that
// looks made: unused, the file is removed; held, it stays as it was, and the next opener sets it up.
TEST_P(FailedSetUp, AnswersTheErrorAndLeavesTheFileToTheNextOpener) {
    const FailedSetUpCase& c = GetParam();
    if (c.found != Found::Nothing) {
        std::ofstream(file, std::ios::binary) << (c.found == Found::Short ? "garbage" : "");
        if (c.found == Found::LengthOnly) fs::resize_file(file, 2705);
    }
    DWORD error = 0;
    const int holder = c.held ? OpenSharedFile(file, FileAccess::ReadWrite, FileShare::ReadWrite,
                                               c.found == Found::Nothing ? FileDisposition::CreateNew
                                                                         : FileDisposition::OpenExisting,
                                               error)
                              : -1;
    ASSERT_EQ(holder >= 0, c.held) << error;
    const auto before = fs::exists(file) ? FileBytes(file) : std::vector<uint8_t>();
    TControlList list(file);
    {
        const file_faults::Scoped full(file_faults::Kind::Write, 1, ENOSPC, true);
        EXPECT_FALSE(list.Open());
    }
    EXPECT_EQ(list.LastError(), "Cannot open file \"" + file + "\". There is not enough space on the disk.");
    EXPECT_EQ(fs::exists(file), c.held);
    if (c.held) {
        EXPECT_EQ(FileBytes(file), before);
        EXPECT_FALSE(StoresTheSetUp(holder));
    }
    ASSERT_TRUE(list.Open()) << list.LastError();
    EXPECT_EQ(FileBytes(file), std::vector<uint8_t>(2705, 0));
    EXPECT_TRUE(list.TableModify('A', 'B'));
    EXPECT_EQ(list.Stream()->GetRevision('A', 'B'), 1);
    if (c.held) {
        EXPECT_TRUE(StoresTheSetUp(holder));
        close(holder);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FailedSetUp,
                         ::testing::Values(FailedSetUpCase{"Made", Found::Nothing, false},
                                           FailedSetUpCase{"MadeAndHeld", Found::Nothing, true},
                                           FailedSetUpCase{"Short", Found::Short, false},
                                           FailedSetUpCase{"ShortAndHeld", Found::Short, true},
                                           FailedSetUpCase{"LengthOnly", Found::LengthOnly, false},
                                           FailedSetUpCase{"LengthOnlyAndHeld", Found::LengthOnly, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder in memory that runs full while the control file is made. The open answers the space
// error and leaves no file behind; a file found at full length that stores none of its bytes is
// never mapped (a read of its page would raise SIGBUS): every opener, a reader too, answers the
// space error, whether or not another handle keeps the file. Once space is freed, the next opener
// sets the file up and another process reads what it wrote.
TEST_F(ControlFileTest, AFolderInMemoryThatRunsFullAnswersTheSpaceErrorAndEndsNoProcess) {
    TChildMounts mounts;
    if (!mounts.Started()) GTEST_SKIP() << "no mount table of its own for a child (needs root)";
    ASSERT_TRUE(mounts.Mount());
    const std::string ydc = mounts.Folder() + "/DATA.YDC", filler = mounts.Folder() + "/filler";
    const std::string spaceError = "Cannot open file \"" + ydc + "\". There is not enough space on the disk.";
    // An opener in a process of its own that reads the counters when it opens the file: "" when
    // it answered the space error.
    auto spaceErrorOfAnotherProcess = [&](const std::string& who) -> std::string {
        const pid_t pid = fork();
        if (pid == 0) {
            TControlList list(ydc);
            if (list.Open()) _exit(list.Stream()->GetRevision('A', 'A') == 0 ? 1 : 2);
            _exit(list.LastError() == spaceError ? 0 : 3);
        }
        const int status = WaitChild(pid);
        return status == 0 ? "" : who + ": status " + std::to_string(status) + "; ";
    };
    const std::string answer = testsupport::RunOnTmpfs(mounts, [&]() -> std::string {
        if (!testsupport::FillUp(filler)) return "the tmpfs did not run full";
        std::string wrong;
        {
            TControlList list(ydc);
            if (list.Open()) return "opened on a full folder";
            if (list.LastError() != spaceError) wrong += "made: " + list.LastError() + "; ";
            if (fs::exists(ydc)) wrong += "a file whose set-up failed was left; ";
        }
        int holder = -1;
        for (const bool held : {false, true}) {
            for (int reader = 1; reader <= 3; ++reader) {
                const std::string who = std::string(held ? "held, " : "") + "reader " + std::to_string(reader);
                if (!fs::exists(ydc)) {
                    std::ofstream{ydc};
                    fs::resize_file(ydc, 2705);  // the length set, no byte stored
                }
                DWORD error = 0;
                if (held && holder < 0)
                    holder = OpenSharedFile(ydc, FileAccess::ReadWrite, FileShare::ReadWrite,
                                            FileDisposition::OpenExisting, error);
                wrong += spaceErrorOfAnotherProcess(who);
                if (fs::exists(ydc) != held) wrong += who + ": the file " + (held ? "went" : "stayed") + "; ";
            }
        }
        if (holder < 0 || StoresTheSetUp(holder)) wrong += "the held file is not the one found; ";
        fs::remove(filler);
        TControlList list(ydc);
        if (!list.Open()) return wrong + "not opened once space was freed: " + list.LastError();
        if (FileBytes(ydc) != std::vector<uint8_t>(2705, 0) || !StoresTheSetUp(holder))
            wrong += "the held file was not set up; ";
        if (!list.TableModify('A', 'B')) wrong += "no bump; ";
        const pid_t pid = fork();
        if (pid == 0) {
            TControlList other(ydc);
            _exit(other.Open() && other.Stream()->GetRevision('A', 'B') == 1 ? 0 : 1);
        }
        if (WaitChild(pid) != 0) wrong += "another process did not read the bump; ";
        list.Close();
        close(holder);
        return wrong;
    });
    EXPECT_EQ(answer, "");
}

TEST_F(ControlFileTest, FourProcessesBumpingTheSameCountersLoseNothing) {
    constexpr int kProcesses = 4, kBumps = 200;
    Turn go;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            go.Take();
            TControlList list(file);
            list.SetDBTyp('E');
            if (!list.Open()) _exit(1);
            int failures = 0;
            for (int i = 0; i < kBumps; ++i) {
                if (i % 10 == 0) {
                    list.Lock();  // deferred: several changes, one increment of T
                    list.TableModify('E', 'T');
                    list.TableModify('E', 'T');
                    if (!list.Unlock()) ++failures;
                }
                if (!list.TableModify('E', 'S')) ++failures;
            }
            list.Close();  // the parent keeps the file open, so it stays
            _exit(failures == 0 ? 0 : 2);
        }
        children.push_back(pid);
    }
    TControlList holder(file);
    ASSERT_TRUE(holder.Open());
    for (int p = 0; p < kProcesses; ++p) go.Give();
    for (pid_t pid : children) EXPECT_EQ(WaitChild(pid), 0);
    EXPECT_EQ(holder.Stream()->GetRevision('E', 'S'), kProcesses * kBumps);
    EXPECT_EQ(holder.Stream()->GetRevision('E', 'T'), kProcesses * kBumps / 10);
}

// A region lock whose call fails (not a lock another handle holds) raises "LockRegion <start>,
// <length>" out of the state and user-list writes, which then change nothing; a revision bump,
// which runs inside record writes, reports it and fails. A region another handle holds is waited
// for and, not granted, the write is skipped without an error.
TEST_F(ControlFileTest, ARegionLockThatFailsRaisesWithItsRange) {
    struct Case {
        const char* what;
        int error;
        const char* raised;  // the message, or nullptr: no exception, the write answers failure
        std::function<bool(TControlStream&)> write;
    };
    const std::string line = host->GetLockUserEntry("Meier");
    const std::string lineRange = "LockRegion 2705, " + std::to_string(line.size() + 2);
    const Case cases[] = {
        {"data states", ENOLCK, "LockRegion 2704, 1",
         [](TControlStream& s) { return s.SetDataStates(TDataStates{}.With(dsActiveBackup, true)); }},
        {"lock user", ENOLCK, lineRange.c_str(), [&](TControlStream& s) { return s.AddUser(line) >= 0; }},
        {"revision bump", ENOLCK, nullptr, [](TControlStream& s) { return s.IncRevision('B', 'L'); }},
        {"data states, region held", EAGAIN, nullptr,
         [](TControlStream& s) { return s.SetDataStates(TDataStates{}.With(dsActiveBackup, true)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TControlStream stream(file);
        const std::vector<uint8_t> before = FileBytes(file);
        bool written = true;
        std::string message;
        {
            file_faults::Scoped failing(file_faults::Kind::Lock, 1, c.error, true);
            try {
                written = c.write(stream);
            } catch (const EStreamError& e) {
                message = e.Message();
            }
        }
        if (c.raised) {
            EXPECT_EQ(message, c.raised);
        } else {
            EXPECT_EQ(message, "");
            EXPECT_FALSE(written);
        }
        EXPECT_EQ(FileBytes(file), before) << "nothing written without the lock";
    }
}

}  // namespace

// A look at a letter's counters for a reader of one table: any counter of the letter written by
// another stream changes the database, the table's own the table; the stream's own bumps and other
// letters change nothing; a counter that cannot tell (at its maximum, below zero) is a change at
// every look.
TEST_F(ControlFileTest, ALookSeesEveryTableOfTheLetterAndCountersThatCannotTellAsChanges) {
    TControlStream mine(file), other(file);  // two open files, as two processes have them
    struct Step {
        const char* what;
        std::function<void()> act;
        bool database, table;
    };
    const int32_t maximum = std::numeric_limits<int32_t>::max(), below = -5;
    const std::vector<Step> steps = {
        {"first look", [] {}, true, false},  // the table's counter as the stream read it when it opened
        {"nothing written", [] {}, false, false},
        {"another table of the letter", [&] { other.IncRevision('L', 'U'); }, true, false},
        {"the table", [&] { other.IncRevision('L', 'T'); }, true, true},
        {"own bump", [&] { mine.IncRevision('L', 'T'); }, false, false},
        {"another letter", [&] { other.IncRevision('M', 'T'); }, false, false},
        {"a counter at its maximum", [&] { other.WriteAt(('L' - 'A') * 104 + ('B' - 'A') * 4, &maximum, 4); }, true, true},
        {"still at its maximum", [] {}, true, true},
        {"below zero", [&] { other.WriteAt(('L' - 'A') * 104 + ('B' - 'A') * 4, &below, 4); }, true, true},
        {"still below zero", [] {}, true, true},
    };
    for (const Step& step : steps) {
        step.act();
        const TControlStream::TLook look = mine.LookAt('L', 'T');
        EXPECT_EQ(look.Database, step.database) << step.what;
        EXPECT_EQ(look.Table, step.table) << step.what;
    }
    // The table-level question reports a counter at its maximum at every look as well.
    ASSERT_EQ(other.WriteAt(('L' - 'A') * 104 + ('T' - 'A') * 4, &maximum, 4), 4);
    EXPECT_TRUE(mine.HasRevisionChanged('L', 'T'));
    EXPECT_TRUE(mine.HasRevisionChanged('L', 'T'));
}

// Another process's bumps, each seen by a reader at its very next look and in its next writers'
// stamp. On this machine's file systems the reader's looks, stamps and own bumps read no file (the
// counters are mapped); in a folder that other machines write they are read from the file.
struct ForeignBumpCase {
    const char* name;
    bool networkFolder;
};

class ForeignBumps : public ControlFileTest, public ::testing::WithParamInterface<ForeignBumpCase> {
protected:
    void TearDown() override {
        SetNetworkFolders({});
        ControlFileTest::TearDown();
    }
};

TEST_P(ForeignBumps, AreSeenAtTheNextLookReadingTheFileOnlyWhereOtherMachinesWrite) {
    if (GetParam().networkFolder) SetNetworkFolders({dir});
    struct Step {
        const char* what;
        char db, tb;  // bumped by the other process; 0: nothing
        bool database, table;
        uint64_t stamp;  // the letter L's writers' stamp after the step
    };
    const std::vector<Step> steps = {
        {"first look", 0, 0, true, false, 0},
        {"nothing written", 0, 0, false, false, 0},
        {"another table of the letter", 'L', 'U', true, false, 1},
        {"the table", 'L', 'T', true, true, 2},
        {"the table again", 'L', 'T', true, true, 3},
        {"another letter", 'M', 'T', false, false, 3},
    };
    Turn toChild, toParent;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int rc = 0;
        {
            TControlStream other(file);
            toParent.Give();
            for (const Step& step : steps) {
                toChild.Take();
                if (step.db && !other.IncRevision(step.db, step.tb)) rc = 1;
                toParent.Give();
            }
            toChild.Take();
        }
        _exit(rc);
    }
    toParent.Take();
    TControlStream mine(file);
    for (const Step& step : steps) {
        toChild.Give();
        toParent.Take();
        file_faults::ResetCounts();
        const TControlStream::TLook look = mine.LookAt('L', 'T');
        uint64_t stamp = 99;
        EXPECT_TRUE(mine.WritersStamp('L', stamp, true, false)) << step.what;
        EXPECT_EQ(file_faults::Count(file_faults::Kind::Read) > 0, GetParam().networkFolder) << step.what;
        EXPECT_EQ(look.Database, step.database) << step.what;
        EXPECT_EQ(look.Table, step.table) << step.what;
        EXPECT_EQ(stamp, step.stamp) << step.what;
    }
    file_faults::ResetCounts();
    EXPECT_TRUE(mine.IncRevision('L', 'T'));
    EXPECT_EQ(mine.GetRevision('L', 'T'), 3);
    EXPECT_EQ(file_faults::Count(file_faults::Kind::Read) > 0, GetParam().networkFolder);
    EXPECT_FALSE(mine.LookAt('L', 'T').Database);  // its own bump
    toChild.Give();
    EXPECT_EQ(WaitChild(pid), 0);
    EXPECT_EQ(CounterInFile(file, 'L', 'T'), 3);
}

INSTANTIATE_TEST_SUITE_P(Folders, ForeignBumps,
                         ::testing::Values(ForeignBumpCase{"OnThisMachine", false}, ForeignBumpCase{"OnANetworkFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file deleted under a stream and made again by another: the stream turns to the new file at its
// next look after the recheck time, which counts as a change, puts its user line there, and bumps
// there.
TEST_F(ControlFileTest, AStreamWhoseFileWasDeletedTurnsToTheFileMadeAgain) {
    TControlStream mine(file);
    ASSERT_GE(mine.AddUser("Meier"), 0);
    ASSERT_TRUE(mine.IncRevision('L', 'T'));
    mine.LookAt('L', 'T');
    ASSERT_EQ(unlink(file.c_str()), 0);
    TControlStream other(file);  // makes the file anew: every counter 0
    ASSERT_TRUE(other.IncRevision('L', 'T'));
    // A reader asks the file again once the recheck time has passed since it last did.
    std::this_thread::sleep_for(std::chrono::milliseconds(kControlFileRecheckMs + 20));
    const TControlStream::TLook look = mine.LookAt('L', 'T');
    EXPECT_TRUE(look.Database);
    EXPECT_TRUE(look.Table);
    EXPECT_EQ(other.GetUserList(), std::vector<std::string>{"Meier"});
    ASSERT_TRUE(mine.IncRevision('L', 'T'));
    EXPECT_EQ(CounterInFile(file, 'L', 'T'), 2);
    mine.LookAt('L', 'T');
    const TControlStream::TLook settled = mine.LookAt('L', 'T');
    EXPECT_FALSE(settled.Database);
    EXPECT_FALSE(settled.Table);
}

// Which bumps ask whether the file was deleted: a bump after a stamp read for a write lock trusts
// what that read found, once; any other bump asks. The file is deleted and made again by another
// just before the bump that must ask, which then counts in the new file.
struct AskCase {
    const char* name;
    bool stampForWrite;     // the stamp before the bumps is read for a write lock
    int bumpsBeforeDelete;  // bumps of the counter between the stamp and the deletion
};

class BumpsAfterAStamp : public ControlFileTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(BumpsAfterAStamp, AskWhetherTheFileWasDeletedUnlessTheWriteLockJustDid) {
    const AskCase& c = GetParam();
    TControlStream mine(file);
    uint64_t stamp = 0;
    ASSERT_TRUE(mine.WritersStamp('L', stamp, true, c.stampForWrite));
    for (int i = 0; i < c.bumpsBeforeDelete; ++i) ASSERT_TRUE(mine.IncRevision('L', 'T'));
    ASSERT_EQ(unlink(file.c_str()), 0);
    TControlStream other(file);  // makes the file anew: every counter 0
    ASSERT_TRUE(mine.IncRevision('L', 'T'));
    EXPECT_EQ(CounterInFile(file, 'L', 'T'), 1);
}

INSTANTIATE_TEST_SUITE_P(Bumps, BumpsAfterAStamp,
                         ::testing::Values(AskCase{"AfterAReadersStamp", false, 0},
                                           AskCase{"SecondAfterAWriteLocksStamp", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });
