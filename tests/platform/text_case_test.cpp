// Letter case under the process locales the server may inherit, and the names found by it.
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/test_locale.h"
#include "platform/text_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(TextCase, AsciiAndWindows1252Folds) {
    NIM_UNDER_LOCALE(turkish, "tr_TR.UTF-8");
    struct Case {
        const char* A;
        const char* B;
        bool Same;
    } cases[] = {
        {"NIM_JEX.INI", "nim_jex.ini", true},
        {"Info", "INFO", true},
        {"I", "\xC4\xB1", false},   // dotless i is no ASCII letter
        {"i", "\xC4\xB0", false},   // nor the dotted capital I
        {"\xC3\x84", "\xC3\xA4", false},  // UTF-8 umlauts keep their case
        {"\xC4\x8A", "\xC4\x9A", false},  // bytes that are Windows-1252 letter pairs stay apart
        {"ab", "abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SameTextAscii(c.A, c.B), c.Same) << c.A << " / " << c.B;
    EXPECT_EQ(UpperCaseAscii("nim_jex.ini"), "NIM_JEX.INI");
    EXPECT_EQ(LowerCaseAscii("CLSID\\NIM"), "clsid\\nim");
    EXPECT_TRUE(StartsTextAscii("AM/PM", "am/"));
    EXPECT_LT(CompareTextAscii("item", "ITEMS"), 0);
    EXPECT_EQ(CompareTextAscii("Item", "iTEM"), 0);
    EXPECT_GT(CompareTextAscii("\xE4", "z"), 0);  // bytes above ASCII sort last
    // Windows-1252: ä ö ü š œ ž ÿ to their capitals; ß, µ and ÷ stay.
    EXPECT_EQ(UpperCaseAnsi("gr\xF6\xDF" "e \xE4\xFC\x9A\x9C\x9E\xFF \xB5\xF7"), "GR\xD6\xDF" "E \xC4\xDC\x8A\x8C\x8E\x9F \xB5\xF7");
}

TEST(TextCase, NamesAreFoundUnderATurkishLocale) {
    NIM_UNDER_LOCALE(turkish, "tr_TR.UTF-8");
    const fs::path dir = fs::temp_directory_path() / ("nim_case_" + std::to_string(getpid()));
    fs::create_directories(dir / "Sys");
    std::ofstream(dir / "Sys" / "nim_jex.ini") << "[INFO]\r\nPath=C:\\x\r\n";
    EXPECT_EQ(FindExistingPath(dir.string() + "/SYS/NIM_JEX.INI"), dir.string() + "/Sys/nim_jex.ini");
    EXPECT_EQ(GetPrivateProfileString("info", "PATH", "", (dir / "SYS" / "NIM_JEX.INI").string()), "C:\\x");

    // INI names are Windows-1252 and fold as such.
    std::ofstream(dir / "ansi.ini", std::ios::binary) << "[GR\xD6SSE]\r\nBREITE=4\r\n";
    EXPECT_EQ(GetPrivateProfileString("gr\xF6sse", "breite", "", (dir / "ansi.ini").string()), "4");

    TRegistry registry(TRegistryRoot::HKEY_CLASSES_ROOT, (dir / "registry.reg").string());
    registry.WriteString("CLSID\\{X}\\LocalServer32", "", "/bin/server");
    EXPECT_EQ(registry.ReadString("clsid\\{x}\\localserver32"), "/bin/server");
    EXPECT_TRUE(registry.KeyExists("CLSID\\{X}\\LOCALSERVER32"));
    fs::remove_all(dir);
}
