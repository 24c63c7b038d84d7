/*
 * Checks which product INI is picked among three locations and what version list is read from it.
 * Tests that expect entries create stub executables first, because a section whose executable is
 * missing is left out of the list. They then write an INI with "@DIR@" pointing at those stubs and
 * only afterwards call FindNimIni or GetNimbraVersions. All paths lie below the fixture's Root, so
 * no state passes from one test to the next.
 */
#include "server/LocateNimIni.h"
#include "server/NimbraVersionInformation.h"
#include "server_test_support.h"

#include <gtest/gtest.h>

namespace {

class VersionsTest : public ServerTest {
protected:
    // Executables the INI fixtures name, below Root/"installed".
    void InstallExecutables() {
        // Existence is all that counts here, so three bytes of text stand for each program.
        for (const char* exe : {"3300/nim.exe", "3200/nim.exe", "3100/vestrano.exe", "3400/zeq.exe"})
            WriteFile(Root / "installed" / exe, "exe");
    }
    fs::path Installed() const { return Root / "installed"; }
};

}  // namespace

TEST_F(VersionsTest, FirstExistingLocationWinsAndGivesTheOemName) {
    InstallExecutables();
    std::string path, oem;
    EXPECT_FALSE(FindNimIni(path, oem));
    // The name is filled in even when nothing is found, so a caller has to go by the result and
    // not by `oem`.
    EXPECT_EQ(path, "");
    EXPECT_EQ(oem, "ZEQ");

    // The locations are filled from the lowest rank to the highest. The earlier files stay in
    // place, so each new hit also shows that it outranks them.
    WriteNimIni("ZEQ/NIM/nim.ini", Fixture("ini/zeq.ini"), Installed());
    ASSERT_TRUE(FindNimIni(path, oem));
    EXPECT_EQ(path, (Root / "appdata/ZEQ/NIM/nim.ini").string());
    EXPECT_EQ(oem, "ZEQ");

    // Folders of another letter case are found as well.
    WriteNimIni("Vestrano/NIM.INI", Fixture("ini/vestrano.ini"), Installed());
    ASSERT_TRUE(FindNimIni(path, oem));
    EXPECT_EQ(path, (Root / "appdata/Vestrano/NIM.INI").string());
    EXPECT_EQ(oem, "Vestrano");

    WriteNimIni("brenmark/nimbra/nim.ini", Fixture("ini/nim.ini"), Installed());
    ASSERT_TRUE(FindNimIni(path, oem));
    EXPECT_EQ(oem, "Nimbra");
}

TEST_F(VersionsTest, VersionSectionsOfTheProductIni) {
    InstallExecutables();
    WriteNimIni("brenmark/nimbra/nim.ini", Fixture("ini/nim.ini"), Installed());
    auto versions = GetNimbraVersions();
    // LastUsed and Morvaline are no versions; 3100.0 names a deleted file; NoExe has no ExeName.
    ASSERT_EQ(versions->GetCount(), 3);

    // The section is a bare number, and the entry still gets a name, the same as the OEM name.
    auto v3300 = versions->GetNimbraInformation(0);
    EXPECT_EQ(v3300->GetSection(), "3300.0");
    EXPECT_EQ(v3300->GetName(), "Nimbra");
    EXPECT_EQ(v3300->GetVersion(), "3300.0");
    EXPECT_EQ(v3300->GetVersionName(), "3300.0");
    EXPECT_EQ(v3300->GetOEMName(), "Nimbra");
    EXPECT_EQ(v3300->GetExeName(), (Installed() / "3300/nim.exe").string());
    EXPECT_EQ(v3300->GetSystemPath(), (Installed() / "3300/system").string());
    EXPECT_DOUBLE_EQ(v3300->GetVersionNo(), 3300.0);

    auto v3200 = versions->GetNimbraInformation(1);
    EXPECT_EQ(v3200->GetSection(), "Nimbra 3200.0");
    // The section "Nimbra 3200.0" is split before the number, and the name keeps its trailing
    // blank.
    EXPECT_EQ(v3200->GetName(), "Nimbra ");
    EXPECT_EQ(v3200->GetVersion(), "3200.0");
    EXPECT_EQ(v3200->GetVersionName(), "Nimbra Classic");
    EXPECT_EQ(v3200->GetSystemPath(), "");
    EXPECT_DOUBLE_EQ(v3200->GetVersionNo(), 3200.0);

    // A numeric section that yields neither name nor version still counts as an entry; its number
    // is then 0.0.
    auto odd = versions->GetNimbraInformation(2);
    EXPECT_EQ(odd->GetSection(), "12.5");
    EXPECT_EQ(odd->GetName(), "");
    EXPECT_EQ(odd->GetVersion(), "");
    EXPECT_DOUBLE_EQ(odd->GetVersionNo(), 0.0);

    // With three entries the valid indexes are 0 to 2; the values just outside give null.
    EXPECT_EQ(versions->GetNimbraInformation(-1), nullptr);
    EXPECT_EQ(versions->GetNimbraInformation(3), nullptr);
}

TEST_F(VersionsTest, SearchesIgnoreCaseAndHandOutCopies) {
    InstallExecutables();
    WriteNimIni("brenmark/nimbra/nim.ini", Fixture("ini/nim.ini"), Installed());
    auto versions = GetNimbraVersions();
    auto found = versions->FindSection("3300.0");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetExeName(), (Installed() / "3300/nim.exe").string());
    // Changing the result must not reach the list, so the second search has to return the old
    // path.
    found->SetExeName("changed");
    EXPECT_EQ(versions->FindSection("3300.0")->GetExeName(), (Installed() / "3300/nim.exe").string());

    EXPECT_EQ(versions->FindSection("3200.0"), nullptr);  // the section is "Nimbra 3200.0"
    ASSERT_NE(versions->FindSection("NIMBRA 3200.0"), nullptr);
    EXPECT_EQ(versions->FindSection("3100.0"), nullptr);
    EXPECT_EQ(versions->FindSection("LastUsed"), nullptr);

    // The search goes by the bare file name of the executable, not by its full path.
    auto byExe = versions->FindInstallation("NIM.EXE");
    ASSERT_NE(byExe, nullptr);
    EXPECT_EQ(byExe->GetSection(), "3300.0");
    // This file exists on disk, but the search covers the listed entries only.
    EXPECT_EQ(versions->FindInstallation("vestrano.exe"), nullptr);
}

TEST_F(VersionsTest, OtherLocationsCarryTheirOemNameAndQuotedValues) {
    InstallExecutables();
    WriteNimIni("vestrano/nim.ini", Fixture("ini/vestrano.ini"), Installed());
    auto versions = GetNimbraVersions();
    ASSERT_EQ(versions->GetCount(), 1);
    auto v = versions->GetNimbraInformation(0);
    EXPECT_EQ(v->GetName(), "Vestrano");
    EXPECT_EQ(v->GetVersion(), "3100.0");
    EXPECT_EQ(v->GetOEMName(), "Vestrano");

    // The Vestrano INI outranks the one of ZEQ, so it has to go before the second half can see the
    // other file.
    fs::remove_all(Root / "appdata/vestrano");
    WriteNimIni("ZEQ/NIM/nim.ini", Fixture("ini/zeq.ini"), Installed());
    versions = GetNimbraVersions();
    ASSERT_EQ(versions->GetCount(), 1);
    v = versions->GetNimbraInformation(0);
    EXPECT_EQ(v->GetName(), "ZEQ ");
    EXPECT_EQ(v->GetVersion(), "3400.0");
    EXPECT_EQ(v->GetExeName(), (Installed() / "3400/zeq.exe").string());
}

TEST_F(VersionsTest, NoIniGivesAnEmptyList) {
    auto versions = GetNimbraVersions();
    // Without an INI the result is still a list object, and its searches give null.
    EXPECT_EQ(versions->GetCount(), 0);
    EXPECT_EQ(versions->FindSection("3300.0"), nullptr);
    EXPECT_EQ(versions->FindInstallation("nim.exe"), nullptr);
    EXPECT_EQ(versions->GetNimbraInformation(0), nullptr);
}

TEST(NimbraInformation, VersionNumberUsesThePointWhateverTheSettings) {
    TNimbraInformation info;
    // A comma makes the whole text invalid: "3300,5" gives 0.0, not 3300. Blanks around the number
    // are ignored.
    const std::pair<const char*, double> cases[] = {
        {"3300.0", 3300.0}, {"2800.07", 2800.07}, {"3300,5", 0.0}, {"", 0.0}, {"abc", 0.0}, {" 3100.5 ", 3100.5}};
    for (const auto& [text, value] : cases) {
        info.SetVersion(text);
        EXPECT_DOUBLE_EQ(info.GetVersionNo(), value) << text;
    }
}

TEST_F(VersionsTest, ValuesLoseOnePairOfSingleOrDoubleQuotes) {
    InstallExecutables();
    // VersionName is wrapped in double quotes around single ones, and only the outer pair goes.
    // The quoted ExeName must lose its quotes before the file is looked up, or the section would
    // not be listed.
    WriteNimIni("brenmark/nimbra/nim.ini",
                "[3300.0]\r\nExeName='@DIR@/3300/nim.exe'\r\nVersionName=\"'Pro'\"\r\nSystemPath='sys\"\r\n",
                Installed());
    auto versions = GetNimbraVersions();
    ASSERT_EQ(versions->GetCount(), 1);
    auto v = versions->GetNimbraInformation(0);
    EXPECT_EQ(v->GetExeName(), (Installed() / "3300/nim.exe").string());
    EXPECT_EQ(v->GetVersionName(), "'Pro'");
    EXPECT_EQ(v->GetSystemPath(), "'sys\"");  // quotes that don't match stay
}
