#include "foundation/LockWaitServices.h"
#include "foundation/LockingStream.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "platform/file_lock.h"
#include "platform/host.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::TempDir;

namespace {

// Another process that locks and unlocks a range of a file on command. Commands and answers are
// single bytes over pipes, so every step happens at a fixed point of the test.
class RangeHolder {
public:
    // If a pipe cannot be made, FPid stays -1 and the destructor has nothing to wait for.
    RangeHolder(const std::string& path, int64_t offset, int64_t length) {
        int toChild[2], toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            // The child must close its copy of the writing end. While that copy stays open, its
            // read would never see the end of the pipe, and the destructor would wait forever for
            // the child to exit.
            close(toChild[1]);
            close(toParent[0]);
            const int fd = open(path.c_str(), O_RDWR);
            char c = 0;
            while (read(toChild[0], &c, 1) == 1) {
                char answer = '?';
                switch (c) {
                    case 'L': answer = LockFileRange(fd, offset, length) == 0 ? '1' : '0'; break;
                    case 'U': answer = UnlockFileRange(fd, offset, length) == 0 ? '1' : '0'; break;
                    case 'T':  // can the range be taken now?
                        answer = LockFileRange(fd, offset, length) == 0 ? '1' : '0';
                        // The trial lock is released at once, so that asking does not itself block
                        // the stream under test.
                        if (answer == '1') UnlockFileRange(fd, offset, length);
                        break;
                    case 'D':  // let the range go after a pause
                        usleep(150 * 1000);
                        answer = UnlockFileRange(fd, offset, length) == 0 ? '1' : '0';
                        break;
                    default: break;
                }
                // 'D' gets no answer, because Send does not read one; a leftover byte would be
                // taken for the answer to the next Ask.
                if (c != 'D' && write(toParent[1], &answer, 1) != 1) break;
            }
            // Leaves without running the exit handlers and static destructors that the child
            // inherited from the test program.
            _exit(0);
        }
        close(toChild[0]);
        close(toParent[1]);
        FTo = toChild[1];
        FFrom = toParent[0];
    }
    ~RangeHolder() {
        if (FPid <= 0) return;
        // Closing the command pipe ends the child's loop, so it has to come before waitpid.
        close(FTo);
        close(FFrom);
        waitpid(FPid, nullptr, 0);
    }
    // Sends a command and waits for its answer: True for '1'.
    bool Ask(char command) {
        char c = 0;
        if (write(FTo, &command, 1) != 1 || read(FFrom, &c, 1) != 1) return false;
        return c == '1';
    }
    // Sends a command without waiting.
    void Send(char command) { (void)!write(FTo, &command, 1); }

private:
    pid_t FPid = -1;
    int FTo = -1;
    int FFrom = -1;
};

class RecordingHandler : public ILockWaitHandler {
public:
    void SendWaiting(const std::string& text, const std::string& caption, bool mayCancel) override {
        Events.push_back("waiting");
        Texts.push_back(text);
        Caption = caption;
        MayCancel = mayCancel;
    }
    bool GetWaitingCanceled() override {
        Events.push_back("asked");
        // Runs before the answer is returned, so a test can change the state of the lock while the
        // question is open.
        if (OnAsk) OnAsk();
        return Cancel;
    }
    void SendBusy() override { Events.push_back("busy"); }
    void SendWaitingDone() override { Events.push_back("done"); }

    std::vector<std::string> Events;
    std::vector<std::string> Texts;
    std::string Caption;
    bool MayCancel = false;
    bool Cancel = false;
    std::function<void()> OnAsk;
};

class FakeLockWaitServices : public ILockWaitServices {
public:
    std::shared_ptr<ILockWaitHandler> CreateWaitingForLockHandler() override {
        ++Created;
        // Every call hands out the same handler, so the events of several DoLockingStream calls
        // add up in one list.
        return Handler;
    }
    std::vector<std::string> ControlFileUsers(const std::string& folder) override {
        Folders.push_back(folder);
        return Users;
    }
    std::shared_ptr<RecordingHandler> Handler = std::make_shared<RecordingHandler>();
    std::vector<std::string> Users;
    std::vector<std::string> Folders;
    int Created = 0;
};

class LockTextsHost : public testsupport::FakeHost {
public:
    std::string cLoadStr(int id, int) override {
        switch (id) {
            case kLockTextFolder: return "Ordner %s";
            case kLockTextUsers: return "Benutzer %s";
            case kLockTextQuestion: return "Nochmal?";
            default: return "?";
        }
    }
};

class LockingStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileName = Dir / "settings.ini";
        testsupport::WriteFile(FileName, std::string(64, 'x'));
        Services = std::make_shared<FakeLockWaitServices>();
        SetLockWaitServices(Services);
        User = std::make_shared<testsupport::FakeSystemInfo>();
        User->User = "Anna";
        SetSystemInfoServices(User);
        Presenter = std::make_shared<testsupport::RecordingPresenter>();
        SetMessagePresenter(Presenter);
        ModulDependentFunctions = std::make_shared<LockTextsHost>();
        // Small values take the place of the default waits, so that tests in which the range stays
        // taken finish quickly.
        LockStreamTimings = {2, 1, 20, 10};
        SilentLockFailure = false;
    }
    void TearDown() override {
        LockStreamTimings = {};
        SilentLockFailure = false;
        SetLockWaitServices(nullptr);
        SetSystemInfoServices(nullptr);
        SetMessagePresenter(nullptr);
        ModulDependentFunctions.reset();
    }
    TFileStream Open() { return TFileStream(FileName, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::OpenExisting); }

    TempDir Dir;
    std::string FileName;
    std::shared_ptr<FakeLockWaitServices> Services;
    std::shared_ptr<testsupport::FakeSystemInfo> User;
    std::shared_ptr<testsupport::RecordingPresenter> Presenter;
};

TEST_F(LockingStreamTest, LockKeepsOtherProcessesOutUntilUnlocked) {
    RangeHolder other(FileName, 10, 20);
    TFileStream stream = Open();
    ASSERT_EQ(DoLockingStream(stream, FileName, 10, 20, true), kLockStreamDone);
    EXPECT_FALSE(other.Ask('T'));
    ASSERT_EQ(DoLockingStream(stream, FileName, 10, 20, false), kLockStreamDone);
    EXPECT_TRUE(other.Ask('T'));
    // Locking and unlocking each report busy and done; without a conflict no question appears
    // between them.
    EXPECT_EQ(Services->Handler->Events, (std::vector<std::string>{"busy", "done", "busy", "done"}));
    EXPECT_TRUE(Presenter->Boxes.empty());
}

TEST_F(LockingStreamTest, RangeReleasedDuringTheFirstTryIsTakenWithoutAQuestion) {
    LockStreamTimings = {};  // the real waits: up to 3 s for the first try
    RangeHolder other(FileName, 0, 8);
    ASSERT_TRUE(other.Ask('L'));
    // The lock is already confirmed by the Ask before, so the stream's first try starts while the
    // range is still held.
    other.Send('D');  // lets go 150 ms from now
    TFileStream stream = Open();
    EXPECT_EQ(DoLockingStream(stream, FileName, 0, 8, true), kLockStreamDone);
    EXPECT_EQ(Services->Handler->Events, (std::vector<std::string>{"busy", "done"}));
    // The child works through its commands in order and answers this one only after its release,
    // so a refusal here means that the stream holds the range.
    EXPECT_FALSE(other.Ask('T'));
}

TEST_F(LockingStreamTest, UserAsksAgainAndTheNextPassGetsTheLock) {
    RangeHolder other(FileName, 0, 8);
    ASSERT_TRUE(other.Ask('L'));
    Services->Users = {"1|Anna|x|1", "2|Bert|x|2"};
    // Frees the range while the question is open. The answer is not to cancel, so the next pass
    // finds it free.
    Services->Handler->OnAsk = [&] { EXPECT_TRUE(other.Ask('U')); };
    TFileStream stream = Open();
    // Bytes 4 and 5 lie inside the held range 0 to 7; overlapping is enough for a conflict, the
    // ranges need not be equal.
    EXPECT_EQ(DoLockingStream(stream, FileName, 4, 2, true), kLockStreamDone);
    auto& h = *Services->Handler;
    EXPECT_EQ(h.Events, (std::vector<std::string>{"waiting", "asked", "busy", "busy", "done"}));
    EXPECT_EQ(h.Caption, "Lock Fehler: DoLockingStream");
    EXPECT_TRUE(h.MayCancel);
    ASSERT_EQ(h.Texts.size(), 1u);
    // Anna is the current user and is left out of the line, although the control file lists her
    // too.
    EXPECT_EQ(h.Texts[0], SysErrorMessage(ERROR_LOCK_VIOLATION) + "\r\nOrdner " + Dir.Path + "/\r\nBenutzer Bert\r\nNochmal?");
    EXPECT_EQ(Services->Folders, (std::vector<std::string>{Dir.Path + "/"}));
    EXPECT_FALSE(other.Ask('T'));
}

TEST_F(LockingStreamTest, FailureTextLeavesTheUserLineOutWithoutOtherUsers) {
    RangeHolder other(FileName, 0, 8);
    ASSERT_TRUE(other.Ask('L'));
    // The user cancels at the first question, which ends the call as failed. The text was already
    // shown with that question, so no message box follows.
    Services->Handler->Cancel = true;
    TFileStream stream = Open();
    EXPECT_EQ(DoLockingStream(stream, FileName, 0, 8, true), kLockStreamFailed);
    ASSERT_EQ(Services->Handler->Texts.size(), 1u);
    EXPECT_EQ(Services->Handler->Texts[0], SysErrorMessage(ERROR_LOCK_VIOLATION) + "\r\nOrdner " + Dir.Path + "/\r\nNochmal?");
    EXPECT_EQ(Services->Handler->Events, (std::vector<std::string>{"waiting", "asked", "busy", "done"}));
    EXPECT_TRUE(Presenter->Boxes.empty());
}

TEST_F(LockingStreamTest, LockThatStaysTakenIsGivenUpAfterTheLastPass) {
    RangeHolder other(FileName, 0, 8);
    ASSERT_TRUE(other.Ask('L'));
    // Three passes leave room for two questions. After the third failure there is no further
    // question but a box with the same text.
    LockStreamTimings.MaxPasses = 3;
    TFileStream stream = Open();
    EXPECT_EQ(DoLockingStream(stream, FileName, 0, 8, true), kLockStreamFailed);
    EXPECT_EQ(Services->Handler->Events,
              (std::vector<std::string>{"waiting", "asked", "busy", "waiting", "asked", "busy", "busy", "done"}));
    ASSERT_EQ(Presenter->Boxes.size(), 1u);
    EXPECT_EQ(Presenter->Boxes[0].Caption, "Lock Fehler: DoLockingStream");
    EXPECT_EQ(Presenter->Boxes[0].Text, Services->Handler->Texts[0]);
    EXPECT_TRUE(other.Ask('U'));
}

TEST_F(LockingStreamTest, GivingUpWithoutAQuestion) {
    RangeHolder other(FileName, 0, 8);
    ASSERT_TRUE(other.Ask('L'));
    struct Case {
        const char* Name;
        bool Silent;
        bool Services;
        size_t Boxes;
    };
    const Case cases[] = {{"silent", true, true, 0}, {"silent without services", true, false, 0},
                          {"without services", false, false, 1}};
    for (const Case& c : cases) {
        SilentLockFailure = c.Silent;
        // Created in every case, even when it is not installed, so that the check on its texts
        // below can run without a special case.
        auto services = std::make_shared<FakeLockWaitServices>();
        SetLockWaitServices(c.Services ? services : nullptr);
        // The presenter is shared by all cases; without clearing, the boxes of one would be
        // counted in the next.
        Presenter->Boxes.clear();
        TFileStream stream = Open();
        EXPECT_EQ(DoLockingStream(stream, FileName, 0, 8, true), kLockStreamFailed) << c.Name;
        // Silence suppresses both question and box. Without services there is nobody to ask, so
        // the failure is reported in a box unless silence is set.
        EXPECT_EQ(Presenter->Boxes.size(), c.Boxes) << c.Name;
        EXPECT_TRUE(services->Handler->Texts.empty()) << c.Name;
    }
}

TEST_F(LockingStreamTest, RangesThatNeedNoLockSucceedAtOnce) {
    RangeHolder other(FileName, 0, 8);
    ASSERT_TRUE(other.Ask('L'));
    TFileStream stream = Open();
    // Unlocking what is not locked, and a negative length, which locks nothing.
    EXPECT_EQ(DoLockingStream(stream, FileName, 30, 4, false), kLockStreamDone);
    // The other process holds the range from offset 0, yet the call succeeds, because a negative
    // length never reaches the point of a conflict.
    EXPECT_EQ(DoLockingStream(stream, FileName, 0, -5, true), kLockStreamDone);
    EXPECT_TRUE(Services->Handler->Texts.empty());
    EXPECT_TRUE(Presenter->Boxes.empty());
}

TEST_F(LockingStreamTest, StreamThatLocksItselfIsLeftAlone) {
    class ControlStream : public TFileStream {
    public:
        using TFileStream::TFileStream;
        bool LocksItself() const override { return true; }
    };
    RangeHolder other(FileName, 0, 8);
    ASSERT_TRUE(other.Ask('L'));
    ControlStream stream(FileName, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::OpenExisting);
    EXPECT_EQ(DoLockingStream(stream, FileName, 0, 8, true), kLockStreamDone);
    // Not even a handler was requested, so the call returned before any waiting or reporting
    // began.
    EXPECT_EQ(Services->Created, 0);
    EXPECT_TRUE(other.Ask('U'));
    EXPECT_TRUE(other.Ask('T'));  // nothing was locked for the stream
}

TEST_F(LockingStreamTest, LockUsersOfFolderListsTheOtherNamedUsers) {
    struct Case {
        std::string Current;
        std::vector<std::string> Lines;
        std::string Users;
    };
    // The user's name is the second field between the bars. Empty names, "Standard User" and the
    // current user are skipped, and the rest are joined in the order of their lines.
    const std::vector<Case> cases = {
        {"Anna", {"1|Standard User|a", "2|Anna|b", "3|Bert|c", "4||d", "5|Carla|e"}, "Bert, Carla"},
        {"Anna", {"1|anna|a"}, "anna"},  // names compare exactly
        {"", {"3|Bert|c"}, ""},           // without a current user nobody is listed
        {"Anna", {}, ""},
        {"Anna", {"Bert"}, ""},           // a line without a second field names nobody
    };
    for (const Case& c : cases) {
        User->User = c.Current;
        Services->Users = c.Lines;
        EXPECT_EQ(LockUsersOfFolder("/data/p1/"), c.Users);
    }
    // With a current user set again, the empty result can only come from the missing services.
    SetLockWaitServices(nullptr);
    User->User = "Anna";
    EXPECT_EQ(LockUsersOfFolder("/data/p1/"), "");
}

}  // namespace
