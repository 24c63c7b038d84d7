/*
 * Drives TProjectInfo against a real ObjectData.Ini on disk: drawing counters, loading and saving
 * settings, the save hook, the project id and the exclusivity marker. The tests work mainly
 * through Open and compare the answer in memory with the text on disk. Rival processes are made
 * with fork; a child reports by exit status or through a pipe, because a failed expectation inside
 * it would not reach the parent's result. Hooks, lock timings and table services are process-wide,
 * which is why TearDown puts them back.
 */
#include "config/c_ProjectInfo.h"
#include "config_test_support.h"

#include "foundation/LockingStream.h"
#include "foundation/ProjectTableServices.h"
#include "foundation/YGlobals.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/file_lock.h"
#include "platform/shared_file.h"

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <random>
#include <set>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace configtest;

namespace {

class ProjectInfoTest : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        UseCommandLinePath(SystemPath);
        Folder = Root + "/projekt/";
        std::filesystem::create_directories(Folder);
        SavedTimings = LockStreamTimings;
    }
    void TearDown() override {
        // Reset here and not at the end of a test body, because a failed ASSERT leaves the body
        // early and would carry changed timings or a hook to a dead local object into the next
        // test.
        LockStreamTimings = SavedTimings;
        SilentLockFailure = false;
        DoSavetbYProjekt = {};
        SetProjectTableServices(nullptr);
        ConfigEnvironment::TearDown();
    }
    // Makes an independent object per call, so two calls behave like two users of one folder. The
    // directory has to be set before Load. The load's result is not checked here; tests that
    // expect a failure ask LastResult.
    std::unique_ptr<TProjectInfo> Open() {
        auto info = std::make_unique<TProjectInfo>();
        info->SetDirectory(Folder);
        info->Load();
        return info;
    }
    std::string Ini() const { return ReadFile(Folder + "ObjectData.Ini"); }
    // The value of key `key` in section `section` of the settings file.
    std::string IniValue(const std::string& section, const std::string& key) const {
        // A new reader per call shows what is on disk now. A missing key and an empty value both
        // give an empty string.
        TVxMemIniFile ini(Folder + "ObjectData.Ini");
        return ini.ReadString(section, key, "");
    }

    std::string Folder;
    TLockStreamTimings SavedTimings;
};

TEST_F(ProjectInfoTest, CountersAreDrawnFromTheFile) {
    auto info = Open();  // a writable record writes the defaults into the empty folder
    ASSERT_FALSE(Ini().empty());
    EXPECT_EQ(info->NextCounter('L'), 1);
    EXPECT_EQ(IniValue("Counter", "L"), "1");
    EXPECT_EQ(info->NextCounter('L'), 2);
    EXPECT_EQ(info->NextCounter('B'), 1);
    EXPECT_EQ(info->ProjectData().Counter('L'), 2);

    // Another object of the same folder goes on from the file.
    auto other = Open();
    EXPECT_EQ(other->NextCounter('L'), 3);
    // info still remembers 2 from its own last draw, but the file stands at 3 by now, so 4 shows
    // that a draw starts from the file and not from memory.
    EXPECT_EQ(info->NextCounter('L'), 4);
    EXPECT_EQ(IniValue("Counter", "L"), "4");
    EXPECT_EQ(IniValue("Counter", "B"), "1");
}

TEST_F(ProjectInfoTest, ACounterAtItsMaximumGivesNoNumber) {
    auto info = Open();
    info->ProjectData().SetCounter('L', 2147483646);
    info->ProjectData().SaveCounters();
    EXPECT_EQ(info->NextCounter('L'), 2147483647);
    const std::string before = Ini();
    // 0 means no number. Counting on would overflow, so neither the file nor the counter in memory
    // may move.
    EXPECT_EQ(info->NextCounter('L'), 0);
    EXPECT_EQ(Ini(), before);
    EXPECT_EQ(info->ProjectData().Counter('L'), 2147483647);
}

// A single value being written by another process holds the file against other writers for a
// moment; a counter waits for it instead of giving no number.
TEST_F(ProjectInfoTest, ACounterWaitsWhileAnotherProcessWritesAValue) {
    auto info = Open();
    // The pipe tells the parent when the child holds the file; without it the draw could run
    // before the rival has opened anything.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        DWORD error = 0;
        // As the profile writer holds the file while it replaces it.
        const int fd = OpenSharedFile(Folder + "ObjectData.Ini", FileAccess::ReadWrite, FileShare::Read,
                                      FileDisposition::OpenExisting, error);
        if (fd < 0 || write(ready[1], "x", 1) != 1) _exit(2);
        // Keeps the file for 300 ms. Leaving the process closes the descriptor and so ends the
        // hold.
        usleep(300000);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(info->NextCounter('L'), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(ready[1]);
}

// Counters saved from memory never go below what another process drew meanwhile.
TEST_F(ProjectInfoTest, SavedCountersNeverGoBelowTheFile) {
    auto info = Open();
    ASSERT_EQ(info->NextCounter('L'), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        auto other = Open();
        for (int i = 0; i < 4; ++i) other->NextCounter('L');
        _exit(other->NextCounter('B') == 1 ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    info->ProjectData().SetCounter('B', 7);  // above the file: written
    info->ProjectData().SaveCounters();
    // L is 1 in memory and 5 in the file, so 5 stays; B is 7 against 1, so 7 is written.
    EXPECT_EQ(IniValue("Counter", "L"), "5");
    EXPECT_EQ(IniValue("Counter", "B"), "7");
    EXPECT_EQ(info->NextCounter('L'), 6);
}

// Values another program wrote that this host refuses are kept as they stand; the values after them
// are read, and a save or a counter writes them back unchanged.
TEST_F(ProjectInfoTest, ValuesTheHostRefusesAreKeptAndTheRestIsRead) {
    HostFunctions = std::make_shared<RefusingHost>();
    ModulDependentFunctions = HostFunctions;
    Open();  // the defaults
    std::string text = Ini();
    // Replaces the first match of a whole line. The ASSERT leaves just this lambda, so after a
    // failed match the test goes on.
    const auto put = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    const std::string steps = "LktStepLengthGT=10,x,10,10,10,10,10,10,10,10\r\n";
    const std::string amount = "LktComplete=[12.5],EUR\r\n";
    put("LktStepLengthGT=10,10,10,10,10,10,10,10,10,10\r\n", steps);
    put("LktComplete=[0],32766\r\n", amount);
    put("LastDrawingFile=\r\n", "LastDrawingFile=plan.dwg\r\n");
    WriteFile(Folder + "ObjectData.Ini", text);

    auto info = Open();
    EXPECT_TRUE(info->ProjectData().LastResult());
    EXPECT_EQ(info->ProjectData().LastDrawingFile, "plan.dwg");
    EXPECT_EQ(info->ProjectData().LktSchrittweiteGT[1], 10);
    info->ProjectData().Description = "changed";
    ASSERT_TRUE(info->Save(false));
    EXPECT_NE(Ini().find(steps), std::string::npos);
    EXPECT_NE(Ini().find(amount), std::string::npos);
    EXPECT_NE(Ini().find("ObjectDescription=changed\r\n"), std::string::npos);
    EXPECT_EQ(info->NextCounter('L'), 1);
    // Checked a second time because drawing a counter rewrites the file as well as Save does.
    EXPECT_NE(Ini().find(steps), std::string::npos);
    EXPECT_NE(Ini().find(amount), std::string::npos);
}

// A settings file planted as a pipe, a device or a file far larger than any settings file is not
// read: the load answers at once with False, and nothing replaces what is there.
TEST_F(ProjectInfoTest, APlantedSettingsFileIsRefused) {
    const std::string ini = Folder + "ObjectData.Ini";
    // The plants share one path, so each is a function that runs in its own turn and not when the
    // table is built.
    struct Case {
        const char* Kind;
        std::function<void()> Plant;
    };
    const Case cases[] = {
        {"pipe", [&] { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); }},
        {"link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", ini); }},
        {"sparse file of 64 MiB", [&] {
             WriteFile(ini, "[Globals]\r\nFileTyp=ObjectData\r\n");
             // 64 << 20 is 67108864 bytes. The header is an ordinary one, so the size is what
             // speaks against the file.
             std::filesystem::resize_file(ini, 64 << 20);
         }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(ini);
        c.Plant();
        // symlink_status does not follow links, so the later comparison notices a link that was
        // replaced by a regular file.
        const auto type = std::filesystem::symlink_status(ini).type();
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(20);  // a load that blocks ends the child with SIGALRM
            auto info = Open();
            // Save has to fail too: writing the defaults would replace what is planted there.
            const bool refused = !info->ProjectData().LastResult() && !info->Save(false);
            _exit(refused ? 0 : 2);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.Kind << ": status " << status;
        EXPECT_EQ(std::filesystem::symlink_status(ini).type(), type) << c.Kind;
    }
}

TEST_F(ProjectInfoTest, NoNumberWithoutFileOrLock) {
    auto missing = std::make_unique<TProjectInfo>();
    missing->SetDirectory(Root + "/leer/");
    EXPECT_EQ(missing->NextCounter('L'), 0);
    EXPECT_FALSE(std::filesystem::exists(Root + "/leer/ObjectData.Ini"));
    // Never loaded: not the settings file of the working folder either.
    const auto cwd = std::filesystem::current_path();
    // With Root as working folder, a bare file name would hit the planted file and answer 6 in
    // place of 0.
    std::filesystem::current_path(Root);
    WriteFile(Root + "/ObjectData.Ini", "[Counter]\r\nL=5\r\n");
    EXPECT_EQ(missing->NextCounter('L'), 0);
    EXPECT_EQ(ReadFile(Root + "/ObjectData.Ini"), "[Counter]\r\nL=5\r\n");
    std::filesystem::current_path(cwd);

    auto info = Open();
    const std::string before = Ini();
    LockStreamTimings = {1, 0, 20, 1};
    SilentLockFailure = true;
    // The rival is a second descriptor in this same process, so the test relies on locks that
    // conflict between descriptors and not just between processes.
    const int peer = open((Folder + "ObjectData.Ini").c_str(), O_RDWR);
    ASSERT_EQ(LockFileRange(peer, 0, 1), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(info->NextCounter('L'), 0);
    EXPECT_EQ(Ini(), before);
    EXPECT_EQ(info->ProjectData().Counter('L'), 0);
    close(peer);
    EXPECT_EQ(info->NextCounter('L'), 1);
}

// A rewrite that cannot be written (here: beyond the process's file size limit) hands out no number
// and leaves the file as it was.
TEST_F(ProjectInfoTest, AFailedRewriteKeepsTheFileAndGivesNoNumber) {
    ASSERT_EQ(Open()->NextCounter('L'), 1);
    const std::string before = Ini();
    const pid_t pid = fork();
    if (pid == 0) {
        // Writing past the limit raises SIGXFSZ, which ends a process by default. With the signal
        // ignored, the write fails with an error that the draw has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // 64 bytes are less than the settings text needs. The limit holds for the child alone, so
        // the parent can write again afterwards.
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto info = Open();
        const int32_t n = info->NextCounter('L');
        _exit(n == 0 && info->ProjectData().Counter('L') == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Ini(), before);
    EXPECT_EQ(Open()->NextCounter('L'), 2);
}

TEST_F(ProjectInfoTest, ValuesOfTheSettingsFileByTheirDefaultsType) {
    auto info = Open();
    info->SetValue("Probe", "Flag", TProjectValue{true});
    EXPECT_EQ(IniValue("Probe", "Flag"), "-1");
    info->SetValue("Probe", "Text", TProjectValue{std::string("abc")});
    info->SetValue("Probe", "Zahl", TProjectValue{int32_t{42}});
    info->SetValue("Probe", "Wert", TProjectValue{1.5});  // neither read nor written
    EXPECT_EQ(IniValue("Probe", "Wert"), "");

    struct Case {
        const char* stored;
        bool expected;
    };
    // 2 reads as true and 256 as false, which fits a value cut to its low byte: 256 is 0x100,
    // whose low byte is 0.
    for (const Case& c : {Case{"-1", true}, Case{"2", true}, Case{"0", false}, Case{"256", false}}) {
        info->SetValue("Probe", "B", TProjectValue{std::string(c.stored)});
        // Starts as the opposite of the expected value, so a GetValue that leaves it untouched
        // fails.
        TProjectValue v{!c.expected};
        info->GetValue("Probe", "B", v);
        EXPECT_EQ(std::get<bool>(v), c.expected) << c.stored;
    }
    // The type a variant holds before the call picks how the entry is read, and its value stays
    // when the key is missing. A double is left alone: real keeps 2.5 although Zahl holds 42.
    TProjectValue text{std::string("x")}, number{int32_t{7}}, missing{int32_t{7}}, real{2.5};
    info->GetValue("Probe", "Text", text);
    info->GetValue("Probe", "Zahl", number);
    info->GetValue("Probe", "Fehlt", missing);
    info->GetValue("Probe", "Zahl", real);
    EXPECT_EQ(std::get<std::string>(text), "abc");
    EXPECT_EQ(std::get<int32_t>(number), 42);
    EXPECT_EQ(std::get<int32_t>(missing), 7);
    EXPECT_EQ(std::get<double>(real), 2.5);
}

// Records the error messages of the settings.
class MessageHost : public Host {
public:
    int ModulMessageDlg(const std::string& text, int, const std::string& kind) override {
        Messages.push_back(kind + ":" + text);
        return mrOk;
    }
    std::vector<std::string> Messages;
};

// Receiver for an event made of a plain function and a data pointer: data leads back to this
// object, sender is recorded.
struct HookCalls {
    std::vector<void*> Senders;
    static void Called(void* data, void* sender) { static_cast<HookCalls*>(data)->Senders.push_back(sender); }
};

TEST_F(ProjectInfoTest, SaveCallsTheHookOnlyWhenAskedAndSuccessful) {
    HookCalls calls;
    DoSavetbYProjekt = TNotifyEvent{&HookCalls::Called, &calls};
    auto host = std::make_shared<MessageHost>();
    ModulDependentFunctions = host;
    auto info = Open();
    EXPECT_TRUE(info->Save(false));
    EXPECT_TRUE(calls.Senders.empty());
    EXPECT_TRUE(info->Save(true));
    ASSERT_EQ(calls.Senders.size(), 1u);
    EXPECT_EQ(calls.Senders[0], info.get());

    // Settings without a folder to go to: one message, no hook, no file anywhere.
    const auto cwd = std::filesystem::current_path();
    // Working in Root makes a stray write to a bare file name visible to the check after the loop.
    std::filesystem::current_path(Root);
    // Runs once with an object that was not loaded and once after a failed load; both must end in
    // the same single message.
    for (const bool load : {false, true}) {
        auto gone = std::make_unique<TProjectInfo>();
        gone->SetDirectory(Root + "/fehlt/");
        if (load) gone->Load();
        host->Messages.clear();
        EXPECT_FALSE(gone->Save(true));
        ASSERT_EQ(host->Messages.size(), 1u);
        EXPECT_EQ(host->Messages[0], "E:text 1101 %s" + Root + "/fehlt/ObjectData.Ini\r\n" + kNoProjectFolderText);
        EXPECT_EQ(calls.Senders.size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(Root + "/ObjectData.Ini"));
    EXPECT_FALSE(std::filesystem::exists(Root + "/fehlt"));
    std::filesystem::current_path(cwd);

    info->Assign(nullptr);
    EXPECT_EQ(info->Directory(), Folder);
}

// Four processes draw numbers while a fifth saves the settings again and again.
TEST_F(ProjectInfoTest, ProcessesDrawEveryNumberOnceWhileAnotherSaves) {
    Open();
    constexpr int kDrawers = 4;
    constexpr int kDraws = 100;
    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (int p = 0; p < kDrawers; ++p) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            auto info = Open();
            for (int i = 0; i < kDraws; ++i) {
                const int32_t n = info->NextCounter('L');
                if (write(fds[1], &n, sizeof n) != sizeof n) _exit(2);
            }
            _exit(0);
        }
        // The parent must give up its write end, or the read loop below would not see the end of
        // the data. Closing it before the next fork keeps later children from inheriting it.
        close(fds[1]);
        children.push_back(pid);
        pipes.push_back(fds[0]);
    }
    const pid_t saver = fork();
    if (saver == 0) {
        auto info = Open();
        for (int i = 0; i < 60; ++i) {
            // Other processes may draw between this Load and the Save, so the counters in memory
            // can be out of date; saving them must not set the file back.
            info->Load();
            info->ProjectData().Description = "Runde " + std::to_string(i);
            if (!info->Save(false)) _exit(3);
        }
        _exit(0);
    }
    children.push_back(saver);

    std::set<int32_t> numbers;
    for (int fd : pipes) {
        int32_t n = 0;
        while (read(fd, &n, sizeof n) == sizeof n) {
            EXPECT_GT(n, 0);
            EXPECT_TRUE(numbers.insert(n).second) << n << " drawn twice";
        }
        close(fd);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(numbers.size(), size_t{kDrawers * kDraws});
    // 400 different numbers above 0 with 400 as the largest can only be 1 to 400, so no number was
    // skipped either.
    EXPECT_EQ(*numbers.rbegin(), kDrawers * kDraws);
    EXPECT_EQ(IniValue("Counter", "L"), std::to_string(kDrawers * kDraws));
    EXPECT_EQ(IniValue("Common", "ObjectDescription").rfind("Runde", 0), 0u);
    EXPECT_EQ(Ini().rfind("[Globals]\r\n", 0), 0u);
}

// A process killed at any moment while it saves or draws leaves the old text or the new one.
TEST_F(ProjectInfoTest, AKilledWriterLeavesAWholeFile) {
    // Puts a file with a [Counter] section in place before the first kill, since every round looks
    // for it.
    ASSERT_EQ(Open()->NextCounter('K'), 1);
    std::mt19937 random(12345);
    for (int round = 0; round < 30; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            auto info = Open();
            for (int i = 0;; ++i) {
                if (i % 2) {
                    // i is odd here, so the length runs from 1 to 49 and the size of the file
                    // changes between saves.
                    info->ProjectData().Description = std::string(static_cast<size_t>(i % 50), 'x');
                    info->Save(false);
                } else {
                    info->NextCounter('K');
                }
            }
        }
        usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(1000, 20000)(random)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::string text = Ini();
        ASSERT_EQ(text.rfind("[Globals]\r\nFileTyp=ObjectData\r\n", 0), 0u) << "round " << round;
        ASSERT_GE(text.size(), 4u);
        ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
        ASSERT_NE(text.find("[Counter]\r\n"), std::string::npos) << "round " << round;
    }
}

// The project table as the foundation sees it: one project "P-17" with id 4711.
class OneProjectTable : public IProjectTableServices {
public:
    // Matches by prefix, so a key that carries more behind P-17 is found too. The id goes both to
    // the out parameter and into the caller's raw record at byte 48, which therefore needs at
    // least 52 bytes.
    bool GetProjectRecByNameKey(const std::string& key, void* record, int32_t& id) override {
        Keys.push_back(key);
        if (key.rfind("P-17", 0) != 0) return false;
        id = 4711;
        std::memcpy(static_cast<char*>(record) + 48, &id, sizeof id);
        return true;
    }
    std::vector<std::string> Keys;
};

TEST_F(ProjectInfoTest, LoadTakesTheIdOfTheProjectOfItsNumber) {
    auto table = std::make_shared<OneProjectTable>();
    SetProjectTableServices(table);
    WriteFile(Folder + "ObjectData.Ini", "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nObject=P-17\r\n\r\n");
    auto info = Open();
    EXPECT_EQ(info->ProjectData().Identifier(), "P-17");
    EXPECT_EQ(info->ProjectData().ID, 4711);
    WriteFile(Folder + "ObjectData.Ini", "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nObject=P-18\r\n\r\n");
    auto other = Open();
    EXPECT_EQ(other->ProjectData().ID, kProjectNoId);
    EXPECT_EQ(table->Keys.size(), 2u);
    SetProjectTableServices(nullptr);

    // A folder that does not exist reads nothing.
    TProjectInfo missing;
    missing.SetDirectory(Root + "/fehlt/");
    // Set to true first, so the false below must come from Load.
    missing.ProjectData().SetLastResult(true);
    missing.Load();
    EXPECT_FALSE(missing.ProjectData().LastResult());
    EXPECT_FALSE(std::filesystem::exists(Root + "/fehlt"));
}

// Stands in for the access layer's marker of an exclusive folder.
class FakeMarker : public IExclusiveMarker {
public:
    explicit FakeMarker(std::vector<std::string>* log) : Log(log) {}
    bool IsExclusive() override {
        Log->push_back("try");
        return true;
    }
    void Close() override { Log->push_back("close"); }
    std::vector<std::string>* Log;
};

TEST_F(ProjectInfoTest, TheExclusivityMarkerComesFromTheAccessLayer) {
    TProjectInfo without;
    EXPECT_FALSE(without.CanCreateExclusivFile());  // no access layer: never exclusive
    without.CloseExclusiveFile();

    std::vector<std::string> log;
    // The setter hands back the factory it replaces. That one is restored before the test ends,
    // because the new factory refers to the local log.
    auto previous = SetExclusiveMarkerFactory([&log] { return std::make_unique<FakeMarker>(&log); });
    {
        TProjectInfo info;
        EXPECT_TRUE(info.CanCreateExclusivFile());
        info.CreateAndOpenExclusiveFile();
        info.CloseExclusiveFile();
    }
    SetExclusiveMarkerFactory(std::move(previous));
    // The first try comes from CanCreateExclusivFile, the second from CreateAndOpenExclusiveFile,
    // which asks again. The list is compared after info is gone, so its destructor must not add a
    // second close.
    EXPECT_EQ(log, (std::vector<std::string>{"try", "try", "close"}));
}

}  // namespace
