// File helpers: CRC-32, copying, temporary names, locks, write tests and guarded removal.

#include "foundation/CRCLib.h"
#include "foundation/FileLib.h"
#include "foundation/FileVersion.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Holds an OFD lock on a file as another process's handle would.
class HeldFile {
public:
    explicit HeldFile(const std::string& path) : FFd(::open(path.c_str(), O_RDWR)) {
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x7FFFFFFF;  // a sharing mark far above the data
        fl.l_len = 1;
        Locked = FFd >= 0 && fcntl(FFd, F_OFD_SETLK, &fl) == 0;
    }
    ~HeldFile() {
        if (FFd >= 0) ::close(FFd);
    }
    bool Locked = false;

private:
    int FFd;
};

// Points an environment variable elsewhere for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

// The folders tree removal may work in, all inside one temporary folder of the test.
struct RemovalBases {
    TempDir root;
    std::string temp = root / "temp", appData = root / "appdata", localAppData = root / "local";
    ScopedEnv tempEnv{"NIM_TEMP_DIR", temp}, appDataEnv{"NIM_APPDATA_DIR", appData},
        localEnv{"NIM_LOCAL_APPDATA_DIR", localAppData};
    RemovalBases() {
        for (const std::string& d : {temp, appData, localAppData}) fs::create_directories(d);
    }
};

}  // namespace

TEST(Crc32, KnownValues) {
    EXPECT_EQ(CalcCrc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(CalcCrc32("", 0), 0u);
    EXPECT_EQ(CalcCrc32("123456789", 9), 0xCBF43926u);
}

TEST(FileLib, CreateOpenCloseDelete) {
    TempDir dir;
    THandle h;
    EXPECT_EQ(fileCreate(dir / "a", 3, 0, false, h), 0u);
    EXPECT_EQ(::write(h, "xy", 2), 2);
    EXPECT_EQ(fileClose(h), 0u);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fileClose(h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(fileCreate(dir / "a", 3, 0, false, h), ERROR_FILE_EXISTS);
    EXPECT_EQ(fileCreate(dir / "a", 3, 0, true, h), 0u);  // anew
    fileClose(h);
    EXPECT_EQ(ReadFile(dir / "a"), "");
    EXPECT_EQ(fileOpenExisting(dir / "missing", 1, 3, h), ERROR_FILE_NOT_FOUND);

    FileDeletePermission = [](const std::string&, bool) { return false; };
    EXPECT_EQ(fileDelete(dir / "a"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::exists(dir / "a"));
    FileDeletePermission = nullptr;
    EXPECT_EQ(fileDelete(dir / "a"), 0u);
    EXPECT_EQ(fileDelete(dir / "a"), ERROR_FILE_NOT_FOUND);
}

TEST(FileLib, CopyKeepsTimesAndRefusesAnExistingTarget) {
    TempDir dir;
    std::string data(100000, 'q');
    data[77777] = 'Z';
    WriteFile(dir / "src", data);
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0), 0);

    std::vector<int64_t> progress;
    EXPECT_EQ(fileCopy(dir / "src", dir / "dst", false, [&](int64_t n) {
                  progress.push_back(n);
                  return false;
              }),
              0u);
    EXPECT_EQ(ReadFile(dir / "dst"), data);
    EXPECT_EQ(progress, (std::vector<int64_t>{32768, 65536, 98304, 100000}));
    struct stat st {};
    ASSERT_EQ(stat((dir / "dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);

    WriteFile(dir / "keep", "old");
    EXPECT_EQ(fileCopy(dir / "src", dir / "keep", false), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadFile(dir / "keep"), "old");
    EXPECT_EQ(fileCopy(dir / "src", dir / "keep", true, [](int64_t) { return true; }), 0u);  // stopped
    EXPECT_EQ(ReadFile(dir / "keep").size(), 32768u);
    EXPECT_EQ(fileCopy(dir / "missing", dir / "x", true), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(FileLib, TemporaryNamesAreCreatedExclusively) {
    TempDir dir;
    setenv("NIM_TEMP_DIR", dir.Path.c_str(), 1);
    std::string name;
    EXPECT_EQ(fileGetTempFileName("", "", false, name), 0u);
    EXPECT_EQ(name.rfind(dir.Path + "/VX", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_FALSE(fs::exists(name));  // not kept

    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(fileGetTempFileName(dir.Path, "~undo", true, name), 0u);
        EXPECT_EQ(fs::path(name).filename().string().rfind("~un", 0), 0u);
        EXPECT_TRUE(fs::exists(name));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 200u);  // kept files are never handed out twice
    EXPECT_NE(fileGetTempFileName(dir / "missing", "", true, name), 0u);
    unsetenv("NIM_TEMP_DIR");
}

TEST(FileLib, ShareKindsDecideWhetherAnotherHandleMayOpen) {
    TempDir dir;
    WriteFile(dir / "f", "data");
    struct Case {
        int heldAccess, heldShare, access, share;
        DWORD expected;
    } cases[] = {
        {1, 1, 1, 3, 0},                          // both read, both share read
        {1, 1, 3, 3, ERROR_SHARING_VIOLATION},    // held handle grants no writing
        {1, 3, 3, 3, 0},
        {3, 3, 1, 1, ERROR_SHARING_VIOLATION},    // new handle would deny the held one's writing
        {2, 2, 2, 3, 0},                          // write-only sharing lets others write
        {2, 2, 1, 3, ERROR_SHARING_VIOLATION},    // ... but not read
        {1, 4, 3, 4, 0},                          // kind 4 shares everything
        {1, 3, 1, 0, ERROR_SHARING_VIOLATION},    // an exclusive open fails while any other is open
    };
    for (const Case& c : cases) {
        THandle held, other;
        ASSERT_EQ(fileOpenExisting(dir / "f", c.heldAccess, c.heldShare, held), 0u);
        DWORD rc = fileOpenExisting(dir / "f", c.access, c.share, other);
        EXPECT_EQ(rc, c.expected) << c.heldAccess << "/" << c.heldShare << " then " << c.access << "/" << c.share;
        EXPECT_TRUE(fileIsLocked(dir / "f"));
        if (rc == 0) fileClose(other);
        fileClose(held);
        EXPECT_FALSE(fileIsLocked(dir / "f"));
    }
}

TEST(FileLib, LockedFilesAndWriteTests) {
    TempDir dir;
    WriteFile(dir / "plain", "data");
    EXPECT_FALSE(fileIsLocked(dir / "plain"));
    EXPECT_FALSE(fileIsLocked(dir / "missing"));
    EXPECT_TRUE(fileWriteAllowed(dir / "plain"));
    EXPECT_FALSE(fileWriteAllowed(""));
    std::string error;
    EXPECT_FALSE(fileWriteAllowedStr(dir / "missing", error, 0));
    EXPECT_EQ(error, SysErrorMessage(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(DeleteFileIfUnused(""));
    {
        HeldFile held(dir / "plain");
        ASSERT_TRUE(held.Locked);
        EXPECT_TRUE(fileIsLocked(dir / "plain"));
        EXPECT_TRUE(DeleteFileIfUnused(dir / "plain"));  // held: kept, reported as done
        EXPECT_TRUE(fs::exists(dir / "plain"));
        EXPECT_FALSE(fileWriteAllowedStr(dir / "plain", error, 0));
        EXPECT_EQ(error, "Access denied because another caller has the file open and locked. ($80030020)");
    }
    EXPECT_EQ(GetFileSizeByName(dir / "plain"), 4);
    EXPECT_TRUE(DeleteFileIfUnused(dir / "plain"));
    EXPECT_FALSE(fs::exists(dir / "plain"));
    EXPECT_EQ(GetFileSizeByName(dir / "plain"), 0);
}

TEST(FileLib, CompoundDocumentHeldByAnotherWaitsThenFails) {
    TempDir dir;
    const std::string doc = dir / "doc.xls";
    WriteFile(doc, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
    std::string error = "stale";
    EXPECT_TRUE(fileWriteAllowedStr(doc, error, 0));
    EXPECT_EQ(error, "");
    HeldFile held(doc);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fileWriteAllowedStr(doc, error, 1000));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, "Access denied because another caller has the file open and locked. ($80030020)");
    // Four tries with three pauses of 250 ms between them.
    EXPECT_GE(waited, std::chrono::milliseconds(3 * kWriteAllowedRetryStepMs));
    EXPECT_LT(waited, std::chrono::milliseconds(4 * kWriteAllowedRetryStepMs));
    EXPECT_EQ(StorageErrorText(0x12345678), "Storage Error ($12345678)");
}

TEST(FileLib, BuiltNamesAreFoundWhateverTheirCase) {
    TempDir dir;
    WriteFile(dir / "Data.TXT", "x");
    EXPECT_EQ(fileDelete(dir / "data.txt"), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(dir / "Data.TXT"));

    // A compound document held by another handle answers with the storage's lock error, not as a
    // missing file.
    WriteFile(dir / "Doc.XLS", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
    HeldFile held(dir / "Doc.XLS");
    ASSERT_TRUE(held.Locked);
    std::string error;
    EXPECT_FALSE(fileWriteAllowedStr(dir / "doc.xls", error, 0));
    EXPECT_EQ(error, "Access denied because another caller has the file open and locked. ($80030020)");
}

TEST(FileLib, RemovalStaysInsideItsFolder) {
    TempDir dir;
    ScopedEnv base("NIM_TEMP_DIR", dir.Path);
    const std::string outside = dir / "outside";
    fs::create_directories(outside + "/keep");
    WriteFile(outside + "/precious.txt", "x");
    const std::string tree = dir / "tree";
    fs::create_directories(tree + "/sub/deeper");
    WriteFile(tree + "/a.txt", "a");
    WriteFile(tree + "/sub/b.txt", "b");
    WriteFile(tree + "/sub/deeper/c.txt", "c");
    fs::create_directory_symlink(outside, tree + "/sub/link-to-outside");
    fs::create_symlink(outside + "/precious.txt", tree + "/file-link");

    // Roots and relative paths are never touched; ".." that climbs to the root does not qualify.
    EXPECT_FALSE(fileRemoveTree("/", 99));
    EXPECT_FALSE(fileRemoveTree("relative/dir", 99));
    EXPECT_FALSE(fileRemoveTree(dir.Path + "/../../../../../../../..", 99));
    EXPECT_FALSE(fileRemoveFilesInDir("/"));
    // A missing folder counts as removed.
    EXPECT_TRUE(fileRemoveTree(dir / "no-such-folder", 3));

    // Too shallow a depth fails at the subfolder's subfolder and leaves the folder in place.
    EXPECT_FALSE(fileRemoveTree(tree, 1));
    EXPECT_TRUE(fs::exists(tree + "/sub"));
    // A path with ".." that leads back into the tree removes the tree only.
    EXPECT_TRUE(fileRemoveTree(tree + "/sub/../", 99));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside + "/precious.txt"));
    EXPECT_TRUE(fs::exists(outside + "/keep"));

    // The folder given as a link is not followed.
    fs::create_directory_symlink(outside, dir / "alias");
    EXPECT_FALSE(fileRemoveTree(dir / "alias", 99));
    EXPECT_FALSE(fileRemoveFilesInDir(dir / "alias"));
    EXPECT_TRUE(fs::exists(outside + "/precious.txt"));
}

TEST(FileLib, RemovingFilesLeavesSubfoldersAndLinkTargets) {
    TempDir dir;
    const std::string outside = dir / "outside";
    fs::create_directories(outside);
    WriteFile(outside + "/precious.txt", "x");
    const std::string d = dir / "d";
    fs::create_directories(d + "/sub");
    WriteFile(d + "/1.txt", "1");
    WriteFile(d + "/2.txt", "2");
    WriteFile(d + "/sub/3.txt", "3");
    fs::create_symlink(outside + "/precious.txt", d + "/link.txt");
    EXPECT_TRUE(fileRemoveFilesInDir(d));
    EXPECT_FALSE(fs::exists(d + "/1.txt"));
    EXPECT_FALSE(fs::is_symlink(d + "/link.txt"));
    EXPECT_TRUE(fs::exists(d + "/sub/3.txt"));
    EXPECT_TRUE(fs::exists(outside + "/precious.txt"));
    EXPECT_FALSE(fileRemoveFilesInDir(dir / "missing"));

    FileDeletePermission = [](const std::string& name, bool) { return name.find("no") == std::string::npos; };
    WriteFile(d + "/no.txt", "n");
    EXPECT_FALSE(fileRemoveFilesInDir(d));
    FileDeletePermission = nullptr;
}

TEST(FileLib, TreeRemovalStartsOnlyBelowABaseFolder) {
    using Steps = std::vector<std::string>;
    struct Case {
        const char* dir;
        std::vector<std::string> bases;
        const char* base;  // expected; empty: refused
        Steps steps;
    } cases[] = {
        {"/tmp/nim/a", {"/tmp"}, "/tmp", {"nim", "a"}},
        {"/tmp/./nim/x/../a/", {"/tmp/"}, "/tmp", {"nim", "a"}},
        {"/home/u/.config/~NIM", {"/tmp", "/home/u/.local/share", "/home/u/.config"}, "/home/u/.config", {"~NIM"}},
        {"/var/tmp/x", {"", "relative", "/", "/var/tmp"}, "/var/tmp", {"x"}},
        // The base itself, a first-level or system folder, a climb out of the base, a name that
        // only starts like the base, a relative path, the root.
        {"/tmp", {"/tmp"}, "", {}},
        {"/tmp/.", {"/tmp"}, "", {}},
        {"/home", {"/tmp", "/home/u/.config"}, "", {}},
        {"/usr/lib", {"/tmp"}, "", {}},
        {"/tmp/../etc/ssh", {"/tmp"}, "", {}},
        {"/tmp/nim/../../etc", {"/tmp"}, "", {}},
        {"/tmpfiles/x", {"/tmp"}, "", {}},
        {"tmp/x", {"/tmp"}, "", {}},
        {"/", {"/tmp"}, "", {}},
        // A root or relative base is no base.
        {"/etc/x", {"/", "/.", "/tmp/..", "etc"}, "", {}},
    };
    for (const Case& c : cases) {
        TRemovalTarget t = TreeRemovalTarget(c.dir, c.bases);
        EXPECT_EQ(t.Base, c.steps.empty() ? std::string() : std::string(c.base)) << c.dir;
        EXPECT_EQ(t.Steps, c.steps) << c.dir;
    }
}

TEST(FileLib, TreeRemovalFollowsNoLinkAndStaysInItsBases) {
    RemovalBases bases;
    TempDir outside;
    fs::create_directories(outside / "victim/sub");
    WriteFile(outside / "victim/sub/precious.txt", "x");

    // A link on the way down from the base leads nowhere.
    fs::create_directory_symlink(outside.Path, bases.temp + "/hop");
    EXPECT_FALSE(fileRemoveTree(bases.temp + "/hop/victim", 99));
    fs::create_directories(bases.appData + "/real");
    fs::create_directory_symlink(outside.Path, bases.appData + "/real/hop");
    EXPECT_FALSE(fileRemoveTree(bases.appData + "/real/hop/victim/sub", 99));
    // A folder in no base is refused, whether it exists or not.
    EXPECT_FALSE(fileRemoveTree(outside / "victim", 99));
    EXPECT_FALSE(fileRemoveTree("/nim-no-such-folder-xyz", 3));
    EXPECT_TRUE(fs::exists(outside / "victim/sub/precious.txt"));

    // Below each base a tree goes, and a missing one counts as removed.
    for (const std::string& base : {bases.temp, bases.appData, bases.localAppData}) {
        fs::create_directories(base + "/~NIM/a/b");
        WriteFile(base + "/~NIM/a/b/c.txt", "c");
        EXPECT_TRUE(fileRemoveTree(base + "/~NIM", 99)) << base;
        EXPECT_FALSE(fs::exists(base + "/~NIM")) << base;
        EXPECT_TRUE(fileRemoveTree(base + "/missing/deeper", 99)) << base;
    }
    EXPECT_TRUE(fs::exists(bases.temp + "/hop"));
}
