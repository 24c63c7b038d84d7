#pragma once
// The developer test harness: a process-wide runner of registered tests chosen in a check-list
// dialog, timing aids on the high-resolution counter, overrides of the user name, the system build
// and today's date from the command line while the harness is enabled, and a registry of table dumps
// written to time-stamped files. Reports go to the debugger output.
//
// Nothing in the library registers a test or enables the harness: the host does. The overrides and
// the timing slots are live code that other units call.

#include "foundation/OsHelpers.h"
#include "foundation/c_Test_EnableDlg.h"
#include "foundation/c_VxNimClasses.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/exception.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// --- Timing ----------------------------------------------------------------------------------------

// Ticks per second of the performance counter (the steady clock in nanoseconds); 1 before it is read.
extern int64_t CounterFrequency;
int64_t QueryPerformanceCounter();

// One timing point of a test: code under test adds its measurements to it.
struct TVXTimingSlot {
    int64_t StartTicks = 0;
    int64_t StopTicks = 0;
    double LastSeconds = 0;
    double TotalSeconds = 0;
    int MeasureCount = 0;
    std::string SlotName;
};

void PerfCounterStart(TVXTimingSlot& slot);
// Adds the time since PerfCounterStart to the slot and counts one measurement.
void PerfCounterStop(TVXTimingSlot& slot);

class IVXStopWatchItem : public virtual IInterface {
public:
    virtual int64_t GetDurationAsMs() = 0;
    virtual std::string GetDurationAsStr() = 0;
    virtual std::string GetHint() = 0;
};

// "999ms", "1s" (rounded seconds below a minute), "01m:00s", "01h:00m:00s".
std::string DurationText(int64_t ms);

class TVXStopWatchItem : public IVXStopWatchItem {
public:
    explicit TVXStopWatchItem(std::string hint) : FHint(std::move(hint)) {}
    int64_t GetDurationAsMs() override;
    std::string GetDurationAsStr() override { return DurationText(GetDurationAsMs()); }
    std::string GetHint() override { return FHint; }

private:
    friend class TVXStopWatch;
    std::string FHint;
    int64_t FEndTime = 0;
    int64_t FStartingTime = 0;
};

// All stopwatches share one last-in-first-out stack of running items, which lives while any
// stopwatch does.
class TVXStopWatch {
public:
    TVXStopWatch();
    ~TVXStopWatch();
    TVXStopWatch(const TVXStopWatch&) = delete;
    TVXStopWatch& operator=(const TVXStopWatch&) = delete;

    void Start(const std::string& hint = {});
    // The item started last, stopped now; null when none runs.
    std::shared_ptr<IVXStopWatchItem> Stop();
};

// --- Tests -----------------------------------------------------------------------------------------

class TVXAppTests;

// The base of every test. A test class is made through its TVXAppTestClass with the context it was
// registered with.
class TVXAppTest {
public:
    explicit TVXAppTest(void* /*context*/) {}
    virtual ~TVXAppTest() = default;
    virtual int RunTest() = 0;
    static bool IsEnabled() { return true; }

    int Execute() { return RunTest(); }
    // `count` zeroed slots without names.
    void StopWatchInit(int count);
    // "---- <name> -----", then "<i>;<slot>" per slot, then the first line again, to the debugger.
    void StopWatchShowLog();
    // An information box with "<i>: <slot>" per slot.
    void StopWatchShowDialog();

    std::string SlotLogText(const TVXTimingSlot& slot) const;
    std::string SlotDialogText(const TVXTimingSlot& slot) const;

    std::string Name;
    std::string Description;
    TVXAppTests* Tests = nullptr;
    std::vector<TVXTimingSlot> TRs;
};

// A test class: how to make an instance and whether the class runs at all.
struct TVXAppTestClass {
    std::unique_ptr<TVXAppTest> (*Create)(void* context) = nullptr;
    bool (*IsEnabled)() = nullptr;
    explicit operator bool() const { return Create != nullptr; }
};
template <class T>
TVXAppTestClass AppTestClass() {
    return {[](void* context) -> std::unique_ptr<TVXAppTest> { return std::make_unique<T>(context); }, &T::IsEnabled};
}
// A variable that holds the running test while it runs.
using PVXAppTest = TVXAppTest**;

struct TVXTestContext {
    TVXAppTestClass TestClass;
    void* Context = nullptr;
    PVXAppTest Instance = nullptr;
};

// "String list does not allow duplicates"
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// --- Table dumps -----------------------------------------------------------------------------------

using TDumpProc = std::function<void(const std::string& fileName)>;

class TVxTableDump {
public:
    // The dump folder: the temporary folder's "DODIRAZEZADAZORO/".
    TVxTableDump();
    // Appended as given: neither sorted nor checked for duplicates.
    void RegisterDump(const std::string& tableName, TDumpProc dumpProc);
    // Lets the user check the tables to dump. The first entry stands for all: when it is checked
    // every other entry is dumped, and it is never dumped itself. Each dump gets the file
    // "<folder><name>_yyyymmddhhmmss.txt"; the folder is then shown with the files selected. False
    // without registered dumps or when cancelled.
    bool Execute();
    const std::string& TempDir() const { return FTempDir; }

    // Shows the written files (the file manager's window on their folder).
    std::function<bool(const std::vector<std::string>& files)> ShowFiles = OpenFolderAndSelectFiles;

private:
    std::vector<std::pair<std::string, TDumpProc>> FDumps;
    std::string FTempDir;
};

// --- The runner ------------------------------------------------------------------------------------

class TVXAppTests {
public:
    TVXAppTests();
    ~TVXAppTests();
    TVXAppTests(const TVXAppTests&) = delete;
    TVXAppTests& operator=(const TVXAppTests&) = delete;

    // The one instance exists and is enabled.
    static bool IsEnabled();

    // Only while enabled, with a name and a class. A name already registered (ignoring case) raises
    // EStringListError and adds nothing.
    void RegisterTest(const std::string& name, TVXAppTestClass testClass, void* context = nullptr,
                      PVXAppTest instance = nullptr);
    void UnRegisterTest(const std::string& name);
    // The registered names, ordered ignoring case.
    std::vector<std::string> TestNames() const;

    // Runs the chosen tests in name order; with Loop on, pass after pass until stopped. A pass in
    // which no test runs ends the loop: nothing else could stop it. An exception of a test passes
    // out after the test is freed and the run marked ended.
    void Start();
    // The run ends before its next test.
    void Stop() { FTerminated = true; }
    bool Terminated() const;
    bool Running() const { return FRunning; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    bool Loop() const { return FLoop; }
    void SetLoop(bool value) { FLoop = value; }
    TVXStopWatch& StopWatch() { return *FStopWatch; }
    TVxTableDump* TableDump() { return FTableDump.get(); }
    void SetTableDump(std::unique_ptr<TVxTableDump> dump) { FTableDump = std::move(dump); }

    static void LogMsg(const std::string& msg);
    static void LogMsgFmt(std::string_view msg, std::initializer_list<FormatArg> args);
    // Puts a non-empty text on the clipboard; a refusing clipboard is asked again after 100, 200 and
    // 300 ms, then the text is dropped silently.
    static void ToClipBoard(const std::string& s);

    // While enabled, the command line's -usr, -osbuild and -d (or -date, "dd.mm.yyyy") override the
    // system's values; a date that does not read gives today. (The lookup wants the separator after
    // the third character, so the one-letter -d never matches.)
    TDateTime Today() const;
    std::string OSUser() const;
    TOSBuild OSBuild() const;

private:
    struct TEntry {
        std::string Name;
        TVXTestContext Context;
    };
    // Asks which tests run: all when only one is registered; False when the run ends before it starts.
    bool Select(TVXTestSelection& selection);
    // Runs one test; False when it was skipped.
    bool RunOne(const TEntry& entry);

    std::vector<TEntry> FTests;
    std::unique_ptr<TVXStopWatch> FStopWatch;
    bool FEnabled = false;
    bool FLoop = false;
    bool FRunning = false;
    bool FTerminated = false;
    std::unique_ptr<TVxTableDump> FTableDump;
};

// The one runner; null before the start and after the end of the program.
TVXAppTests* AppTests();
// The unit's start-up (the host runs it): the one runner, disabled, and the counter frequency.
void InitAppTests();
// The unit's end: the runner is freed.
void FinalizeAppTests();
