/*
 * Exercises TRegistry, a registry kept in a text file laid out like a .reg export. Values written
 * through one object are read back through a second one opened on the same file, and the file's
 * text is compared as a whole. The fixture hands out a store path below a private temporary folder
 * that does not exist yet, so the first write has to create the folder too. The location test does
 * without the fixture, since it works on the environment variables of the process.
 */
#include "platform/exception.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side out of each other's store.
        FDir = fs::temp_directory_path() / ("nim-registry-" + std::to_string(::getpid()));
        // A run that died before TearDown can have left a folder under a process id used again;
        // remove_all accepts a missing one.
        fs::remove_all(FDir);
        FFile = (FDir / "sub" / "registry.reg").string();
    }
    void TearDown() override { fs::remove_all(FDir); }
    // A missing file gives an empty string, so a comparison with expected text fails instead of
    // throwing.
    std::string FileText() const {
        std::ifstream in(FFile);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path FDir;
    std::string FFile;
};

TEST_F(RegistryTest, ValuesRoundTripThroughTheFileIgnoringLetterCase) {
    TRegistry reg(TRegistryRoot::HKEY_CLASSES_ROOT, FFile);
    // Nothing has been written yet, so there is no store file: reading it gives an empty optional
    // and no exception.
    EXPECT_FALSE(reg.ReadValue("CLSID\\{A}\\LocalServer32").has_value());
    reg.WriteString("CLSID\\{A}\\LocalServer32", "", "/opt/x/NimDataUiCom");
    reg.WriteString("CLSID\\{A}", "Text", "quote \" backslash \\ line\nbreak");
    reg.WriteString("clsid\\{a}\\localserver32", "", "/opt/y/NimDataUiCom");  // same key, same value

    TRegistry again(TRegistryRoot::HKEY_CLASSES_ROOT, FFile);
    EXPECT_EQ(again.ReadString("CLSID\\{a}\\LOCALSERVER32"), "/opt/y/NimDataUiCom");
    // Backslashes at either end of a key path are ignored, and value names match in any letter
    // case, as keys do.
    EXPECT_EQ(again.ReadString("\\CLSID\\{A}\\", "TEXT"), "quote \" backslash \\ line\nbreak");
    EXPECT_TRUE(again.KeyExists("CLSID"));  // parents are keys of their own
    EXPECT_EQ(again.ValueNames("CLSID\\{A}"), std::vector<std::string>{"Text"});
    // Roots are apart.
    EXPECT_FALSE(TRegistry(TRegistryRoot::HKEY_LOCAL_MACHINE, FFile).KeyExists("CLSID"));

    // The key keeps the spelling of its first write, LocalServer32, although the last write came
    // in lower case. A value takes one line: the default value is named @, quotes and backslashes
    // get a backslash, and a line break becomes \n.
    EXPECT_EQ(FileText(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CLASSES_ROOT]\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID]\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{A}]\n\"Text\"=\"quote \\\" backslash \\\\ line\\nbreak\"\n\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\LocalServer32]\n@=\"/opt/y/NimDataUiCom\"\n\n");
}

TEST_F(RegistryTest, DeleteKeyRemovesTheSubtreeOnly) {
    TRegistry reg(TRegistryRoot::HKEY_CLASSES_ROOT, FFile);
    reg.WriteString("CLSID\\{A}\\LocalServer32", "", "a");
    reg.WriteString("CLSID\\{A}\\ProgID", "", "p");
    // '-' sorts before '\\' and 'x' after it, so {A}-x lies between {A} and {A}\\LocalServer32. A
    // delete that stops at the first foreign key would leave subkeys behind, and one that compares
    // bare prefixes would take {A}-x and {A}x as well.
    reg.WriteString("CLSID\\{A}-x\\LocalServer32", "", "sorts between the key and its subkeys");
    reg.WriteString("CLSID\\{A}x", "", "same prefix");

    EXPECT_TRUE(reg.DeleteKey("clsid\\{a}"));
    EXPECT_FALSE(reg.KeyExists("CLSID\\{A}"));
    EXPECT_FALSE(reg.ReadValue("CLSID\\{A}\\ProgID").has_value());
    EXPECT_EQ(reg.ReadString("CLSID\\{A}-x\\LocalServer32"), "sorts between the key and its subkeys");
    EXPECT_EQ(reg.ReadString("CLSID\\{A}x"), "same prefix");
    EXPECT_FALSE(reg.DeleteKey("CLSID\\{A}"));
}

TEST_F(RegistryTest, DeleteKeyCanTakeTheParentsItEmptiedAndLeavesNoLockBehind) {
    TRegistry reg(TRegistryRoot::HKEY_CLASSES_ROOT, FFile);
    TRegistry machine(TRegistryRoot::HKEY_LOCAL_MACHINE, FFile);
    reg.WriteString("CLSID\\{A}\\LocalServer32", "", "a");
    reg.WriteString("CLSID\\{B}\\ProgID", "", "b");
    reg.WriteString("AppID", "", "keeps the root");
    machine.WriteString("SOFTWARE\\NimDataUi", "", "m");

    // With true the delete climbs: {A} is empty now and goes, while CLSID stays because of {B}.
    EXPECT_TRUE(reg.DeleteKey("CLSID\\{A}\\LocalServer32", true));
    EXPECT_FALSE(reg.KeyExists("CLSID\\{A}"));
    EXPECT_TRUE(reg.KeyExists("CLSID")) << "it still holds {B}";
    EXPECT_TRUE(reg.DeleteKey("CLSID\\{B}", true));
    EXPECT_FALSE(reg.KeyExists("CLSID"));
    EXPECT_TRUE(reg.KeyExists("")) << "the root holds another key";
    // Here the climb reaches the top: SOFTWARE and the root's own section vanish, so the expected
    // text names HKEY_CLASSES_ROOT alone.
    EXPECT_TRUE(machine.DeleteKey("SOFTWARE\\NimDataUi", true));
    EXPECT_EQ(FileText(), "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT]\n\n"
                          "[HKEY_CLASSES_ROOT\\AppID]\n@=\"keeps the root\"\n\n");

    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(FDir / "sub")) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"registry.reg"});
}

TEST_F(RegistryTest, HandWrittenStoreIsReadAndAnUnwritableOneRaises) {
    fs::create_directories(FDir / "sub");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // registry reads it.
    std::ofstream(FFile) << "; a comment\r\n[HKEY_CLASSES_ROOT\\WOW6432Node\\CLSID\\{B}\\ProgID]\r\n@=\"P.Q\"\r\n"
                            "garbage line\r\n\"Broken=\r\n";
    TRegistry reg(TRegistryRoot::HKEY_CLASSES_ROOT, FFile);
    EXPECT_EQ(reg.ReadString(std::string(Wow6432NodeKey) + "CLSID\\{B}\\ProgID"), "P.Q");

    // A file where the store's folder should be: writing fails with a clear error, the system's
    // reason and not the Windows text of the code it maps to.
    std::ofstream(FDir / "file") << "x";
    // A regular file in the place of a folder stops even a superuser, whom missing write
    // permission would not.
    const std::string store = (FDir / "file" / "registry.reg").string();
    TRegistry bad(TRegistryRoot::HKEY_CLASSES_ROOT, store);
    try {
        bad.WriteString("K", "", "v");
        ADD_FAILURE() << "a store below a file is written";
    } catch (const EOSError& e) {
        EXPECT_EQ(std::string(e.what()), "Registry store \"" + store + "\" can't be written: Not a directory");
    }
    // The failed write must not leave its value readable in the object either.
    EXPECT_FALSE(bad.ReadValue("K").has_value());
}

TEST(RegistryLocation, FromEnvironmentThenXdgConfigHome) {
    const char* old = std::getenv("NIM_REGISTRY_FILE");
    // setenv may invalidate the pointer from getenv, so the text is copied first; afterwards the
    // pointer just tells whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("NIM_REGISTRY_FILE", "/x/y.reg", 1);
    EXPECT_EQ(TRegistry::DefaultFileName(), "/x/y.reg");
    ::unsetenv("NIM_REGISTRY_FILE");
    const std::string config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    if (!config.empty()) {
        EXPECT_EQ(TRegistry::DefaultFileName(), config + "/nimdataui/registry.reg");
    }
    if (old) ::setenv("NIM_REGISTRY_FILE", saved.c_str(), 1);
}

}  // namespace
