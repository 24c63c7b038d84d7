/*
 * Follows the user trace from taking an item to its bytes in UserTrace.log. An item is taken only
 * while the system information has tracing switched on and both its kind and its category are
 * selected. Taken items wait in a list until FlushItems appends their texts as UTF-16LE and
 * empties the list; if that fails, they stay for the next flush. Clock, user and lock settings are
 * global, so the fixture resets them after each test. Child processes stand in for other programs
 * that lock or write the same file.
 */
#include "foundation/LockWaitServices.h"
#include "foundation/LockingStream.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "foundation/c_LogHandler.h"
#include "platform/file_lock.h"
#include "platform/format_settings.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Puts a zero byte behind each character, which is UTF-16LE for ASCII only: "old" becomes 6 bytes.
// Other characters have to be spelled out by the caller.
std::string Ascii16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The ASCII text of UTF-16LE bytes whose high bytes are all 0.
std::string FromAscii16(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Reports a character outside the expected range but goes on, so the text is still
        // returned for the later checks.
        EXPECT_EQ(bytes[i + 1], '\0');
        out += bytes[i];
    }
    return out;
}

// The time set in SetUp and the default user of FakeSystemInfo; the three have to be changed
// together. Each item text starts with it.
constexpr const char* kPrefix = "13.12.2026 20:17:05 Anna";

// The method name process `p` traces as its line `i`.
std::string LineName(int p, int i) {
    std::string name = "P";
    name += std::to_string(p);
    name += '-';
    name += std::to_string(i);
    return name;
}

// Holds the clock at one moment, so that item texts can be compared in full, and keeps Info at
// hand so that a test can change the user or the tracing switch while a trace is in use.
class UserTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The texts depend on these settings: the date with dots, and the decimal comma in "2,5".
        FormatSettings() = GermanFormatSettings();
        const TDateTime at = EncodeDate(2026, 12, 13) + EncodeTime(20, 17, 5, 0);
        // Captures the time by value, because the clock source is still called after SetUp has
        // returned.
        SetClockSource([at] { return at; });
        Info = std::make_shared<testsupport::FakeSystemInfo>();
        SetSystemInfoServices(Info);
    }
    void TearDown() override {
        SetClockSource(nullptr);
        SetSystemInfoServices(nullptr);
        // These three undo what a test about locks may have changed.
        SetLockWaitServices(nullptr);
        SilentLockFailure = false;
        LockStreamTimings = {};
    }
    TempDir Dir;
    std::shared_ptr<testsupport::FakeSystemInfo> Info;
};

TEST_F(UserTraceTest, NothingIsTakenWhileTracingIsOff) {
    Info->Trace = false;
    TVxUserTrace trace;
    // Selects all four kinds and the category for everything, so the switch alone can be the
    // reason for a refusal.
    trace.SetTraceKinds({toAction, toMsg, toOutput, toMethode});
    trace.SetTraceCategories({tcAll});
    EXPECT_EQ(trace.CreateActionItem(), nullptr);
    EXPECT_EQ(trace.CreateMsgItem(), nullptr);
    EXPECT_EQ(trace.CreateOutputItem(), nullptr);
    EXPECT_EQ(trace.CreateMethodeItem(tcDBRead), nullptr);
    // A finished item handed in from outside is refused just like one the trace would create
    // itself.
    EXPECT_FALSE(trace.AddItem(std::make_shared<TTraceOutputItem>()));
    EXPECT_TRUE(trace.GetItems().empty());
    // With no item waiting the trace counts as flushed, although nothing was ever written.
    EXPECT_TRUE(trace.GetFlushed());
    // Nothing without services either: tracing counts as off.
    SetSystemInfoServices(nullptr);
    EXPECT_EQ(trace.CreateOutputItem(), nullptr);
}

TEST_F(UserTraceTest, ItemsAreTakenByKindAndCategory) {
    enum Item { Action, Msg, Output, MethodeRead, MethodeWrite };
    struct Case {
        TUserTraceKinds Kinds;
        TTraceCategories Categories;
        Item What;
        bool Taken;
    };
    // Kind and category must both fit. tcAll stands for each category but not for a kind: with
    // only toMethode selected, an action is refused even under tcAll. Without a category nothing
    // is taken.
    const Case cases[] = {
        {{toMethode}, {tcDBRead}, MethodeRead, true},
        {{toMethode}, {tcDBRead}, MethodeWrite, false},
        {{toMethode}, {tcDBRead, tcAll}, MethodeWrite, true},
        {{toMethode}, {tcDBRead}, Action, false},
        {{toMethode}, {tcDBRead, tcAll}, Action, false},
        {{toAction}, {tcActions}, Action, true},
        {{toAction}, {tcWinMsg}, Action, false},
        {{toMsg}, {tcWinMsg}, Msg, true},
        {{toMsg}, {tcScreen}, Msg, false},
        {{toOutput}, {tcScreen}, Output, true},
        {{toOutput}, {tcAll}, Output, true},
        {{toOutput, toMsg}, {tcWinMsg}, Output, false},
        {{}, {tcAll}, Output, false},
        {{toAction, toMsg, toOutput, toMethode}, {}, MethodeRead, false},
    };
    for (const Case& c : cases) {
        // A new trace for each case, so that the number of items starts at 0.
        TVxUserTrace trace;
        trace.SetTraceKinds(c.Kinds);
        trace.SetTraceCategories(c.Categories);
        bool taken = false;
        switch (c.What) {
            case Action: taken = trace.CreateActionItem() != nullptr; break;
            case Msg: taken = trace.CreateMsgItem() != nullptr; break;
            case Output: taken = trace.CreateOutputItem() != nullptr; break;
            case MethodeRead: taken = trace.CreateMethodeItem(tcDBRead) != nullptr; break;
            case MethodeWrite: taken = trace.CreateMethodeItem(tcDBWrite) != nullptr; break;
        }
        EXPECT_EQ(taken, c.Taken) << "kinds " << int(c.Kinds.AsBits()) << " categories "
                                  << c.Categories.AsBits() << " item " << c.What;
        EXPECT_EQ(trace.GetItems().size(), c.Taken ? 1u : 0u);
        // A taken item is still unwritten, so the trace is flushed exactly when the item was
        // refused.
        EXPECT_EQ(trace.GetFlushed(), !c.Taken);
    }
}

TEST_F(UserTraceTest, AnItemOfTwoKindsIsTakenByTheFirstRowThatAcceptsIt) {
    // Fits two kinds at once: selecting either of them is enough, and only a selection with
    // neither refuses it.
    class OutputAndMethode : public TTraceMethodeItem, public ITraceOutputItem {};
    struct Case {
        TUserTraceKinds Kinds;
        bool Taken;
    };
    const Case cases[] = {{{toMethode}, true}, {{toOutput}, true}, {{toAction, toMsg}, false}};
    for (const Case& c : cases) {
        TVxUserTrace trace;
        trace.SetTraceKinds(c.Kinds);
        trace.SetTraceCategories({tcAll});
        EXPECT_EQ(trace.AddItem(std::make_shared<OutputAndMethode>()), c.Taken) << int(c.Kinds.AsBits());
    }
}

TEST_F(UserTraceTest, ItemTextsOfEachKind) {
    // The module number comes from the list and the tag from the action. Both are filled up to
    // five digits, and the ampersand is left out of the caption.
    TActionList list{3};
    TAction save{"&Speichern", 12, &list};
    TTraceActionItem action(&save);
    EXPECT_EQ(action.GetAsString(), std::string(kPrefix) + " --Action-- Modul: 00003 Tag: 00012 Caption: \"Speichern\"\r\n");
    // Has no list, so the module number set by hand stays. Both characters of "&&" are dropped as
    // well, which leaves two blanks in the caption.
    TAction loose{"Neu && &Leer", 7, nullptr};
    TTraceActionItem other;
    other.SetModulID(9);
    other.AssignAction(&loose);
    // Assigning null keeps what the earlier action gave.
    other.AssignAction(nullptr);
    EXPECT_EQ(other.GetAsString(), std::string(kPrefix) + " --Action-- Modul: 00009 Tag: 00007 Caption: \"Neu  Leer\"\r\n");

    // 0x111 is 273. Bit 32 of the last value is set to show that only the low 32 bits are written,
    // here 123456.
    TTraceMsgItem msg(TMsg{1, 0x111, 5, (intptr_t{1} << 32) + 123456});
    EXPECT_EQ(msg.GetAsString(), std::string(kPrefix) + " --WinMessage-- Msg: 00273 WParam: 00005 LParam: 123456\r\n");

    // The null result leaves out the Result part altogether.
    TTraceMethodeItem load("TFoo", "Load", {true, int64_t{5}}, TVarNull{}, tcDBRead);
    EXPECT_EQ(load.GetAsString(), std::string(kPrefix) + " --Methode-- Name: \"TFoo.Load\" Parameter: true,5\r\n");
    EXPECT_EQ(load.GetTraceCategory(), tcDBRead);

    TTraceMethodeItem bare;
    bare.SetTraceMethode("Open");
    // An empty object name also drops the dot in front of the method name.
    bare.SetTraceObject("");
    EXPECT_EQ(bare.GetAsString(), std::string(kPrefix) + " --Methode-- Name: \"Open\" Parameter: \r\n");
    // False is a result like another and is written, unlike the result that was never set.
    bare.SetResult(false);
    // A single empty parameter is written as two quotes, which tells it from having no parameters
    // at all.
    bare.SetParamArray({std::string("")});
    EXPECT_EQ(bare.GetAsString(),
              std::string(kPrefix) + " --Methode-- Name: \"Open\" Parameter: \"\" Result: \"False\"\r\n");
    bare.SetTraceObject("TDb");
    bare.SetResult(2.5);
    EXPECT_EQ(bare.GetAsString(),
              std::string(kPrefix) + " --Methode-- Name: \"TDb.Open\" Parameter: \"\" Result: \"2,5\"\r\n");

    TTraceOutputItem output;
    // Only the prefix, without a line end; the flush tests below count on that.
    EXPECT_EQ(output.GetAsString(), kPrefix);
}

TEST_F(UserTraceTest, ParametersAreWrittenAsCommaText) {
    struct Case {
        std::vector<std::string> Lines;
        std::string Text;
    };
    // Blanks, commas, quotes and tabs put a text in quotes, and quotes inside are doubled. An
    // empty text stays bare between others but is quoted when alone, as it would otherwise look
    // like an empty list. Bytes above 127 need no quotes.
    const Case cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "", "b"}, "a,,b"},
        {{"a b", "x,y", "say \"hi\"", "tab\there", "plain"},
         "\"a b\",\"x,y\",\"say \"\"hi\"\"\",\"tab\there\",plain"},
        {{"M\xC3\xBCller"}, "M\xC3\xBCller"},
    };
    for (const Case& c : cases) EXPECT_EQ(CommaText(c.Lines), c.Text);
}

TEST_F(UserTraceTest, FlushAppendsTheItemTextsAsUtf16WithoutHeader) {
    // The name holds a two-byte UTF-8 character, which must become the single unit 0xFC in the
    // file.
    Info->User = "J\xC3\xBCrgen";
    TVxUserTrace trace;
    trace.SetTraceKinds({toOutput, toMethode});
    trace.SetTraceCategories({tcAll});
    trace.SetPath(Dir.Path);
    EXPECT_EQ(trace.GetFileName(), Dir / "UserTrace.log");
    trace.CreateOutputItem();
    trace.CreateOutputItem();
    // The item is already in the list when its method name is set, yet the name appears in the
    // file: the text is made later than the item.
    trace.CreateMethodeItem(tcProject)->SetTraceMethode("Open");
    trace.FlushItems();
    EXPECT_TRUE(trace.GetFlushed());
    EXPECT_TRUE(trace.GetItems().empty());
    // The length is given because the zero byte would otherwise end the text.
    const std::string prefix = Ascii16("13.12.2026 20:17:05 J") + std::string("\xFC\0", 2) + Ascii16("rgen");
    // The output items follow each other without a break, and no byte order mark comes first.
    const std::string expected =
        prefix + prefix + prefix + Ascii16(" --Methode-- Name: \"Open\" Parameter: \r\n");
    EXPECT_EQ(ReadFile(Dir / "UserTrace.log"), expected);

    trace.CreateOutputItem();
    trace.FlushItems();
    // The second flush adds only the new item behind the first text.
    EXPECT_EQ(ReadFile(Dir / "UserTrace.log"), expected + prefix);
}

// One item goes through three flushes that cannot write, each for another reason, and through a
// fourth that can. It must stay in the list until then and be written exactly once.
TEST_F(UserTraceTest, ItemsWaitWhileTheyCannotBeWritten) {
    TVxUserTrace trace;
    trace.SetTraceKinds({toOutput});
    trace.SetTraceCategories({tcScreen});
    trace.CreateOutputItem();
    trace.FlushItems();  // no path
    EXPECT_EQ(trace.GetItems().size(), 1u);

    const std::string folder = Dir / "later";
    trace.SetPath(folder);
    trace.FlushItems();  // no folder
    EXPECT_FALSE(trace.GetFlushed());
    EXPECT_EQ(trace.GetItems().size(), 1u);

    std::filesystem::create_directory(folder);
    Info->Trace = false;
    trace.FlushItems();  // tracing switched off meanwhile
    EXPECT_FALSE(std::filesystem::exists(folder + "/UserTrace.log"));
    EXPECT_EQ(trace.GetItems().size(), 1u);

    Info->Trace = true;
    trace.FlushItems();
    EXPECT_TRUE(trace.GetFlushed());
    EXPECT_EQ(ReadFile(folder + "/UserTrace.log"), Ascii16(kPrefix));
}

TEST_F(UserTraceTest, RefusedRangeLockKeepsTheItems) {
    const std::string name = Dir / "UserTrace.log";
    // These 6 bytes take up offsets 0 to 5, so the next text would start at 6, where the child
    // locks two bytes.
    testsupport::WriteFile(name, Ascii16("old"));
    // Another process holds the bytes where the next text would go.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(name.c_str(), O_RDWR);
        // The outcome goes through the pipe, since a failed check inside the child would not reach
        // the parent's test result.
        const char c = LockFileRange(fd, 6, 2) == 0 ? '1' : '0';
        (void)!write(ready[1], &c, 1);
        char x;
        (void)!read(release[0], &x, 1);
        // Ends without running destructors; the child's copy of the fixture would otherwise delete
        // the folder the parent still uses.
        _exit(0);
    }
    char c = 0;
    // Waits until the child has tried the lock, so that the flush below cannot come before it.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');

    // Both are global; TearDown puts them back.
    SilentLockFailure = true;
    LockStreamTimings = {2, 1, 20, 10};
    TVxUserTrace trace;
    trace.SetTraceKinds({toOutput});
    trace.SetTraceCategories({tcAll});
    trace.SetPath(Dir.Path);
    trace.CreateOutputItem();
    trace.FlushItems();
    EXPECT_FALSE(trace.GetFlushed());
    EXPECT_EQ(trace.GetItems().size(), 1u);
    // The refused flush has left the file exactly as it was.
    EXPECT_EQ(ReadFile(name), Ascii16("old"));

    (void)!write(release[1], "x", 1);
    // The lock goes with the child, so its end has to be awaited before the next flush.
    waitpid(pid, nullptr, 0);
    trace.FlushItems();
    EXPECT_TRUE(trace.GetFlushed());
    EXPECT_EQ(ReadFile(name), Ascii16(std::string("old") + kPrefix));
}

TEST_F(UserTraceTest, WriteThatFailsHalfwayLeavesNoPartOfTheText) {
    testsupport::WriteFile(Dir / "UserTrace.log", Ascii16("old"));
    // The 6 bytes already there leave room for 14, while the item text needs 48 (24 characters),
    // so the write can begin but not finish. It runs in a child because the lowered limit would
    // otherwise stay with the test program.
    const bool kept = testsupport::InProcessWithFileLimit(20, [&] {
        auto* trace = new TVxUserTrace;  // not freed: its last flush would run at the end
        trace->SetTraceKinds({toOutput});
        trace->SetTraceCategories({tcAll});
        trace->SetPath(Dir.Path);
        trace->CreateOutputItem();
        trace->FlushItems();
        // Handed back as the child's result, since checks made in there would be lost.
        return !trace->GetFlushed() && trace->GetItems().size() == 1;
    });
    EXPECT_TRUE(kept);
    EXPECT_EQ(ReadFile(Dir / "UserTrace.log"), Ascii16("old"));
}

TEST_F(UserTraceTest, ProcessesAppendingAtOnceLoseNoLine) {
    constexpr int kProcesses = 4;
    constexpr int kLines = 500;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The start signal is the end of the pipe, which comes only when the last writing end
            // is closed. A child that kept its own copy open would wait for itself forever.
            close(start[1]);
            char x;
            (void)!read(start[0], &x, 1);  // all begin together
            TVxUserTrace trace;
            trace.SetTraceKinds({toMethode});
            trace.SetTraceCategories({tcAll});
            trace.SetPath(Dir.Path);
            int failed = 0;
            for (int i = 0; i < kLines; ++i) {
                trace.CreateMethodeItem(tcStorage)->SetTraceMethode(LineName(p, i));
                // Flushes after each line, so that the processes compete for the end of the file
                // 500 times each.
                trace.FlushItems();
                // Counted instead of checked: only the exit code reaches the parent.
                if (!trace.GetFlushed()) ++failed;
            }
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);  // releases the children
    // The file is complete only after the last child has ended, so all are awaited before it is
    // read.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = FromAscii16(ReadFile(Dir / "UserTrace.log"));
    std::map<std::string, int> seen;
    size_t lines = 0;
    // Walks from line to line. Each must begin with the full head, so texts written into each
    // other would show up here.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        const std::string head = std::string(kPrefix) + " --Methode-- Name: \"";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        // Cuts out the name between the end of the head and the next quote, such as P0-0.
        ++seen[line.substr(head.size(), line.find('"', head.size()) - head.size())];
        ++lines;
        at = end + 2;
    }
    // Finds surplus lines, which the check by name below would not see if they carried an unknown
    // name.
    EXPECT_EQ(lines, size_t{kProcesses * kLines});
    // Looking up a name that never came adds it with 0, so a lost line shows as 0 and a doubled
    // one as 2.
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(seen[LineName(p, i)], 1) << p << " " << i;
}

TEST(UserTraceHookTest, StartUpPutsAUserTraceIntoItsHook) {
    // Emptied first, so that a trace left from an earlier start cannot pass for the new one.
    gUserTrace.reset();
    InitLogHandlers();
    EXPECT_NE(std::dynamic_pointer_cast<IUserTrace>(gUserTrace), nullptr);
    // No path has been set yet, so the name stands without a folder.
    EXPECT_EQ(std::dynamic_pointer_cast<ITraceHandlerFileName>(gUserTrace)->GetTraceFileName(), "UserTrace.log");
}

}  // namespace
