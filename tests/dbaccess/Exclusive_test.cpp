#include "dbaccess/c_Exclusive.h"

#include "dbaccess/DatabaseTypes.h"

#include "FakeStdDb.h"
#include "foundation/LockingStream.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "platform/shared_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lock-user lines "ID|<user>|PC1|12|S<session>"; a user "<name>#<session>" names its session.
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
    std::string GetLockUserEntry(const std::string& user) override {
        const size_t hash = user.find('#');
        if (hash == std::string::npos) return "ID|" + user + "|PC1|12|S1";
        return "ID|" + user.substr(0, hash) + "|PC1|12|S" + user.substr(hash + 1);
    }
};

// The current user and the project folder.
class Machine : public ISystemInfoServices {
public:
    Machine(std::string user, std::string folder) : FUser(std::move(user)), FFolder(std::move(folder)) {}
    std::string CurrentUserName() override { return FUser; }
    bool TraceApplication() override { return false; }
    std::string MachineFolder(TMachineFolder f) override { return f == TMachineFolder::Objekt ? FFolder : ""; }

private:
    std::string FUser, FFolder;
};

// A folder database whose lock users and data states are those of the folder's real control file.
class FolderData : public TFakeDbData {
public:
    explicit FolderData(const std::string& folder) : List(folder + "/" + kControlFileName) { List.Open(); }
    ~FolderData() override { List.Close(); }
    void GetLockUser(TStrings& lines) override { lines = List.GetLockUser(); }
    const TDataStates& GetDataStates() override { return States = List.GetDataStates(); }
    void SetDataStates(const TDataStates& value) override { List.SetDataStates(value); }
    TControlList List;
    TDataStates States;
};

class FolderDb : public TFakeStdDb {
public:
    explicit FolderDb(std::shared_ptr<FolderData> data) : FData(std::move(data)) {}
    std::shared_ptr<IStdDBData> GetDbData() override { return FData; }

private:
    std::shared_ptr<FolderData> FData;
};

// One process's view: its user, its project folder and the project database 'O' of that folder.
struct ProcessScope {
    std::shared_ptr<IModulDependentFunctions> previousHost = ModulDependentFunctions;
    std::shared_ptr<ISystemInfoServices> previousMachine;
    TFolderDatabaseFinder previousFinder = FolderDatabaseFinder;
    std::shared_ptr<FolderData> data;
    FolderDb* db = nullptr;

    ProcessScope(const std::string& user, const std::string& folder) {
        ModulDependentFunctions = std::make_shared<LineHost>();
        previousMachine = SetSystemInfoServices(std::make_shared<Machine>(user, folder));
        data = std::make_shared<FolderData>(folder);
        db = new FolderDb(data);
        std::shared_ptr<IStdDB> held(db, [](IStdDB*) {});
        FolderDatabaseFinder = [held](char kind) { return kind == 'O' ? held : nullptr; };
    }
    ~ProcessScope() {
        FolderDatabaseFinder = previousFinder;
        delete db;
        data.reset();
        SetSystemInfoServices(previousMachine);
        ModulDependentFunctions = previousHost;
    }
};

class ExclusiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "exclusive-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        marker = dir + "/" + kExclusiveFileName;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string dir, marker;
};

// A child that takes the folder, registers its user and waits for the word to close.
class Holder {
public:
    Holder(const std::string& folder, const std::string& user) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            char c = 'n';
            {
                ProcessScope scope(user, folder);
                TExclusive exclusive;
                if (exclusive.IsExclusive() && scope.data->List.AddLockUser(user)) c = 'y';
                (void)!write(up[1], &c, 1);
                (void)!read(down[0], &c, 1);
                exclusive.Close();
                scope.data->List.DeleteLockUser(user);
            }
            (void)!write(up[1], "c", 1);
            _exit(0);
        }
        char c = 0;
        (void)!read(up[0], &c, 1);
        Took = c == 'y';
        FUp = up[0];
        FRelease = down[1];
        close(up[1]);
        close(down[0]);
    }
    // Lets the child close and waits until it has.
    void Release() {
        if (FPid <= 0) return;
        char c = 0;
        (void)!write(FRelease, "x", 1);
        (void)!read(FUp, &c, 1);
        waitpid(FPid, nullptr, 0);
        close(FUp);
        close(FRelease);
        FPid = 0;
    }
    ~Holder() { Release(); }

    bool Took = false;

private:
    pid_t FPid = 0;
    int FUp = -1, FRelease = -1;
};

}  // namespace

TEST_F(ExclusiveTest, SecondProcessIsRefusedAndNamesTheHolderUntilItCloses) {
    Holder alice(dir, "Alice");
    ASSERT_TRUE(alice.Took);
    {
        ProcessScope scope("Bob", dir);
        TExclusive exclusive;
        EXPECT_FALSE(exclusive.IsExclusive());
        EXPECT_TRUE(exclusive.IsOpen());  // a shared user keeps the marker open too
        TStrings users;
        exclusive.GetLockUser('O', &users);
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0], "ID|Alice|PC1|12|S1");
        EXPECT_TRUE(exclusive.ExistsOtherUser('O'));

        alice.Release();
        // Bob still holds the marker, so Alice's close left it in place.
        EXPECT_TRUE(fs::exists(marker));
        EXPECT_TRUE(exclusive.IsExclusive());
        EXPECT_FALSE(exclusive.ExistsOtherUser('O'));
        exclusive.Close();
    }
    EXPECT_FALSE(fs::exists(marker));
}

// A file of the test with owner, group and bits (-1: left as made).
void MakeFileOf(const std::string& file, mode_t mode, gid_t group, uid_t owner = static_cast<uid_t>(-1)) {
    std::ofstream(file) << "data";
    ASSERT_EQ(chown(file.c_str(), owner, group), 0) << file;
    ASSERT_EQ(chmod(file.c_str(), mode), 0) << file;
}

// The marker and the folder's control file that a process makes take their owner's read and write
// bits, for their group what the databases of that group give it, for other users what any database
// gives them, so that every user who may write one of them can open them too where one group serves
// them all, and nobody gets a bit no database gives. Their group is that of databases whose group
// may write them and whom the others' bits do not serve, the folder's among equals. Only the
// databases count, under the names the library gives them: not the temporary database, a stray file
// or a copy. In a folder without one, the bits the umask leaves (022 here) under the folder's group.
// The folder's own bits say who may add files: a set-group-id folder 2755 lets only its owner. Root
// may give any group, as a user one of his own.
TEST_F(ExclusiveTest, TheMarkerAndTheControlFileTakeTheAccessOfTheFoldersDatabases) {
    if (geteuid() != 0) GTEST_SKIP() << "gives the folder a group of its own, which only root can";
    constexpr gid_t kGroup = 64100, kOther = 64101;
    struct TFile {
        std::string Name;
        mode_t Mode;
        gid_t Group = kGroup;
    };
    const struct {
        const char* Name;
        mode_t Folder;
        gid_t FolderGroup;
        std::vector<TFile> Files;
        mode_t Made;
        gid_t MadeGroup = kGroup;
    } cases[] = {
        {"a folder without databases", 0770, kGroup, {}, 0644},
        {"a set-group-id folder 2755 whose databases the group may write", 02755, kGroup,
         {{"DB_Texte.YC0", 0664}, {"DB_Texte.YC1", 0664}, {"DB_TEMP.YC0", 0600}}, 0664},
        {"a set-group-id folder 2775 with one database 0644 first by name among 0664 ones", 02775, kGroup,
         {{"DB_Kat.YB0", 0644}, {"DB_Texte.YC0", 0664}, {"DB_Tolvy.YD0", 0664}}, 0664},
        {"databases that give other users what they do not give the group", 02775, kGroup,
         {{"DB_LV.YA0", 0640}, {"DB_Texte.YC0", 0606}}, 0646},
        {"a folder of another group than its databases", 0775, kOther, {{"DB_Texte.YC0", 0660}}, 0660},
        {"databases of two groups", 02775, kGroup,
         {{"DB_LV.YA0", 0660, kOther}, {"DB_Texte.YC0", 0664}}, 0664},
        {"a folder whose group may only read its database, beside one another group may write", 02775, kGroup,
         {{"DB_LV.YA0", 0640}, {"DB_Kat.YB0", 0660, kOther}}, 0660, kOther},
        {"a folder whose group its database gives nothing, beside a group that may read theirs", 02775, kGroup,
         {{"DB_LV.YA0", 0600}, {"DB_Kat.YB0", 0640, kOther}}, 0640, kOther},
        {"a stray file and copies beside the folder's one database", 02775, kGroup,
         {{"DB_Texte.YC0", 0660}, {"OLD.YZ0", 0666}, {"Kopie von DB_Texte.YC0", 0666}, {"DB_Texte.YA0", 0666}},
         0660},
        {"a database of a type registered under a default name, in either letter case", 02775, kGroup,
         {{"DB_Texte.YC0", 0640}, {"db_bm.yq0", 0664}}, 0664},
    };
    // The Bm database's type: a letter without a kind of the data model, registered with a name.
    const struct Registered {
        TDatabaseTypeEntry Saved = GetDatabaseType('Q');
        Registered() {
            TDatabaseTypeEntry bm;
            bm.Registered = true;
            bm.Name = "DB_Bm";
            bm.Extension = ".YQ";
            SetDatabaseType('Q', bm);
        }
        ~Registered() { SetDatabaseType('Q', Saved); }
    } registered;
    const struct Mask {
        mode_t Old = umask(022);
        ~Mask() { umask(Old); }
    } mask;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = dir + "/" + std::to_string(index++);
        ASSERT_TRUE(fs::create_directory(folder));
        for (const TFile& f : c.Files) ASSERT_NO_FATAL_FAILURE(MakeFileOf(folder + "/" + f.Name, f.Mode, f.Group));
        ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), c.FolderGroup), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.Folder), 0);
        Holder alice(folder, "Alice");
        ASSERT_TRUE(alice.Took);
        for (const std::string& file : {folder + "/" + kExclusiveFileName, folder + "/" + kControlFileName}) {
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
            EXPECT_EQ(st.st_gid, c.MadeGroup) << file;
            EXPECT_EQ(st.st_mode & 07777, c.Made) << file;
        }
    }
}

// A marker or control file found in place (made before a database with more bits came, or left by
// a crash) gets from a user who owns it the bits that the folder's databases give for its group and
// that it lacks; it never loses one, and one of another owner stays as it is. A stray file or a copy
// beside the databases gives nothing.
TEST_F(ExclusiveTest, AMarkerOrControlFileFoundWithFewerBitsIsWidenedByItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "gives the files a group and an owner, which only root can";
    constexpr gid_t kGroup = 64100, kOther = 64101;
    const uid_t me = geteuid();
    struct TFile {
        std::string Name;
        mode_t Mode;
        gid_t Group;
    };
    const struct {
        const char* Name;
        mode_t Mode;
        gid_t Group;
        uid_t Owner;
        mode_t After;
        std::vector<TFile> More;  // beside DB_LV.YA0 0644 and DB_Texte.YC0 0664 of kGroup
    } cases[] = {
        {"this user's, narrower", 0644, kGroup, me, 0664, {}},
        {"this user's, wider", 0666, kGroup, me, 0666, {}},
        {"another user's", 0644, kGroup, 64102, 0644, {}},
        {"of another group, which no database has", 0640, kOther, me, 0644, {}},
        {"of the group of a database that group may write", 0600, kOther, me, 0664, {{"DB_Kat.YB0", 0660, kOther}}},
        {"beside a stray file and a copy that every user may write", 0644, kGroup, me, 0664,
         {{"OLD.YZ0", 0666, kGroup}, {"Kopie von DB_LV.YA0", 0666, kGroup}}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = dir + "/" + std::to_string(index++);
        ASSERT_TRUE(fs::create_directory(folder));
        ASSERT_NO_FATAL_FAILURE(MakeFileOf(folder + "/DB_LV.YA0", 0644, kGroup));
        ASSERT_NO_FATAL_FAILURE(MakeFileOf(folder + "/DB_Texte.YC0", 0664, kGroup));
        for (const TFile& f : c.More) ASSERT_NO_FATAL_FAILURE(MakeFileOf(folder + "/" + f.Name, f.Mode, f.Group));
        const std::vector<std::string> companions = {folder + "/" + kExclusiveFileName, folder + "/" + kControlFileName};
        for (const std::string& file : companions) ASSERT_NO_FATAL_FAILURE(MakeFileOf(file, c.Mode, c.Group, c.Owner));
        Holder alice(folder, "Alice");
        ASSERT_TRUE(alice.Took);
        for (const std::string& file : companions) {
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
            EXPECT_EQ(st.st_gid, c.Group) << file;
            EXPECT_EQ(st.st_mode & 07777, c.After) << file;
        }
    }
}

TEST_F(ExclusiveTest, MarkerStaysUntilItsLastUserCloses) {
    Holder alice(dir, "Alice");
    ASSERT_TRUE(alice.Took);
    ProcessScope scope("Bob", dir);
    {
        TExclusive bob;
        EXPECT_FALSE(bob.IsExclusive());
    }  // destroying closes; Alice still has it open
    EXPECT_TRUE(fs::exists(marker));
    alice.Release();
    EXPECT_FALSE(fs::exists(marker));
}

// The foundation's locking names the other users of a folder from this layer's control file.
TEST_F(ExclusiveTest, LockUsersOfAFolderAreTheControlFilesOtherUsers) {
    ProcessScope scope("Bob", dir);
    for (const char* user : {"Alice", "Standard User", "Bob", "Carl"}) ASSERT_TRUE(scope.data->List.AddLockUser(user));
    EXPECT_EQ(LockUsersOfFolder(dir), "Alice, Carl");

    const std::string empty = dir + "/empty";
    fs::create_directories(empty);
    EXPECT_EQ(LockUsersOfFolder(empty), "");
    EXPECT_TRUE(fs::is_empty(empty)) << "asking creates no control file";
}

TEST_F(ExclusiveTest, PathExclusivTestsTheGivenFolderAndRestoresTheOld) {
    std::string other = dir + "/other";
    fs::create_directory(other);
    ProcessScope scope("Bob", dir);
    TExclusive exclusive;
    ASSERT_TRUE(exclusive.IsExclusive());
    EXPECT_TRUE(exclusive.PathExclusiv(other + "/"));
    EXPECT_FALSE(fs::exists(other + "/" + kExclusiveFileName));
    EXPECT_EQ(exclusive.FilePath(), dir + "/");
    EXPECT_FALSE(exclusive.IsOpen());  // the marker open before the call stays closed

    Holder alice(other, "Alice");  // Alice's project folder is `other`
    ASSERT_TRUE(alice.Took);
    // Given with or without its trailing delimiter, the folder's own marker is tested.
    EXPECT_FALSE(exclusive.PathExclusiv(other + "/"));
    EXPECT_FALSE(exclusive.PathExclusiv(other));
    EXPECT_FALSE(fs::exists(dir + "/other" + kExclusiveFileName));
    EXPECT_TRUE(fs::exists(other + "/" + kExclusiveFileName));
}

TEST_F(ExclusiveTest, OtherUsersAreTheLinesLeftAfterTheOwnLastOne) {
    struct Case {
        std::vector<std::string> users;  // lines added to the control file, in order
        bool other;
    };
    const Case cases[] = {
        {{"Bob"}, false},
        {{"Bob", "Bob#2"}, true},  // the same user in another session
        {{"Alice", "Bob"}, true},
        {{"Alice"}, true},
        {{"Bobby"}, true},  // the name must end at the delimiter
    };
    for (const Case& c : cases) {
        ProcessScope scope("Bob", dir);
        std::vector<std::unique_ptr<TControlList>> lists;
        for (const std::string& user : c.users) {
            lists.push_back(std::make_unique<TControlList>(dir + "/" + kControlFileName));
            ASSERT_TRUE(lists.back()->Open());
            ASSERT_TRUE(lists.back()->AddLockUser(user));
        }
        TExclusive exclusive;
        EXPECT_EQ(exclusive.ExistsOtherUser('O'), c.other) << c.users.size() << " " << c.users.back();
        EXPECT_FALSE(exclusive.ExistsOtherUser('Q'));  // no database for that kind
        for (auto& list : lists) list->Close();
    }
}

TEST_F(ExclusiveTest, DataStatesGoThroughTheKindsDatabase) {
    ProcessScope scope("Bob", dir);
    TExclusive exclusive;
    const TDataStates converting = TDataStates{}.With(dsActiveDataConvert, true);
    exclusive.SetDataStates('O', converting);
    EXPECT_EQ(exclusive.GetDataStates('O'), converting);
    exclusive.SetDataStates('X', TDataStates{}.With(dsActiveBackup, true));
    EXPECT_EQ(exclusive.GetDataStates('X'), TDataStates{});
    EXPECT_EQ(exclusive.GetDataStates('O'), converting);
}

namespace {

// A forked process that tests the folder and stops inside the sharing layer after its n-th file
// open (before that handle's marks) until the parent lets it go on.
struct OpenStop {
    int toParent = -1, toChild = -1;
    int opens = 0, stopAt = 0;
};
OpenStop openStop;

void StopAtOpen(int) {
    if (++openStop.opens != openStop.stopAt) return;
    char c = 'p';
    if (write(openStop.toParent, &c, 1) != 1 || read(openStop.toChild, &c, 1) != 1) _exit(98);
}

// Runs IsExclusive as `user` in a child; the answer ('y'/'n') comes through `up` after `stopAt`
// opens or, when stopAt is 0, at once; the child keeps the marker until `down` says so.
pid_t StartTester(const std::string& folder, const std::string& user, int stopAt, int up[2], int down[2]) {
    if (pipe(up) != 0 || pipe(down) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(up[0]);
        close(down[1]);
        openStop = {up[1], down[0], 0, stopAt};
        if (stopAt > 0) SharedFileOpenedHook = StopAtOpen;
        char c = 'n';
        {
            ProcessScope scope(user, folder);
            TExclusive exclusive;
            if (exclusive.IsExclusive()) c = 'y';
            SharedFileOpenedHook = nullptr;
            (void)!write(up[1], &c, 1);
            (void)!read(down[0], &c, 1);
        }
        _exit(0);
    }
    close(up[1]);
    close(down[0]);
    return pid;
}

}  // namespace

// A tester stopped after each of its opens of the marker while a second process tests the folder
// from start to end: never both are told they have it to themselves.
TEST_F(ExclusiveTest, TwoProcessesAreNeverBothExclusive) {
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE(stopAt);
        int aUp[2], aDown[2];
        const pid_t a = StartTester(dir, "Alice", stopAt, aUp, aDown);
        ASSERT_GT(a, 0);
        char first = 0;
        ASSERT_EQ(read(aUp[0], &first, 1), 1);
        const bool stopped = first == 'p';
        char bob = 0, alice = first;
        int bUp[2] = {-1, -1}, bDown[2] = {-1, -1};
        pid_t b = -1;
        if (stopped) {
            b = StartTester(dir, "Bob", 0, bUp, bDown);
            ASSERT_GT(b, 0);
            ASSERT_EQ(read(bUp[0], &bob, 1), 1);
            ASSERT_EQ(write(aDown[1], "g", 1), 1);
            ASSERT_EQ(read(aUp[0], &alice, 1), 1);
        }
        EXPECT_FALSE(alice == 'y' && bob == 'y');
        ASSERT_EQ(write(aDown[1], "x", 1), 1);
        waitpid(a, nullptr, 0);
        close(aUp[0]);
        close(aDown[1]);
        if (b > 0) {
            ASSERT_EQ(write(bDown[1], "x", 1), 1);
            waitpid(b, nullptr, 0);
            close(bUp[0]);
            close(bDown[1]);
        }
        EXPECT_FALSE(fs::exists(marker));
        if (!stopped) {
            EXPECT_EQ(alice, 'y');  // alone, the tester has the folder
            break;
        }
    }
}
