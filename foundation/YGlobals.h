#pragma once
// The state the whole library shares: accessors of the database provider and the system
// information, the command-line switches and development mode, the program's identity, flags and
// sentinels, the vocabulary tables, and the interface globals: those the library's own units fill at
// start-up and the host hooks that only the host program fills. Types of the upper layers are only
// named here; those layers define them and fill the hooks.

#include "foundation/NimVersion.h"
#include "platform/named_mutex.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class IStdDBProvider;        // the database provider (database access layer)
class TSystemInfo;           // the system information (configuration)
class ITableClassRegistry;   // table classes by database and table letter (host)
class ITraceHandler;         // log handlers (log-handler unit)
class IRegisterRecordProvider;  // record-object classes by view identity
class IModulDependentFunctions;
class ISubject;

// --- Accessors ---------------------------------------------------------------------------------

// The provider's getter, installed by the provider unit; GetAppContext gives null without one.
using TStdDBProviderGetter = std::shared_ptr<IStdDBProvider> (*)();
extern TStdDBProviderGetter StdDBProviderGetter;
std::shared_ptr<IStdDBProvider> GetAppContext();

// How SystemInfo makes, initialises and frees the system information; the configuration installs it.
struct TSystemInfoFactory {
    std::function<TSystemInfo*()> Create;
    std::function<void(TSystemInfo*)> Init;
    std::function<void(TSystemInfo*)> Free;
};
void SetSystemInfoFactory(TSystemInfoFactory factory);
inline constexpr const char* kNoSystemInfoFactory = "SystemInfo: Konfiguration nicht verfuegbar";
// Created and initialised on first use, then kept. Raises Exception kNoSystemInfoFactory while no
// factory is installed.
TSystemInfo* SystemInfo();
void FreeSystemInfo();

// --- Switches and modes (set by InitProgramGlobals) --------------------------------------------

extern bool DebugSwitch;             // switch "debug" after "-" or "/", any case
// Timing logs of the database layer (DbClose.Log); False at start, only a host sets it.
extern bool DebugLogSwitch;
extern bool TestSwitch;              // switch "test"
extern bool IsUnderDebugger;
extern bool IsDevelopmentMode;       // debugger attached, or VXDEVELOPMENT not empty
extern bool HasDoubleInstanceParam;  // a parameter equal to "DOUBLE_INSTANCE", exact case
extern int ScreenPixelsPerInch;
extern int64_t PerformanceFrequency; // ticks per second of the high-resolution counter (debug only)

// No screen is read by the library; the logical resolution Windows reports for 100 % scaling.
inline constexpr int kDefaultPixelsPerInch = 96;

// --- Program identity ---------------------------------------------------------------------------

extern TNimVersion ProgramVersion;   // 3300.3.2025.723
inline constexpr uint8_t kProgramKind = 10;
extern uint8_t ProgramKind;          // a t_Modul ordinal; the branding loader may change it
inline bool IsSolmaBrowserModul() { return ProgramKind == 16; }
inline bool IsFeldoranModul() { return ProgramKind == 15; }
extern std::string ProgramModulName;
extern std::string RunningFamilyProgram;
extern TNamedMutex InstanceMutex;    // not open = invalid handle
extern int InstanceCount;
extern bool DoubleInstance;
extern bool InstanceExists;
extern int ShowMessageId;
extern bool FamilyProgramRunning;   // another program of the family was running when branded
// Product names of the branding (at most 40 characters each).
inline constexpr size_t kOemProductNameLength = 40;
extern std::string OemProductName1;  // initially "CALBRY"
extern std::string OemProductName2;  // initially "NIMBRA"

// The family's programs, each holding a named mutex of its name while it runs.
inline constexpr std::array<std::string_view, 7> kFamilyProgramNames = {
    "NimbraC", "NimC", "Nimbra", "Calbry", "Tolvy", "Feldoran", "SolmaBrowser"};
// Another running family program (not ProgramModulName): its name in `name` and True.
bool FindRunningFamilyProgram(std::string& name);

// --- Flags and sentinels --------------------------------------------------------------------------

extern bool FlushEnabled;
extern bool ClientDataCopyEnabled;
extern bool SilentLockFailure;
extern bool LockWaitCanceled;
extern bool gDbDiagnostics;           // diagnostic output of the data layer; off unless the host sets it
// Requests of the host to the project settings writer; kProjectWriteCheckIdentity asks it once to
// confirm before it overwrites a stored project number or description that differs.
extern uint16_t ProjectWriteFlags;
inline constexpr uint16_t kProjectWriteCheckIdentity = 512;
inline constexpr int32_t kLevelLoopSentinelId = 2147483644;

// --- Interface globals and host hooks (released by FinalizeProgramGlobals) ----------------------

// The product and edition information the host supplies.
class IProductVersionInfo {
public:
    virtual ~IProductVersionInfo() = default;
    virtual std::string OemName() = 0;                 // edition name
    virtual std::string CommonIniPath() = 0;           // product INI below the common data folder
    virtual std::string IniSectionPrefixRead() = 0;
    virtual std::string IniSectionPrefixWrite() = 0;
    virtual std::string UserDataFolderName() = 0;      // empty: the default "Brenmark\"
    virtual std::string LocalDataFolderName() = 0;
};

extern std::shared_ptr<ITableClassRegistry> TableClassRegistry;      // host
extern std::shared_ptr<ITraceHandler> gUserTrace;                    // log-handler unit
extern std::shared_ptr<ITraceHandler> gRebuildLogHandler;            // log-handler unit
extern std::shared_ptr<ITraceHandler> gIntegrityLogHandler;          // log-handler unit
extern std::shared_ptr<ISubject> LvTransferSubject;                  // host
extern std::shared_ptr<IRegisterRecordProvider> RecordProviderRegistry;  // record-provider unit
extern std::shared_ptr<IProductVersionInfo> ProductVersionInfo;      // host
extern std::shared_ptr<IModulDependentFunctions> ModulDependentFunctions;  // host

// --- Vocabulary tables ------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 9> kCatalogueKinds = {
    "VE", "Gewerke", "DIN276", "Kogr", "Kost", "FrNr", "Units", "DIN276-06", "DBD-Preisregionen"};
inline constexpr std::array<std::string_view, 5> kLengthFormats = {" ", "Dec", "Ft/In64", "Ft/In10", "InchFrc"};
inline constexpr std::array<std::string_view, 16> kLanguageCodes = {
    "* ", "DE", "EN", "US", "FR", "ES", "IT", "BG", "CZ", "PL", "RO", "SK", "HR", "RU", "RO-HL", "DE-H"};
inline constexpr std::array<std::string_view, 12> kDialogButtonNames = {
    "Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help", "Close"};
inline constexpr std::array<std::string_view, 39> kCadQuantityNames = {
    "BVOLUMEN", "NVOLUMEN", "BHFLAECHE", "BVFLAECHE", "NHFLAECHE", "NVFLAECHE", "LAENGE", "HOEHE",
    "DICKE", "BREITE", "UMFANG", "QSCHNITT", "OBERFLAECHE", "STUECK", "VERFALL", "TRAUFE", "FIRST",
    "GRAT", "KEHLE", "ORTGANG", "ORTGANG_R", "ORTGANG_L", "VERTICAL", "KNICK", "VOLUMEN", "FLAECHE",
    "WFLAECHE", "TIEFE", "RAUMDACHFLAECHE", "RAUMDACHSUMME", "RAUMDACHDECKE", "UNKNOWN", "LENGTHMAX",
    "LENGTHONAXIS", "AREAONAXIS", "AREAEFFONAXIS", "WALLHEIGHT", "LENGTHPART", "NETROOMHFLAECHE"};
struct TFieldDescription {
    int Id;
    std::string_view Key;
    std::string_view Caption;  // UTF-8
};
inline constexpr std::array<TFieldDescription, 13> kFieldDescriptions = {{
    {20112, "floorsurface", "Bodenbelag"},      {20113, "wallsurface", "Wandbelag"},
    {20114, "ceilingsurface", "Deckenbelag"},   {20115, "description", "Bemerkungen"},
    {20116, "building_place_1", "Bauort-1"},    {20117, "building_place_2", "Bauort-2"},
    {20118, "tel (building_site)", "Telefon (Baustelle)"}, {20119, "version", "Version"},
    {20120, "key", "Schl\xC3\xBCssel"},         {20121, "author", "Autor"},
    {20122, "treatment", "Bearbeitung"},        {20123, "comment", "Kommentar"},
    {20124, "db", "Datenbank"},
}};
inline constexpr std::array<std::string_view, 3> kAccountingMethods = {"", "REB23003-1979", "REB23003-2009"};

// The names shown for keyboard shortcuts: backspace, tab, escape, enter, space, page up, page down,
// end, home, left, up, right, down, insert, delete, shift, control, alt; German for locale 1031.
extern std::array<std::string, 18> ShortCutNames;
void LocalizeShortCutNames(uint32_t userLocale);

// --- Lifecycle ---------------------------------------------------------------------------------------

// The host runs them at its start-up and at its end; tests call them again after changing the
// command line or the environment.
void InitProgramGlobals();
void FinalizeProgramGlobals();
