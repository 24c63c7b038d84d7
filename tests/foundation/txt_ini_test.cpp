// TXT.INI: the merge of the update file, the format patterns and the write at the end; the
// project lookup by name through its seam.

#include "foundation/KeyTexts.h"
#include "foundation/ProjectTableServices.h"
#include "foundation/TxtIni.h"
#include "foundation/YGlobals.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Adds the one folder that FakeConfig does not override and that holds TXT.INI. The tests give it
// with a slash at its end.
class TxtConfig : public testsupport::FakeConfig {
public:
    std::string SysStammDirectory() override { return SysStamm; }
    std::string SysStamm;
};

// Gives each test a folder and a configuration of its own; a test may still change Config after
// SetUp, as long as it does so before the first use of TXT.INI.
class TxtIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config->SysStamm = Dir.Path + "/";
        SetConfigServices(Config);
    }
    void TearDown() override {
        // Must come first: a changed TXT.INI is written here, which needs the configuration and
        // the folder, and the loaded content must not reach the next test.
        FinalizeTxtIni();
        SetConfigServices(nullptr);
    }
    std::string TxtIni() const { return Dir / "TXT.INI"; }
    std::string Update() const { return Dir / "TXTini.update.txt"; }

    TempDir Dir;
    std::shared_ptr<TxtConfig> Config = std::make_shared<TxtConfig>();
};

}  // namespace

TEST_F(TxtIniTest, UpdateLinesAreMergedTrimmedOnlyAtTheirEnds) {
    WriteFile(TxtIni(), "[Other]\r\nA=1\r\n[Formatpattern]\r\nMenge=#,##0.0\r\nLeer=x\r\n");
    // One line for each rule: a new value replaces the old, blanks go only at the ends of a line
    // and stay around the equals sign, an empty value is merged too, and a leading semicolon is
    // part of the name.
    WriteFile(Update(), "[Formatpattern]\r\nMenge=#,##0.000\r\n  Preis = 0.00  \r\nLeer=\r\n;Komma=,\r\n");
    // The old entry must be gone afterwards: the list is replaced, not added to.
    TStrings patterns{"stale=1"};
    LoadFormatPatterns(patterns);
    EXPECT_EQ(patterns, (TStrings{"Menge=#,##0.000", "Preis = 0.00", ";Komma=,"}));  // empty values left out
    EXPECT_FALSE(std::filesystem::exists(Update()));
    // Known names keep their place and new ones follow in the order of the update. Leer stays in
    // the file with its empty value, although the patterns leave it out.
    EXPECT_EQ(ReadFile(TxtIni()),
              "[Other]\r\nA=1\r\n\r\n[Formatpattern]\r\nMenge=#,##0.000\r\nLeer=\r\nPreis = 0.00\r\n;Komma=,\r\n\r\n");
}

TEST_F(TxtIniTest, UpdateWithoutSectionMergesNothingButTxtIniIsWritten) {
    // Lines ahead of a section have nowhere to go, and "[]" names no section, so its line is
    // dropped as well.
    WriteFile(Update(), "Menge=1\r\nPreis=2\r\n[]\r\nNoName=3\r\n");
    TStrings patterns;
    LoadFormatPatterns(patterns);
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(std::filesystem::exists(Update()));  // kept for a later, better update
    EXPECT_TRUE(std::filesystem::exists(TxtIni()));
    // There was no TXT.INI before, so the file now written is empty.
    EXPECT_EQ(ReadFile(TxtIni()), "");
}

TEST_F(TxtIniTest, UnknownSectionsAreMergedBesideTheKnownOnes) {
    WriteFile(TxtIni(), "[Formatpattern]\r\nMenge=1\r\n");
    // The line ahead of the first section is skipped, and x is merged although its value is empty.
    WriteFile(Dir / "Update.txt", "junk before\r\n[Neu]\r\nk=v\r\n[Formatpattern\r\nx=\r\n\r\n");
    EXPECT_TRUE(MergeTxtIniUpdate(Dir / "Update.txt"));
    // "[Formatpattern" loses its last character like any other section line.
    EXPECT_EQ(ReadFile(TxtIni()), "[Formatpattern]\r\nMenge=1\r\n\r\n[Neu]\r\nk=v\r\n\r\n[Formatpatter]\r\nx=\r\n\r\n");
    EXPECT_THROW(MergeTxtIniUpdate(Dir / "missing.txt"), Exception);
}

TEST_F(TxtIniTest, WrittenAtTheEndOnlyWhenChanged) {
    WriteFile(TxtIni(), "[A]\r\nk=1\r\n");
    // Sections and names are found whatever their letter case: the file has [A] and k.
    EXPECT_EQ(GetTxtIni().ReadString("a", "K", ""), "1");
    WriteFile(TxtIni(), "changed by another program");
    FinalizeTxtIni();  // nothing changed here: the file stays as the other program left it
    EXPECT_EQ(ReadFile(TxtIni()), "changed by another program");
    // FinalizeTxtIni dropped the loaded content, so this call reads the file again. [A] is
    // therefore gone from the result, and the other program's line, which stands in no section, is
    // not written back.
    GetTxtIni().WriteString("B", "n", "2");
    FinalizeTxtIni();
    EXPECT_EQ(ReadFile(TxtIni()), "[B]\r\nn=2\r\n\r\n");
}

// A system path without its master-data folder: the folder is made when the changed file is written.
TEST_F(TxtIniTest, WrittenAtTheEndIntoAMasterDataFolderNotMadeYet) {
    // Neither system nor SYS exists, so two levels of folders have to be made.
    Config->SysStamm = Dir.Path + "/system/SYS/";
    GetTxtIni().WriteString("B", "n", "2");
    FinalizeTxtIni();
    EXPECT_EQ(ReadFile(Dir / "system/SYS/TXT.INI"), "[B]\r\nn=2\r\n\r\n");
}

// Uses no fixture, so no configuration is set; the fixture's TearDown takes its own away again.
// The pattern list is emptied all the same, while asking for TXT.INI itself throws.
TEST(TxtIni, WithoutConfigurationNothingIsReadOrWritten) {
    TStrings patterns{"x=1"};
    LoadFormatPatterns(patterns);
    EXPECT_TRUE(patterns.empty());
    EXPECT_THROW(GetTxtIni(), Exception);
}

TEST(TxtIni, ProjectLookupByNameThroughTheProjectTable) {
    class FakeTable : public IProjectTableServices {
    public:
        bool GetProjectRecByNameKey(const std::string& key, void* record, int32_t& id) override {
            Keys.push_back(key);
            // Compares only the start of the key, because the key arrives filled up with blanks.
            if (key.rfind("Bau", 0) != 0 && key.rfind("Leer", 0) != 0) return false;
            // Fills the record to its end, so that its last byte can show that the whole of it
            // reached the caller.
            std::memset(record, 'r', kProjectRecordSize);
            // "Leer" reports success without an id, which the lookup has to treat as not found.
            id = key.rfind("Bau", 0) == 0 ? 42 : NoId;
            return true;
        }
        std::vector<std::string> Keys;
    };
    char record[kProjectRecordSize] = {};
    EXPECT_FALSE(FindProjectRecordByName(record, "Bau"));  // no project table yet
    auto table = std::make_shared<FakeTable>();
    SetProjectTableServices(table);
    // The fake host's StrToKey fills a key with blanks up to the width asked for.
    ModulDependentFunctions = std::make_shared<testsupport::FakeHost>();
    EXPECT_TRUE(FindProjectRecordByName(record, "  Bau 1\t"));
    EXPECT_EQ(record[kProjectRecordSize - 1], 'r');
    EXPECT_FALSE(FindProjectRecordByName(record, "Leer"));  // found, but without an id
    EXPECT_FALSE(FindProjectRecordByName(record, "Anderes"));
    // Both are global and are cleared ahead of the ASSERT below, which may leave the test early.
    ModulDependentFunctions = nullptr;
    SetProjectTableServices(nullptr);
    // The lookup made before the table was installed left no key, so three of the four calls are
    // recorded.
    ASSERT_EQ(table->Keys.size(), 3u);
    EXPECT_EQ(table->Keys[0], "Bau 1" + std::string(15, ' '));  // trimmed, 20 characters
}
