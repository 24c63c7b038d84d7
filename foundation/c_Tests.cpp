/*
 * Runs the registered developer tests and table dumps, and holds the timing tools they use. Tests
 * wait in a list sorted by name; Start lets the user choose some, then creates, times and logs
 * them one after another, with the message loop served in between. Timing rests on a stack shared
 * by the stopwatches, so each Stop must answer the latest open Start. InitAppTests has to come
 * before AppTests is used, as the runner does not exist until then. While the runner is enabled,
 * command line values can replace the date, user and system build that code sees.
 */
#include "foundation/c_Tests.h"

#include "foundation/AnsiCase.h"
#include "foundation/MessagePump.h"
#include "platform/account.h"
#include "platform/host.h"
#include "platform/host_dialogs.h"
#include "platform/message_queue.h"
#include "platform/win_error.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Must match the unit QueryPerformanceCounter returns, since durations are tick differences
// divided by this value.
constexpr int64_t kSteadyClockFrequency = 1'000'000'000;  // nanoseconds

}  // namespace

// Ticks per second of QueryPerformanceCounter, right before any stopwatch or the tests start.
int64_t CounterFrequency = kSteadyClockFrequency;

namespace {

void ReadCounterFrequency() { CounterFrequency = kSteadyClockFrequency; }

// The stack that all stopwatches share, and how many stopwatches live.
std::vector<std::shared_ptr<TVXStopWatchItem>>* gStopWatchStack = nullptr;
int gStopWatchCount = 0;

// A date "d.m.y" of one to four digits each; a year of one or two digits lies in the century
// window of the format settings.
bool TryReadDate(std::string_view text, TDateTime& date) {
    int parts[3] = {0, 0, 0};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    ptrdiff_t yearDigits = 0;
    for (int i = 0; i < 3; ++i) {
        const char* start = p;
        // from_chars would accept a minus sign, so the first character has to be a digit.
        if (p == end || *p < '0' || *p > '9') return false;  // no sign
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        if (ec != std::errc() || next - start > 4) return false;
        yearDigits = next - start;
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') return false;
            ++p;
        }
    }
    // The number of digits typed decides, not the value: "5.3.24" goes through the century window,
    // while "5.3.0024" keeps the year 24.
    if (yearDigits <= 2) parts[2] = ExpandTwoDigitYear(parts[2]);
    // Text left over after the year makes the date invalid. The parts were read as day, month,
    // year and are passed in reverse.
    return p == end && TryEncodeDate(parts[2], parts[1], parts[0], date);
}

// The waits add up to 600 ms before the text is given up.
constexpr int kClipboardAttempts = 4;
constexpr int kClipboardPauseStepMs = 100;  // 100, 200, 300 ms between the attempts

}  // namespace

int64_t QueryPerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PerfCounterStart(TVXTimingSlot& slot) { slot.StartTicks = QueryPerformanceCounter(); }

void PerfCounterStop(TVXTimingSlot& slot) {
    slot.StopTicks = QueryPerformanceCounter();
    // The slot can be started and stopped repeatedly: LastSeconds holds the latest span,
    // TotalSeconds the sum. 250,000,000 ticks give 0.25 s.
    slot.LastSeconds = static_cast<double>(slot.StopTicks - slot.StartTicks) / static_cast<double>(CounterFrequency);
    slot.TotalSeconds += slot.LastSeconds;
    ++slot.MeasureCount;
}

// --- Stopwatch -------------------------------------------------------------------------------------

std::string DurationText(int64_t ms) {
    // Below one second the text is exact; above, it is rounded to whole seconds, so 1499 gives
    // "1s" and 1500 gives "2s".
    if (ms < 1000) return Format("%dms", {ms});
    const int64_t s = (ms + 500) / 1000;
    // The unit is chosen after rounding: 59,500 ms becomes 60 s and reads "01m:00s", not "60s".
    if (s < 60) return Format("%ds", {s});
    // 3,725,000 ms is 3725 s: 3725 / 60 is 62, and 62 % 60 leaves 2 minutes, hence "01h:02m:05s".
    if (s >= 3600) return Format("%2.2dh:%2.2dm:%2.2ds", {s / 3600, s / 60 % 60, s % 60});
    return Format("%2.2dm:%2.2ds", {s / 60, s % 60});
}

// Multiplied first to keep the milliseconds: 1,500,000,000 ticks give 1500. The remainder is cut
// off. The product fits 64 bits for spans up to about 106 days.
int64_t TVXStopWatchItem::GetDurationAsMs() { return (FEndTime - FStartingTime) * 1000 / CounterFrequency; }

TVXStopWatch::TVXStopWatch() {
    // The first living stopwatch creates the shared stack and the last one deletes it, along with
    // items never stopped.
    if (gStopWatchCount++ == 0) {
        gStopWatchStack = new std::vector<std::shared_ptr<TVXStopWatchItem>>();
        ReadCounterFrequency();
    }
}

TVXStopWatch::~TVXStopWatch() {
    if (--gStopWatchCount == 0) {
        delete gStopWatchStack;
        gStopWatchStack = nullptr;
    }
}

void TVXStopWatch::Start(const std::string& hint) {
    auto item = std::make_shared<TVXStopWatchItem>(hint);
    gStopWatchStack->push_back(item);
    // Read last, so that creating and storing the item is not measured.
    item->FStartingTime = QueryPerformanceCounter();
}

std::shared_ptr<IVXStopWatchItem> TVXStopWatch::Stop() {
    // Read first, for the same reason: the stack work below stays out of the duration.
    const int64_t now = QueryPerformanceCounter();
    // A Stop without an open Start yields null, which callers have to check.
    if (gStopWatchStack->empty()) return nullptr;
    // Takes the most recent item, whichever stopwatch started it. Nested measurements therefore
    // have to end in reverse order of their start.
    std::shared_ptr<TVXStopWatchItem> item = std::move(gStopWatchStack->back());
    gStopWatchStack->pop_back();
    item->FEndTime = now;
    return item;
}

// --- Tests -----------------------------------------------------------------------------------------

void TVXAppTest::StopWatchInit(int count) { TRs.assign(static_cast<size_t>(std::max(count, 0)), TVXTimingSlot{}); }

std::string TVXAppTest::SlotLogText(const TVXTimingSlot& slot) const {
    // The average needs at least one measurement, or it would divide by zero. Four measurements
    // totalling 2 s give 2.0 / 4 * 1000, that is 500.000ms.
    if (slot.MeasureCount > 0)
        return Format("%s;%d;%.3fs;%.3fms", {slot.SlotName, slot.MeasureCount, slot.TotalSeconds,
                                             slot.TotalSeconds / slot.MeasureCount * 1000});
    return Format("%s;%d;%.3fs", {slot.SlotName, 0, slot.TotalSeconds});
}

std::string TVXAppTest::SlotDialogText(const TVXTimingSlot& slot) const {
    if (slot.MeasureCount > 0)
        return Format("%d %.3fs %.3fms %s", {slot.MeasureCount, slot.TotalSeconds,
                                             slot.TotalSeconds / slot.MeasureCount * 1000, slot.SlotName});
    return Format("%d %.3fs %s", {0, slot.TotalSeconds, slot.SlotName});
}

void TVXAppTest::StopWatchShowLog() {
    const std::string rule = Format("---- %s -----", {Name});
    TVXAppTests::LogMsg(rule);
    for (size_t i = 0; i < TRs.size(); ++i) TVXAppTests::LogMsg(Format("%d;%s", {i, SlotLogText(TRs[i])}));
    TVXAppTests::LogMsg(rule);
}

void TVXAppTest::StopWatchShowDialog() {
    std::string text;
    for (size_t i = 0; i < TRs.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += Format("%d: %s", {i, SlotDialogText(TRs[i])});
    }
    MessageBox(0, text, "Information", MB_OK | MB_ICONINFORMATION);
}

// --- Table dumps -----------------------------------------------------------------------------------

TVxTableDump::TVxTableDump() : FTempDir(GetWindowsTempPath() + "DODIRAZEZADAZORO/") {}

void TVxTableDump::RegisterDump(const std::string& tableName, TDumpProc dumpProc) {
    FDumps.emplace_back(tableName, std::move(dumpProc));
}

bool TVxTableDump::Execute() {
    // False means that nothing was registered or the dialog was cancelled. Once the user has
    // confirmed, the result is true even if the folder cannot be created.
    if (FDumps.empty()) return false;
    std::vector<std::string> names;
    for (const auto& [name, proc] : FDumps) names.push_back(name);
    TTestEnableDialog dialog;
    if (!dialog.Execute(names)) return false;
    TVXTestSelection checked;
    dialog.GetEnables(checked);

    std::error_code ec;
    std::filesystem::create_directories(FTempDir, ec);
    if (ec || !std::filesystem::is_directory(FTempDir)) return true;
    std::vector<std::string> written;
    // The box of entry 0 stands for all the others, and its own procedure is not called here. With
    // three entries, checking only the first dumps 1 and 2.
    for (size_t i = 1; i < FDumps.size(); ++i) {
        if (!checked[0] && !checked[i]) continue;
        // Copied: the dump may run the event loop, which may register further dumps.
        const std::string name = FDumps[i].first;
        const TDumpProc proc = FDumps[i].second;
        // The time stamp keeps a later dump of the same table from reusing the earlier file name.
        const std::string fileName = FTempDir + name + FormatDateTime("_yyyymmddhhmmss", Now()) + ".txt";
        TVXAppTests::LogMsg("Output " + name + ": " + fileName);
        if (proc) {
            proc(fileName);
            written.push_back(fileName);
        }
    }
    if (!written.empty() && ShowFiles) ShowFiles(written);
    return true;
}

// --- The runner ------------------------------------------------------------------------------------

namespace {
std::unique_ptr<TVXAppTests> gAppTests;
}

// Null before InitAppTests and after FinalizeAppTests.
TVXAppTests* AppTests() { return gAppTests.get(); }

TVXAppTests::TVXAppTests()
    : FStopWatch(std::make_unique<TVXStopWatch>()), FTableDump(std::make_unique<TVxTableDump>()) {}

TVXAppTests::~TVXAppTests() = default;

bool TVXAppTests::IsEnabled() { return gAppTests && gAppTests->FEnabled; }

void TVXAppTests::RegisterTest(const std::string& name, TVXAppTestClass testClass, void* context,
                               PVXAppTest instance) {
    // Registration is silently ignored while the runner is disabled, so callers need not ask
    // first.
    if (!FEnabled || name.empty() || !testClass) return;
    // The binary search relies on the list being sorted by AnsiCompareText; inserting at the found
    // place keeps it so. Names that differ only in case count as duplicates.
    auto at = std::lower_bound(FTests.begin(), FTests.end(), name,
                               [](const TEntry& e, const std::string& n) { return AnsiCompareText(e.Name, n) < 0; });
    if (at != FTests.end() && AnsiCompareText(at->Name, name) == 0)
        throw EStringListError("String list does not allow duplicates");
    FTests.insert(at, TEntry{name, TVXTestContext{testClass, context, instance}});
}

void TVXAppTests::UnRegisterTest(const std::string& name) {
    if (name.empty()) return;
    std::erase_if(FTests, [&](const TEntry& e) { return AnsiCompareText(e.Name, name) == 0; });
}

std::vector<std::string> TVXAppTests::TestNames() const {
    std::vector<std::string> names;
    for (const TEntry& e : FTests) names.push_back(e.Name);
    return names;
}

bool TVXAppTests::Terminated() const { return FTerminated || QuitRequested(); }

bool TVXAppTests::Select(TVXTestSelection& selection) {
    if (FTests.empty()) return false;
    // A single test needs no choice and runs without the dialog.
    if (FTests.size() == 1) {
        selection.assign(1, true);
        return true;
    }
    TTestEnableDialog dialog;
    if (!dialog.Execute(TestNames())) return false;
    // The flags come in the order of TestNames, which is that of FTests, so Start can pair them by
    // index.
    dialog.GetEnables(selection);
    return true;
}

bool TVXAppTests::RunOne(const TEntry& entry) {
    const TVXTestContext& c = entry.Context;
    // A test class without an IsEnabled function counts as enabled. False tells Start that nothing
    // was run.
    if (c.TestClass.IsEnabled && !c.TestClass.IsEnabled()) return false;
    std::unique_ptr<TVXAppTest> test = c.TestClass.Create(c.Context);
    test->Name = entry.Name;
    test->Tests = this;
    // Whatever happens, the instance variable is cleared before the test is freed.
    struct InstanceReset {
        PVXAppTest Instance;
        // The guard is declared after the test and so is destroyed before it, on return as well as
        // on an exception.
        ~InstanceReset() {
            if (Instance) *Instance = nullptr;
        }
    } reset{c.Instance};
    // Set before Execute, so that code called by the test can already reach it through the
    // variable.
    if (c.Instance) *c.Instance = test.get();
    FStopWatch->Start(entry.Name);
    LogMsgFmt("Test \"%s\" has been started.", {entry.Name});
    int result = 0;
    try {
        result = test->Execute();
    } catch (...) {
        // Removes this test's item from the shared stack; left there, it would be returned by a
        // later Stop that belongs to another Start.
        FStopWatch->Stop();
        throw;
    }
    // Can be null if the test itself called Stop more often than Start, as it works on the same
    // stack.
    const std::shared_ptr<IVXStopWatchItem> watch = FStopWatch->Stop();
    LogMsgFmt("Test \"%s\" has finished in %s with Result = %d",
              {entry.Name, watch ? watch->GetDurationAsStr() : std::string(), result});
    return true;
}

void TVXAppTests::Start() {
    // The messages handled between tests may call Start again; such a nested call does nothing.
    if (FRunning) return;
    TVXTestSelection selection;
    if (!Select(selection)) return;
    FRunning = true;
    FTerminated = false;
    struct RunEnd {
        TVXAppTests* Tests;
        // Resets the state on each way out, including an exception from a test, so that a new
        // Start is possible.
        ~RunEnd() {
            Tests->FRunning = false;
            Tests->FTerminated = false;
        }
    } end{this};
    for (;;) {
        bool ranAny = false;
        // By index: a test may register or remove tests while the loop runs its messages.
        for (size_t i = 0; i < FTests.size() && i < selection.size(); ++i) {
            // Termination is checked between tests; one that is already executing is not
            // interrupted from here.
            if (Terminated()) return;
            if (!selection[i]) continue;
            // A copy, since the test may remove its own entry or add others, which would
            // invalidate a reference into the list.
            const TEntry entry = FTests[i];
            if (!RunOne(entry)) continue;
            ranAny = true;
            ProcessMessages();
        }
        // Looping also ends after a pass in which no test ran. If the selected tests were all
        // disabled, it would otherwise spin without handling messages.
        if (!FLoop || !ranAny || Terminated()) return;
    }
}

void TVXAppTests::LogMsg(const std::string& msg) { OutputDebugString(msg); }

void TVXAppTests::LogMsgFmt(std::string_view msg, std::initializer_list<FormatArg> args) { LogMsg(Format(msg, args)); }

void TVXAppTests::ToClipBoard(const std::string& s) {
    if (s.empty()) return;
    for (int attempt = 1;; ++attempt) {
        try {
            SetClipboardText(s);
            return;
        } catch (const EClipboardException&) {
            // After the last attempt the failure is dropped without an exception. Errors of other
            // types are not caught and reach the caller at once.
            if (attempt == kClipboardAttempts) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(kClipboardPauseStepMs * attempt));
        }
    }
}

TDateTime TVXAppTests::Today() const {
    std::string value;
    // "date" is looked up only if "d" is not found. A value that cannot be read as a date falls
    // through to the real date.
    if (FEnabled && (FindCmdLineValue("d", value, "-/", true) || FindCmdLineValue("date", value, "-/", true))) {
        TDateTime date = 0;
        if (TryReadDate(value, date)) return date;
    }
    return Date();
}

std::string TVXAppTests::OSUser() const {
    std::string value;
    if (FEnabled && FindCmdLineValue("usr", value, "-/", true)) return value;
    std::string name = CurrentAccountName();
    // Callers never get an empty account name: it is turned into an exception.
    if (name.empty()) throw EOSError(ERROR_NONE_MAPPED, SysErrorMessage(ERROR_NONE_MAPPED));
    return name;
}

TOSBuild TVXAppTests::OSBuild() const {
    std::string value;
    if (FEnabled && FindCmdLineValue("osbuild", value, "-/", true)) return TOSBuild::FromString(value);
    return TOSBuild::FromOS();
}

void InitAppTests() {
    // A repeated call keeps the existing runner and its registered tests.
    if (!gAppTests) gAppTests = std::make_unique<TVXAppTests>();
    ReadCounterFrequency();
}

// Destroys the runner with its registered tests and dumps; IsEnabled then returns false.
void FinalizeAppTests() { gAppTests.reset(); }
