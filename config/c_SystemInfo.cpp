/*
 * Finds the folder of the data environment, builds the machine, user and system configurations on
 * it, and ends the program when a network volume under one of its folders disappears.
 * InstallConfiguration registers how the TSystemInfo object is made, initialised and released;
 * AllocResources then finds the path and creates the configurations, and Init and Init2 fill them.
 * The configurations call back into this object for the user's name and rights, so teardown cuts
 * those callbacks before the user object goes. An adapter class at the end answers two service
 * interfaces from the same live object.
 */
#include "config/c_SystemInfo.h"

#include "config/MachineIdentity.h"
#include "config/c_ProjectManager.h"
#include "foundation/ConfigServices.h"
#include "foundation/FileLib.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "foundation/c_VxIniFiles.h"
#include "foundation/c_nls.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// `folder` lies on the volume mounted at `mountPoint` (the mount point itself or below it).
bool IsOnMount(const std::string& folder, const std::string& mountPoint) {
    // Both sides get a trailing delimiter so that only whole path components match: "/mnt/data/x"
    // lies on "/mnt/data", while "/mnt/database" does not, because "/mnt/database/" differs from
    // "/mnt/data/" at the last character compared. An empty folder lies on no mount.
    const std::string m = IncludeTrailingPathDelimiter(mountPoint);
    return !folder.empty() && IncludeTrailingPathDelimiter(folder).compare(0, m.size(), m) == 0;
}

}  // namespace

// The watch goes first because its callback uses this object and the machine configuration.
// Running after FreeResources does no harm: the configuration pointers are null by then and are
// skipped.
TSystemInfo::~TSystemInfo() {
    FVolumeWatch.reset();
    ReleaseConfigurations();
}

void TSystemInfo::AllocResources() {
    TVxSingleton::AllocResources();
    FCurrentUser = std::make_unique<TSysNimUser>();
    // The name can change before the configurations exist or after they are released, which is why
    // CurrentUserNameChanged tests each pointer.
    FCurrentUser->OnNameChanged = [this](TSysNimUser*) { CurrentUserNameChanged(); };
    // Must run before the configurations are created: it also sets FIsUNCAware, which each of them
    // receives below. It throws when no usable folder is found, and then no configuration has been
    // made.
    const std::string path = LocateSystemPath();
    IsLoaded = false;
    FInit2 = false;
    FLastOpenWindowsRec = TLastOpenWindowsRec{};
    FLastOpenWindowsRec.NextUI = uiDefault;
    // The configurations take the user's name from this object while it is being built: asking
    // SystemInfo() now would build a second one.
    auto userName = [this] { return FCurrentUser ? FCurrentUser->Name() : std::string(); };
    FMachineConfig = CreateConfig<TMachineConfig>(path);
    FMachineConfig->FIsUNCAware = FIsUNCAware;
    FMachineConfig->SetCurrentUserNameSource(userName);
    FUserConfig = CreateConfig<TUserConfig>(path);
    FUserConfig->FIsUNCAware = FIsUNCAware;
    FUserConfig->SetCurrentUserNameSource(userName);
    FSystemConfig = CreateConfig<TSysConfig>(path);
    FSystemConfig->FIsUNCAware = FIsUNCAware;
    FSystemConfig->SetCurrentUserNameSource(userName);
    FSystemConfig->CurrentUserIsAdmin = [this] { return FCurrentUser && FCurrentUser->IsAdmin(); };
    // Hands the path to all three configurations, so they have to exist by now. A missing folder
    // or a maintenance lock ends the allocation here with an exception.
    SetIniSyskonPfad(path);
    // Watched before it is read: a change after the read is reported.
    FVolumeWatch = std::make_unique<TMountTableWatch>([this] { CheckNetworkVolumes(); });
    // The baseline that CheckNetworkVolumes compares later mount lists with.
    FKnownMounts = CurrentNetworkMounts();
}

void TSystemInfo::ReleaseConfigurations() {
    for (TBaseConfig** config : {reinterpret_cast<TBaseConfig**>(&FMachineConfig),
                                 reinterpret_cast<TBaseConfig**>(&FUserConfig),
                                 reinterpret_cast<TBaseConfig**>(&FSystemConfig)}) {
        // The member is cleared before the release, so code that runs during the release finds
        // null instead of an object on its way out.
        TBaseConfig* c = *config;
        *config = nullptr;
        if (c) {
            // The callbacks capture this object. They are removed before the configuration is
            // given back, so that it cannot call into a TSystemInfo that no longer exists.
            c->SetCurrentUserNameSource(nullptr);
            if (auto* sys = dynamic_cast<TSysConfig*>(c)) sys->CurrentUserIsAdmin = nullptr;
            ReleaseSingleton(c);
        }
    }
}

// The user object goes after the configurations, since their name and admin callbacks read it.
void TSystemInfo::FreeResources() {
    FVolumeWatch.reset();
    ReleaseConfigurations();
    FLastOpenWindowsRec.LastOpenWindows.clear();
    FNetworkManager.reset();
    FCurrentUser.reset();
    TVxSingleton::FreeResources();
}

// The ini file is read even when the command line names the path, because its UNCAware setting
// decides how MapPath treats either one. A path from the command line replaces the one from the
// ini file and clears FUseNimIni.
std::string TSystemInfo::LocateSystemPath() {
    FUseNimIni = true;
    FNimIniFileName = TBaseConfig::GetNimIniPath();
    std::string path;
    ReadNimIniSystemPath(path);
    // A write-protected ini file is merely noted as a warning; the search for the path goes on.
    if (!fileWriteAllowed(FNimIniFileName)) FWarnings |= swNoWriteAccessToNimIni;
    std::string commandLine;
    if (TBaseConfig::GetSyskonPathByCmdLIne(commandLine)) {
        FUseNimIni = false;
        path = TBaseConfig::MapPath(commandLine, FIsUNCAware);
    }
    if (path.empty() || !DirectoryExists(ExcludeTrailingPathDelimiter(FindExistingPath(path))))
        throw ENimConfigError(kNoSystemEnvironment);
    return path;
}

// Leaves `path` and FIsUNCAware as they were when the file or its section is missing. The caller
// starts with an empty path, so without a command line path this ends in kNoSystemEnvironment.
void TSystemInfo::ReadNimIniSystemPath(std::string& path) {
    const std::string existing = FindExistingPath(FNimIniFileName);
    if (existing.empty() || !FileExists(existing)) return;
    TVxMemIniFile ini(existing);
    const std::string section = TBaseConfig::GetDefaultNimIniSection();
    if (!ini.SectionExists(section)) return;
    // Has to be read before the path, which is mapped according to it.
    FIsUNCAware = ini.ReadBool(section, "UNCAware", false);
    path = ini.ReadString(section, "SystemPath", "");
    if (!path.empty()) path = TBaseConfig::MapPath(path, FIsUNCAware);
}

// A missing or empty lock file lets the start go on; a regular file with content stops it, and
// that content becomes the error text shown. The lines "A" and "B" give "A\r\nB\r\n".
void TSystemInfo::CheckMaintenanceLock(const std::string& folder) {
    const std::string name = FindExistingPath(IncludeTrailingPathDelimiter(folder) + kMaintenanceLockFile);
    struct stat st {};
    if (name.empty() || stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
    std::ifstream in(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string message;
    for (const std::string& line : IniTextLines(bytes)) message += line + "\r\n";
    throw ENimConfigError(message);
}

// Keeps the path as given, plus a trailing delimiter, in FIniSyskonPfad, while the configurations
// receive the mapped form. An empty value clears the path and passes an empty one on. The folder
// and lock checks come before the configurations are told, so after an exception they still have
// their former path.
void TSystemInfo::SetIniSyskonPfad(const std::string& value) {
    if (SameTextAnsi(value, FIniSyskonPfad)) return;
    std::string mapped;
    if (!value.empty()) {
        FIniSyskonPfad = IncludeTrailingPathDelimiter(value);
        mapped = TBaseConfig::MapPath(FIniSyskonPfad, FIsUNCAware);
        const std::string existing = FindExistingPath(mapped);
        if (existing.empty() || !DirectoryExists(ExcludeTrailingPathDelimiter(existing)))
            throw ENimConfigError(kNoSystemEnvironment);
        CheckMaintenanceLock(FIniSyskonPfad + kSysFolder);
    } else {
        FIniSyskonPfad.clear();
    }
    for (TBaseConfig* config : {static_cast<TBaseConfig*>(FSystemConfig), static_cast<TBaseConfig*>(FMachineConfig),
                                static_cast<TBaseConfig*>(FUserConfig)})
        if (config) config->SetSyskonPath(mapped);
}

// Needs the configurations made by AllocResources; their pointers are not tested here. Besides
// initialising them it resets the print options and the drawing and language settings of this
// object.
void TSystemInfo::Init() {
    FMachineConfig->Init();
    FUserConfig->Init();
    FSystemConfig->Init();
    // Print options not named here (the font, whether the print file name is kept) keep their values.
    t_DruckOptionen& print = DruckOptionen;
    print.lineVert = print.lineHorz = print.Frame = true;
    print.RAl = print.RAo = print.RAr = print.RAu = kDefaultPrintMargin;
    // The moment of this call, not of a later print.
    print.Datum = Now();
    print.Kommentar.clear();
    print.cdrDatei.clear();
    print.minRand = false;
    print.RtfGraphikLinien = true;
    print.DruckDateiName.clear();
    print.qDruckWeg = kDefaultPrintRoute;
    print.qSeitennummer = 1;
    print.qVonSeite = 1;
    print.qBisSeite = kDefaultPrintLastPage;
    print.MarkiereClipping = true;
    print.Delimiter = kDefaultPrintDelimiter;
    FdrNoThumbNails = 0;
    FLargeButtons = false;
    FdrLayoutDatei.clear();
    Sprache = TVXNLS::DefaultCountryCode();
}

// Runs once per allocation: AllocResources clears the flag. It is set after all three calls, so if
// one of them throws, the next Init2 repeats the whole sequence.
void TSystemInfo::Init2() {
    if (FInit2) return;
    FSystemConfig->Init2();
    FMachineConfig->Init2();
    FUserConfig->Init2();
    FInit2 = true;
}

void TSystemInfo::CurrentUserNameChanged() {
    if (FMachineConfig) FMachineConfig->CurrentUserChanged();
    if (FUserConfig) FUserConfig->CurrentUserChanged();
}

// Compares the last known mounts with the present ones. With A and B known and B and C mounted
// now, A is handled as removed and C simply joins the known list.
void TSystemInfo::CheckNetworkVolumes() {
    std::vector<TNetworkMount> now = CurrentNetworkMounts();
    std::vector<TNetworkMount> removed;
    for (const TNetworkMount& m : FKnownMounts)
        if (std::find(now.begin(), now.end(), m) == now.end()) removed.push_back(m);
    // Stored before the removals are handled, so that a further call meanwhile does not report the
    // same volume again.
    FKnownMounts = std::move(now);
    for (const TNetworkMount& m : removed)
        if (FMachineConfig) HandleVolumeRemoved(*FMachineConfig, m.MountPoint);
}

// Returns without effect when none of the folders listed here lies on the lost volume. Otherwise
// the program is ended. A folder that is not in the list, such as ClipDirectory, does not count.
void TSystemInfo::HandleVolumeRemoved(TMachineConfig& machine, const std::string& mountPoint) {
    std::string affected;
    for (const std::string& folder :
         {machine.SystemDirectory, machine.StammDatenDirectory, machine.ObjektstammDirectory,
          machine.ObjektDirectory(), machine.KatalogDirectory(), machine.ExtObjektDirectory(),
          machine.StammprojektDirectory}) {
        if (IsOnMount(folder, mountPoint)) {
            // The first match is enough: the message names one folder, and the order of the list
            // decides which.
            affected = folder;
            break;
        }
    }
    if (affected.empty()) return;
    // Set before the dialogs, so the flag already stands while they are open.
    machine.IsDeviceRemoved = true;
    const std::string message = Format(cLoadStr(kVolumeRemovedTextId), {IncludeTrailingPathDelimiter(mountPoint)}) +
                                "\r\n" + Format(cLoadStr(kVolumeRemovedFolderTextId), {affected}) + "\r\n" +
                                cLoadStr(kVolumeRemovedAdviceTextId);
    // Without the module functions there is no dialog, and the message goes out through FatalExit
    // alone.
    if (ModulDependentFunctions) {
        ModulMessageDlgEx(message, mtError, mbOK | mbHelp, kVolumeRemovedTextId);
        ModulMessageDlgEx(cLoadStr(kProgramEndsTextId), mtInformation, mbOK, 0);
    }
    FatalExit("Error", message);
}

// --- Installation -------------------------------------------------------------------------------------

namespace {

// The cast relies on the factory from InstallConfiguration, which makes a TSystemInfo. The object
// is asked for on each call and not kept, so the services hold no stale pointer after
// ResetConfiguration.
TSystemInfo* Info() { return static_cast<TSystemInfo*>(SystemInfo()); }

// What the foundation reads of the configuration; one source for the folders both interfaces give.
class TConfigurationServices : public IConfigServices, public ISystemInfoServices {
public:
    std::string ObjektstammDirectory() override { return Info()->MachineConfig()->ObjektstammDirectory; }
    std::string ObjektDirectory() override { return Info()->MachineConfig()->ObjektDirectory(); }
    std::string BasisDirectory() override { return Info()->MachineConfig()->BasisDirectory; }
    std::string GetUserConfigDirectory() override { return Info()->MachineConfig()->UserConfigDirectory(); }
    bool CodeUmwandlung() override { return Info()->SystemConfig()->CodeUmwandlung; }
    int16_t IdBasisWae() override { return Info()->SystemConfig()->IdBasisWae; }
    // The leading "::" reaches the global function; without it the method would call itself
    // without end. The same holds for ForceUserDirectory below.
    bool IsOemEditionActive() override { return ::IsOemEditionActive(); }
    void ForceUserDirectory(std::string& path) override { ::ForceUserDirectory(path); }
    // The project manager's projects.
    std::optional<int16_t> ActiveProjectCurrency() override {
        const TProjectInfo* active = GetProjectManager().ActiveProject();
        // No active project gives an empty optional, which callers can tell apart from any
        // currency id, including 0.
        if (!active) return std::nullopt;
        return active->ProjectData().IdWaehrung;
    }
    std::optional<uint16_t> ActiveProjectLanguage() override {
        const TProjectInfo* active = GetProjectManager().ActiveProject();
        if (!active) return std::nullopt;
        return static_cast<uint16_t>(active->ProjectData().Sprache);
    }
    std::optional<int16_t> ProjectCurrency(const std::string& path) override {
        const TProjectInfo* project = GetProjectManager().GetProject(path);
        if (!project) return std::nullopt;
        return project->ProjectData().IdWaehrung;
    }
    void ConvertToProjectCurrency(const std::string& path, t_WaeBetrag& dest, const t_WaeBetrag& source,
                                  bool round) override {
        const TProjectInfo* project = GetProjectManager().GetProject(path);
        // There is no empty result to return here as in ProjectCurrency, so a missing project or
        // converter throws, before `dest` is touched.
        if (!project) throw ENimConfigError("No project for " + path);
        if (!project->Converter) throw ENimConfigError("No currency converter for " + path);
        project->Converter(dest, source, round);
    }
    std::string SysStammDirectory() override { return MachineFolder(TMachineFolder::SysStamm); }

    std::string CurrentUserName() override { return Info()->CurrentUser()->Name(); }
    bool TraceApplication() override { return Info()->SystemConfig()->TraceApplication; }
    // The switch has no default, so compilers that check enum switches can point out a folder
    // added later. A value outside the enum yields an empty string.
    std::string MachineFolder(TMachineFolder folder) override {
        TMachineConfig* m = Info()->MachineConfig();
        switch (folder) {
            case TMachineFolder::ClipBlock: return m->ClipBlockDirectory;
            case TMachineFolder::Clip: return m->ClipDirectory;
            case TMachineFolder::Katalog: return m->KatalogDirectory();
            case TMachineFolder::Objekt: return m->ObjektDirectory();
            case TMachineFolder::System: return m->SystemDirectory;
            case TMachineFolder::StammDaten: return m->StammDatenDirectory;
            case TMachineFolder::SysStamm: return m->SysStammDirectory;
            case TMachineFolder::ExtObjekt: return m->ExtObjektDirectory();
        }
        return {};
    }
};

}  // namespace

void InstallConfiguration() {
    SetSystemInfoFactory({[] { return AcquireSingleton<TSystemInfo>(); }, [](TSystemInfo* s) { s->Init(); },
                          [](TSystemInfo* s) { ReleaseSingleton(s); }});
    // One shared object serves both interfaces and lives as long as either registration holds it.
    auto services = std::make_shared<TConfigurationServices>();
    SetConfigServices(services);
    SetSystemInfoServices(services);
}

// The objects are freed first and the cached file contents, drive list and machine identity
// dropped afterwards, so nothing the teardown leaves in those caches survives into the next
// configuration.
void ResetConfiguration() {
    FreeProjectManager();
    FreeSystemInfo();
    ResetConfigFileCache();
    TBaseConfig::ResetNetworkDriveList();
    ResetMachineIdentity();
}
