/*
 * Holds the program-wide state and the hooks the host fills in, and brings them to a known start
 * and end. InitProgramGlobals sets switches and defaults from the environment, the command line
 * and the locale; FinalizeProgramGlobals drops names, shared objects and the system info.
 * SystemInfo makes its object on demand through the factory given to SetSystemInfoFactory, so the
 * factory must be set before the first call.
 */
#include "foundation/YGlobals.h"

#include "foundation/ExceptionHandler.h"
#include "foundation/ModulDependentFunctions.h"
#include "platform/command_line.h"
#include "platform/debugger.h"
#include "platform/delphi_format.h"
#include "platform/exception.h"

#include <cstdlib>

TStdDBProviderGetter StdDBProviderGetter = nullptr;

namespace {
TSystemInfoFactory gSystemInfoFactory;
TSystemInfo* gSystemInfo = nullptr;
}  // namespace

std::shared_ptr<IStdDBProvider> GetAppContext() {
    return StdDBProviderGetter ? StdDBProviderGetter() : nullptr;
}

void SetSystemInfoFactory(TSystemInfoFactory factory) { gSystemInfoFactory = std::move(factory); }

TSystemInfo* SystemInfo() {
    if (gSystemInfo) return gSystemInfo;
    if (!gSystemInfoFactory.Create) throw Exception(kNoSystemInfoFactory);
    TSystemInfo* info = gSystemInfoFactory.Create();
    // Stored before Init runs, so a call of SystemInfo from within Init gets this object instead
    // of making another.
    gSystemInfo = info;
    if (gSystemInfoFactory.Init) gSystemInfoFactory.Init(info);
    return info;
}

void FreeSystemInfo() {
    TSystemInfo* info = gSystemInfo;
    // Cleared first, so a second call finds null and frees nothing twice; the factory stays, and a
    // later SystemInfo makes a new object.
    gSystemInfo = nullptr;
    if (info && gSystemInfoFactory.Free) gSystemInfoFactory.Free(info);
}

bool DebugSwitch = false;
bool DebugLogSwitch = false;
bool TestSwitch = false;
bool IsUnderDebugger = false;
bool IsDevelopmentMode = false;
bool HasDoubleInstanceParam = false;
int ScreenPixelsPerInch = kDefaultPixelsPerInch;
int64_t PerformanceFrequency = 0;

TNimVersion ProgramVersion = TNimVersion::Create();
uint8_t ProgramKind = kProgramKind;
std::string ProgramModulName;
std::string RunningFamilyProgram;
TNamedMutex InstanceMutex;
int InstanceCount = 1;
bool DoubleInstance = false;
bool InstanceExists = false;
int ShowMessageId = 0;
bool FamilyProgramRunning = false;
std::string OemProductName1 = "CALBRY";
std::string OemProductName2 = "NIMBRA";

bool FlushEnabled = true;
bool ClientDataCopyEnabled = true;
bool SilentLockFailure = false;
uint16_t ProjectWriteFlags = 0;
bool LockWaitCanceled = false;
bool gDbDiagnostics = false;

std::shared_ptr<ITableClassRegistry> TableClassRegistry;
std::shared_ptr<ITraceHandler> gUserTrace;
std::shared_ptr<ITraceHandler> gRebuildLogHandler;
std::shared_ptr<ITraceHandler> gIntegrityLogHandler;
std::shared_ptr<ISubject> LvTransferSubject;
std::shared_ptr<IRegisterRecordProvider> RecordProviderRegistry;
std::shared_ptr<IProductVersionInfo> ProductVersionInfo;
std::shared_ptr<IModulDependentFunctions> ModulDependentFunctions;
// Defined with the other host hooks, so it outlives the finalization below that releases it.
TExceptionHook ExceptionHook;

std::array<std::string, 18> ShortCutNames;

bool FindRunningFamilyProgram(std::string& name) {
    name.clear();
    for (std::string_view program : kFamilyProgramNames) {
        // The own program is skipped by name, so ProgramModulName has to be set before the call.
        if (program == ProgramModulName) continue;
        TNamedMutex probe;
        bool existed = false;
        // Success alone is not enough: existed tells that the mutex was there before this probe.
        // The first such name in list order wins.
        if (probe.Create(program, existed) && existed) {
            name = program;
            return true;
        }
    }
    return false;
}

void LocalizeShortCutNames(uint32_t userLocale) {
    // The first literal is split before "ck" because a hex escape takes in every hex digit that
    // follows, and c is one. Both tables must keep the same order, since the position tells the
    // key: entry 13 is "Einfg" here and "Ins" below.
    static constexpr std::array<const char*, 18> german = {
        "R\xC3\xBC" "ck", "Tab", "Esc", "Enter", "Leertaste", "BildAuf", "BildAb", "Ende", "Pos1",
        "Links", "Nach oben", "Rechts", "Nach unten", "Einfg", "Entf", "Umsch+", "Strg+", "Alt+"};
    static constexpr std::array<const char*, 18> other = {
        "Back", "Tab", "Esc", "Enter", "Space", "PageUp", "PageDown", "End", "Pos1",
        "Left", "Up", "Right", "Down", "Ins", "Del", "Shift+", "Ctrl+", "Alt+"};
    const auto& names = userLocale == LOCALE_GERMAN ? german : other;
    for (size_t i = 0; i < names.size(); ++i) ShortCutNames[i] = names[i];
}

void InitProgramGlobals() {
    ProgramVersion = TNimVersion::Create();
    ProgramKind = kProgramKind;
    InstanceMutex.Close();
    InstanceCount = 1;

    IsUnderDebugger = IsDebuggerPresent();
    const char* dev = std::getenv("VXDEVELOPMENT");
    // A variable that is set but empty does not count.
    IsDevelopmentMode = IsUnderDebugger || (dev && *dev);

    // Once set, a switch stays set.
    DebugSwitch = DebugSwitch || FindCmdLineSwitch("debug");
    TestSwitch = TestSwitch || FindCmdLineSwitch("test");
    // Without the debug switch the frequency keeps its earlier value, 0 at program start.
    if (DebugSwitch) PerformanceFrequency = 1000000000;  // steady clock: nanoseconds
    HasDoubleInstanceParam = false;
    for (int i = 1; i <= ParamCount(); ++i)
        if (ParamStr(i) == "DOUBLE_INSTANCE") HasDoubleInstanceParam = true;
    ScreenPixelsPerInch = kDefaultPixelsPerInch;

    FlushEnabled = true;
    ClientDataCopyEnabled = true;
    SilentLockFailure = false;
    ProjectWriteFlags = 0;
    LockWaitCanceled = false;

    LocalizeShortCutNames(GetThreadLocale());
}

void FinalizeProgramGlobals() {
    InstanceMutex.Close();
    InstanceCount = 1;
    ProgramModulName.clear();
    RunningFamilyProgram.clear();
    // reset drops this reference alone; an object that is shared elsewhere lives on.
    TableClassRegistry.reset();
    gUserTrace.reset();
    gRebuildLogHandler.reset();
    gIntegrityLogHandler.reset();
    LvTransferSubject.reset();
    RecordProviderRegistry.reset();
    ProductVersionInfo.reset();
    ModulDependentFunctions.reset();
    ExceptionHook = nullptr;
    // Runs after the resets, so the factory's Free callback finds ModulDependentFunctions and the
    // other shared objects here already null.
    FreeSystemInfo();
    for (std::string& s : ShortCutNames) s.clear();
}
