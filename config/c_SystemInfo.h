#pragma once
// The process-wide system information: where the shared data environment lies (the system path),
// the machine, system and user configurations bound to it, the current user, and the watch for
// removed network volumes. SystemInfo() (program globals) makes it once InstallConfiguration ran.
//
// The watch runs from the object's creation to its release: the mount table's change reports are
// served on the thread of the program's loop (platform/descriptor_watch.h: the host's own loop, or
// the message pump), and each one compares the network mounts with those seen before.

#include "config/VXNimUser.h"
#include "config/c_UserConfig.h"
#include "config/c_MachineConfig.h"
#include "config/c_SysConfig.h"
#include "dbkernel/YTypen.h"
#include "foundation/PathHelpers.h"
#include "foundation/VXNetworkManager.h"
#include "foundation/VxPtrns.h"
#include "platform/mount_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kNoSystemEnvironment = "No NIM system environment found!\r\nProgram will be terminated.";
inline constexpr const char* kMaintenanceLockFile = "maintenance.lck";
// Host texts of the removed-volume dialogs.
inline constexpr int kVolumeRemovedTextId = 5827;
inline constexpr int kVolumeRemovedFolderTextId = 5828;
inline constexpr int kVolumeRemovedAdviceTextId = 5829;
inline constexpr int kProgramEndsTextId = 5724;

enum TSystemWarning : uint8_t { swNoWriteAccessToNimIni = 1 };
using TSystemWarnings = uint8_t;
// A set over the host's four show-tab values (bits 0 to 3); the library only holds it.
using TShowSyskonEmTabs = uint8_t;

// Print defaults that Init gives the print options.
inline constexpr double kDefaultPrintMargin = 1.0;
inline constexpr uint8_t kDefaultPrintRoute = 2;
inline constexpr int32_t kDefaultPrintLastPage = 9999;
inline constexpr char kDefaultPrintDelimiter = ';';

class TSystemInfo : public TVxSingleton {
public:
    static constexpr const char* SingletonName = "TSystemInfo";
    ~TSystemInfo() override;

    // The configurations' Init (machine, user, system), then the print and display defaults.
    void Init();
    // Once: Init2 of the system, machine and user configuration.
    void Init2();
    void Load() {}
    void Save() {}

    const std::string& NimIniFileName() const { return FNimIniFileName; }
    TSysNimUser* CurrentUser() const { return FCurrentUser.get(); }
    TSysConfig* FSyskonSystem() const { return FSystemConfig; }
    TMachineConfig* FSyskonMachine() const { return FMachineConfig; }
    TUserConfig* FSyskonUser() const { return FUserConfig; }
    TMachineConfig* MachineConfig() const { return FMachineConfig; }
    TSysConfig* SystemConfig() const { return FSystemConfig; }
    TLastOpenWindowsRec& LOWin() { return FLastOpenWindowsRec; }
    TSystemWarnings SystemWarnings() const { return FWarnings; }
    bool UseNimIni() const { return FUseNimIni; }
    bool IsUNCAware() const { return FIsUNCAware; }
    // The host's network manager; nothing in the library makes one. Handed over by the host, it is
    // freed with this object.
    TVXNetworkManager* Network() const { return FNetworkManager.get(); }
    void SetNetwork(std::unique_ptr<TVXNetworkManager> manager) { FNetworkManager = std::move(manager); }

    const std::string& IniSyskonPfad() const { return FIniSyskonPfad; }
    // Maps the path, checks that it exists ("No NIM system environment found!") and the maintenance
    // lock of its SYS folder, then hands it to the system, machine and user configuration.
    void SetIniSyskonPfad(const std::string& value);

    bool IsLoaded = false;
    bool EntityProviderEnabled = false;
    void ToggleEntityProviderEnabled() { EntityProviderEnabled = !EntityProviderEnabled; }

    // Compares the network mounts with those seen before; for each one that is gone, the
    // removed-volume handling runs. The watch calls it when the mount table changed.
    void CheckNetworkVolumes();
    // A removed network volume mounted at `mountPoint`: when one of the machine's data folders lies
    // on it, the machine is marked, the user told, and the process ends through the fatal hook
    // (non-zero status). Nothing otherwise.
    void HandleVolumeRemoved(TMachineConfig& machine, const std::string& mountPoint);

    // Host values; the library only gives them defaults.
    uint8_t FRegMultiVersion = 0;
    bool FLargeButtons = false;
    uint8_t FdrNoThumbNails = 0;
    t_DruckOptionen DruckOptionen;
    bool FgoNavStruct = false, FfDblClk2Edit = false;
    std::string FdrLayoutDatei, FCurSkin;
    bool FDoWaeConvert = false;
    int32_t Sprache = 0;
    bool MausSwap = false;
    TShowSyskonEmTabs ShowSyskonEmTabs = 0;
    uint8_t drNoCopies = 0;
    std::string drHeader1, drHeader2, drHeader3;
    bool fIsPrinting = false;

protected:
    void AllocResources() override;
    void FreeResources() override;

private:
    std::string LocateSystemPath();
    void ReadNimIniSystemPath(std::string& path);
    static void CheckMaintenanceLock(const std::string& folder);
    void CurrentUserNameChanged();
    void ReleaseConfigurations();

    TSysConfig* FSystemConfig = nullptr;
    TMachineConfig* FMachineConfig = nullptr;
    TUserConfig* FUserConfig = nullptr;
    std::string FIniSyskonPfad;
    std::string FNimIniFileName;
    std::unique_ptr<TVXNetworkManager> FNetworkManager;
    TLastOpenWindowsRec FLastOpenWindowsRec;
    bool FUseNimIni = false;
    bool FInit2 = false;
    std::unique_ptr<TSysNimUser> FCurrentUser;
    TSystemWarnings FWarnings = 0;
    bool FIsUNCAware = false;
    std::vector<TNetworkMount> FKnownMounts;
    std::unique_ptr<TMountTableWatch> FVolumeWatch;
};

// Installs the system information's factory and the configuration's services in the foundation
// (SystemInfo(), ConfigServices(), SystemInfoServices()). The host runs it once at start-up.
void InstallConfiguration();
// Frees the project manager, the system information and every cache of the configuration (tests
// start clean with it).
void ResetConfiguration();
