/*
 * Exercises the registry that gives each database type letter its extension, name, folder, hooks
 * and locking, and the calls that build names, create, open and close files and release locks by
 * it. A test copies an entry, edits the copy and writes it back with SetDatabaseType before the
 * call it checks. The fixture works on real files in a folder of its own and puts entry 'A' back
 * afterwards. The start-up setting is checked apart from it: a parent test runs this program again
 * and reads the result from the child's exit status.
 */
#include "dbaccess/DatabaseTypes.h"

#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kKeyLength = 40;

// A temporary folder that is the Windows folder (NIM_JEX.INI with its working folder) and holds
// the data files; type 'A' registered for the test, restored afterwards.
class DatabaseTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dbtypes-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        fs::create_directory(dir + "/work");
        setenv("NIM_WINDOWS_DIR", dir.c_str(), 1);
        std::ofstream(dir + "/NIM_JEX.INI") << "[DEFAULTINFO]\r\nCWD=" << dir << "/work\r\n";
        InstallBlockNodeCache();
        InitDbKernel();
        saved = GetDatabaseType('A');
        TDatabaseTypeEntry a;
        a.Registered = true;
        a.Extension = ".YA";
        a.KeyLength = kKeyLength;
        SetDatabaseType('A', a);
    }
    void TearDown() override {
        // Handles run from 1 to DK_MAX_HANDLES, and a null slot means no open file. Tests may end
        // with files open, also when an ASSERT stops them, so these are closed before the folder
        // is deleted.
        for (int h = 1; h <= DK_MAX_HANDLES; ++h)
            if (DbSlot(h)) iDK_DbClose(h);
        InitDbKernel();
        SetDatabaseType('A', saved);
        unsetenv("NIM_WINDOWS_DIR");
        fs::remove_all(dir);
    }
    std::string dir;
    TDatabaseTypeEntry saved;
};

TEST_F(DatabaseTypesTest, LettersOutsideTheRegistryAreUnknownTypes) {
    // 'A' is registered but 'a' is not, so case matters. '[' here and '@' below are the characters
    // directly after 'Z' and before 'A'; 'B' lies between them but is not registered.
    for (char type : {'a', '1', '\0', 'B', '['}) {
        int handle = -1;
        EXPECT_EQ(OpenDatabaseFile(type, handle, dir + "/LV", true), 5888) << type;
        EXPECT_EQ(CreateDatabaseFile(type, handle, dir + "/LV"), 5888) << type;
    }
    EXPECT_FALSE(SetDatabaseType('a', TDatabaseTypeEntry{}));
    EXPECT_FALSE(GetDatabaseType('@').Registered);
    EXPECT_TRUE(GetDatabaseType('G').Registered);
    EXPECT_EQ(GetDatabaseType('G').Extension, ".IO");
    EXPECT_EQ(GetDatabaseType('G').FolderIndex, 5);
}

TEST_F(DatabaseTypesTest, FileNamesAreCompletedFromTheEntry) {
    const std::string work = dir + "/work/";
    struct Case {
        std::string given, expected;
        int status;
    } cases[] = {
        {"/data/LV.YAX", "/data/LV.YA", 0},  // an extension is cut to three characters, dot included
        {"/data/LV", "/data/LV.IO", 0},
        {"TEST", work + "TEST.IO", 0},       // folder entry 5 is empty: the working folder
        {"/data/" + std::string(261, 'n'), "/data/" + std::string(261, 'n'), 5889},
        {"/data/" + std::string(260, 'n'), "/data/" + std::string(260, 'n') + ".IO", 0},
        {"/data/.X", "/data/.X", 5889},      // no file name and the entry has none
    };
    // The length limit counts the file name alone: 260 characters pass although the folder and
    // ".IO" come on top, 261 give 5889. A failing name comes back as it was given, and the entry's
    // extension is added only where the name has none.
    for (const Case& c : cases) {
        std::string name = c.given;
        EXPECT_EQ(BuildDatabaseFileName('G', name), +c.status) << c.given;
        EXPECT_EQ(name, c.expected) << c.given;
    }

    // With FixedName the entry's name replaces the given one, and three folder cases follow: a
    // rooted entry folder beats the given folder, a relative one gives way to a given "/x/", and
    // with no given folder it is put under the working folder.
    TDatabaseTypeEntry fixed = GetDatabaseType('A');
    fixed.FixedName = true;
    fixed.Name = "STAMM";
    fixed.FolderIndex = 3;
    SetDatabaseType('A', fixed);
    gDatabaseFolders[3] = "/srv/stamm/";
    std::string name = "OTHER.YAB";
    EXPECT_EQ(BuildDatabaseFileName('A', name), 0);
    EXPECT_EQ(name, "/srv/stamm/STAMM.YA");
    gDatabaseFolders[3] = "stamm/";
    name = "/x/OTHER";
    EXPECT_EQ(BuildDatabaseFileName('A', name), 0);
    EXPECT_EQ(name, "/x/STAMM.YA");
    name = "";
    EXPECT_EQ(BuildDatabaseFileName('A', name), 0);
    EXPECT_EQ(name, work + "stamm/STAMM.YA");
    // TearDown restores entry 'A' but not this folder list, so it is emptied by hand for the tests
    // that follow.
    gDatabaseFolders[3].clear();
}

TEST_F(DatabaseTypesTest, OnlyPathsWithoutRootOrDriveGetTheWorkingFolder) {
    const std::string work = dir + "/work/";
    struct Case {
        std::string given, expected;
    } cases[] = {
        {"/abs/LV.YA", "/abs/LV.YA"},
        {"C:\\DATA\\LV", "C:\\DATA\\LV"},
        {"rel/LV.YA", work + "rel/LV.YA"},
        {"LV", work + "LV"},
        {"", work},
        {"/", "/"},
    };
    // A drive letter counts as a root even on a platform without drives, and the empty path turns
    // into the working folder itself.
    for (const Case& c : cases) {
        std::string path = c.given;
        MakeAbsolutePath(path);
        EXPECT_EQ(path, c.expected) << c.given;
    }
}

TEST_F(DatabaseTypesTest, CreateOpenAndCloseThroughTheKernel) {
    const std::string base = dir + "/LV";
    int handle = -1;
    EXPECT_EQ(OpenDatabaseFile('A', handle, base, true), 5907);
    ASSERT_EQ(CreateDatabaseFile('A', handle, base), 0);
    EXPECT_TRUE(fs::exists(base + ".YA0"));
    EXPECT_TRUE(fs::exists(base + ".YA1"));
    int again = -1;
    EXPECT_EQ(CreateDatabaseFile('A', again, base), 5906);
    ASSERT_EQ(CloseDatabaseFile(handle), 0);

    int first = -1, second = -1;
    ASSERT_EQ(OpenDatabaseFile('A', first, base, true), 0);
    ASSERT_EQ(OpenDatabaseFile('A', second, base, true), 0);  // opened twice in one process
    EXPECT_EQ(first, second);
    EXPECT_EQ(CloseDatabaseFile(first), 0);
    // Both opens share one handle and closes are not counted, so the first close ends it and a
    // second on the same handle fails.
    EXPECT_NE(CloseDatabaseFile(first), 0);
}

TEST_F(DatabaseTypesTest, FailingHooksLeaveNoOpenFile) {
    TDatabaseTypeEntry a = GetDatabaseType('A');
    int createdHandle = -1;
    a.HasCreateHook = true;
    a.Locking = true;
    bool lockingSeen = false;
    // This hook runs once the kernel has given out a handle, and its non-zero result becomes that
    // of CreateDatabaseFile. The slot is empty again by then, but the files stay on disk, so the
    // opens below reach their hook instead of giving 5907.
    a.CreateHook = [&](int h, char type, const std::string& name, bool locking) {
        createdHandle = h;
        lockingSeen = locking;
        EXPECT_EQ(type, 'A');
        EXPECT_EQ(name, dir + "/LV.YA");
        return 7001;
    };
    SetDatabaseType('A', a);
    int handle = -1;
    EXPECT_EQ(CreateDatabaseFile('A', handle, dir + "/LV"), 7001);
    EXPECT_TRUE(lockingSeen);
    ASSERT_GT(createdHandle, 0);
    EXPECT_EQ(DbSlot(createdHandle), nullptr);

    a.HasCreateHook = false;
    a.HasOpenHook = true;
    std::string givenSeen;
    a.OpenHook = [&](int&, char, const std::string&, const std::string& given, bool, uint16_t) {
        givenSeen = given;
        return 7002;
    };
    SetDatabaseType('A', a);
    EXPECT_EQ(OpenDatabaseFile('A', handle, dir + "/LV", true), 7002);
    EXPECT_EQ(givenSeen, dir + "/LV");
    EXPECT_EQ(DbSlot(handle), nullptr);

    a.OpenHook = [](int&, char, const std::string&, const std::string&, bool, uint16_t) { return 0; };
    SetDatabaseType('A', a);
    EXPECT_EQ(OpenDatabaseFile('A', handle, dir + "/LV", true), 0);
    EXPECT_NE(DbSlot(handle), nullptr);
}

TEST_F(DatabaseTypesTest, RecordHookIsCalledInTheFormOfItsKind) {
    const std::string base = dir + "/LV";
    int handle = -1;
    ASSERT_EQ(CreateDatabaseFile('A', handle, base), 0);
    TDatabaseTypeEntry a = GetDatabaseType('A');
    std::string calls;
    // Only an address to compare: no TStdTB lies behind it, so a hook must not use it as one.
    auto* table = reinterpret_cast<TStdTB*>(&calls);
    a.RecordHook1 = [&](int h, char t, TStdTB* tb) {
        calls += "1" + std::string(1, t) + (h == handle && tb == table ? "+" : "-");
        return 11;
    };
    a.RecordHook2 = [&](int, char t, TStdTB*, uint16_t id) {
        calls += "2" + std::string(1, t) + std::to_string(id);
        return 12;
    };
    a.RecordHook3 = [&](int, char t, TStdTB*, uint16_t id, bool flag) {
        calls += "3" + std::string(1, t) + std::to_string(id) + (flag ? "T" : "F");
        return 13;
    };
    // All three hooks are set at once, so RecordHookKind alone decides. Kind 1 adds "1L+", kind 2
    // "2L9" and kind 3 "3L9T", where the T shows that CallRecordHook passes true; 0 and 4 call no
    // hook and give 0.
    const int expected[] = {0, 11, 12, 13, 0};
    for (uint8_t kind = 0; kind <= 4; ++kind) {
        a.RecordHookKind = kind;
        SetDatabaseType('A', a);
        EXPECT_EQ(CallRecordHook(handle, 9, 'L', table), expected[kind]) << int(kind);
    }
    EXPECT_EQ(calls, "1L+2L93L9T");
    EXPECT_NE(CallRecordHook(handle + 7, 9, 'L', table), 0);  // no such handle: the kernel's status
}

TEST_F(DatabaseTypesTest, UnlockAllRemovesRecordLocksOnlyForLockingTypes) {
    for (bool locking : {true, false}) {
        const std::string base = dir + (locking ? "/LK" : "/NL");
        TDatabaseTypeEntry a = GetDatabaseType('A');
        a.Locking = locking;
        SetDatabaseType('A', a);
        // The kernel's own setting is true in both rounds, so a different outcome comes from the
        // entry's Locking. Each round has its own file name because creating over the first
        // round's files would fail.
        DK_SetLockingType('A', true);
        int handle = -1;
        ASSERT_EQ(CreateDatabaseFile('A', handle, base), 0);
        ASSERT_EQ(CloseDatabaseFile(handle), 0);
        ASSERT_EQ(OpenDatabaseFile('A', handle, base, true), 0);
        uint16_t mine = 0;
        ASSERT_EQ(iDK_GetLockId(handle, 0, false, mine), 0);
        const std::string key = "LA00000000007";
        ASSERT_EQ(iDK_RecordLock(handle, mine, true, key.c_str(), nullptr), 0);
        EXPECT_EQ(UnlockAllOfType(mine, handle), 0);
        // Unlocking the record again fails only when the locks were removed.
        const int rc = iDK_RecordUnlock(handle, mine, key.c_str());
        if (locking)
            EXPECT_NE(rc, 0);
        else
            EXPECT_EQ(rc, 0);
        iDK_DbClose(handle);
    }
}

// The registry reads NIM_JEX.INI once per process: each case runs in a fresh process of this
// executable that runs only the child test below.
TEST(DatabaseTypesInit, RegenCheckIsReadFromTheKernelIniOnce) {
    const char* const values[] = {"1", "0", nullptr};
    for (const char* value : values) {
        std::string pattern = (fs::temp_directory_path() / "dbtypes-XXXXXX").string();
        const std::string dir = mkdtemp(pattern.data());
        if (value) std::ofstream(dir + "/NIM_JEX.INI") << "[DEFAULTINFO]\r\nREGEN_CHECK=" << value << "\r\n";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("NIM_WINDOWS_DIR", dir.c_str(), 1);
            setenv("DBTYPES_CHILD", "1", 1);
            execl("/proc/self/exe", "test_dbaccess", "--gtest_filter=DatabaseTypesInit.ChildReadsRegenCheck",
                  static_cast<char*>(nullptr));
            // Reached only if execl fails; 99 is none of the child's own results, and _exit leaves
            // out the exit handlers copied from the parent.
            _exit(99);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // The child gives 1 for true and 2 for false, so a missing entry counts as true. A child
        // that skipped its test would end with 0 and fail here.
        EXPECT_EQ(WEXITSTATUS(status), value && std::string(value) == "0" ? 2 : 1) << (value ? value : "none");
        fs::remove_all(dir);
    }
}

TEST(DatabaseTypesInit, ChildReadsRegenCheck) {
    if (!getenv("DBTYPES_CHILD")) GTEST_SKIP() << "runs as the child of RegenCheckIsReadFromTheKernelIniOnce";
    InitDatabaseTypes();
    const bool first = gRegenCheck;
    // The file changes between the two calls; if the flag changed with it, the exit status would
    // be 3.
    std::ofstream(std::string(getenv("NIM_WINDOWS_DIR")) + "/NIM_JEX.INI") << "[DEFAULTINFO]\r\nREGEN_CHECK=7\r\n";
    InitDatabaseTypes();  // a second call reads nothing
    std::exit(first == gRegenCheck ? (first ? 1 : 2) : 3);  // a fresh process: its static objects may go
}

}  // namespace
