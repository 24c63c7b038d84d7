// Program globals and switches, the host interface and the central exception handler.

#include "foundation/ExceptionHandler.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"
#include "platform/command_line.h"
#include "platform/special_folders.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/wait.h>
#include <unistd.h>

// Checks the process-wide state of a program: its start-up globals, the forwarders to the host
// interface, exception handling and the version type. ProgramGlobals tests set a command line or
// environment variable and then run InitProgramGlobals again, since that call turns them into
// switches. HostInterface tests swap the object behind ModulDependentFunctions, and
// ExceptionHandling tests catch displayed messages in a sink. This state outlives a test, so what
// a test changes has to be put back before the next one. TSystemInfo gets a body here so that a
// factory can build one and count its initialisations.
class TSystemInfo {
public:
    int Inits = 0;
};

namespace {

// Re-runs the globals' start-up with a command line; restores the process's own afterwards.
class ProgramGlobals : public ::testing::Test {
protected:
    // The command line, both switches and the variable are reset before InitProgramGlobals, which
    // works from them. The switches need clearing by hand because a start-up leaves a debug switch
    // that is already set as it is.
    void TearDown() override {
        ResetCommandLine();
        DebugSwitch = false;
        TestSwitch = false;
        unsetenv("VXDEVELOPMENT");
        InitProgramGlobals();
        SetSystemInfoFactory({});
        FreeSystemInfo();
    }
    // args[0] stands for the program name, so parameters begin at the second entry. Clearing both
    // switches first keeps an earlier case's setting out of this one.
    void StartWith(std::vector<std::string> args) {
        DebugSwitch = false;
        TestSwitch = false;
        SetCommandLine(std::move(args));
        InitProgramGlobals();
    }
};

}  // namespace

TEST_F(ProgramGlobals, SwitchesFromTheCommandLine) {
    // The two kinds of parameter follow different rules: debug and test need a leading switch
    // character and ignore letter case, while DOUBLE_INSTANCE is matched bare and exactly.
    struct Case {
        std::vector<std::string> Args;
        bool Debug, Test, DoubleInstance;
    } cases[] = {
        {{"p"}, false, false, false},
        {{"p", "/DEBUG"}, true, false, false},
        {{"p", "-debug", "-Test"}, true, true, false},
        {{"p", "debug"}, false, false, false},  // no switch character
        {{"p", "DOUBLE_INSTANCE"}, false, false, true},
        {{"p", "double_instance"}, false, false, false},  // letter case counts
    };
    for (const auto& c : cases) {
        StartWith(c.Args);
        EXPECT_EQ(DebugSwitch, c.Debug) << c.Args.back();
        EXPECT_EQ(TestSwitch, c.Test) << c.Args.back();
        EXPECT_EQ(HasDoubleInstanceParam, c.DoubleInstance) << c.Args.back();
        if (c.Debug) {
            EXPECT_GT(PerformanceFrequency, 0);
        }
    }
    // Once set, the debug switch stays set.
    StartWith({"p", "-debug"});
    // StartWith would clear DebugSwitch and hide the effect, so the second start is made by hand.
    SetCommandLine({"p"});
    InitProgramGlobals();
    EXPECT_TRUE(DebugSwitch);
}

TEST_F(ProgramGlobals, IdentityFlagsAndDevelopmentMode) {
    StartWith({"p"});
    // The minor number is padded to two digits, 3 giving 03.
    EXPECT_EQ(ProgramVersion.ToString(), "3300.03.2025.723");
    EXPECT_EQ(ProgramKind, 10);
    EXPECT_FALSE(IsSolmaBrowserModul());
    EXPECT_TRUE(FlushEnabled);
    EXPECT_TRUE(ClientDataCopyEnabled);
    EXPECT_FALSE(SilentLockFailure);
    EXPECT_FALSE(LockWaitCanceled);
    EXPECT_EQ(InstanceCount, 1);
    EXPECT_FALSE(InstanceMutex.IsOpen());
    // Comparing with IsUnderDebugger instead of false lets the test pass inside a debugger too.
    EXPECT_EQ(IsDevelopmentMode, IsUnderDebugger);
    setenv("VXDEVELOPMENT", "1", 1);
    InitProgramGlobals();
    EXPECT_TRUE(IsDevelopmentMode);
    setenv("VXDEVELOPMENT", "", 1);
    InitProgramGlobals();
    EXPECT_EQ(IsDevelopmentMode, IsUnderDebugger);
    EXPECT_EQ(kAccountingMethods[1], "REB23003-1979");
    EXPECT_EQ(kCadQuantityNames.back(), "NETROOMHFLAECHE");
}

TEST_F(ProgramGlobals, ShortCutNamesFollowTheLocale) {
    LocalizeShortCutNames(1031);
    // The literal is split because c is a hexadecimal digit and would otherwise be taken into the
    // \xBC escape.
    EXPECT_EQ(ShortCutNames[0], "R\xC3\xBC" "ck");
    EXPECT_EQ(ShortCutNames[8], "Pos1");
    LocalizeShortCutNames(1033);
    EXPECT_EQ(ShortCutNames[4], "Space");
    EXPECT_EQ(ShortCutNames[16], "Ctrl+");
}

TEST_F(ProgramGlobals, SystemInfoIsMadeOnceThroughItsFactory) {
    FreeSystemInfo();
    SetSystemInfoFactory({});
    try {
        SystemInfo();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), kNoSystemInfoFactory);
    }
    int created = 0, freed = 0;
    // The three callbacks create, initialise and destroy the object. Two of them capture the local
    // counters by reference, so they must not run after the test body ends; the object is freed
    // below and TearDown removes the factory.
    SetSystemInfoFactory({[&] {
                              ++created;
                              return new TSystemInfo();
                          },
                          [](TSystemInfo* s) { ++s->Inits; },
                          [&](TSystemInfo* s) {
                              ++freed;
                              delete s;
                          }});
    TSystemInfo* a = SystemInfo();
    TSystemInfo* b = SystemInfo();
    EXPECT_EQ(a, b);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(a->Inits, 1);
    FreeSystemInfo();
    EXPECT_EQ(freed, 1);
}

TEST_F(ProgramGlobals, AppContextIsNullWithoutProvider) {
    EXPECT_EQ(StdDBProviderGetter, nullptr);
    EXPECT_EQ(GetAppContext(), nullptr);
}

TEST_F(ProgramGlobals, FindsOtherRunningFamilyProgramsOnly) {
    testsupport::TempDir dir;
    // Points the lookup at a fresh temporary folder, so programs really running on the machine do
    // not affect the result.
    setenv("NIM_RUNTIME_DIR", dir.Path.c_str(), 1);
    std::string name = "stale";
    EXPECT_FALSE(FindRunningFamilyProgram(name));
    // The name is an output: a failed search clears it, so a caller cannot mistake the old text
    // for a result.
    EXPECT_EQ(name, "");

    // A second copy of "Tolvy" runs: Tolvy itself skips its own name, another program sees it.
    {
        testsupport::MutexHolderProcess holder("Tolvy");
        ASSERT_TRUE(holder.CreatedNew);
        ProgramModulName = "Tolvy";
        EXPECT_FALSE(FindRunningFamilyProgram(name));
        EXPECT_EQ(name, "");
        ProgramModulName = "Calbry";
        EXPECT_TRUE(FindRunningFamilyProgram(name));
        EXPECT_EQ(name, "Tolvy");
    }
    ProgramModulName.clear();
    unsetenv("NIM_RUNTIME_DIR");
}

TEST(HostInterface, WithoutHostOnlyTextsAnswer) {
    ModulDependentFunctions.reset();
    // Loading a text has a fallback that names the id, so a message can still be built when the
    // host is gone; the calls below raise instead.
    EXPECT_EQ(cLoadStr(1101), "cLoadStr(1101) failed");
    try {
        ModulStrToInt("1");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "ModulDependentFunctions: Noch nicht oder nicht mehr initialisert");
    }
    EXPECT_THROW(NormalizeFloat(1.0), Exception);
    EXPECT_THROW(ModulMessageDlg("x", 0, "E"), Exception);
    EXPECT_THROW(GetLockUserEntry("anna"), Exception);
    EXPECT_THROW(DebugLog("x"), Exception);
}

TEST(HostInterface, TextsNeverRaiseWhateverTheHostThrows) {
    struct FailingHost : testsupport::FakeHost {
        std::string cLoadStr(int id, int) override {
            if (id == 1) throw std::runtime_error("resource missing");
            if (id == 2) throw std::bad_alloc();
            // A thrown int is no std::exception, so cLoadStr has to catch everything to pass this
            // case.
            throw 2;
        }
    };
    ModulDependentFunctions = std::make_shared<FailingHost>();
    for (int id : {1, 2, 3}) {
        std::string text;
        EXPECT_NO_THROW(text = cLoadStr(id));
        EXPECT_EQ(text, "cLoadStr(" + std::to_string(id) + ") failed");
    }
    ModulDependentFunctions.reset();
}

TEST(HostInterface, ForwardersReachTheHost) {
    auto host = std::make_shared<testsupport::FakeHost>();
    ModulDependentFunctions = host;
    EXPECT_EQ(cLoadStr(5724), "text 5724");
    EXPECT_EQ(ModulStrToInt("42"), 42);
    EXPECT_EQ(StrToKey(5, "ab"), "ab   ");
    EXPECT_EQ(ModulMessageDlg("Weiter?", 0, "F"), mrYes);
    EXPECT_EQ(GetLockUserEntry("anna"), "x|anna|y|7");
    // Date and time texts are cut to twelve characters before they reach the host.
    EXPECT_EQ(DateStrToInt("01.02.2003 and more"), 20030201);
    EXPECT_EQ(host->Calls.back(), "date:01.02.2003 a");
    ExceptionHook = [](Exception&) {};
    // The test still holds host, so the fallback text below shows that the global pointer was let
    // go, not that the host was destroyed.
    FinalizeProgramGlobals();  // releases the hooks, the exception hook too
    EXPECT_EQ(cLoadStr(5724), "cLoadStr(5724) failed");
    EXPECT_FALSE(ExceptionHook);
    InitProgramGlobals();
}

namespace {

class ExceptionHandling : public ::testing::Test {
protected:
    void SetUp() override {
        Sink.emplace([this](const std::string& t) { Shown.push_back(t); });
        SavedDebug = DebugSwitch;
    }
    void TearDown() override {
        Sink.reset();
        DebugSwitch = SavedDebug;
        ExceptionHook = nullptr;
    }
    std::vector<std::string> Shown;
    // Declared after Shown, so it is destroyed first and its callback cannot write into a vector
    // that is gone. The optional lets a test replace the sink halfway.
    std::optional<testsupport::MessageSink> Sink;
    bool SavedDebug = false;
};

}  // namespace

TEST_F(ExceptionHandling, TagsTheMessageAndShowsItOnlyInDebugMode) {
    DebugSwitch = false;
    Exception e("Datei fehlt");
    // The tag is written into e itself, which is why the second handling below puts its tag in
    // front of this one.
    HandleException(e, "std_db(2124)");
    EXPECT_EQ(e.Message(), "std_db(2124) --> Datei fehlt");
    EXPECT_TRUE(Shown.empty());

    DebugSwitch = true;
    HandleException(e, "TControlStream");  // handled twice: the later tag first
    EXPECT_EQ(e.Message(), "TControlStream --> std_db(2124) --> Datei fehlt");
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], e.Message());
    EXPECT_STREQ(e.what(), Shown[0].c_str());  // a re-raise shows the tagged text

    Exception plain("unchanged");
    HandleException(plain, "");
    EXPECT_EQ(plain.Message(), "unchanged");
}

TEST_F(ExceptionHandling, AnyExceptionCanBeHandledAndAFailingPresenterIsSurvived) {
    DebugSwitch = true;
    struct Case {
        std::function<void()> Raise;
        const char* Shown;
    } cases[] = {
        {[] { throw EConvertError("bad number"); }, "Here --> bad number"},
        {[] { throw std::runtime_error("disk full"); }, "Here --> disk full"},
        {[] { throw 42; }, "Here --> Unknown exception"},
    };
    for (const Case& c : cases) {
        try {
            c.Raise();
        } catch (...) {
            // This has to run inside the catch block, where the exception is still the current
            // one. A thrown int carries no text and becomes "Unknown exception".
            HandleCurrentException("Here");
        }
    }
    ASSERT_EQ(Shown.size(), 3u);
    for (size_t i = 0; i < Shown.size(); ++i) EXPECT_EQ(Shown[i], cases[i].Shown);

    // emplace destroys the recording sink before this throwing one is built. The failure to show
    // must not escape HandleException, and the tag must still be in the message.
    Sink.emplace([](const std::string&) { throw std::runtime_error("no display"); });
    Exception e("x");
    EXPECT_NO_THROW(HandleException(e, "There"));
    EXPECT_EQ(e.Message(), "There --> x");
}

TEST_F(ExceptionHandling, ExceptionHookAndDebugBreak) {
    SendToExceptionHook("nobody listens");  // no hook: nothing happens
    std::string seen;
    ExceptionHook = [&](Exception& e) { seen = e.Message(); };
    SendToExceptionHook("insert failed");
    EXPECT_EQ(seen, "insert failed");
    // Without a debugger nothing is shown and the process does not stop.
    DebugBreakMessage("Es soll eine Aufma\xC3\x9Fposition angelegt werden.");
    EXPECT_TRUE(Shown.empty());
}

TEST(NimVersion, TextsChecksAndOrder) {
    EXPECT_EQ(TNimVersion::FromString("3300.3.2025.723"), TNimVersion::Create());
    // A leading V is skipped and parts not given count as 0. Below, a fifth part is dropped and an
    // empty part between dots is 0.
    EXPECT_EQ(TNimVersion::FromString("V 3.1"), TNimVersion::New(3, 1));
    EXPECT_EQ(TNimVersion::FromString("1.2.3.4.5"), TNimVersion::New(1, 2, 3, 4));
    EXPECT_EQ(TNimVersion::FromString(""), TNimVersion{});
    EXPECT_EQ(TNimVersion::FromString("1..3"), TNimVersion::New(1, 0, 3, 0));
    EXPECT_EQ(TNimVersion::New(3, 1).ToString(), "3.01.0.0");
    TNimVersion v = TNimVersion::New(3300, 3);
    EXPECT_TRUE(v.Check(3300));
    EXPECT_FALSE(v.Check(3301));
    EXPECT_TRUE(v.Check(3300, 3));
    EXPECT_FALSE(v.Check(3300, 4));
    // Check asks for at least the given version, major number first: 3300 exceeds 3200, so minor 3
    // against 9 no longer matters.
    EXPECT_TRUE(v.Check(3200, 9));
    EXPECT_LT(TNimVersion::New(3300, 3, 2025, 722), TNimVersion::Create());
    EXPECT_GT(TNimVersion::New(3300, 4), TNimVersion::Create());
}
