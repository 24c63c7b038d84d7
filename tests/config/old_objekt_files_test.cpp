/*
 * Checks how the backup left by a settings conversion is set aside on a later load. Each test
 * writes a settings file, a backup or both into a fresh folder, calls RetireConversionBackup with
 * the path of OBJEKT.DAT, and then looks at the files and the logged messages. The settings file
 * has to stay byte for byte the same, and OBJEKT.DAT must not reappear.
 */
#include "config/OldObjektFiles.h"
#include "config_test_support.h"

#include <filesystem>

using namespace configtest;

namespace {

class LoggingHost : public Host {
public:
    void DebugLog(const std::string& text) override { Logged.push_back(text); }
    std::vector<std::string> Logged;
};

class OldObjektFilesTest : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        Log = std::make_shared<LoggingHost>();
        ModulDependentFunctions = Log;
        Folder = Root + "/projekt/";
        std::filesystem::create_directories(Folder);
    }
    // An old record whose project number is `number`, cut to `size` bytes.
    static std::string OldRecord(const std::string& number, size_t size = sizeof(t_OldObjekt)) {
        // Value initialisation zeroes the fields not set below. `size` must not exceed
        // sizeof(t_OldObjekt), since that many bytes are copied from `old`.
        t_OldObjekt old{};
        old.Identifier = number;
        old.Description = "Altbau";
        return std::string(reinterpret_cast<const char*>(&old), size);
    }
    bool Exists(const char* name) const { return std::filesystem::exists(Folder + name); }

    std::shared_ptr<LoggingHost> Log;
    std::string Folder;
};

TEST_F(OldObjektFilesTest, TheBackupIsRetiredAndNeverRestoredOverTheSettings) {
    struct Case {
        const char* name;
        std::string object;   // "Object" of the settings file
        std::string backup;   // OBJEKT.bak
        bool logged;
    };
    // Only the first case counts as the same project. The 100-byte backup does hold P2's data, but
    // the cut removes the number, so it is logged like a foreign one.
    const std::vector<Case> cases = {
        {"same project, other letter case", "abc-1", OldRecord("ABC-1"), false},
        {"another project", "P2", OldRecord("P1"), true},
        {"a backup too short to name a project", "P2", OldRecord("P2", 100), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini = "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nObject=" + c.object + "\r\n\r\n";
        WriteFile(Folder + "ObjectData.Ini", ini);
        WriteFile(Folder + "OBJEKT.bak", c.backup);
        // An earlier retired file is already there, so the move has to replace it.
        WriteFile(Folder + "OBJEKT.~dat", "older");
        // The host lives through all cases; without clearing, the third would count the second's
        // message too.
        Log->Logged.clear();

        RetireConversionBackup(Folder + "OBJEKT.DAT");

        EXPECT_EQ(ReadFile(Folder + "ObjectData.Ini"), ini);
        EXPECT_FALSE(Exists("OBJEKT.DAT"));
        EXPECT_FALSE(Exists("OBJEKT.bak"));
        EXPECT_EQ(ReadFile(Folder + "OBJEKT.~dat"), c.backup);
        EXPECT_EQ(Log->Logged.size(), c.logged ? 1u : 0u);
    }
}

TEST_F(OldObjektFilesTest, NothingHappensWithoutSettingsFileOrBackup) {
    WriteFile(Folder + "OBJEKT.bak", OldRecord("P1"));
    RetireConversionBackup(Folder + "OBJEKT.DAT");
    EXPECT_TRUE(Exists("OBJEKT.bak"));
    // With no settings file there is no project number to compare with, so the answer is false.
    EXPECT_FALSE(BackupBelongsToProject(Folder + "OBJEKT.DAT"));

    std::filesystem::remove(Folder + "OBJEKT.bak");
    WriteFile(Folder + "objectdata.ini", "[Common]\r\nObject=P1\r\n");
    RetireConversionBackup(Folder + "OBJEKT.DAT");
    EXPECT_FALSE(Exists("OBJEKT.~dat"));
    EXPECT_TRUE(Log->Logged.empty());

    // Names found whatever their letter case.
    WriteFile(Folder + "objekt.BAK", OldRecord("p1"));
    EXPECT_TRUE(BackupBelongsToProject(Folder + "OBJEKT.DAT"));
}

}  // namespace
