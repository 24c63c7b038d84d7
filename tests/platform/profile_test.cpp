#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(Profile, ReadsValuesWithWindowsProfileRules) {
    fs::path dir = fs::temp_directory_path() / ("profile_" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("NIM_WINDOWS_DIR", dir.c_str(), 1);
    std::ofstream(dir / "Nim_Jex.ini", std::ios::binary)
        << "; comment\r\n[Other]\r\nCWD=wrong\r\n  [ defaultinfo ]  \r\n  cwd =  /data/k\xE4se  \r\n"
           "Quoted=\"  spaced  \"\r\nEmpty=\r\nREGEN_CHECK=0\n[Last]\r\nKey=last";
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::string expected;
    } cases[] = {
        {"DEFAULTINFO", "CWD", "ERROR", "/data/k\xE4se"},  // names ignore case and blanks; ANSI kept
        {"DefaultInfo", "Quoted", "", "  spaced  "},       // one pair of quotes removed
        {"DEFAULTINFO", "Empty", "x", ""},                 // an empty value is a value
        {"DEFAULTINFO", "REGEN_CHECK", "1", "0"},          // LF line ends as well
        {"DEFAULTINFO", "Missing", "dflt  ", "dflt"},      // default without trailing blanks
        {"DEFAULTINFO", "Missing", "  dflt", "  dflt"},    // leading blanks of the default stay
        {"Nowhere", "CWD", "ERROR", "ERROR"},
        {"Last", "Key", "", "last"},                       // no line end at the end of the file
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, "NIM_JEX.INI"), c.expected) << c.key;
    EXPECT_EQ(GetPrivateProfileString("DEFAULTINFO", "CWD", "ERROR", "NONE.INI"), "ERROR");
    EXPECT_EQ(GetPrivateProfileString("Last", "key", "", (dir / "nim_jex.ini").string()), "last");
    unsetenv("NIM_WINDOWS_DIR");
    fs::remove_all(dir);
}

TEST(Profile, LongValuesComeBackWhole) {
    const fs::path dir = fs::temp_directory_path() / ("profile_long_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path(200, 'p');  // held outside the string object itself
    std::ofstream(dir / "long.ini", std::ios::binary) << "[Paths]\r\nData=" << path << "\r\n";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetPrivateProfileString("Paths", "Data", "", (dir / "long.ini").string()), path);
    fs::remove_all(dir);
}

TEST(Profile, SectionNamesInFileOrderOnceAndRepeatedEntriesReadFirst) {
    fs::path file = fs::temp_directory_path() / ("profile_sections_" + std::to_string(getpid()) + ".ini");
    std::ofstream(file, std::ios::binary) << "[3300.0]\r\nExeName=a\r\n[LastUsed]\r\nX=1\r\n[3300.0 ]\r\n"
                                             "EXENAME=b\r\nSystemPath=s\r\n[Broken\r\nY=2\r\n[lastused]\r\n";
    TProfileFile ini(file.string());
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"3300.0", "LastUsed"}));
    ASSERT_NE(ini.Value("3300.0", "exename"), nullptr);
    EXPECT_EQ(*ini.Value("3300.0", "exename"), "a");        // first occurrence wins
    EXPECT_EQ(*ini.Value("3300.0", "SystemPath"), "s");     // a repeated section adds its keys
    EXPECT_EQ(ini.Value("LastUsed", "Y"), nullptr);         // a line without "]" ends the section
    EXPECT_EQ(TProfileFile((file.string() + ".missing")).SectionNames().size(), 0u);
    fs::remove(file);
}
