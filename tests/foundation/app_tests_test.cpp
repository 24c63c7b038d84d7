/*
 * Drives the in-program test harness, its stop watches and timing slots, the command-line
 * overrides, the clipboard helper and the table dump, and checks what scripted replacements
 * record. HarnessTest takes the place of the check-list dialog and the debug output, and small
 * TVXAppTest subclasses append their names to a static list, so the order of events can be read
 * from Runs, Log and Shown. Presenter, clock, clipboard, command line and message queue are shared
 * by the process, so TearDown resets them for the next test. TableDumpTest extends the fixture
 * with a temporary folder and a fixed clock, which makes dump file names predictable.
 */
#include "foundation/c_Tests.h"
#include "platform/account.h"
#include "platform/command_line.h"
#include "platform/format_settings.h"
#include "platform/host.h"
#include "platform/host_dialogs.h"
#include "platform/message_queue.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

using testsupport::TempDir;

namespace {

class ScriptedCheckList : public ICheckListPresenter {
public:
    bool Execute(const TCheckListDialog& dialog, std::vector<bool>& checked) override {
        Shown.push_back(dialog);
        for (size_t i = 0; i < checked.size(); ++i) EXPECT_FALSE(checked[i]) << "every entry starts unchecked";
        // The shorter list sets the limit: Checks {true} against three entries ticks just the
        // first, and surplus script values are ignored.
        for (size_t i = 0; i < Checks.size() && i < checked.size(); ++i) checked[i] = Checks[i];
        // The ticks are written even when Ok is false, so a cancel test shows that the caller
        // disregards them.
        return Ok;
    }
    std::vector<TCheckListDialog> Shown;
    std::vector<bool> Checks;
    bool Ok = true;
};

// gtest builds a new fixture object for each test, so Dialog, Log and Tests start fresh; Runs is
// static and has to be cleared by hand.
class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        FormatSettings() = GermanFormatSettings();
        Dialog = std::make_shared<ScriptedCheckList>();
        SetCheckListPresenter(Dialog);
        // The sink captures this fixture, so TearDown must remove it before Log is destroyed.
        SetDebugOutputSink([this](const std::string& text) { Log.push_back(text); });
        Runs().clear();
        Tests.SetEnabled(true);
    }
    void TearDown() override {
        SetCheckListPresenter(nullptr);
        SetDebugOutputSink(nullptr);
        SetMessagePresenter(nullptr);
        SetClipboard(nullptr);
        ResetCommandLine();
        SetClockSource(nullptr);
        TMsg m;
        // Empties the queue so that no message or quit request left by one test reaches the run of
        // the next.
        while (PeekMessage(m, PM_REMOVE)) {
        }
    }

public:
    // What the tests below did, in order.
    static std::vector<std::string>& Runs() {
        static std::vector<std::string> runs;
        return runs;
    }

protected:
    std::shared_ptr<ScriptedCheckList> Dialog;
    std::vector<std::string> Log;
    TVXAppTests Tests;
};

// A test that records its run and answers its context's number.
class CountingTest : public TVXAppTest {
public:
    explicit CountingTest(void* context) : TVXAppTest(context), FResult(context ? *static_cast<int*>(context) : 0) {}
    int RunTest() override {
        HarnessTest::Runs().push_back(Name);
        return FResult;
    }

private:
    int FResult;
};

// Checks that its registered variable holds it while it runs.
class InstanceTest : public CountingTest {
public:
    using CountingTest::CountingTest;
    int RunTest() override {
        // Variable is tested for null first, then must point at this very object with Name already
        // filled in, which shows that both are set before RunTest is called.
        SawItself = Variable && *Variable == this && Name == "b";
        return CountingTest::RunTest();
    }
    static inline TVXAppTest** Variable = nullptr;
    static inline bool SawItself = false;
};

class DisabledTest : public CountingTest {
public:
    using CountingTest::CountingTest;
    static bool IsEnabled() { return false; }
};

class FailingTest : public TVXAppTest {
public:
    using TVXAppTest::TVXAppTest;
    int RunTest() override { throw Exception("broken"); }
};

class StoppingTest : public TVXAppTest {
public:
    using TVXAppTest::TVXAppTest;
    int RunTest() override {
        HarnessTest::Runs().push_back(Name);
        // The name is pushed first, so the size counts the current run: it is 1, then 2, and at 3
        // the test asks its own harness to stop from inside the run.
        if (HarnessTest::Runs().size() == 3) Tests->Stop();
        return 0;
    }
};

// Below 1000 the milliseconds stand as they are; above, the value is rounded to whole seconds
// first and the form is chosen afterwards. So 59499 gives 59s, while 59500 becomes 60 seconds and
// shows as 01m:00s. Hours do not roll over into days: 90061000 ms are 90061 s, that is 25 h, 1 min
// and 1 s.
TEST(DurationTextTest, MillisecondsSecondsMinutesAndHours) {
    struct Case {
        int64_t Ms;
        const char* Text;
    };
    const Case cases[] = {
        {0, "0ms"},          {999, "999ms"},          {1000, "1s"},           {1499, "1s"},
        {1500, "2s"},        {59499, "59s"},          {59500, "01m:00s"},     {61000, "01m:01s"},
        {3599499, "59m:59s"}, {3599500, "01h:00m:00s"}, {90061000, "25h:01m:01s"},
    };
    for (const Case& c : cases) EXPECT_EQ(DurationText(c.Ms), c.Text) << c.Ms;
}

// Running items lie on one stack shared by the stop watches, so a.Stop() ends the item that b
// started last. With nothing running, Stop answers null.
TEST(StopWatchTest, StopsTheLastStartedItemFirstAcrossStopWatches) {
    TVXStopWatch a;
    TVXStopWatch b;
    EXPECT_EQ(a.Stop(), nullptr);
    a.Start("a");
    b.Start("b");
    auto first = a.Stop();
    auto second = b.Stop();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetHint(), "b");
    EXPECT_EQ(second->GetHint(), "a");
    EXPECT_EQ(b.Stop(), nullptr);
    EXPECT_GE(second->GetDurationAsMs(), first->GetDurationAsMs());
    EXPECT_EQ(CounterFrequency, 1000000000);
}

TEST(TimingSlotTest, StopAddsTheMeasuredTime) {
    TVXTimingSlot slot;
    slot.TotalSeconds = 1.0;
    PerfCounterStart(slot);
    PerfCounterStop(slot);
    const double first = slot.LastSeconds;
    EXPECT_GE(slot.StopTicks, slot.StartTicks);
    // Ticks are nanoseconds, as CounterFrequency says, so dividing by 1e9 gives seconds.
    EXPECT_DOUBLE_EQ(first, static_cast<double>(slot.StopTicks - slot.StartTicks) / 1e9);
    PerfCounterStart(slot);
    PerfCounterStop(slot);
    EXPECT_EQ(slot.MeasureCount, 2);
    EXPECT_DOUBLE_EQ(slot.TotalSeconds, 1.0 + first + slot.LastSeconds);
}

TEST_F(HarnessTest, RegistrationNeedsTheHarnessEnabledAndUniqueNames) {
    Tests.SetEnabled(false);
    Tests.RegisterTest("Alpha", AppTestClass<CountingTest>());
    EXPECT_TRUE(Tests.TestNames().empty());

    Tests.SetEnabled(true);
    Tests.RegisterTest("gamma", AppTestClass<CountingTest>());
    Tests.RegisterTest("Alpha", AppTestClass<CountingTest>());
    Tests.RegisterTest("\xC3\x84rger", AppTestClass<CountingTest>());  // Ärger: after the ASCII letters
    Tests.RegisterTest("Beta", AppTestClass<CountingTest>());
    // An empty name and a class description without content are dropped silently: neither shows up
    // in the list below.
    Tests.RegisterTest("", AppTestClass<CountingTest>());
    Tests.RegisterTest("Delta", TVXAppTestClass{});
    try {
        Tests.RegisterTest("alpha", AppTestClass<CountingTest>());
        ADD_FAILURE() << "a name differing only in case was taken";
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "String list does not allow duplicates");
    }
    EXPECT_EQ(Tests.TestNames(), (std::vector<std::string>{"Alpha", "Beta", "gamma", "\xC3\x84rger"}));
    Tests.UnRegisterTest("unknown");
    Tests.UnRegisterTest("");
    // Removal ignores case as registration does, so BETA takes out Beta, whereas the unknown and
    // the empty name above change nothing.
    Tests.UnRegisterTest("BETA");
    EXPECT_EQ(Tests.TestNames(), (std::vector<std::string>{"Alpha", "gamma", "\xC3\x84rger"}));
}

TEST_F(HarnessTest, RunsTheChosenTestsInNameOrderAndLogsEach) {
    int seven = 7;
    TVXAppTest* running = nullptr;
    // The third argument reaches the test as its context and becomes its result; the fourth is the
    // variable that points at the instance while it runs.
    Tests.RegisterTest("b", AppTestClass<InstanceTest>(), &seven, &running);
    InstanceTest::Variable = &running;
    Tests.RegisterTest("A", AppTestClass<CountingTest>());
    Tests.RegisterTest("c", AppTestClass<CountingTest>());
    // The ticks follow the sorted list A, b, c and not the registration order b, A, c, so b and c
    // are chosen.
    Dialog->Checks = {false, true, true};
    // A message posted during a run is dispatched before the next test.
    SetWindowProc(9, [&](const TMsg&) { Runs().push_back("message"); });
    // Posted before Start, yet expected after b: the message is handled between the two tests.
    PostMessage(9, 0x400, 0, 0);
    Tests.Start();
    SetWindowProc(9, nullptr);

    ASSERT_EQ(Dialog->Shown.size(), 1u);
    EXPECT_EQ(Dialog->Shown[0].Caption, "Enable");
    EXPECT_EQ(Dialog->Shown[0].OkCaption, "OK");
    EXPECT_EQ(Dialog->Shown[0].CancelCaption, "Abbrechen");
    EXPECT_EQ(Dialog->Shown[0].Items, (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(Runs(), (std::vector<std::string>{"b", "message", "c"}));
    EXPECT_EQ(running, nullptr);
    EXPECT_TRUE(InstanceTest::SawItself);
    ASSERT_EQ(Log.size(), 4u);
    EXPECT_EQ(Log[0], "Test \"b\" has been started.");
    EXPECT_TRUE(std::regex_match(Log[1], std::regex("Test \"b\" has finished in [0-9]+ms with Result = 7"))) << Log[1];
    EXPECT_EQ(Log[2], "Test \"c\" has been started.");
    EXPECT_FALSE(Tests.Running());
}

TEST_F(HarnessTest, SelectionAsksOnlyWhenThereIsAChoice) {
    Tests.Start();  // nothing registered: no dialog, no run
    EXPECT_TRUE(Dialog->Shown.empty());

    Tests.RegisterTest("only", AppTestClass<CountingTest>());
    Tests.Start();
    EXPECT_TRUE(Dialog->Shown.empty());
    EXPECT_EQ(Runs(), (std::vector<std::string>{"only"}));

    Tests.RegisterTest("other", AppTestClass<CountingTest>());
    Dialog->Ok = false;
    // Both entries come back ticked, so it is the cancel alone that keeps Runs at its one earlier
    // entry.
    Dialog->Checks = {true, true};
    Tests.Start();
    EXPECT_EQ(Dialog->Shown.size(), 1u);
    EXPECT_EQ(Runs().size(), 1u);
}

TEST_F(HarnessTest, DisabledClassesAreSkippedAndALoopWithoutRunsEnds) {
    Tests.RegisterTest("off", AppTestClass<DisabledTest>());
    Tests.SetLoop(true);
    Tests.Start();  // would never end if a pass without a run went on
    EXPECT_TRUE(Runs().empty());
    EXPECT_TRUE(Log.empty());
    EXPECT_FALSE(Tests.Running());
}

TEST_F(HarnessTest, LoopRunsPassAfterPassUntilStopped) {
    Tests.RegisterTest("again", AppTestClass<StoppingTest>());
    Tests.SetLoop(true);
    Tests.Start();
    EXPECT_EQ(Runs().size(), 3u);
    EXPECT_FALSE(Tests.Running());
    EXPECT_FALSE(Tests.Terminated());
}

TEST_F(HarnessTest, QuitRequestEndsTheRun) {
    Tests.RegisterTest("a", AppTestClass<CountingTest>());
    Tests.RegisterTest("b", AppTestClass<CountingTest>());
    Dialog->Checks = {true, true};
    // The quit request is already waiting when the run begins; with both tests ticked, an empty
    // Runs can only come from it.
    PostQuitMessage(0);
    Tests.Start();
    EXPECT_TRUE(Runs().empty());
}

TEST_F(HarnessTest, ExceptionOfATestPassesOutAndEndsTheRun) {
    TVXAppTest* running = nullptr;
    Tests.RegisterTest("bad", AppTestClass<FailingTest>(), nullptr, &running);
    // The exception must reach the caller, yet the instance variable and the running state have to
    // be cleared on the way out; the second Start below shows that the harness still works.
    EXPECT_THROW(Tests.Start(), Exception);
    EXPECT_EQ(running, nullptr);
    EXPECT_FALSE(Tests.Running());
    // With bad gone, good is the only entry and runs without the dialog, whose empty Checks would
    // otherwise select nothing.
    Tests.UnRegisterTest("bad");
    Tests.RegisterTest("good", AppTestClass<CountingTest>());
    Tests.Start();
    EXPECT_EQ(Runs(), (std::vector<std::string>{"good"}));
}

TEST_F(HarnessTest, CommandLineOverridesActOnlyWhileEnabled) {
    SetCommandLine({"prog", "-usr:Tester", "/date=24.12.2026", "-osbuild=10.0.19045"});
    Tests.SetEnabled(false);
    EXPECT_EQ(Tests.OSUser(), CurrentAccountName());
    EXPECT_EQ(Tests.Today(), Date());
    EXPECT_EQ(Tests.OSBuild(), TOSBuild::FromOS());

    Tests.SetEnabled(true);
    EXPECT_EQ(Tests.OSUser(), "Tester");
    EXPECT_EQ(Tests.Today(), EncodeDate(2026, 12, 24));
    EXPECT_EQ(Tests.OSBuild(), (TOSBuild{10, 0, 19045, ""}));

    struct Case {
        std::vector<std::string> Args;
        TDateTime Today;
    };
    const TDateTime at = EncodeDate(2026, 3, 1) + EncodeTime(9, 30, 0, 0);
    // With the clock held at 1 March 2026, 9:30, a case that expects this day shows that the
    // switch was missing or refused; the time of day is cut off.
    SetClockSource([at] { return at; });
    // A date that cannot be read or does not exist, such as 31.02.2026, falls back to the day of
    // the clock. For short years the window begins 50 years before 2026, at 1976: 76 is thus 1976,
    // 75 becomes 2075 and 0 is 2000, a leap year that has a 29 February.
    const std::vector<Case> cases = {
        {{"prog", "-date=xyz"}, EncodeDate(2026, 3, 1)},
        {{"prog", "-date=31.02.2026"}, EncodeDate(2026, 3, 1)},
        {{"prog", "-date=1.2.2025"}, EncodeDate(2025, 2, 1)},
        // One or two digits of a year lie in the century window of the format settings (50 years).
        {{"prog", "-date=24.12.26"}, EncodeDate(2026, 12, 24)},
        {{"prog", "-date=1.2.76"}, EncodeDate(1976, 2, 1)},
        {{"prog", "-date=1.2.75"}, EncodeDate(2075, 2, 1)},
        {{"prog", "-date=29.2.0"}, EncodeDate(2000, 2, 29)},
        {{"prog", "-date=1.2.-5"}, EncodeDate(2026, 3, 1)},
        // A one-letter switch puts its separator before the fourth character, where the command-line
        // lookup never finds one: -d is read first but never matches.
        {{"prog", "-date=24.12.2026", "-d:01.02.2025"}, EncodeDate(2026, 12, 24)},
        {{"prog", "-usr="}, EncodeDate(2026, 3, 1)},
    };
    for (const Case& c : cases) {
        SetCommandLine(c.Args);
        EXPECT_EQ(Tests.Today(), c.Today) << c.Args.back();
    }
    // An empty value counts as given: the user is then empty and not the real account name.
    SetCommandLine({"prog", "-usr="});
    EXPECT_EQ(Tests.OSUser(), "");
}

TEST_F(HarnessTest, ClipboardIsAskedUpToFourTimes) {
    class Refusing : public IClipboard {
    public:
        void SetText(const std::string& text) override {
            ++Attempts;
            if (Attempts <= Refusals) throw EClipboardException("busy");
            Text = text;
        }
        int Refusals = 0;
        int Attempts = 0;
        std::string Text;
    };
    struct Case {
        std::string Text;
        int Refusals;
        int Attempts;
        std::string Stored;
    };
    // Empty text never touches the clipboard. With 9 refusals ToClipBoard gives up after the
    // fourth try and lets no exception out, leaving the text unstored.
    const Case cases[] = {{"", 0, 0, ""}, {"abc", 0, 1, "abc"}, {"abc", 2, 3, "abc"}, {"abc", 9, 4, ""}};
    for (const Case& c : cases) {
        auto clipboard = std::make_shared<Refusing>();
        clipboard->Refusals = c.Refusals;
        SetClipboard(clipboard);
        TVXAppTests::ToClipBoard(c.Text);
        EXPECT_EQ(clipboard->Attempts, c.Attempts) << c.Refusals;
        EXPECT_EQ(clipboard->Text, c.Stored) << c.Refusals;
    }
}

TEST_F(HarnessTest, TimingSlotsAreReportedToTheLogAndInABox) {
    class Timed : public TVXAppTest {
    public:
        using TVXAppTest::TVXAppTest;
        int RunTest() override { return 0; }
    } test(nullptr);
    test.Name = "Lesen";
    test.StopWatchInit(2);
    ASSERT_EQ(test.TRs.size(), 2u);
    // The total of 0.5 s over 2 measurements yields the average of 250,000ms; the 0.1 appears in
    // neither report.
    test.TRs[0] = {5, 9, 0.1, 0.5, 2, "read"};
    // Never measured, so its count is 0 and both reports leave out the average, which would need a
    // division by zero.
    test.TRs[1].SlotName = "write";
    test.StopWatchShowLog();
    EXPECT_EQ(Log, (std::vector<std::string>{"---- Lesen -----", "0;read;2;0,500s;250,000ms", "1;write;0;0,000s",
                                             "---- Lesen -----"}));
    auto boxes = std::make_shared<testsupport::RecordingPresenter>();
    SetMessagePresenter(boxes);
    test.StopWatchShowDialog();
    ASSERT_EQ(boxes->Boxes.size(), 1u);
    EXPECT_EQ(boxes->Boxes[0].Text, "0: 2 0,500s 250,000ms read\r\n1: 0 0,000s write");
    EXPECT_EQ(boxes->Boxes[0].Flags & MB_ICONINFORMATION, MB_ICONINFORMATION);
    test.StopWatchInit(1);
    EXPECT_EQ(test.TRs[0].MeasureCount, 0);
    EXPECT_EQ(test.TRs[0].SlotName, "");
}

class TableDumpTest : public HarnessTest {
protected:
    void SetUp() override {
        // The base goes first on the way up and last on the way down; its TearDown also takes back
        // the clock source set here.
        HarnessTest::SetUp();
        const char* old = std::getenv("NIM_TEMP_DIR");
        OldTemp = old ? old : "";
        // Tells an unset variable from one set to an empty text, so that TearDown restores the
        // exact former state.
        HadTemp = old != nullptr;
        setenv("NIM_TEMP_DIR", Dir.Path.c_str(), 1);
        // This moment becomes the stamp 20261213203112 in the names of the dump files.
        const TDateTime at = EncodeDate(2026, 12, 13) + EncodeTime(20, 31, 12, 0);
        SetClockSource([at] { return at; });
        Dump = std::make_unique<TVxTableDump>();
        Dump->ShowFiles = [this](const std::vector<std::string>& files) {
            Shown.push_back(files);
            return true;
        };
    }
    void TearDown() override {
        if (HadTemp)
            setenv("NIM_TEMP_DIR", OldTemp.c_str(), 1);
        else
            unsetenv("NIM_TEMP_DIR");
        HarnessTest::TearDown();
    }
    TDumpProc Writer(const std::string& tag) {
        return [tag](const std::string& file) { testsupport::WriteFile(file, tag); };
    }

    TempDir Dir;
    std::string OldTemp;
    bool HadTemp = false;
    std::unique_ptr<TVxTableDump> Dump;
    std::vector<std::vector<std::string>> Shown;
};

TEST_F(TableDumpTest, FirstEntryStandsForAllAndIsNeverDumped) {
    EXPECT_FALSE(Dump->Execute());  // nothing registered: no dialog
    EXPECT_TRUE(Dialog->Shown.empty());

    const std::string folder = Dir.Path + "/DODIRAZEZADAZORO/";
    EXPECT_EQ(Dump->TempDir(), folder);
    Dump->RegisterDump("Alle", Writer("all"));
    Dump->RegisterDump("Abc", Writer("abc"));
    // Has no writer: it still gets a line in the log, but no file appears and it is missing from
    // the files shown.
    Dump->RegisterDump("Def", nullptr);
    Dump->RegisterDump("Ghi", Writer("ghi"));
    Dialog->Checks = {true, false, false, false};
    EXPECT_TRUE(Dump->Execute());
    EXPECT_EQ(Dialog->Shown[0].Items, (std::vector<std::string>{"Alle", "Abc", "Def", "Ghi"}));
    EXPECT_EQ(testsupport::ReadFile(folder + "Abc_20261213203112.txt"), "abc");
    EXPECT_EQ(testsupport::ReadFile(folder + "Ghi_20261213203112.txt"), "ghi");
    EXPECT_FALSE(std::filesystem::exists(folder + "Alle_20261213203112.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Def_20261213203112.txt"));
    EXPECT_EQ(Log, (std::vector<std::string>{"Output Abc: " + folder + "Abc_20261213203112.txt",
                                             "Output Def: " + folder + "Def_20261213203112.txt",
                                             "Output Ghi: " + folder + "Ghi_20261213203112.txt"}));
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], (std::vector<std::string>{folder + "Abc_20261213203112.txt", folder + "Ghi_20261213203112.txt"}));
}

TEST_F(TableDumpTest, OnlyCheckedEntriesAreDumpedAndCancelDumpsNothing) {
    Dump->RegisterDump("Alle", Writer("all"));
    Dialog->Checks = {true};
    EXPECT_TRUE(Dump->Execute());  // one entry: it stands for the others and is not dumped itself
    EXPECT_TRUE(Shown.empty());
    EXPECT_TRUE(Log.empty());

    Dump->RegisterDump("Abc", Writer("abc"));
    Dump->RegisterDump("Ghi", Writer("ghi"));
    Dialog->Checks = {false, false, true};
    EXPECT_TRUE(Dump->Execute());
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], (std::vector<std::string>{Dump->TempDir() + "Ghi_20261213203112.txt"}));

    Dialog->Ok = false;
    Dialog->Checks = {true, true, true};
    // Everything is ticked but the dialog is cancelled: Execute answers false and Shown keeps its
    // single earlier entry.
    EXPECT_FALSE(Dump->Execute());
    EXPECT_EQ(Shown.size(), 1u);
}

TEST(AppTestsInstanceTest, TheStartUpMakesOneDisabledRunnerAndTheEndFreesIt) {
    InitAppTests();
    TVXAppTests* runner = AppTests();
    ASSERT_NE(runner, nullptr);
    InitAppTests();
    EXPECT_EQ(AppTests(), runner) << "a second start-up keeps the runner";
    EXPECT_FALSE(TVXAppTests::IsEnabled());
    // The new runner starts disabled, so this registration is dropped.
    AppTests()->RegisterTest("x", AppTestClass<CountingTest>());
    EXPECT_TRUE(AppTests()->TestNames().empty());
    FinalizeAppTests();
    EXPECT_EQ(AppTests(), nullptr);
    EXPECT_FALSE(TVXAppTests::IsEnabled());
}

}  // namespace
