// Whole-file replacement, the write forms of the profile functions, the VCL-style INI file over
// them and the Windows-1252 case fold they compare names with.

#include "platform/inifiles.h"
#include "platform/profile.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "platform/text_case.h"

#include "support/ExclusiveHolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

using testsupport::ExclusiveHolder;

namespace {

// A fresh directory for one test, removed with all it holds when the object goes. mkdtemp writes
// the chosen name over the X's in pattern, which is why that string must be writable.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "nim-iniwrite-XXXXXX").string();
        Path = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(Path); }
    std::string operator/(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
};

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// can be read back at once.
void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `write` in a child process whose writes past 1 KiB fail as on a full disk; true when it
// answered an error.
bool FailsOnAFullDisk(const std::function<DWORD()>& write) {
    // The child works on a copy of the memory: what `write` captured by reference is the child's
    // own, and only the files and the exit status reach the parent.
    pid_t pid = fork();
    if (pid == 0) {
        // Past the limit the kernel sends SIGXFSZ, which would end the child. With the signal
        // ignored the write call fails instead, and the code under test gets an error to handle.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both lowered, and an ordinary process can't raise the hard one
        // again; this is why it is done in a child.
        struct rlimit limit {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit leaves without the exit handlers and without flushing output buffers copied from
        // the parent. The status is turned round: 0 means that `write` answered an error.
        _exit(write() == 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives false, so a crash does not pass for a reported error.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(TextCaseAnsi, ComparesWindows1252NamesIgnoringCase) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"Section", "SECTION", true},
        {"K\xE4se", "K\xC4SE", true},      // ä / Ä
        {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", true},  // š œ ž ÿ
        {"Stra\xDF" "e", "STRASSE", false},  // ß has no single-byte capital
        {"\xF7", "\xD7", false},             // ÷ and × are signs, not letters
        {"a", "ab", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SameTextAnsi(c.a, c.b), c.same) << c.a;
    EXPECT_LT(CompareTextAnsi("abc", "ABD"), 0);
    EXPECT_GT(CompareTextAnsi("b", "A"), 0);
    // A name that is the beginning of another sorts before it, whatever the case of the letters.
    EXPECT_LT(CompareTextAnsi("ab", "AB c"), 0);
    // The fold does not follow the process locale.
    setlocale(LC_ALL, "tr_TR.UTF-8");
    // Turkish rules would give i a dotted capital, which Windows-1252 does not have. Where that
    // locale is not installed, setlocale returns null and the locale stays as it was.
    EXPECT_EQ(UpperCaseAnsi("iI\xE9"), "II\xC9");
    setlocale(LC_ALL, "C");
}

TEST(ReplaceFile, NewContentReplacesOldAndKeepsItsMode) {
    Folder dir;
    const std::string file = dir / "Settings.INI";
    Put(file, "old");
    chmod(file.c_str(), 0640);
    ASSERT_EQ(ReplaceFileContent(dir / "settings.ini", "new\r\n"), 0u);  // found ignoring case
    EXPECT_EQ(Get(file), "new\r\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);  // no leftovers
    EXPECT_EQ(ReplaceFileContent(dir / "missing/x.ini", "x"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(ReplaceFile, CrashBeforeTheRenameLeavesTheOldFileWhole) {
    Folder dir;
    const std::string file = dir / "a.ini";
    const std::string old = "[S]\r\nKey=old value\r\n";
    Put(file, old);
    pid_t pid = fork();
    if (pid == 0) {
        // The third argument is called before the new content takes the old name, and leaving
        // there plays the crash. Status 1 below would mean that the call came back without having
        // run it.
        ReplaceFileContent(file, std::string(100000, 'n'), [] { _exit(0); });
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Get(file), old);
}

TEST(ReplaceFile, FullDiskLeavesTheOldFileWhole) {
    Folder dir;
    const std::string file = dir / "a.ini";
    Put(file, "[S]\r\nKey=old\r\n");
    // 5000 bytes against a limit of 1024, so the content can't be written in full. The single
    // directory entry counted below shows that no partial file stays behind.
    ASSERT_TRUE(FailsOnAFullDisk([&] { return ReplaceFileContent(file, std::string(5000, 'n')); }));
    EXPECT_EQ(Get(file), "[S]\r\nKey=old\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);
}

// A new file comes into place whole, with at most the mode asked for, and never over a file of the
// same name; a creation that fails leaves nothing.
TEST(ReplaceFile, ANewFileIsCreatedWholeAndOnlyWhereNoneIs) {
    Folder dir;
    const std::string file = dir / "Y_User.ini";
    ASSERT_EQ(CreateFileContent(file, "[S]\r\nKey=new\r\n", 0600), 0u);
    EXPECT_EQ(Get(file), "[S]\r\nKey=new\r\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // 0077 selects the bits for group and others; with 0600 asked for, none of them may be set.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    for (const std::string& name : {file, dir / "y_user.INI"})  // letter case ignored
        EXPECT_EQ(CreateFileContent(name, "other"), static_cast<DWORD>(ERROR_FILE_EXISTS)) << name;
    EXPECT_EQ(Get(file), "[S]\r\nKey=new\r\n");
    EXPECT_EQ(CreateFileContent(dir / "missing/x.ini", "x"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);  // no leftovers

    // A full disk: no file, not even an empty one.
    ASSERT_TRUE(FailsOnAFullDisk([&] { return CreateFileContent(dir / "second.ini", std::string(5000, 'n')); }));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);
}

TEST(ProfileWrite, EditsKeepOtherLinesAndWriteCrLf) {
    // The start text has bare line feeds, a key with spaces round its equals sign, blank lines and
    // a last line without an end. In the expected texts each line ends in CR LF but is otherwise
    // kept: "B = 2" keeps its spaces unless that key is written, when the whole line becomes
    // "b=20".
    const std::string start =
        "; head comment\n[First]\nA=1\n;note\nB = 2\n\n[K\xE4se]\nX=1\n\n\n[Last]\nZ=9";
    struct Case {
        const char* what;
        int op;  // 0 write, 1 delete key, 2 erase section
        std::string section, key, value, expected;
    } cases[] = {
        {"replace a key, spelt as given", 0, "first", "b", "20",
         "; head comment\r\n[First]\r\nA=1\r\n;note\r\nb=20\r\n\r\n[K\xE4se]\r\nX=1\r\n\r\n\r\n[Last]\r\nZ=9\r\n"},
        {"new key after the last non-empty line", 0, "K\xC4SE", "Y", "2",
         "; head comment\r\n[First]\r\nA=1\r\n;note\r\nB = 2\r\n\r\n[K\xE4se]\r\nX=1\r\nY=2\r\n\r\n\r\n[Last]\r\nZ=9\r\n"},
        {"new section at the end", 0, "New", "K", "v",
         "; head comment\r\n[First]\r\nA=1\r\n;note\r\nB = 2\r\n\r\n[K\xE4se]\r\nX=1\r\n\r\n\r\n[Last]\r\nZ=9\r\n[New]\r\nK=v\r\n"},
        {"a comment is no key", 0, "First", ";note", "x",
         "; head comment\r\n[First]\r\nA=1\r\n;note\r\nB = 2\r\n;note=x\r\n\r\n[K\xE4se]\r\nX=1\r\n\r\n\r\n[Last]\r\nZ=9\r\n"},
        {"delete a key", 1, "FIRST", "a", "",
         "; head comment\r\n[First]\r\n;note\r\nB = 2\r\n\r\n[K\xE4se]\r\nX=1\r\n\r\n\r\n[Last]\r\nZ=9\r\n"},
        {"erase a section with its lines", 2, "k\xE4SE", "", "",
         "; head comment\r\n[First]\r\nA=1\r\n;note\r\nB = 2\r\n\r\n[Last]\r\nZ=9\r\n"},
    };
    // Each row gets its own folder and the same start text, so no row depends on the one before.
    for (const Case& c : cases) {
        Folder dir;
        const std::string file = dir / "t.ini";
        Put(file, start);
        // Key and value are empty in the rows whose operation does not take them.
        bool ok = c.op == 0   ? WritePrivateProfileString(c.section, c.key, c.value, file)
                  : c.op == 1 ? DeletePrivateProfileKey(c.section, c.key, file)
                              : ErasePrivateProfileSection(c.section, file);
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(Get(file), c.expected) << c.what;
    }
}

TEST(ProfileWrite, MissingThingsAndHeldFiles) {
    Folder dir;
    const std::string file = dir / "new.ini";
    // Removing from a missing file is no error and creates nothing.
    EXPECT_TRUE(DeletePrivateProfileKey("S", "K", file));
    EXPECT_TRUE(ErasePrivateProfileSection("S", file));
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "\xE4", file));
    EXPECT_EQ(Get(file), "[S]\r\nK=\xE4\r\n");
    const std::string before = Get(file);
    EXPECT_TRUE(DeletePrivateProfileKey("S", "Other", file));  // unchanged
    EXPECT_EQ(Get(file), before);

    EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", dir / "no/such.ini"));
    // Read straight after the failed call, before another one can set a different error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    {
        // The block ends the holder's life before the file is read again. Inside it both a write
        // and an erase are refused, and the content afterwards is what it was before.
        ExclusiveHolder holder(file);
        ASSERT_TRUE(holder.Holding);
        EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", file));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(ErasePrivateProfileSection("S", file));
    }
    EXPECT_EQ(Get(file), before);
}

TEST(ProfileRead, ByteOrderMarksAreDecodedToAnsi) {
    Folder dir;
    struct Case {
        const char* what;
        // UTF-16 text holds zero bytes, at which a plain literal would be cut off, so those rows
        // give their length: 24 is 2 bytes of mark and 11 characters of 2 bytes, and 22 is the
        // same without the carriage return.
        std::string bytes;
    } cases[] = {
        {"UTF-8", "\xEF\xBB\xBF[S]\r\nK=K\xC3\xA4se\r\n"},
        {"UTF-16LE", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0K\0\xE4\0s\0e\0", 24)},
        {"UTF-16BE", std::string("\xFE\xFF\0[\0S\0]\0\n\0K\0=\0K\0\xE4\0s\0e", 22)},
        {"ANSI", "[S]\nK=K\xE4se"},
    };
    for (const Case& c : cases) {
        Put(dir / "b.ini", c.bytes);
        // Whatever the encoding of the file, the answer is the same four single-byte characters,
        // and section and key are found in lower case.
        EXPECT_EQ(GetPrivateProfileString("s", "k", "", dir / "b.ini"), "K\xE4se") << c.what;
    }
    // A write rewrites a UTF-8 file as ANSI.
    Put(dir / "b.ini", "\xEF\xBB\xBF[S]\r\nK=K\xC3\xA4se\r\n");
    ASSERT_TRUE(WritePrivateProfileString("S", "L", "1", dir / "b.ini"));
    // The mark is gone and the two bytes C3 A4 have become the one byte E4, in a line the write
    // did not otherwise touch.
    EXPECT_EQ(Get(dir / "b.ini"), "[S]\r\nK=K\xE4se\r\nL=1\r\n");
}

TEST(IniFile, TypedValuesAndListsThroughTheProfileFunctions) {
    Folder dir;
    const std::string file = dir / "t.ini";
    Put(file, "[A]\nInt=$1F\nHex=0x10\nBad=12x\nFloat=1,5\nB=1\nC=0\n[B]\nk=v\n");
    TIniFile ini(file);
    // Both hexadecimal forms are read: $1F is 16 + 15 = 31, and 0x10 is 16.
    EXPECT_EQ(ini.ReadInteger("A", "Int", 0), 31);
    EXPECT_EQ(ini.ReadInteger("A", "Hex", 0), 16);
    // Digits followed by other text are not read as far as they go: "12x" gives the default 7, not
    // 12.
    EXPECT_EQ(ini.ReadInteger("A", "Bad", 7), 7);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("A", "Float", 0), 1.5);  // the German default settings
    EXPECT_TRUE(ini.ReadBool("a", "b", false));
    EXPECT_FALSE(ini.ReadBool("A", "C", true));
    EXPECT_TRUE(ini.ReadBool("A", "Missing", true));
    EXPECT_TRUE(ini.SectionExists("b"));
    EXPECT_FALSE(ini.SectionExists("C"));
    EXPECT_TRUE(ini.ValueExists("B", "K"));
    TStrings list;
    ini.ReadSections(list);
    EXPECT_EQ(list, (TStrings{"A", "B"}));
    ini.ReadSectionValues("B", list);
    // The list still held A and B from the call before; reading into it replaces what it has.
    EXPECT_EQ(list, (TStrings{"k=v"}));
    ini.WriteBool("B", "On", true);
    ini.WriteInteger("B", "N", -3);
    ini.ReadSection("B", list);
    // New keys stand after the existing one in the order they were written, and the reads see them
    // through the same object without a separate save.
    EXPECT_EQ(list, (TStrings{"k", "On", "N"}));
    EXPECT_EQ(ini.ReadString("B", "N", ""), "-3");
    // Where WritePrivateProfileString answers false for a missing folder, the write through the
    // INI object throws.
    EXPECT_THROW(TIniFile(dir / "no/x.ini").WriteString("S", "K", "v"), EIniFileException);
}
