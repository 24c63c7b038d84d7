// Path, currency, text and bit helpers; the operating-system helpers.

#include "foundation/OsHelpers.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "platform/command_line.h"
#include "platform/exception.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ScopedConfig;

// Checks the helpers for paths, currencies, texts, bits, command-line values and calls to the
// operating system. Several path and currency tests first call a helper without a configuration to
// fix its fallback, then install one with ScopedConfig and set the fields the helper reads. Mount
// lookups use a fixture table, read as a stream or laid over the real one in a child process.
// Environment variables, the command line and ProductVersionInfo belong to the whole process, so
// tests that change them put them back.
TEST(PathHelpers, ProjectRootPaths) {
    EXPECT_EQ(AddPathDelimiter(""), "");
    EXPECT_EQ(AddPathDelimiter("/a"), "/a/");
    EXPECT_EQ(RemoveLeadingPathDelimiters("//a/b"), "a/b");
    EXPECT_EQ(ExpandObjektstammPath(""), "");  // no configuration: no root
    EXPECT_EQ(ExpandObjektstammPath("/abs/p"), "/abs/p/");
    ScopedConfig config;
    config->Objektstamm = "/data/projekte";
    EXPECT_EQ(ExpandObjektstammPath(""), "/data/projekte");
    EXPECT_EQ(ExpandObjektstammPath("P1"), "/data/projekte/P1/");
    EXPECT_EQ(ExpandObjektstammPath("/other/P2/"), "/other/P2/");
    EXPECT_EQ(ShortenObjektstammPath("/data/projekte/P1/LV"), "/.../P1/LV");
    // Folder names are compared whole: projekteX merely begins with the root's letters and is no
    // folder below it.
    EXPECT_EQ(ShortenObjektstammPath("/data/projekteX/P1"), "/data/projekteX/P1");
    EXPECT_EQ(MakeRelativeToBase("/data", "/data/p/q"), "p/q/");
    EXPECT_EQ(MakeRelativeToBase("/data", "/other"), "/other");
    EXPECT_EQ(MakeRelativeToBase("", "/data"), "/data");
}

TEST(PathHelpers, UserTempAndBlockDataFolders) {
    EXPECT_EQ(GetUserTempDirectory(), "");
    EXPECT_EQ(GetBlockdatenDirectory(), "");
    testsupport::TempDir dir;
    ScopedConfig config;
    config->UserConfig = dir.Path;
    config->Basis = "/base/";
    EXPECT_EQ(GetUserTempDirectory(), dir.Path + "/Temp");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path + "/Temp"));
    EXPECT_EQ(config->Forced.size(), 1u);
    EXPECT_EQ(GetBlockdatenDirectory(), "/base/Blockdaten");
}

TEST(PathHelpers, UniversalNames) {
    EXPECT_EQ(GetUniversalName("\\\\server\\share"), "\\\\server\\share");
    EXPECT_EQ(GetUniversalName("//server/share/x"), "//server/share/x");
    EXPECT_EQ(GetUniversalName("/proc"), "");  // a local file system
    EXPECT_EQ(GetUniversalName("relative"), "");
    EXPECT_EQ(ExpandRemoteDrivePath("/proc/self"), "/proc/self");
}

TEST(PathHelpers, UniversalNamesFromTheMountTable) {
    auto unc = [](const char* path) {
        // Reading uses up the stream, so each lookup opens the table anew.
        std::ifstream table(NIM_FIXTURES_DIR "/foundation/mountinfo");
        return GetUniversalName(path, table);
    };
    EXPECT_EQ(unc("/mnt/projekte/P1/LV.Y0"), "//fileserver/export/projekte/P1/LV.Y0");
    EXPECT_EQ(unc("/mnt/projekte"), "//fileserver/export/projekte");
    // mountinfo writes a blank in a path as \040, which has to be turned back before the mount
    // point can match.
    EXPECT_EQ(unc("/mnt/office share/Briefe"), "//nas/Office/Briefe");
    EXPECT_EQ(unc("/mnt/projekte/local/x"), "");  // a local mount below the network one
    EXPECT_EQ(unc("/mnt/projekteX"), "");         // not below the mount point
    EXPECT_EQ(unc("/home/anna"), "");
}

TEST(PathHelpers, PathsOnNetworkMountsStayAsTheyAre) {
    // A child with its own mount table, in which /mnt/projekte is an NFS share.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit code, as test failures recorded in it would not reach the
    // parent: 77 for no private table, 78 for a table that is not seen, 1 for a rewritten path.
    // _exit ends it without running inherited exit handlers or flushing copied buffers.
    if (pid == 0) {
        // The mounts are made private first, so the bind mount does not spread to the parent's
        // namespace. The fixture then covers the mountinfo that the child itself reads.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(NIM_FIXTURES_DIR "/foundation/mountinfo", "/proc/self/mountinfo", nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        if (GetUniversalName("/mnt/projekte/P1") != "//fileserver/export/projekte/P1") _exit(78);
        _exit(ExpandRemoteDrivePath("/mnt/projekte/P1") == "/mnt/projekte/P1" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount table for a child (needs root)";
    ASSERT_NE(WEXITSTATUS(status), 78) << "the child does not see its own mount table";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a path on a network mount was rewritten";
    EXPECT_EQ(ExpandRemoteDrivePath("//server/share/x"), "//server/share/x");
}

TEST(PathHelpers, CurrencyOfADataPath) {
    EXPECT_THROW(GetIdWaehrungForPath("/x"), Exception);  // needs the configuration
    t_WaeBetrag dst{5, 5}, src{100, 3};
    ConvertWaeBetragToProject(dst, src, "/x");
    EXPECT_EQ(dst.Betrag, 100);
    EXPECT_EQ(dst.IdWaehrung, -1);

    ScopedConfig config;
    config->Objekt = "/data/P1/";
    config->BaseCurrency = 1;
    EXPECT_EQ(GetIdWaehrungForPath("/data/other"), 1);
    config->ProjectOfPath = 9;
    // The missing closing delimiter does not matter either, and the answer is 9 from
    // ProjectOfPath, not the base currency 1.
    EXPECT_EQ(GetIdWaehrungForPath("/DATA/p1"), 9);  // the active folder, ignoring case
    config->Active = 4;
    EXPECT_EQ(GetIdWaehrungForPath("/data/P1"), 4);

    // The target is 9 from ProjectOfPath even though Active now says 4; 100 in currency 3 becomes
    // 200 in currency 9.
    ConvertWaeBetragToProject(dst, src, "/data/P1");
    EXPECT_EQ(dst.Betrag, 200);
    EXPECT_EQ(dst.IdWaehrung, 9);
    t_WaeBetrag same{100, 9};
    ConvertWaeBetragToProject(dst, same, "/data/P1");
    EXPECT_EQ(dst.Betrag, 100);
    EXPECT_EQ(dst.IdWaehrung, -1);  // same currency: no conversion
}

namespace {
struct Product : IProductVersionInfo {
    std::string OemName() override { return "Partner zeq Edition"; }
    std::string CommonIniPath() override { return {}; }
    std::string IniSectionPrefixRead() override { return {}; }
    std::string IniSectionPrefixWrite() override { return {}; }
    std::string UserDataFolderName() override { return {}; }
    std::string LocalDataFolderName() override { return {}; }
};
}  // namespace

TEST(PathHelpers, ZeqEdition) {
    // Product information alone does not make the edition, nor does a configuration added to it;
    // the answer changes once Oem is set.
    ProductVersionInfo = std::make_shared<Product>();
    EXPECT_FALSE(IsZeqOemEdition());
    ScopedConfig config;
    EXPECT_FALSE(IsZeqOemEdition());
    config->Oem = true;
    EXPECT_TRUE(IsZeqOemEdition());
    ProductVersionInfo.reset();
}

TEST(TextHelpers, FieldsAndParts) {
    // Fields count from 1; 0 is taken as the first, and a number past the last field gives an
    // empty text.
    EXPECT_EQ(GetDelimitedField("a|b|c", 2, '|'), "b");
    EXPECT_EQ(GetDelimitedField("a|b|c", 4, '|'), "");
    EXPECT_EQ(GetDelimitedField("a||c", 2, '|'), "");
    EXPECT_EQ(GetDelimitedField("a|b", 0, '|'), "a");
    EXPECT_EQ(GetDelimitedField("\xC3\xA4|\xD0\x96", 2, '|'), "?");  // outside the code page
    EXPECT_EQ(GetDelimitedField("\xC3\xA4|b", 1, '|'), "\xC3\xA4");
    std::string l, r;
    SplitAtChar("key=value=x", l, r, '=');
    EXPECT_EQ(l, "key");
    EXPECT_EQ(r, "value=x");
    // Without the separator the whole text goes left, and r loses its earlier "value=x".
    SplitAtChar("plain", l, r, '=');
    EXPECT_EQ(l, "plain");
    EXPECT_EQ(r, "");
    EXPECT_EQ(TextBeforeChar("a.b", '.'), "a");
    EXPECT_EQ(TextBeforeChar("ab", '.'), "ab");
    // Both characters of && go, which leaves two blanks, and the text is cut at the tab before the
    // shortcut.
    EXPECT_EQ(StripCaptionMarks("&Datei && Ende\tStrg+Q"), "Datei  Ende");
    struct Case {
        const char* Text;
        char Kind;
        const char* Expected;
    } cases[] = {
        {"Abc|-x", 'M', ""}, {"Abc|-x", 'm', "x"},  {"Abc|-x", 'C', "Abc"},   {"-Abc|x", 'L', ""},
        {"-Abc|x", 'l', "Abc"}, {"solo", 'M', "solo"}, {"a|b#9c#9d", 'I', "b\tc#9d"}, {"a|b#9c", 'M', "b#9c"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetTextPart(c.Text, c.Kind), c.Expected) << c.Text << " " << c.Kind;
}

TEST(TextHelpers, BitsCountFromOne) {
    EXPECT_TRUE(IsBitSet(5, 1));
    EXPECT_TRUE(IsBitSet(5, 3));
    EXPECT_FALSE(IsBitSet(5, 2));
    // 0xC1 is 1100 0001 in binary; bit 8 is 0x80, and without it 0x41 remains.
    EXPECT_EQ(ClearBit(0xC1, 8), 0x41);
    EXPECT_EQ(SetBit(0x01, 8), 0x81);
    EXPECT_EQ(BitMask(33), 1u);  // the shift counts modulo 32
    // The mask of bit 9 is 0x100, of which a byte keeps nothing. With no bits to look for the test
    // holds, and setting or clearing changes nothing.
    EXPECT_TRUE(IsBitSet(0, 9));  // empty byte mask
    EXPECT_EQ(SetBit(0x12, 9), 0x12);
    EXPECT_EQ(ClearBit(0x12, 12), 0x12);
}

TEST(OsHelpers, BuildRecord) {
    struct Case {
        const char* Text;
        int Major, Minor, Build;
    } cases[] = {{"10.0.19045", 10, 0, 19045}, {"6", 6, 0, 0}, {"a.b", 0, 0, 0}, {"6.1.7601.24000", 6, 1, 7601}, {"", 0, 0, 0}};
    for (const auto& c : cases) {
        TOSBuild b = TOSBuild::FromString(c.Text);
        EXPECT_EQ(b.Major, c.Major) << c.Text;
        EXPECT_EQ(b.Minor, c.Minor) << c.Text;
        EXPECT_EQ(b.Build, c.Build) << c.Text;
    }
    TOSBuild newer = TOSBuild::FromString("10.0.19045"), older = TOSBuild::FromString("10.0.17763");
    newer.Name = "one";
    TOSBuild same = TOSBuild::FromString("10.0.19045");
    // The names differ, yet the two records must compare equal below: the version numbers decide.
    same.Name = "other";
    EXPECT_GT(newer, older);
    EXPECT_LE(older, newer);
    EXPECT_EQ(newer, same);
    EXPECT_EQ(newer.AsString(), "10.0.19045");
    TOSBuild os = TOSBuild::FromOS();
    EXPECT_GT(os.Major, 0);
    EXPECT_FALSE(TOSBuild::GetPrettyName().empty());
}

TEST(OsHelpers, CommandLineValues) {
    SetCommandLine({"prog", "-usr=anna", "/date:2025-01-02", "-u=x", "--type=renderer", "plain=1"});
    std::string v;
    EXPECT_TRUE(FindCmdLineValue("usr", v, "-/", true));
    EXPECT_EQ(v, "anna");
    EXPECT_TRUE(FindCmdLineValue("DATE", v, "-/", true));
    EXPECT_EQ(v, "2025-01-02");
    EXPECT_FALSE(FindCmdLineValue("DATE", v, "-/", false));
    EXPECT_FALSE(FindCmdLineValue("u", v, "-/", true));  // separator too early
    // The first character is passed over whatever it is, so "lain" finds plain=1.
    EXPECT_TRUE(FindCmdLineValue("lain", v, "", true));   // any parameter when no switch characters
    EXPECT_EQ(v, "1");
    // The name has to bring one of the two dashes itself: -type= matches --type=renderer, type=
    // does not.
    EXPECT_TRUE(FindCmdLineParamValue("-type=", v));
    EXPECT_EQ(v, "renderer");
    EXPECT_FALSE(FindCmdLineParamValue("type=", v));
    SetCommandLine({"prog", "-usr:anna"});
    EXPECT_TRUE(FindCmdLineValue("usr", v, "-", true));
    EXPECT_EQ(v, "anna");
    ResetCommandLine();
}

TEST(OsHelpers, AccountsTempFolderAndReports) {
    uint32_t size = 10;
    SID sid{};
    std::string me = CurrentAccountName();
    // The first call offers 10 bytes, gets error 122 and learns the needed 28 through size; the
    // second call succeeds with that.
    EXPECT_EQ(GetAccountSid(me, &sid, size), 122u);
    EXPECT_EQ(size, 28u);
    EXPECT_EQ(GetAccountSid(me, &sid, size), 0u);
    EXPECT_EQ(sid.RID, static_cast<uint32_t>(geteuid()));

    testsupport::TempDir dir;
    setenv("NIM_TEMP_DIR", dir.Path.c_str(), 1);
    EXPECT_EQ(GetWindowsTempPath(), dir.Path + "/");
    setenv("NIM_TEMP_DIR", ("/" + std::string(300, 'x')).c_str(), 1);
    EXPECT_EQ(GetWindowsTempPath(), "");  // does not fit
    unsetenv("NIM_TEMP_DIR");

    EXPECT_EQ(BugReports, "BugReports");
    // At 7 seconds and 5 milliseconds the stamp ends in 075, so this tail has three to five
    // digits.
    std::string stamp = GetSessionTimeStamp();
    // Seconds, then the milliseconds without leading zeros.
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d\d{1,3})"))) << stamp;
    // The same text comes back although time has moved on: the stamp is kept from the first
    // request.
    EXPECT_EQ(GetSessionTimeStamp(), stamp);
}

TEST(OsHelpers, FileManagerIsAskedWithFileUris) {
    // A stand-in for gdbus first on the search path records the arguments it is called with.
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "gdbus", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n");
    ::chmod((dir / "gdbus").c_str(), 0755);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.Path + ":" + savedPath).c_str(), 1);
    const bool shown = OpenFolderAndSelectFiles({"/data/it's 100%/K\xC3\xA4se.txt", "/data/it's 100%/a b\\c.txt"});
    // PATH is restored before the checks, so a failing one cannot leave the fake gdbus in the
    // search path.
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_TRUE(shown);
    const std::string args = testsupport::ReadFile(dir / "args");
    // The list is one argument of quoted URIs, so an apostrophe in a path becomes %27 and cannot
    // end its quotes. The ä is escaped as its two UTF-8 bytes, C3 and A4, and the slashes between
    // folders stay.
    EXPECT_NE(args.find("\n['file:///data/it%27s%20100%25/K%C3%A4se.txt', "
                        "'file:///data/it%27s%20100%25/a%20b%5Cc.txt']\n"),
              std::string::npos)
        << args;
}

TEST(OsHelpers, FilesOutsideTheCommonFolderAreRefused) {
    EXPECT_FALSE(OpenFolderAndSelectFiles({}));
    try {
        // The first file's folder, /a/, is the common root. /A/y.txt passes because letter case is
        // ignored, and /b/z.txt is named in the error.
        OpenFolderAndSelectFiles({"/a/x.txt", "/A/y.txt", "/b/z.txt"});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "File \"/b/z.txt\" is not in common root \"/a/\"");
    }
}
