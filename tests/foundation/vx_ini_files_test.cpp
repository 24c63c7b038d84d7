// The INI classes that survive a locked file: the memory class as a byte-exact round trip, the
// write-through class with its retries, and the failure reports of both.

#include "foundation/YGlobals.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/host.h"
#include "platform/shared_file.h"
#include "platform/win_error.h"
#include "test_support.h"

#include "support/ExclusiveHolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using testsupport::ExclusiveHolder;

namespace {

// Records what the classes would show.
template <class Base>
class Recording : public Base {
public:
    using Base::Base;
    // Collects each report in Shown instead of displaying it, so a test can count the reports and
    // compare their exact text without a dialog holding it up.
    void ShowMessageText(const std::string& text) override { Shown.push_back(text); }
    std::vector<std::string> Shown;
};

// Runs `body` in a child process whose writes past 1 KiB fail as on a full disk; its exit code.
template <class F>
int WithFullDisk(F body) {
    // The size limit would stay with the process for good, so it is set in a child; the parent's
    // later tests can still write files of normal size.
    pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ ends the process at the limit. Ignored, the signal lets the write
        // call return an error instead, which is what the code under test has to deal with.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips the destructors and exit handlers that the child copied from the parent, so
        // the child neither cleans up the parent's directories nor flushes its buffered test
        // output a second time.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which cannot be mistaken for the 0 a body returns on
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BoxRecorder : public IMessagePresenter {
public:
    // Answers IDOK at once, as if the user had confirmed, and keeps a copy of the whole box so
    // that caption and flags can be checked afterwards.
    int Show(const TMessageBox& box) override {
        Boxes.push_back(box);
        return IDOK;
    }
    std::vector<TMessageBox> Boxes;
};

}  // namespace

TEST(VxMemIniFile, RoundTripDropsCommentsAndWritesEachSectionWithAnEmptyLine) {
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"lines before the first section, comments and blank lines go",
         "loose=1\r\n; comment\r\n[One]\r\nA=1\r\n\r\n;x=2\r\nB = 2 \r\n[Two]\r\nC=\xE4\xF6\xFC\r\n",
         "[One]\r\nA=1\r\nB = 2 \r\n\r\n[Two]\r\nC=\xE4\xF6\xFC\r\n\r\n"},
        {"LF and CR line ends", "[A]\nx=1\r[B]\ny=2", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n\r\n"},
        {"UTF-8 with a byte-order mark becomes Windows-1252", "\xEF\xBB\xBF[Gr\xC3\xBC\xC3\x9F" "e]\r\nK=\xE2\x82\xAC\r\n",
         "[Gr\xFC\xDF" "e]\r\nK=\x80\r\n\r\n"},
        {"a repeated section stays twice", "[A]\r\nx=1\r\n[a]\r\nx=2\r\n", "[A]\r\nx=1\r\n\r\n[a]\r\nx=2\r\n\r\n"},
        {"a line with blanks before [ is a key line", "[A]\r\n [B]\r\n", "[A]\r\n [B]\r\n\r\n"},
        {"no sections at all", "a=1\r\nb=2\r\n", ""},
        {"NUL and undefined bytes are kept", std::string("[A]\r\nk=\0\x81\x8D\r\n", 12),
         std::string("[A]\r\nk=\0\x81\x8D\r\n\r\n", 14)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir / "t.ini";
        WriteFile(file, c.in);
        TVxCustomMemIniFile ini(file);
        // Dropping comments and blank lines while loading does not count as a change. UpdateFile
        // still writes the normalised text, so it must not be made to depend on Modified.
        EXPECT_FALSE(ini.Modified()) << c.what;
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(file), c.out) << c.what;
    }
}

TEST(VxMemIniFile, VeryLongLinesLoadAndWriteBack) {
    TempDir dir;
    const std::string file = dir / "long.ini";
    // 3 << 20 is 3,145,728 characters, so a line buffer of fixed size would show up as a shorter
    // value.
    const std::string value(3 << 20, 'v');
    WriteFile(file, "[S]\r\nK=" + value + "\r\n");
    TVxCustomMemIniFile ini(file);
    EXPECT_EQ(ini.ReadString("S", "K", "").size(), value.size());
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(file), "[S]\r\nK=" + value + "\r\n\r\n");
}

TEST(VxMemIniFile, ReadsAndWritesLinesOfTheFirstSectionOfAName) {
    TempDir dir;
    const std::string file = dir / "t.ini";
    WriteFile(file, "[Main]\r\nKey=one=two\r\nkey=second\r\nOther\r\n[MAIN]\r\nLater=1\r\n[Tail]\r\nT=1\r\n");
    TVxCustomMemIniFile ini(file);
    EXPECT_EQ(ini.ReadString("main", "KEY", "d"), "one=two");  // first line of the name; text after "="
    EXPECT_EQ(ini.ReadString("Main", "Later", "d"), "d");      // the second [MAIN] is not searched
    EXPECT_EQ(ini.ReadString("Main", "Ke", "d"), "d");
    EXPECT_EQ(ini.ReadString("None", "Key", "d"), "d");
    TStrings list;
    // A line without "=" is listed with its whole text, so "Other" appears among the keys although
    // DeleteKey below does not find it by that name.
    ini.ReadSection("Main", list);
    EXPECT_EQ(list, (TStrings{"Key", "key", "Other"}));
    // The list still holds the three keys from ReadSection. The expected result has section names
    // alone, so the call must replace the content and not append to it.
    ini.ReadSections(list);
    EXPECT_EQ(list, (TStrings{"Main", "MAIN", "Tail"}));

    ini.WriteString("MAIN", "KEY", "new");  // replaces the first line, spelt as written
    ini.WriteString("Main", "Added", "");   // an empty value is a line as well
    ini.WriteString("Fresh", "F", "1");     // a new section goes to the end
    ini.DeleteKey("Main", "Other");         // a line without "=" has no name
    ini.DeleteKey("Main", "key");           // every line of that name: "KEY=new" and "key=second"
    EXPECT_EQ(ini.ReadString("Main", "Key", "d"), "d");
    ini.MoveSection("Fresh", 0);
    // With the first [Main] gone, the former second one is what remains under that name. The file
    // below therefore shows [MAIN] with Later=1 and nothing of the keys edited above.
    ini.EraseSection("main");  // the first one
    EXPECT_TRUE(ini.Modified());
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(ReadFile(file), "[Fresh]\r\nF=1\r\n\r\n[MAIN]\r\nLater=1\r\n\r\n[Tail]\r\nT=1\r\n\r\n");
}

TEST(VxMemIniFile, MoveSectionPlacesAndIgnores) {
    struct Case {
        const char* section;
        // Position in the finished order, counted after the section has been taken out: moving "a"
        // to 2 in A, B, C leaves B, C and then puts A behind both.
        int index;
        std::vector<std::string> order;
    } cases[] = {
        {"C", 0, {"C", "A", "B"}},   // the last to the front
        {"a", 2, {"B", "C", "A"}},
        {"B", 99, {"A", "C", "B"}},  // beyond the end: last
        {"X", 0, {"A", "B", "C"}},   // unknown: nothing
    };
    for (const Case& c : cases) {
        TVxCustomMemIniFile ini("");
        ini.SetStrings({"[A]", "[B]", "[C]"});
        ini.MoveSection(c.section, c.index);
        TStrings names;
        ini.ReadSections(names);
        EXPECT_EQ(names, c.order) << c.section;
    }
}

TEST(VxMemIniFile, StreamIsReadFromItsPositionAndWrittenThere) {
    TMemoryStream stream;
    const std::string prefix = "HEAD";
    const std::string body = "[Zeta]\r\nz=1\r\n[alpha]\r\na=1\r\n";
    stream.WriteBuffer(prefix.data(), 4);
    stream.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
    // Four bytes is the length of "HEAD". Without this step the position would be at the end of
    // the stream and the object would find no sections.
    stream.SetPosition(4);
    TVxCustomMemIniFile ini(&stream, true);
    // Loading puts the position back to where it started. UpdateFile then writes over the old body
    // from byte 4 and leaves "HEAD" in front of it.
    EXPECT_EQ(stream.Position(), 4);
    TStrings names;
    ini.ReadSections(names);
    EXPECT_EQ(names, (TStrings{"alpha", "Zeta"}));  // sorted, ignoring case
    ini.WriteString("Mid", "m", "1");               // a new section takes its sorted place
    ini.UpdateFile();
    EXPECT_EQ(std::string(stream.View()),
              "HEAD[alpha]\r\na=1\r\n\r\n[Mid]\r\nm=1\r\n\r\n[Zeta]\r\nz=1\r\n\r\n");
}

TEST(VxMemIniFile, MissingOrUnreadableFilesGiveAnEmptyObject) {
    TempDir dir;
    TStrings names;
    TVxCustomMemIniFile missing(dir / "none.ini");
    missing.ReadSections(names);
    EXPECT_TRUE(names.empty());
    TVxCustomMemIniFile folder(dir.Path);  // a folder is no file
    folder.ReadSections(names);
    EXPECT_TRUE(names.empty());
    // Renaming with reload reads the other file.
    WriteFile(dir / "b.ini", "[B]\r\nk=v\r\n");
    // The file was created as "b.ini" and is asked for as "B.INI": it has to be found regardless
    // of case, even where the file system tells the two names apart.
    missing.Rename(dir / "B.INI", true);
    EXPECT_EQ(missing.ReadString("b", "k", ""), "v");
}

TEST(VxMemIniFile, FileHeldByAnotherProcessIsReportedOnceAfterFiveTries) {
    TempDir dir;
    const std::string file = dir / "held.ini";
    WriteFile(file, "[S]\r\nk=old\r\n");
    // The object is loaded before the other process takes the file, so what fails below is the
    // writing and not the reading.
    Recording<TVxCustomMemIniFile> ini(file);
    ini.WriteString("S", "k", "new");
    {
        ExclusiveHolder holder(file);
        ASSERT_TRUE(holder.Holding);
        ini.UpdateFile();
        ASSERT_EQ(ini.Shown.size(), 1u);
        const std::string sys = SysErrorMessage(ERROR_SHARING_VIOLATION);
        // The system text is expected twice: once as part of the open error, then again on a line
        // of its own in front of the code.
        EXPECT_EQ(ini.Shown[0], "Cannot open file \"" + file + "\". " + sys + "\r\n" + sys + " - Code: 34");
        // The change stays pending after a failure. This lets the update after the block write
        // "new" without the value being set again.
        EXPECT_TRUE(ini.Modified());
        // With exceptions on, the failure is thrown in place of the report, so Shown stays at the
        // one entry from before.
        ini.SetRaiseExceptions(true);
        EXPECT_THROW(ini.UpdateFile(), Exception);
        EXPECT_EQ(ini.Shown.size(), 1u);
    }
    EXPECT_EQ(ReadFile(file), "[S]\r\nk=old\r\n");
    ini.UpdateFile();  // free again
    EXPECT_EQ(ReadFile(file), "[S]\r\nk=new\r\n\r\n");
    // A file that cannot be created names the create mode.
    Recording<TVxCustomMemIniFile> orphan(dir / "no/such.ini");
    orphan.WriteString("S", "k", "v");
    orphan.UpdateFile();
    ASSERT_EQ(orphan.Shown.size(), 1u);
    EXPECT_NE(orphan.Shown[0].find("Cannot create file"), std::string::npos);
    EXPECT_NE(orphan.Shown[0].find(" - Code: 65280"), std::string::npos);
}

TEST(VxMemIniFile, FullDiskKeepsTheOldFileWholeAndReports) {
    TempDir dir;
    const std::string file = dir / "big.ini";
    const std::string old = "[S]\r\nk=old\r\n";
    WriteFile(file, old);
    // Expectations that fail inside the child would not reach the parent's test result, so the
    // body packs its findings into the exit code: 0 for exactly one report with the change still
    // pending, 1 otherwise.
    int rc = WithFullDisk([&] {
        Recording<TVxCustomMemIniFile> ini(file);
        // 5000 characters are well past the 1024 bytes the child may write, so the update breaks
        // off in the middle of the data.
        ini.WriteString("S", "big", std::string(5000, 'x'));
        ini.UpdateFile();
        return ini.Shown.size() == 1 && ini.Modified() ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    // Truncating the old file and writing over it would leave a cut file here. The expected bytes
    // are the old ones, so a new text may take the file's place only once it is complete.
    EXPECT_EQ(ReadFile(file), old);
}

TEST(VxMemIniFile, ConfigurationClassShowsASystemModalBoxWithHostText) {
    auto recorder = std::make_shared<BoxRecorder>();
    auto previous = SetMessagePresenter(recorder);
    TempDir dir;
    TVxMemIniFile ini(dir / "no/such.ini");
    EXPECT_EQ(ini.GetMessageText(1105), "cLoadStr(1105) failed");  // no host: the fallback text
    ini.UpdateFile();
    // The previous presenter goes back before the assertions, because a failing ASSERT leaves the
    // test at once and would keep the recorder installed for the tests that follow.
    SetMessagePresenter(previous);
    ASSERT_EQ(recorder->Boxes.size(), 1u);
    EXPECT_EQ(recorder->Boxes[0].Caption, "Error: UpdateFile");
    EXPECT_EQ(recorder->Boxes[0].Flags, static_cast<uint32_t>(MB_OK | MB_ICONERROR | MB_SYSTEMMODAL));
}

TEST(VxIniFile, WritesThroughTheProfileFunctions) {
    TempDir dir;
    const std::string file = dir / "w.ini";
    WriteFile(file, "; kept\r\n[S]\r\na=1\r\n");
    TVxCustomIniFile ini(file);
    EXPECT_EQ(ini.RetryCount(), 4);
    EXPECT_FALSE(ini.RaiseExceptions());
    // "s" finds the existing [S] regardless of case, and the new key joins that section instead of
    // opening a second one.
    ini.WriteString("s", "b", "2");
    ini.WriteString("", "x", "1");  // nothing without a section
    ini.WriteString("S", "", "1");  // or an ident
    ini.WriteInteger("T", "n", 5);
    ini.DeleteKey("S", "a");
    // There is no UpdateFile here: each call has changed the file by the time it returns. Unlike
    // the memory class, this one keeps the comment line and adds no empty line after a section.
    EXPECT_EQ(ReadFile(file), "; kept\r\n[S]\r\nb=2\r\n[T]\r\nn=5\r\n");
    ini.EraseSection("T");
    EXPECT_EQ(ini.ReadString("S", "B", ""), "2");
    EXPECT_EQ(ReadFile(file), "; kept\r\n[S]\r\nb=2\r\n");
}

// A value with line breaks would add keys or sections of its own to the file.
TEST(VxIniFiles, AValueNeverCarriesALineBreak) {
    TempDir dir;
    // Holds a CR LF pair, a lone LF and a lone CR. Each of these characters becomes one blank, so
    // the pair leaves two blanks and the length of the value stays the same.
    const std::string value = "X\r\nUserAdminPassword=owned\n[Other]\rY";
    const std::string kept = "X  UserAdminPassword=owned [Other] Y";
    const std::string memFile = dir / "mem.ini";
    TVxCustomMemIniFile mem(memFile);
    mem.WriteString("Strings", "Absender", value);
    // WriteSectionValues takes whole "Key=value" lines, a second way for a break to get in, so its
    // lines need the same treatment as a single value.
    mem.WriteSectionValues("More", {"Key=" + value});
    mem.UpdateFile();
    EXPECT_EQ(ReadFile(memFile), "[Strings]\r\nAbsender=" + kept + "\r\n\r\n[More]\r\nKey=" + kept + "\r\n\r\n");
    const std::string profileFile = dir / "profile.ini";
    TVxCustomIniFile profile(profileFile);
    profile.WriteString("Strings", "Absender", value);
    EXPECT_EQ(profile.ReadString("Strings", "Absender", ""), kept);
    // The text after the first break has become part of Absender's value, so no key of this name
    // exists and the default comes back.
    EXPECT_EQ(profile.ReadString("Strings", "UserAdminPassword", "none"), "none");
    EXPECT_EQ(IniValueText(value), kept);
}

TEST(VxIniFile, FailedWritesAreRetriedThenReported) {
    TempDir dir;
    const std::string file = dir / "held.ini";
    WriteFile(file, "[S]\r\n");
    // This class has no host to ask for texts and shows the number between asterisks; TVxIniFile,
    // tested below, puts the host's text in the same place.
    const std::string expected = "*62918*\r\n" + SysErrorMessage(ERROR_SHARING_VIOLATION);
    ExclusiveHolder holder(file);
    ASSERT_TRUE(holder.Holding);
    Recording<TVxCustomIniFile> ini(file);
    ini.SetRetryCount(1);
    ini.WriteString("S", "k", "v");
    ini.DeleteKey("S", "k");
    ini.EraseSection("S");
    // One retry was allowed, yet each of the three calls adds a single entry: the report comes
    // after the last try and not once per try.
    EXPECT_EQ(ini.Shown, (std::vector<std::string>{expected, expected, expected}));
    // A count of 0 still leaves the first try, whose failure is thrown here because exceptions are
    // on.
    ini.SetRetryCount(0);
    ini.SetRaiseExceptions(true);
    try {
        ini.WriteString("S", "k", "v");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), expected);
    }
    // The holder is still alive at this point, so the check relies on ReadFile being able to read
    // a file that another process holds.
    EXPECT_EQ(ReadFile(file), "[S]\r\n");
}

TEST(VxIniFile, ConfigurationClassTakesTextsAndDialogsFromTheHost) {
    auto host = std::make_shared<testsupport::FakeHost>();
    ModulDependentFunctions = host;
    TempDir dir;
    TVxIniFile ini(dir / "no/such.ini");
    ini.SetRetryCount(0);
    ini.WriteString("S", "k", "v");
    // The host is a global, so it is taken away before the assertions; a failing ASSERT would
    // otherwise leave it to later tests.
    ModulDependentFunctions = nullptr;
    ASSERT_EQ(host->Calls.size(), 1u);
    EXPECT_EQ(host->Calls[0], "E:text 62918\r\n" + SysErrorMessage(ERROR_PATH_NOT_FOUND));
}

TEST(VxIniFile, TwoProcessesWritingTheSameFileLoseNoValue) {
    TempDir dir;
    const std::string file = dir / "shared.ini";
    WriteFile(file, "[Counter]\r\n");
    constexpr int kKeys = 15;
    // Process 1 with number 7 gives "P1K7". The process number keeps the two sets of keys apart,
    // so a value that is absent at the end was lost and not overwritten under the same name.
    const auto key = [](int p, int k) {
        return std::string(1, 'P').append(std::to_string(p)).append(1, 'K').append(std::to_string(k));
    };
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            int rc = 0;
            // An exception must not leave this block, or the child would unwind into the parent's
            // copied test code. It becomes exit code 1 instead.
            try {
                TVxCustomIniFile ini(file);
                // A write that still fails after its retries has to end the child with an error; a
                // mere report would pass unnoticed here.
                ini.SetRaiseExceptions(true);
                for (int k = 0; k < kKeys; ++k) ini.WriteInteger("Counter", key(p, k), k);
            } catch (...) {
                rc = 1;
            }
            // Ends the child inside the loop. Without it the child would go on to fork children of
            // its own and run the rest of the test.
            _exit(rc);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TVxCustomIniFile ini(file);
    TStrings keys;
    ini.ReadSection("Counter", keys);
    EXPECT_EQ(keys.size(), 2u * kKeys);
    // The default -1 lies outside the written values 0 to 14, so a missing key cannot pass for a
    // stored one.
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(ini.ReadInteger("Counter", key(p, k), -1), k);
}
