/*
 * Tests how a configuration loads, saves and notices changes of its file, how texts become typed
 * settings, and how the system path is found. The BaseConfig tests drive a small configuration
 * with one text setting for the user "anna" and then compare the bytes on disk. The ConfigValues
 * tests call static conversions without a configuration object. The NetworkPaths tests set up
 * mounts, a command line or a product ini through their fixture and ask the static path functions.
 * Failures are produced with real files, injected file faults and, in one test, a second process.
 */
#include "config_test_support.h"

#include "config/c_Configurations.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "platform/streams.h"
#include "support/FileFaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace configtest;

namespace {

// A configuration with one text setting in the user's file.
class TTestConfig : public TBaseConfig {
public:
    static constexpr const char* SingletonName = "TTestConfig";
    std::string FileName() const override { return GetUserConfigFileName(); }
    void ReadFromStream(TStream& stream) override {
        TVxMemIniFile ini(&stream, false);
        // An empty or missing entry gives "default", so a test can tell a setting that was read
        // from one that fell back.
        SetValue(Value, ini.ReadString("Test", "Value", ""), "default");
        ++Reads;
        // Thrown after Value is set and the read is counted, which leaves the object with settings
        // read only part way.
        if (ini.ReadString("Test", "Stop", "") == "1") throw Exception("read stopped");
    }
    void WriteToStream(TStream&, const std::string&) override {}
    void WriteToIni(TCustomIniFile& ini, const std::string&) override {
        // The exchange empties OnWrite before the hook runs, so a save that builds its text twice
        // still calls it once.
        if (OnWrite) std::exchange(OnWrite, nullptr)();
        ini.WriteString("Test", "Value", Value);
    }

    std::string Value;
    std::function<void()> OnWrite;  // once, while the next save builds its text
    int Reads = 0;

protected:
    // The tests reach this single entry as Tree()->Items(0) to set and check its change mark.
    void BuildTree() override { Tree()->Add(1, &Value, vtString, false, false); }
    void SetDefaults() override { Value = "default"; }
    void LoadKind(TDirectoryKind kind) override {
        if (kind == dkUser) LoadFromFile(FileName());
    }
    void SaveKind(TDirectoryKind kind) override {
        // "User" is the text that the expected files show as ConfigTyp in [Globals].
        if (kind == dkUser) WriteIniFile(FileName(), "User");
    }
};

class BaseConfig : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        Config = CreateConfig<TTestConfig>(SystemPath);
        // A fixed name keeps the expected paths independent of the account that runs the tests.
        Config->SetCurrentUserNameSource([] { return std::string("anna"); });
        Config->Init();
    }
    void TearDown() override {
        ReleaseSingleton(Config);
        ConfigEnvironment::TearDown();
    }
    // Spelled out rather than taken from Config->FileName(), so that a wrong path in the
    // configuration shows up.
    std::string UserFile() const { return SystemPath + "USER/anna/Y_User.ini"; }
    TTestConfig* Config = nullptr;
};

void SetModificationTime(const std::string& path, timespec when) {
    timespec times[2] = {when, when};
    // Sets access and modification time alike. A failing ASSERT leaves only this helper; the
    // calling test runs on.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec ModificationTime(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

}  // namespace

TEST_F(BaseConfig, FoldersLieUnderTheSystemPath) {
    EXPECT_EQ(Config->SysDir(), SystemPath + "SYS/");
    EXPECT_EQ(Config->UserConfigDirectory(), SystemPath + "USER/anna/");
    EXPECT_EQ(Config->TemplateDir(), SystemPath + "USER/Vorgabe/");
    EXPECT_EQ(Config->GetMachineConfigFileName(),
              SystemPath + "MACHINE/" + Config->MachineName() + "/Y_Machine.ini");
    // Without a system path the results must be empty, not relative paths such as "SYS/".
    Config->SetSyskonPath("");
    EXPECT_EQ(Config->SysDir(), "");
    EXPECT_EQ(Config->FileName(), "");
}

TEST_F(BaseConfig, ExistingFoldersAndFilesAreFoundIgnoringCase) {
    WriteFile(SystemPath + "user/ANNA/y_user.INI", "[Test]\r\nValue=on disk\r\n");
    // The folders take their spelling from the disk, the file name keeps its own; the load below
    // must still find y_user.INI.
    EXPECT_EQ(Config->FileName(), SystemPath + "user/ANNA/Y_User.ini");
    Config->Load(dkUser);
    EXPECT_EQ(Config->Value, "on disk");
    Config->Value = "changed";
    Config->Save(dkUser);
    // On a file system that tells case apart, a second tree "USER" beside "user" would mean that
    // the save had not found the existing folders.
    EXPECT_FALSE(std::filesystem::exists(SystemPath + "USER"));
    EXPECT_EQ(ReadFile(SystemPath + "user/ANNA/y_user.INI"),
              "[Test]\r\nValue=changed\r\n\r\n[Globals]\r\nConfigTyp=User\r\n\r\n");
    // Cleared first, so that "changed" can only come from the file.
    Config->Value.clear();
    Config->Load(dkUser);
    EXPECT_EQ(Config->Value, "changed");
}

TEST_F(BaseConfig, MissingFileIsMadeFromItsTemplate) {
    WriteFile(SystemPath + "USER/Vorgabe/Y_User.ini", "[Test]\r\nValue=template\r\n");
    Config->Load(dkUser);
    EXPECT_EQ(Config->Value, "template");
    // The file equals the template byte for byte, without the [Globals] section that a save would
    // add.
    EXPECT_EQ(ReadFile(UserFile()), "[Test]\r\nValue=template\r\n");
}

TEST_F(BaseConfig, MissingFileWithoutTemplateKeepsTheSettings) {
    Config->Value = "kept";
    Config->Load(dkUser);
    EXPECT_EQ(Config->Value, "kept");
    // Zero reads show that ReadFromStream was not called at all, not even with an empty stream.
    EXPECT_EQ(Config->Reads, 0);
    EXPECT_FALSE(std::filesystem::exists(SystemPath + "USER"));
}

TEST_F(BaseConfig, FolderInPlaceOfTheFileIsAClearError) {
    // Creates a folder that bears the name Y_User.ini itself.
    std::filesystem::create_directories(UserFile());
    Config->Value = "kept";
    EXPECT_THROW(Config->Load(dkUser), ENimConfigError);
    EXPECT_EQ(Config->Value, "kept");
    // A load that throws must not leave a state flag behind.
    EXPECT_EQ(Config->States, 0);
}

TEST_F(BaseConfig, UpdatedSeesNewTimesAndNewBytes) {
    WriteFile(UserFile(), "[Test]\r\nValue=one\r\n");
    Config->Load(dkUser);
    EXPECT_FALSE(Config->Updated());

    const timespec loaded = ModificationTime(UserFile());
    WriteFile(UserFile(), "[Test]\r\nValue=two\r\n");  // same size, other bytes
    // With size and time both as they were at the load, only a comparison of the bytes can find
    // the change.
    SetModificationTime(UserFile(), loaded);
    EXPECT_TRUE(Config->Updated());

    Config->Load(dkUser);
    EXPECT_FALSE(Config->Updated());
    SetModificationTime(UserFile(), timespec{loaded.tv_sec + 5, 0});
    EXPECT_TRUE(Config->Updated());  // a new time alone
}

TEST_F(BaseConfig, SavedFileIsNotReportedAsUpdated) {
    std::filesystem::create_directories(SystemPath + "USER/anna");
    Config->Value = "saved";
    Config->Save(dkUser);
    // The save has to remember the file as it wrote it, or its own write would look like someone
    // else's change.
    EXPECT_FALSE(Config->Updated());
}

TEST_F(BaseConfig, FailedWriteRaisesAndKeepsModifiedAndTheCache) {
    WriteFile(UserFile(), "[Test]\r\nValue=old\r\n");
    Config->Load(dkUser);
    // A copy taken before the failure; the text that never reached the disk must not get into the
    // cache.
    const std::string cached = GetCachedStream(UserFile()).MS;
    // The user's folder becomes a file: nothing can be written below it, not even by root.
    std::filesystem::remove_all(SystemPath + "USER/anna");
    WriteFile(SystemPath + "USER/anna", "not a folder");
    Config->Value = "new";
    Config->SetModified(true);
    EXPECT_ANY_THROW(Config->Save(dkUser));
    // Modified stays set because the change is still unsaved, while the saving flag must go even
    // when the save ends in an exception.
    EXPECT_TRUE(Config->Modified());
    EXPECT_FALSE(Config->States & cfgSaving);
    EXPECT_EQ(GetCachedStream(UserFile()).MS, cached);
}

TEST_F(BaseConfig, SettingsReadPartWayAreNotSaved) {
    const std::string text = "[Test]\r\nValue=file\r\nStop=1\r\n";
    WriteFile(UserFile(), text);
    EXPECT_THROW(Config->Load(dkUser), Exception);
    Config->Value = "changed";
    // Saving now would overwrite the file with settings that were never fully read, so the save
    // refuses and the file keeps its text.
    EXPECT_THROW(Config->Save(dkUser), ENimConfigError);
    EXPECT_EQ(ReadFile(UserFile()), text);
    WriteFile(UserFile(), "[Test]\r\nValue=file\r\n");
    // One complete load lifts the refusal.
    Config->Load(dkUser);  // read through
    Config->Value = "changed";
    Config->Save(dkUser);
    EXPECT_NE(ReadFile(UserFile()).find("Value=changed"), std::string::npos);
}

// A first save whose write, flush or rename fails leaves the folder as it was, without a file: the
// next load still makes the file from its template. A save whose file came into place is whole.
TEST_F(BaseConfig, AFailedFirstSaveLeavesNoFileAndTheTemplateIsStillTaken) {
    using file_faults::Kind;
    WriteFile(SystemPath + "USER/Vorgabe/Y_User.ini", "[Test]\r\nValue=template\r\n");
    const std::string folder = SystemPath + "USER/anna";
    std::filesystem::create_directories(folder);
    const std::pair<Kind, const char*> kinds[] = {{Kind::Write, "write"}, {Kind::Sync, "flush"}, {Kind::Rename, "rename"}};
    for (const auto& [kind, what] : kinds) {
        file_faults::ResetCounts();
        Config->Save(dkUser);  // counts the calls of a first save
        const int calls = file_faults::Count(kind);
        // With a count of zero the loop below would check nothing and still pass.
        ASSERT_GT(calls, 0) << what;
        for (int nth = 1; nth <= calls; ++nth) {
            // Removed in each round so that the save finds no file and is a first save again.
            std::filesystem::remove(UserFile());
            Config->Value = "saved";
            bool saved = true;
            {
                // The fault ends with this block; the checks and the load that follow work on an
                // undisturbed file system.
                file_faults::Scoped fault(kind, nth);
                try {
                    Config->Save(dkUser);
                } catch (const Exception&) {
                    saved = false;
                }
            }
            // Not each failing call has to fail the save, but a save that reports success must
            // have left the complete file.
            if (saved) {
                EXPECT_NE(ReadFile(UserFile()).find("Value=saved"), std::string::npos) << what << " " << nth;
                continue;
            }
            // An empty folder rules out a leftover temporary file as well as a half-written
            // target.
            EXPECT_TRUE(std::filesystem::is_empty(folder)) << what << " " << nth;
            Config->Init();
            Config->Load(dkUser);
            EXPECT_EQ(Config->Value, "template") << what << " " << nth;
        }
    }
}

// Another writer creates the missing file while a first save builds its text: the save does not
// write over it, but into it, as into every file it finds.
TEST_F(BaseConfig, AFirstSaveKeepsAFileAnotherWriterCreatedMeanwhile) {
    std::filesystem::create_directories(SystemPath + "USER/anna");
    // The hook runs inside WriteToIni, when the save is under way but its own file is not yet in
    // place.
    Config->OnWrite = [&] { WriteFile(UserFile(), "[Other]\r\nKey=1\r\n"); };
    Config->Value = "mine";
    Config->Save(dkUser);
    // The other writer's section stays in front, and the save appends [Globals] and [Test] behind
    // it.
    EXPECT_EQ(ReadFile(UserFile()), "[Other]\r\nKey=1\r\n\r\n[Globals]\r\nConfigTyp=User\r\n\r\n[Test]\r\nValue=mine\r\n\r\n");
    EXPECT_FALSE(Config->Updated());
}

TEST_F(BaseConfig, ReadOnlyConfigurationNeverWrites) {
    std::filesystem::create_directories(SystemPath + "USER/anna");
    Config->OnlyRead = true;
    Config->SetModified(true);
    Config->Tree()->Items(0)->Changed = true;
    Config->Save(dkUser);
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
    // The save does not throw, but since nothing was written, the marks must go on saying that
    // there are changes.
    EXPECT_TRUE(Config->Modified());
    EXPECT_TRUE(Config->Tree()->Items(0)->Changed);
}

TEST_F(BaseConfig, LoadAndSaveClearModifiedAndChangeMarks) {
    std::filesystem::create_directories(SystemPath + "USER/anna");
    // The unary plus turns both lambdas into plain function pointers of one type, which the braced
    // list needs. Load runs first, with neither file nor template, so the marks are cleared even
    // when nothing is read.
    for (auto step : {+[](TTestConfig* c) { c->Load(dkUser); }, +[](TTestConfig* c) { c->Save(dkUser); }}) {
        Config->SetModified(true);
        Config->Tree()->Items(0)->Changed = true;
        step(Config);
        EXPECT_FALSE(Config->Modified());
        EXPECT_FALSE(Config->Tree()->Items(0)->Changed);
        EXPECT_EQ(Config->States, 0);
    }
}

TEST_F(BaseConfig, WritingKeepsSectionsOfOtherConfigurations) {
    WriteFile(UserFile(), "[Other]\r\nKey=1\r\n\r\n[Globals]\r\nConfigTyp=Machine\r\n");
    Config->Value = "x";
    Config->Save(dkUser);
    // [Globals] keeps its place and only its ConfigTyp changes from Machine to User; the new
    // section goes to the end.
    EXPECT_EQ(ReadFile(UserFile()),
              "[Other]\r\nKey=1\r\n\r\n[Globals]\r\nConfigTyp=User\r\n\r\n[Test]\r\nValue=x\r\n\r\n");
}

// Another process holds the file against other writers while it replaces it: a save meanwhile
// waits for it and writes into the file as that process left it.
TEST_F(BaseConfig, ASaveWaitsForAnotherWriterAndKeepsWhatItWrote) {
    WriteFile(UserFile(), "[Globals]\r\nConfigTyp=User\r\n\r\n[Test]\r\nValue=old\r\n\r\n");
    // Through this pipe the child tells the parent that it holds the file.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        DWORD error = 0;
        // Sharing for reading only keeps other writers out for as long as the child has this
        // handle.
        const int fd = OpenSharedFile(UserFile(), FileAccess::ReadWrite, FileShare::Read,
                                      FileDisposition::OpenExisting, error);
        if (fd < 0 || write(ready[1], "x", 1) != 1) _exit(2);
        // Holds the file for 0.3 seconds, so that the parent's save meets it while it is still
        // held.
        usleep(300000);
        const DWORD written = ReplaceFileContent(UserFile(), ReadFile(UserFile()) + "[Other]\r\nKey=1\r\n\r\n");
        // _exit ends the child without running the test framework's or the parent's exit code a
        // second time. Code 2 means that the file was not held or the signal not sent, 3 that the
        // replacement failed.
        _exit(written == 0 ? 0 : 3);  // the handle goes with the process
    }
    char c;
    // Blocks until the child's byte arrives; without it the save could run before the file is
    // held.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    Config->Value = "new";
    EXPECT_NO_THROW(Config->Save(dkUser));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Both changes survive: the save replaced Value in place and kept the section the child had
    // added.
    EXPECT_EQ(ReadFile(UserFile()), "[Globals]\r\nConfigTyp=User\r\n\r\n[Test]\r\nValue=new\r\n\r\n[Other]\r\nKey=1\r\n\r\n");
    EXPECT_FALSE(Config->Updated());
    close(ready[0]);
    close(ready[1]);
}

TEST(ConfigValues, TextsBecomeTypedSettings) {
    auto host = std::make_shared<Host>();
    ModulDependentFunctions = host;
    bool b = false;
    TBaseConfig::SetValue(b, "2", false);
    EXPECT_TRUE(b);
    TBaseConfig::SetValue(b, "", true);
    EXPECT_TRUE(b);
    // 256 is 0x100, whose low byte is 0, while "2" above has a low byte other than 0.
    TBaseConfig::SetValue(b, "256", true);  // the low byte decides
    EXPECT_FALSE(b);
    int16_t s = 0;
    TBaseConfig::SetValue(s, "70000", 1);
    // The value wraps to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(s, static_cast<int16_t>(70000));
    uint8_t u = 0;
    TBaseConfig::SetValue(u, "", 9);
    EXPECT_EQ(u, 9);
    char c = 0;
    TBaseConfig::SetValue(c, "xyz", 'a');
    EXPECT_EQ(c, 'x');
    double d = 0;
    // A decimal comma is understood.
    TBaseConfig::SetValue(d, "1,5", 2.0);
    EXPECT_DOUBLE_EQ(d, 1.5);
    std::string t;
    TBaseConfig::SetValue(t, "", "def");
    EXPECT_EQ(t, "def");
    TGUID g{};
    const TGUID fallback{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // A text that is there but malformed also gives the fallback, not just an empty one.
    TBaseConfig::SetValue(g, "{not a guid}", fallback);
    EXPECT_EQ(g, fallback);
    // The host is global, so it is taken out again before other tests run.
    ModulDependentFunctions.reset();
}

TEST(ConfigValues, PlausibleDoubleDropsTinyAndHugeValues) {
    EXPECT_EQ(TBaseConfig::PlausibleDouble(1e-14, 1e-13), 0);
    // The limit applies to the magnitude: -2.5 is less than 1e-13 and still comes back unchanged.
    EXPECT_EQ(TBaseConfig::PlausibleDouble(-2.5, 1e-13), -2.5);
    EXPECT_EQ(TBaseConfig::PlausibleDouble(1e14, 1e-13), 0);
}

TEST(ConfigValues, OldBinaryFormIsKnownBySizeAndMissingGlobals) {
    struct Case {
        std::string Bytes;
        int64_t Size;
        bool Old;
    };
    // The first two cases pass the length because the bytes contain a zero, which would end a
    // plain C string. They differ only in the size compared with. The last two are 12 bytes long
    // as stated, so it is [Globals], in either case and at any place, that rules them out.
    const Case cases[] = {
        {std::string("\x01\x02\x03\x00\x05\x06", 6), 6, true},
        {std::string("\x01\x02\x03\x00\x05\x06", 6), 7, false},
        {"[globals]\r\nx", 12, false},
        {"x\r\n[Globals]", 12, false},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        stream.WriteBuffer(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
        // Starts in the middle to show that the test looks at the whole stream and puts the
        // position back.
        stream.SetPosition(2);
        EXPECT_EQ(TBaseConfig::IsOldBinaryConfig(stream, c.Size), c.Old) << c.Bytes;
        EXPECT_EQ(stream.Position(), 2);
    }
}

class NetworkPaths : public ConfigEnvironment {};

TEST_F(NetworkPaths, SharePathsMapToTheirMountPoint) {
    Mounts = {{"/mnt/x", "//srv/share"}, {"/mnt/nfs", "//nas/export"}};
    // Comes after Mounts is set, so that the drive list is built from these mounts.
    TBaseConfig::ResetNetworkDriveList();
    struct Case {
        std::string Path;
        bool UncAware;
        std::string Expected;
    };
    // Shares match whatever their case and slash direction. A UNC-aware call and an unknown share
    // keep their path and only gain the closing slash; an empty path gains none.
    const Case cases[] = {
        {"//srv/share/nim/system", false, "/mnt/x/nim/system/"},
        {"\\\\SRV\\Share\\nim", false, "/mnt/x/nim/"},
        {"//srv/share/nim/system", true, "//srv/share/nim/system/"},
        {"//nas/export", false, "/mnt/nfs/"},
        {"/local/path", false, "/local/path/"},
        {"//other/share/a", false, "//other/share/a/"},
        {"", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TBaseConfig::MapPath(c.Path, c.UncAware), c.Expected) << c.Path;
    TBaseConfig::MapPath("//other/share/a", false);
    // The loop had already asked for this path, so it is listed once although it failed twice.
    // Local and UNC-aware paths are not listed.
    EXPECT_EQ(TBaseConfig::NotMappedDrives(), std::vector<std::string>{"//other/share/a/"});
}

TEST_F(NetworkPaths, CommandLineSwitchGivesThePath) {
    struct Case {
        std::vector<std::string> Args;
        bool Found;
        std::string Path;
    };
    // The name counts in any case and at any place after the program, but not with a slash in
    // front. A closing slash is added where it is missing, not doubled.
    const Case cases[] = {
        {{"prog", "syskonpfad=/Data/Sys"}, true, "/Data/Sys/"},
        {{"prog", "-x", "SYSKONPFAD=/a/"}, true, "/a/"},
        {{"prog", "SYSKONPFAD="}, false, ""},
        {{"prog", "SYSKONPFAD=", "SYSKONPFAD=/b"}, false, ""},  // the first one decides
        {{"prog", "/SYSKONPFAD=/c"}, false, ""},
    };
    for (const Case& c : cases) {
        SetCommandLine(c.Args);
        std::string path;
        EXPECT_EQ(TBaseConfig::GetSyskonPathByCmdLIne(path), c.Found) << c.Args.back();
        // Without a find, the test asks nothing of the path's content.
        if (c.Found) {
            EXPECT_EQ(path, c.Path);
        }
    }
}

TEST_F(NetworkPaths, ProductIniGivesThePathOfItsSection) {
    EXPECT_EQ(TBaseConfig::GetNimIniPath(), Root + "/common/brenmark/nimbra/nim.ini");
    EXPECT_EQ(TBaseConfig::GetDefaultNimIniSection(), "Nimbra3300.0");
    std::string path;
    EXPECT_FALSE(TBaseConfig::GetSyskonPathFromNimIni(path, ""));
    WriteNimIni("[Nimbra3300.0]\r\nSystemPath=\r\nUNCAware=0\r\n[Other]\r\nSystemPath=/o\r\n");
    EXPECT_FALSE(TBaseConfig::GetSyskonPathFromNimIni(path, ""));
    // A section named by the caller is read instead, and its path gains the closing slash.
    EXPECT_TRUE(TBaseConfig::GetSyskonPathFromNimIni(path, "Other"));
    EXPECT_EQ(path, "/o/");
}

TEST_F(NetworkPaths, ProductIniIsWrittenOnlyWhenItExists) {
    TTestConfig* config = CreateConfig<TTestConfig>(SystemPath);
    // The configuration's own method, not the fixture's WriteNimIni(text) used below to create the
    // file.
    config->WriteNimIni();
    EXPECT_FALSE(std::filesystem::exists(NimIni()));
    WriteNimIni("[Nimbra3300.0]\r\nSystemPath=/old/\r\n");
    config->WriteNimIni();
    const std::string text = ReadFile(NimIni());
    // The new section carries a "W" in its name, so the existing [Nimbra3300.0] keeps its old
    // path, as the last check shows.
    EXPECT_NE(text.find("[NimbraW3300.0]\r\nSystemPath=" + SystemPath + "\r\nExeName="), std::string::npos) << text;
    EXPECT_NE(text.find("[LastUsed]\r\nSystemPath=" + SystemPath + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Nimbra3300.0]\r\nSystemPath=/old/\r\n"), std::string::npos) << text;
    // Released by hand, since this fixture does not own a configuration as BaseConfig does.
    ReleaseSingleton(config);
}

TEST_F(NetworkPaths, ReadOnlyTestOfTheProductIniCreatesNothing) {
    // A missing file counts as read-only, and the question must not create the folder on the way.
    EXPECT_TRUE(IsNimIniReadOnly());
    EXPECT_FALSE(std::filesystem::exists(Root + "/common"));
    WriteNimIni("[x]\r\n");
    EXPECT_FALSE(IsNimIniReadOnly());
    // Mode 0444 takes the write permission from the owner too.
    chmod(NimIni().c_str(), 0444);
    EXPECT_TRUE(IsNimIniReadOnly());
}
