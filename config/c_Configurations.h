#pragma once
// The base of the three configuration singletons (machine, system, user): binding to the system
// path, load and save by kind, the settings files and folders under the system path, typed value
// setting, change detection through a process-wide cache of the files' bytes; and the product INI
// below the common application-data folder and the mapping of network paths to their mount points.
//
// Layout under the system path:
//   SYS/Y_System.ini                  system settings
//   MACHINE/<machine>/Y_Machine.ini   machine settings
//   USER/<user>/Y_User.ini            user settings
//   USER/Vorgabe/                     templates of missing settings files
// Names are found ignoring letter case where they exist.

#include "config/UnreadValues.h"
#include "config/c_PropertyTreeNode.h"
#include "foundation/PathHelpers.h"
#include "foundation/VxPtrns.h"
#include "platform/exception.h"
#include "platform/guid.h"
#include "platform/message_manager.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TStream;
class TCustomIniFile;

class ENimConfigError : public Exception {
public:
    using Exception::Exception;
};

enum TDirectoryKind { dkNONE, dkMachine, dkUser, dkALL, dkSys, dkDefault };
enum TBooleanThreeState { tsNone, tsTrue, tsFalse };
enum TConfigState : uint8_t { cfgLoading = 1, cfgSaving = 2, cfgModified = 4 };
using TConfigStates = uint8_t;

inline constexpr const char* kSysFolder = "SYS";
inline constexpr const char* kMachineFolder = "MACHINE";
inline constexpr const char* kUserFolder = "USER";
inline constexpr const char* kTemplateFolder = "Vorgabe";
inline constexpr const char* kSystemConfigFile = "Y_System.ini";
inline constexpr const char* kMachineConfigFile = "Y_Machine.ini";
inline constexpr const char* kUserConfigFile = "Y_User.ini";
inline constexpr const char* kGlobalsSection = "Globals";
inline constexpr const char* kConfigTypKey = "ConfigTyp";
inline constexpr const char* kUnableToCreateDirectory = "Unable to create directory";
inline constexpr const char* kMachineConfigTyp = "Machine";
inline constexpr const char* kUserConfigTyp = "User";
// The failure of Save after a read of the settings file stopped part-way.
inline constexpr const char* kConfigReadIncompleteText = "Einstellungen nur teilweise gelesen: nicht gespeichert";
// How long a save waits for a settings file that another process holds for its own write.
inline constexpr int kSettingsFileWaitMs = 10000;

// Sent through the default message manager after a settings file was written, in place of the
// window message the host's forms receive (both parameters 0).
inline constexpr uint32_t WM_USERCONFIG_CHANGED = 3061;
inline constexpr uint32_t WM_SYSCONFIG_CHANGED = 3062;
struct TFormMessage : TMessageBase {
    explicit TFormMessage(uint32_t msg) : Msg(msg) {}
    uint32_t Msg;
    intptr_t WParam = 0;
    intptr_t LParam = 0;
};
// Delivers `msg` synchronously to every subscriber of TFormMessage.
void BroadcastFormMessage(uint32_t msg);

// --- Cache of the settings files' bytes (process-wide, by file name ignoring case) ----------------

struct TFileCacheItem {
    int64_t LastWriteTime = 0;  // nanoseconds of the file's modification time; 0 = unknown
    std::string MS;             // the file's bytes as last read or written
};
// The entry of `fileName`, created empty (time 0) when missing.
TFileCacheItem& GetCachedStream(const std::string& fileName);
// The entry's time; a new entry takes the file's current time.
int64_t GetCachedFileTime(const std::string& fileName);
void StoreCachedFileTime(const std::string& fileName);
// The file's modification time; 0 when it is missing.
int64_t GetFileLocalWriteTime(const std::string& fileName);
// Empties the cache (tests start clean with it).
void ResetConfigFileCache();

// --- Network mounts ----------------------------------------------------------------------------------

// Where the network mounts come from: the mount table, or `source` (tests); resets the drive list.
void SetNetworkMountSource(std::function<std::vector<TNetworkMount>()> source);
std::vector<TNetworkMount> CurrentNetworkMounts();

// --- The base ------------------------------------------------------------------------------------

class TBaseConfig : public TVxSingleton {
public:
    // Create(ASysConPath): the path as given (with a trailing delimiter), without SyskonPathChanged.
    void AssignCreatePath(const std::string& sysConPath);
    // BuildTree, then SetDefaults.
    void Init();
    virtual void Init2() {}
    // Clears the tree's change marks (unless a load is running), then LoadKind; Modified is cleared.
    void Load(TDirectoryKind kind);
    // Nothing when OnlyRead. SaveKind; Modified and the change marks are cleared only when it
    // succeeded, a failure propagates. Raises ENimConfigError kConfigReadIncompleteText while the
    // last read of a file stopped part-way (until a read goes through or Init).
    void Save(TDirectoryKind kind);

    const std::string& SyskonPath() const { return FSyskonPath; }
    // Nothing for the same path in other letter case; "" clears it; else SyskonPathChanged.
    void SetSyskonPath(const std::string& value);

    TPropertyTreeNode* Tree() const { return FTree.get(); }
    TConfigStates States = 0;
    bool Modified() const { return States & cfgModified; }
    void SetModified(bool value) { States = value ? States | cfgModified : States & ~cfgModified; }
    bool OnlyRead = false;
    bool FIsUNCAware = false;
    std::string NimVersionAsString;
    int32_t NimVersionAsInt = 0;

    const std::string& SystemUserName() const { return FSystemUserName; }
    const std::string& MachineName() const { return FMachineName; }
    // Where the user-dependent folders take the current user's name from; the system information
    // sets it while it is being built, so that nothing asks for it through SystemInfo() then.
    void SetCurrentUserNameSource(std::function<std::string()> source) { FCurrentUserName = std::move(source); }
    std::string CurrentUserName() const { return FCurrentUserName ? FCurrentUserName() : std::string(); }

    std::string SysDir() const;                     // <path>SYS/
    std::string GetMachineConfigDirectory() const;  // <path>MACHINE/<machine>/
    std::string GetMachineConfigFileName() const;
    virtual std::string GetSystemConfigFileName() const;
    virtual std::string GetUserConfigFileName() const;
    virtual std::string UserConfigDirectory() const;  // <path>USER/<user>/
    virtual std::string TemplateDir() const;          // <path>USER/Vorgabe/
    virtual std::string FileName() const = 0;
    // The settings file differs on disk from what was last read or written here.
    virtual bool Updated();

    virtual void CurrentUserChanged() {}
    virtual void ReadFromStream(TStream& stream) = 0;
    virtual void WriteToStream(TStream& stream, const std::string& configTyp) = 0;
    virtual void WriteToIni(TCustomIniFile& ini, const std::string& configTyp) = 0;

    // --- Product INI ---
    // <common application data>/<the edition's relative path>; "" without an edition interface.
    static std::string GetNimIniPath();
    // "<read prefix><major>.0".
    static std::string GetDefaultNimIniSection();
    static bool GetSyskonPathFromNimIni(std::string& path, const std::string& section);
    // The first parameter beginning with "SYSKONPFAD=" (any case) decides; its value keeps its case.
    static bool GetSyskonPathByCmdLIne(std::string& path);
    // Writes SystemPath and ExeName into the write section and SystemPath into "LastUsed", only
    // when the product INI exists.
    void WriteNimIni();

    // --- Network paths ---
    // A "//server/share/..." path mapped to the mount point of that share unless uncAware; always
    // with a trailing delimiter, "" for "".
    static std::string MapPath(const std::string& path, bool uncAware);
    static const std::vector<std::string>& NotMappedDrives();
    // Forgets the mount list and NotMappedDrives; the next mapping reads the mount table again.
    static void ResetNetworkDriveList();

    // --- Typed values read as text: the default, replaced by a non-empty text ---
    static void SetValue(int32_t& link, const std::string& value, int32_t defaultValue);
    static void SetValue(int16_t& link, const std::string& value, int16_t defaultValue);
    static void SetValue(uint8_t& link, const std::string& value, uint8_t defaultValue);
    static void SetValue(char& link, const std::string& value, char defaultValue);
    static void SetValue(double& link, const std::string& value, double defaultValue);
    static void SetValue(bool& link, const std::string& value, bool defaultValue);
    static void SetValue(std::string& link, const std::string& value, const std::string& defaultValue);
    static void SetValue(TGUID& link, const std::string& value, const TGUID& defaultValue);
    static std::string SubstEmptyString(const std::string& value, const std::string& defaultValue);
    static bool SubstEmptyBool(const std::string& value, bool defaultValue);
    static bool ByteToBoolean(uint8_t b) { return b != 0; }
    // v when eps < |v| < 1/eps, else 0.
    static double PlausibleDouble(double v, double eps);
    // The stream is exactly recordSize bytes and has no "[Globals]" line; the position stays.
    static bool IsOldBinaryConfig(TStream& stream, int64_t recordSize);
    static bool IsOldBinaryConfig(std::string_view bytes, int64_t recordSize);

protected:
    void AllocResources() override;
    void FreeResources() override;
    virtual void SyskonPathChanged() {}
    virtual void BuildTree() = 0;
    virtual void SetDefaults() = 0;
    virtual void LoadKind(TDirectoryKind kind) = 0;
    virtual void SaveKind(TDirectoryKind kind) = 0;
    // Reads the file (made from its template when missing) through the cache into ReadFromStream;
    // a missing file keeps the settings.
    void LoadFromFile(const std::string& fileName);
    // Writes the settings of `configTyp` into the file (extension ".INI", other sections kept; its
    // folder made when missing) and the cache. The file is taken against other writers first (waiting
    // up to kSettingsFileWaitMs for one), read through that handle and then replaced, so a write of
    // another process in between is kept; a missing file is created whole, only while it is still
    // missing. Raises when the file cannot be taken or written; the file and the cache keep the old
    // bytes then, and a file that was missing stays missing.
    virtual void WriteIniFile(const std::string& fileName, const std::string& configTyp);
    // What a rewrite puts in place of a settings file's bytes ("" for a missing file); nothing
    // leaves the file as it is.
    using TSettingsFileEdit = std::function<std::optional<std::string>(std::string bytes)>;
    // Rewrites the settings file `name` whole, as WriteIniFile does: takes it against other writers
    // (waiting up to kSettingsFileWaitMs), reads it through that handle and puts the text `edit`
    // makes of its bytes in place of it (beside it, flushed, renamed over it), or creates it whole
    // while it is still missing. Raises when the file cannot be taken, read or written (the file
    // stays as it was) and whatever `edit` raises. The text written, or nothing when `edit` left
    // the file. With `durable`, a flush of the folder that fails after the file came into place raises
    // as well (the new text then stands under the name): for a value handed out only once it stands.
    static std::optional<std::string> RewriteSettingsFile(const std::string& name, const TSettingsFileEdit& edit,
                                                          bool durable = false);
    // The size of the old binary record the settings file of `configTyp` may still be; 0 when none.
    virtual int64_t OldRecordSize(const std::string& /*configTyp*/) const { return 0; }
    // The settings text a save of `configTyp` over such a record starts from, so that the save keeps
    // what any class reads from the record: "" where this class read all of it (the settings are
    // written afresh), the record converted where another class reads it and can convert it, and
    // nothing where it cannot: the file is then left as it is, for that class's own save.
    virtual std::optional<std::string> OldRecordText(const std::string& /*configTyp*/,
                                                     std::string_view /*record*/) const {
        return std::string();
    }

    std::string FSyskonPath;
    // Drops what is known of the last file read: its unread values, and whether its read stopped.
    void ForgetLastRead();
    // Values of the last file read that could not be read; WriteIniFile writes them back.
    TUnreadValues FUnread;

private:
    std::unique_ptr<TPropertyTreeNode> FTree;
    bool FReadIncomplete = false;
    std::string FSystemUserName;
    std::string FMachineName;
    std::function<std::string()> FCurrentUserName;
};

// The value of the first line "key=..." (key ignoring case) of a settings text, whatever its
// section; "" when there is none.
std::string ValueOfKey(const std::vector<std::string>& lines, std::string_view key);
// The same, telling a key with an empty value from a missing one.
bool FindValueOfKey(const std::vector<std::string>& lines, std::string_view key, std::string& value);

// Makes `dir` with its parents, each under the group of the folder it is made in (MakeFolders);
// ENimConfigError "Unable to create directory" when it cannot be made.
void ForceConfigDirectory(const std::string& dir);

// How the settings file `fileName` is made and saved. The system file and the file of the user every
// process is without a login hold passwords other programs read in clear text, and the environment's
// users share them: made under their folder's group, closed to users outside it. A named user's file
// holds his own passwords and stays his alone. Any other settings file is made as the umask leaves
// it, under its folder's group. A save otherwise keeps the group and bits of the file it replaces.
struct TSettingsFileAccess {
    mode_t Bits;  // a new file's bits at most, less the umask
    bool Own;     // one user's alone: not given its folder's group, and no save leaves it wider than Bits
};
TSettingsFileAccess SettingsFileAccess(const std::string& fileName);

// The product INI cannot be written: the file's folder cannot be made, or the file is read-only
// for this user. Never creates anything. False when user folders follow the program's drive.
bool IsNimIniReadOnly();

// Acquires the singleton T and gives it `sysConPath` as Create(ASysConPath) does.
template <class T>
T* CreateConfig(const std::string& sysConPath) {
    T* config = AcquireSingleton<T>();
    config->AssignCreatePath(sysConPath);
    return config;
}
