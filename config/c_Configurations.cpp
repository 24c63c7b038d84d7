/*
 * Locates the settings files below the system path, reads them, and rewrites them while other
 * processes may do the same. Load wraps LoadKind with the state flags; LoadFromFile puts a file's
 * bytes into the cache and hands them to ReadFromStream. Save wraps SaveKind likewise;
 * WriteIniFile merges what WriteToIni gives into the lines now on disk and caches the result.
 * Updated compares disk and cache. The cache and the network drive list are shared by all
 * configuration objects of the process.
 */
#include "config/c_Configurations.h"

#include "config/FileAccess.h"
#include "config/MachineIdentity.h"
#include "config/VXNimUser.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/GuidEx.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "foundation/PathHelpers.h"
#include "foundation/YGlobals.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/application.h"
#include "platform/command_line.h"
#include "platform/group_access.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "platform/special_folders.h"
#include "platform/streams.h"
#include "platform/text_case.h"
#include "platform/win_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace {

constexpr const char* kSystemPathKey = "SystemPath";
constexpr const char* kLastUsedSection = "LastUsed";
constexpr const char* kSyskonPrefix = "SYSKONPFAD=";
constexpr size_t kShortStringMax = 255;

// References to items stay valid while other files are added, as the map never moves its elements;
// clearing the cache ends them.
std::unordered_map<std::string, TFileCacheItem>& FileCache() {
    static std::unordered_map<std::string, TFileCacheItem> cache;
    return cache;
}

// Loading uses the name as given and saving the name as spelt on disk; the upper-case key brings
// both to the same item.
std::string CacheKey(const std::string& fileName) { return UpperCaseAnsi(fileName); }

// `path` with the longest leading part that exists spelt as on disk (letter case ignored), so that
// a folder made below it lands in the existing folder.
std::string ResolveExistingPrefix(const std::string& path) {
    if (path.empty()) return path;
    std::string exact = FindExistingPath(path);
    // The lookup result may lack the final delimiter, so it is put back when the caller's path had
    // one.
    if (!exact.empty()) return path.back() == PathDelim ? IncludeTrailingPathDelimiter(exact) : exact;
    // Goes up one folder at a time. With only "/data/sys" on disk, "/data/SYS/Machine/PC1/" is cut
    // to "/data/SYS/Machine" and then to "/data/SYS"; that resolves to "/data/sys", and the cut
    // parts are added back: "/data/sys/Machine/PC1/".
    size_t cut = ExcludeTrailingPathDelimiter(path).rfind(PathDelim);
    if (cut == std::string::npos || cut == 0) return path;
    std::string head = ResolveExistingPrefix(path.substr(0, cut));
    return head + path.substr(cut);
}

std::string Folder(const std::string& base, std::initializer_list<std::string_view> parts) {
    // Without a base the result stays empty, which the callers take as "no such folder"; appending
    // the parts would give a path relative to the current directory. A base that is not empty must
    // end with a delimiter, because the first part is appended directly.
    if (base.empty()) return {};
    std::string path = base;
    for (std::string_view part : parts) path.append(part).push_back(PathDelim);
    return ResolveExistingPrefix(path);
}

// Appends from the handle's current position to the end of the file. On False, errno still holds
// the reason, and `bytes` may hold a part of the content.
bool ReadHandle(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; this is no failure, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// The bytes of the file `path`: 0, or the Windows error code of the open or read that failed.
DWORD ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return WinErrorFromErrno(errno);
    bytes.clear();
    const bool read = ReadHandle(fd, bytes);
    // The error is taken before the close, which may overwrite errno.
    const DWORD error = read ? 0 : WinErrorFromErrno(errno);
    ::close(fd);
    return error;
}

struct TNetworkDrives {
    std::vector<TNetworkMount> Mounts;
    std::vector<std::string> NotMapped;  // sorted, no duplicates
};
// No value means that the mounts have not been asked for yet; MapPath fills it at the first share
// path it has to map.
std::optional<TNetworkDrives>& NetworkDrives() {
    static std::optional<TNetworkDrives> drives;
    return drives;
}
std::function<std::vector<TNetworkMount>()>& MountSource() {
    static std::function<std::vector<TNetworkMount>()> source;
    return source;
}

std::string VersionSection(const std::string& prefix) {
    // Only the major version counts: prefix "P" and version 12.3 give "P12.0".
    return prefix + std::to_string(ProgramVersion.FMajor) + ".0";
}

}  // namespace

void BroadcastFormMessage(uint32_t msg) { TMessageManager::DefaultManager().SendMessage(nullptr, TFormMessage(msg)); }

// --- Cache ------------------------------------------------------------------------------------------

TFileCacheItem& GetCachedStream(const std::string& fileName) { return FileCache()[CacheKey(fileName)]; }

int64_t GetFileLocalWriteTime(const std::string& fileName) {
    std::string existing = FindExistingPath(fileName);
    struct stat st {};
    if (existing.empty() || stat(existing.c_str(), &st) != 0) return 0;
    // Nanoseconds since the epoch as the file system reports them, without conversion to local
    // time; 2 s and 5 ns give 2000000005. A missing file gives 0, so its appearing or vanishing
    // shows as a changed time.
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t GetCachedFileTime(const std::string& fileName) {
    // The first question about a file records its present time but no bytes. For a file that was
    // never loaded, Updated thus finds equal times and then compares the content with an empty
    // text.
    auto [it, added] = FileCache().try_emplace(CacheKey(fileName));
    if (added) it->second.LastWriteTime = GetFileLocalWriteTime(fileName);
    return it->second.LastWriteTime;
}

void StoreCachedFileTime(const std::string& fileName) {
    // Renews the time alone. The cached bytes stay as they were, so Updated can still report a
    // difference in content.
    GetCachedStream(fileName).LastWriteTime = GetFileLocalWriteTime(fileName);
}

void ResetConfigFileCache() { FileCache().clear(); }

// --- Network paths ------------------------------------------------------------------------------------

void SetNetworkMountSource(std::function<std::vector<TNetworkMount>()> source) {
    MountSource() = std::move(source);
    // MapPath works on a snapshot of the mounts, so the one taken from the former source has to
    // go.
    TBaseConfig::ResetNetworkDriveList();
}

std::vector<TNetworkMount> CurrentNetworkMounts() { return MountSource() ? MountSource()() : NetworkMounts(); }

std::string TBaseConfig::MapPath(const std::string& path, bool uncAware) {
    if (path.empty()) return {};
    std::string p = ToUnixPath(path);
    // Only a path of the form "//host..." is looked up among the mounts. The size test comes first
    // so that p[2] exists, and a third delimiter means that no host name follows.
    if (uncAware || p.size() < 3 || p.compare(0, 2, "//") != 0 || p[2] == PathDelim)
        return IncludeTrailingPathDelimiter(p);
    auto& drives = NetworkDrives();
    if (!drives) drives = TNetworkDrives{CurrentNetworkMounts(), {}};
    // Both sides end with a delimiter before they are compared, so the share "//srv/data" does not
    // match "//srv/database/".
    const std::string upper = UpperCaseAnsi(IncludeTrailingPathDelimiter(p));
    for (const TNetworkMount& mount : drives->Mounts) {
        const std::string share = UpperCaseAnsi(IncludeTrailingPathDelimiter(mount.UniversalName));
        // The first matching mount wins. With "//srv/data" mounted at "/mnt/d", "//SRV/data/Sub"
        // becomes "/mnt/d/Sub/": the rest is cut from the path as given, so its letter case
        // survives.
        if (upper.compare(0, share.size(), share) == 0)
            return IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(mount.MountPoint) +
                                                IncludeTrailingPathDelimiter(p).substr(share.size()));
    }
    std::string notMapped = IncludeTrailingPathDelimiter(p);
    auto& list = drives->NotMapped;
    // Inserting at the lower bound keeps the list sorted, and the test that follows keeps out
    // duplicates.
    auto at = std::lower_bound(list.begin(), list.end(), notMapped);
    if (at == list.end() || *at != notMapped) list.insert(at, notMapped);
    return notMapped;
}

const std::vector<std::string>& TBaseConfig::NotMappedDrives() {
    // Gives the returned reference something to refer to while no drive list exists. A reference
    // into the real list ends with ResetNetworkDriveList.
    static const std::vector<std::string> none;
    return NetworkDrives() ? NetworkDrives()->NotMapped : none;
}

void TBaseConfig::ResetNetworkDriveList() { NetworkDrives().reset(); }

// --- The base -----------------------------------------------------------------------------------------

void TBaseConfig::AllocResources() {
    TVxSingleton::AllocResources();
    FSystemUserName = GetCurrentOSUser();
    FMachineName = GetCurrentMachine();
    FTree = std::make_unique<TPropertyTreeNode>(-1, nullptr, vtNone, true, false);
    FTree->IsRoot = true;
    States = 0;
}

void TBaseConfig::FreeResources() {
    TVxSingleton::FreeResources();
    FTree.reset();
}

void TBaseConfig::AssignCreatePath(const std::string& sysConPath) {
    // Sets the path without calling SyskonPathChanged or dropping what the last read left;
    // SetSyskonPath does both for a new path.
    FSyskonPath = sysConPath.empty() ? std::string() : IncludeTrailingPathDelimiter(sysConPath);
}

void TBaseConfig::Init() {
    BuildTree();
    SetDefaults();
    // The settings are now defaults, so kept texts of a former read must not be written back, and
    // a read that stopped no longer blocks Save.
    ForgetLastRead();
}

void TBaseConfig::Load(TDirectoryKind kind) {
    // A Load called from within another one leaves the marks alone, since the outer one may
    // already have set some.
    if (!(States & cfgLoading) && FTree) FTree->ClearChangedMarks();
    States |= cfgLoading;
    try {
        LoadKind(kind);
    } catch (...) {
        // The loading flag must fall on failure too: if it stayed, the next Load would be taken
        // for a nested one and would keep the old change marks.
        States &= ~(cfgModified | cfgLoading);
        throw;
    }
    States &= ~(cfgModified | cfgLoading);
}

void TBaseConfig::Save(TDirectoryKind kind) {
    // Returns without an error and leaves the modified flag set, so the caller is not told that
    // nothing was written.
    if (OnlyRead) return;
    // Settings after the point where a read stopped are not the file's: they are not written over it.
    if (FReadIncomplete) throw ENimConfigError(kConfigReadIncompleteText);
    States |= cfgSaving;
    try {
        SaveKind(kind);
    } catch (...) {
        States &= ~cfgSaving;  // Modified stays: the settings are not on disk
        throw;
    }
    // Reached only when SaveKind came back without an exception; until then the change marks are
    // still needed for another try.
    if (FTree) FTree->ClearChangedMarks();
    States &= ~(cfgModified | cfgSaving);
}

void TBaseConfig::ForgetLastRead() {
    FUnread.Clear();
    FReadIncomplete = false;
}

void TBaseConfig::SetSyskonPath(const std::string& value) {
    // Letter case does not count as a change, but a missing final delimiter does: the stored path
    // ends with one, so passing "/data/sys" again is treated as new.
    if (SameTextAnsi(value, FSyskonPath)) return;
    // An emptied path runs no SyskonPathChanged. The methods that build folder and file names then
    // return empty texts, and LoadFromFile does nothing for these.
    if (value.empty()) {
        FSyskonPath.clear();
        return;
    }
    FSyskonPath = IncludeTrailingPathDelimiter(value);
    ForgetLastRead();  // of the files of the former path
    SyskonPathChanged();
}

std::string TBaseConfig::SysDir() const { return Folder(FSyskonPath, {kSysFolder}); }

std::string TBaseConfig::GetMachineConfigDirectory() const {
    return Folder(FSyskonPath, {kMachineFolder, FMachineName});
}

std::string TBaseConfig::GetMachineConfigFileName() const {
    std::string dir = GetMachineConfigDirectory();
    // An empty folder must give an empty name; the bare file name would point into the current
    // directory.
    return dir.empty() ? dir : dir + kMachineConfigFile;
}

std::string TBaseConfig::GetSystemConfigFileName() const {
    std::string dir = SysDir();
    return dir.empty() ? dir : dir + kSystemConfigFile;
}

std::string TBaseConfig::GetUserConfigFileName() const {
    std::string dir = UserConfigDirectory();
    return dir.empty() ? dir : dir + kUserConfigFile;
}

std::string TBaseConfig::UserConfigDirectory() const {
    std::string user = CurrentUserName();
    // Without a user name there is no user folder; going on would add an empty part and lead into
    // the folder common to all users.
    return user.empty() ? std::string() : Folder(FSyskonPath, {kUserFolder, user});
}

std::string TBaseConfig::TemplateDir() const { return Folder(FSyskonPath, {kUserFolder, kTemplateFolder}); }

void TBaseConfig::LoadFromFile(const std::string& fileName) {
    if (fileName.empty()) return;
    std::string existing = FindExistingPath(fileName);
    const std::string templateDir = TemplateDir();
    // A file that does not exist yet is first copied from the file of the same name in the
    // template folder. If there is no template, or it cannot be read, or the folder cannot be
    // made, the file just stays missing.
    if (existing.empty() && !templateDir.empty()) {
        const std::string source = FindExistingPath(templateDir + ExtractFileName(fileName));
        std::string bytes;
        if (!source.empty() && ReadWholeFile(source, bytes) == 0) {
            if (MakeFolders(ExtractFileDir(fileName)) == 0) {
                // Made as a save makes it; a copy another process made meanwhile is read instead.
                const TSettingsFileAccess access = SettingsFileAccess(fileName);
                const DWORD error = CreateFileContent(fileName, bytes, access.Bits, !access.Own);
                if (error != 0 && error != ERROR_FILE_EXISTS) throw ENimConfigError(SysErrorMessage(error));
                existing = FindExistingPath(fileName);
            }
        }
    }
    // A missing file is no error: the settings keep their values, and the flag for an incomplete
    // read is not touched.
    if (existing.empty()) return;
    if (!FileExists(existing)) throw ENimConfigError(existing + " is no file");
    TFileCacheItem& item = GetCachedStream(fileName);
    // Reads straight into the cache item, so a failed read may leave it with a part of the content
    // or none.
    if (const DWORD error = ReadWholeFile(existing, item.MS))
        throw ENimConfigError("Cannot read file \"" + existing + "\". " + SysErrorMessage(error));
    // The time is taken after the bytes. If another process writes in between, the times agree
    // although the cached bytes are old; Updated still notices, because it compares the content
    // next.
    item.LastWriteTime = GetFileLocalWriteTime(existing);
    TMemoryStream stream;
    stream.WriteBuffer(item.MS.data(), static_cast<int64_t>(item.MS.size()));
    stream.SetPosition(0);
    FReadIncomplete = true;  // until the read is through
    // An exception here skips the next line. The flag then stays set and Save refuses, until a
    // later read gets through or ForgetLastRead is called.
    ReadFromStream(stream);
    FReadIncomplete = false;
}

namespace {

// The pause before another try to take a settings file another writer holds.
constexpr auto kSettingsFileRetryPause = std::chrono::milliseconds(2);

// Opens the settings file for reading and writing, denying other writers; -1 when it is missing
// (a first save creates it whole). An open that another writer refuses is tried again until the
// deadline.
int TakeSettingsFile(const std::string& name, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        DWORD error = 0;
        const int fd = OpenSharedFile(name, FileAccess::ReadWrite, FileShare::Read, FileDisposition::OpenExisting, error);
        if (fd >= 0) return fd;
        // A missing folder counts like a missing file, since the caller makes the folders before
        // it creates the file.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return -1;
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        // Only a file held by another process is worth waiting for; other errors end the attempt
        // at once. The deadline is tested after the open, so at least one try is made even when
        // the time is already up.
        if (!held || std::chrono::steady_clock::now() >= deadline)
            throw ENimConfigError("Cannot open file \"" + name + "\". " + SysErrorMessage(error));
        std::this_thread::sleep_for(kSettingsFileRetryPause);
    }
}

// The file a save writes into, noting the keys the save removes and where it writes keys. The
// settings are read whatever their section, so a key the save removes goes from every section, and
// a key it moves (removes from one section, writes to another) stays only where it is written:
// else another line of the key would be read in its place next time.
class TSaveTarget : public TCustomIniFile {
public:
    explicit TSaveTarget(TVxCustomMemIniFile& ini) : TCustomIniFile(ini.FileName()), FIni(ini) {}

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue) override {
        return FIni.ReadString(section, ident, defaultValue);
    }
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override {
        FIni.WriteString(section, ident, value);
        // Writes are noted as well as deletions, since only both together show that a key was
        // moved and which section keeps it.
        FWritten.push_back({section, ident});
    }
    void ReadSection(const std::string& section, TStrings& strings) override { FIni.ReadSection(section, strings); }
    void ReadSections(TStrings& strings) override { FIni.ReadSections(strings); }
    void ReadSectionValues(const std::string& section, TStrings& strings) override {
        FIni.ReadSectionValues(section, strings);
    }
    void EraseSection(const std::string& section) override { FIni.EraseSection(section); }
    void DeleteKey(const std::string& section, const std::string& ident) override {
        FIni.DeleteKey(section, ident);
        FDeleted.push_back(ident);
    }
    void UpdateFile() override { FIni.UpdateFile(); }

    // To be called after the last write and deletion of a save: a key written later would be taken
    // for one that was removed for good.
    void RemoveOtherLinesOfDeletedKeys() {
        for (const std::string& key : FDeleted) {
            // For a key deleted in [A] and written in [B], [B] is passed on as the section to
            // spare. A key that was never written passes an empty name, so no section is spared.
            // If a key was written in several sections, the first one noted counts.
            const auto written = std::find_if(FWritten.begin(), FWritten.end(),
                                              [&](const TKey& w) { return SameTextAnsi(w.Ident, key); });
            FIni.DeleteKeyInEverySection(key, written == FWritten.end() ? std::string() : written->Section);
        }
    }

private:
    struct TKey {
        std::string Section, Ident;
    };
    TVxCustomMemIniFile& FIni;
    std::vector<std::string> FDeleted;
    std::vector<TKey> FWritten;
};

}  // namespace

// Runs one cycle of reading, editing and replacing while the open handle denies other writers.
// Returns the text now in the file, or no value when `edit` declined; failures raise
// ENimConfigError.
std::optional<std::string> TBaseConfig::RewriteSettingsFile(const std::string& name, const TSettingsFileEdit& edit,
                                                             bool durable) {
    // One deadline covers the waiting for the handle and the rounds started again below, so
    // repeated collisions cannot prolong a save without end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettingsFileWaitMs);
    for (;;) {
        const int fd = TakeSettingsFile(name, deadline);
        // Closes the handle on each way out of a round: return, exception and `continue`. As it is
        // declared before the edit and the replacement, it holds other writers off until both are
        // over.
        struct Release {
            int Fd;
            ~Release() {
                if (Fd >= 0) ::close(Fd);
            }
        } release{fd};
        std::string bytes;
        if (fd >= 0) {
            if (!ReadHandle(fd, bytes)) throw ENimConfigError(SysErrorMessage(WinErrorFromErrno(errno)));
        }
        // For a missing file `edit` gets an empty text. It can be called again in a later round
        // with other bytes, so it must build its result from its argument and not from an earlier
        // call. No value means that the file is left as it is.
        std::optional<std::string> text = edit(std::move(bytes));
        if (!text) return text;
        const TSettingsFileAccess access = SettingsFileAccess(name);
        DWORD error = 0;
        if (fd >= 0) {
            // Replaced while the handle still keeps other writers off.
            const mode_t mostBits = access.Own ? access.Bits : 07777;
            error = durable ? ReplaceFileContentDurably(name, *text, mostBits)
                            : ReplaceFileContent(name, *text, nullptr, mostBits);
        } else {
            // Created whole, so that a save that fails leaves no file, which would keep the next
            // load from the template. A fresh system path has no machine or user folder yet.
            MakeFolders(ExtractFileDir(name));
            // Creation must fail if the file exists by now, because no handle guarded the name
            // while the text was built.
            error = durable ? CreateFileContentDurably(name, *text, access.Bits, !access.Own)
                            : CreateFileContent(name, *text, access.Bits, !access.Own);
            // Another writer made the file meanwhile: written again into what it wrote.
            if (error == ERROR_FILE_EXISTS && std::chrono::steady_clock::now() < deadline) continue;
        }
        // Once the deadline has passed, a file that another writer made meanwhile also ends here
        // as an error.
        if (error) throw ENimConfigError(SysErrorMessage(error));
        return text;
    }
}

void TBaseConfig::WriteIniFile(const std::string& fileName, const std::string& configTyp) {
    // ".INI" and ".ini" name one file on Windows: a name that already ends so keeps its spelling,
    // so the file written is the one read back.
    const bool iniName = SameTextAscii(ExtractFileExt(fileName), ".INI");
    // Another extension is replaced: "Y_User.dat" becomes "Y_User.INI". The part of the path that
    // exists is then spelt as on disk, so the save meets the existing file whatever its letter
    // case.
    const std::string name = ResolveExistingPrefix(iniName ? fileName : ChangeFileExt(fileName, ".INI"));
    std::optional<std::string> written =
        RewriteSettingsFile(name, [&](std::string bytes) -> std::optional<std::string> {
            // An old binary record holds no lines to keep: the settings are written over what the
            // classes that read it take from it.
            if (const int64_t size = OldRecordSize(configTyp); size > 0 && IsOldBinaryConfig(bytes, size)) {
                std::optional<std::string> text = OldRecordText(configTyp, bytes);
                if (!text) return text;  // left for the save of the class that reads it
                bytes = std::move(*text);
            }
            // Starts without a file and only takes over the name. The lines must come from
            // `bytes`, which were read under the held handle.
            TVxMemIniFile ini("");
            ini.Rename(name, false);
            // The lines on disk go in first, so keys this class does not write, and those other
            // processes added since the last load, survive the save.
            ini.SetStrings(IniTextLines(bytes));
            ini.WriteString(kGlobalsSection, kConfigTypKey, configTyp);
            TSaveTarget target(ini);
            WriteToIni(target, configTyp);
            target.RemoveOtherLinesOfDeletedKeys();
            // Comes last because it compares final values: a key changed by WriteToIni no longer
            // equals what the read left and keeps its new value, and a key that was removed is not
            // brought back.
            FUnread.WriteBack(ini);
            return ini.Text();
        });
    // The edit declined, so the file was not touched and the cache must not change either.
    if (!written) return;
    // Only once the file holds it: a failure above keeps the old bytes in the cache.
    TFileCacheItem& item = GetCachedStream(name);
    item.MS = std::move(*written);
    item.LastWriteTime = GetFileLocalWriteTime(name);
}

bool TBaseConfig::Updated() {
    const std::string name = FileName();
    if (name.empty()) return false;
    try {
        const int64_t disk = GetFileLocalWriteTime(name);
        const int64_t cached = GetCachedFileTime(name);
        // Any difference counts, also an older time, as when a backup was copied back.
        if (cached != disk) return true;
        // Equal times do not prove equal content, since two writes can fall within one step of the
        // file system's clock; the bytes decide.
        std::string bytes;
        std::string existing = FindExistingPath(name);
        // A missing file is compared as an empty text, so one that was missing before and still is
        // does not count as updated.
        if (const DWORD error = existing.empty() ? 0 : ReadWholeFile(existing, bytes))
            throw Exception("Cannot read file \"" + existing + "\". " + SysErrorMessage(error));
        return bytes != GetCachedStream(name).MS;
    } catch (Exception& e) {
        HandleException(e, "c_Configurations(3610)");
        // A failed check is reported and then answered with "not updated", so a caller does not
        // reload a file that cannot be read.
        return false;
    }
}

// --- Product INI ------------------------------------------------------------------------------------

std::string TBaseConfig::GetNimIniPath() {
    if (!ProductVersionInfo) return {};
    // At most the first 255 bytes of the configured path are used. Leading delimiters are removed
    // below so that it can be appended to the common data folder.
    std::string relative = ToUnixPath(ProductVersionInfo->CommonIniPath()).substr(0, kShortStringMax);
    return IncludeTrailingPathDelimiter(CommonAppDataDirectory()) + RemoveLeadingPathDelimiters(relative);
}

std::string TBaseConfig::GetDefaultNimIniSection() {
    return VersionSection(ProductVersionInfo ? ProductVersionInfo->IniSectionPrefixRead() : std::string());
}

bool TBaseConfig::GetSyskonPathFromNimIni(std::string& path, const std::string& section) {
    const std::string ini = FindExistingPath(GetNimIniPath());
    if (ini.empty() || !FileExists(ini)) return false;
    TVxMemIniFile file(ini);
    const std::string name = section.empty() ? GetDefaultNimIniSection() : section;
    if (!file.SectionExists(name)) return false;
    // Up to here a failure leaves the caller's `path` alone; from here on it is overwritten, with
    // an empty text when the key is missing.
    path = file.ReadString(name, kSystemPathKey, "");
    if (path.empty()) return false;
    path = IncludeTrailingPathDelimiter(path);
    return true;
}

bool TBaseConfig::GetSyskonPathByCmdLIne(std::string& path) {
    const size_t prefix = std::char_traits<char>::length(kSyskonPrefix);
    // Starts at 1 because parameter 0 is the program itself.
    for (int i = 1; i <= ParamCount(); ++i) {
        std::string param = ParamStr(i);
        // The prefix may be in any letter case: "syskonpfad=/data/sys" gives "/data/sys/". The
        // first parameter that carries it decides, so an empty value ends the search even if a
        // later one names a path.
        if (!StartsTextAscii(param, kSyskonPrefix)) continue;
        path = param.substr(prefix);
        if (path.empty()) return false;
        path = IncludeTrailingPathDelimiter(path);
        return true;
    }
    return false;
}

void TBaseConfig::WriteNimIni() {
    try {
        const std::string name = FindExistingPath(GetNimIniPath());
        // The product file is only updated, never created; without it there is nothing to do, and
        // that is no error.
        if (name.empty() || !FileExists(name)) return;
        TVxMemIniFile ini(name);
        ini.SetRaiseExceptions(true);
        const std::string systemPath = ExpandRemoteDrivePath(FSyskonPath);
        const std::string section = VersionSection(ProductVersionInfo->IniSectionPrefixWrite());
        ini.WriteString(section, kSystemPathKey, systemPath);
        ini.WriteString(section, "ExeName", ExpandRemoteDrivePath(Application().ExeName()));
        // Written a second time under a section name without a version, so the last path can be
        // found whichever version wrote it.
        ini.WriteString(kLastUsedSection, kSystemPathKey, systemPath);
        ini.UpdateFile();
    } catch (Exception& e) {
        HandleException(e, "TBaseConfig.WriteNimIni");
    }
}

bool FindValueOfKey(const std::vector<std::string>& lines, std::string_view key, std::string& value) {
    for (const std::string& line : lines) {
        // The "=" must follow the key directly: for "Port", "PORT=80" matches, while "PortName=x"
        // has an "N" at that place and "Port =80" a blank. Section lines play no part, so the
        // first line with the key wins, whatever its section.
        if (line.size() > key.size() && line[key.size()] == '=' && SameTextAscii(line.substr(0, key.size()), key)) {
            value = line.substr(key.size() + 1);
            return true;
        }
    }
    return false;
}

std::string ValueOfKey(const std::vector<std::string>& lines, std::string_view key) {
    std::string value;
    // A missing key and a key without a value both give an empty text; a caller that has to tell
    // them apart uses FindValueOfKey.
    FindValueOfKey(lines, key, value);
    return value;
}

void ForceConfigDirectory(const std::string& dir) {
    if (dir.empty()) return;
    MakeFolders(dir);
    // What counts is that the folder exists afterwards, not the result of making it, so it does no
    // harm when another process was quicker.
    if (!DirectoryExists(ExcludeTrailingPathDelimiter(dir))) throw ENimConfigError(kUnableToCreateDirectory);
}

TSettingsFileAccess SettingsFileAccess(const std::string& fileName) {
    // Compared without extension, because a save may write ".INI" where the constant is spelt
    // otherwise.
    const std::string file = ChangeFileExt(ExtractFileName(fileName), "");
    if (SameTextAscii(file, ChangeFileExt(kSystemConfigFile, ""))) return {0660, false};
    if (SameTextAscii(file, ChangeFileExt(kUserConfigFile, ""))) {
        // The user's folder names him; without a login every process is the standard user.
        const std::string user = ExtractFileName(ExtractFileDir(fileName));
        if (!SameTextAscii(user, kStandardUserName)) return {0600, true};
        return {0660, false};
    }
    return {0666, false};
}

bool IsNimIniReadOnly() {
    if (UseExeDrive) return false;
    const std::string name = FindExistingPath(TBaseConfig::GetNimIniPath());
    if (name.empty()) return true;  // its attributes cannot be read
    struct stat st {};
    // With no write bit for anyone the file counts as read-only, even for a process whose
    // privileges would let it write.
    if (stat(name.c_str(), &st) != 0 || (st.st_mode & 0222) == 0) return true;
    // All rights of the generic write mask must be granted; a part of them still counts as
    // read-only.
    return GetGrantedFileAccess(name, FILE_GENERIC_WRITE) != FILE_GENERIC_WRITE;
}

// --- Typed values -------------------------------------------------------------------------------------

void TBaseConfig::SetValue(int32_t& link, const std::string& value, int32_t defaultValue) {
    link = value.empty() ? defaultValue : ModulStrToInt(value);
}

void TBaseConfig::SetValue(int16_t& link, const std::string& value, int16_t defaultValue) {
    // Numbers outside the field's range wrap instead of failing: 40000 is stored as -25536.
    link = value.empty() ? defaultValue : static_cast<int16_t>(ModulStrToInt(value));
}

void TBaseConfig::SetValue(uint8_t& link, const std::string& value, uint8_t defaultValue) {
    // Only the low byte is kept, so 300 is stored as 44.
    link = value.empty() ? defaultValue : static_cast<uint8_t>(ModulStrToInt(value));
}

void TBaseConfig::SetValue(char& link, const std::string& value, char defaultValue) {
    link = value.empty() ? defaultValue : value.front();
}

void TBaseConfig::SetValue(double& link, const std::string& value, double defaultValue) {
    link = value.empty() ? defaultValue : StrToFloatTolerant(value);
}

void TBaseConfig::SetValue(bool& link, const std::string& value, bool defaultValue) {
    link = SubstEmptyBool(value, defaultValue);
}

void TBaseConfig::SetValue(std::string& link, const std::string& value, const std::string& defaultValue) {
    link = SubstEmptyString(value, defaultValue);
}

void TBaseConfig::SetValue(TGUID& link, const std::string& value, const TGUID& defaultValue) {
    link = defaultValue;
    if (value.empty()) return;
    try {
        // A text that is no GUID gives the default instead of an exception, so one bad value does
        // not stop the reading of the others.
        link = TGuidEx::FromString(value);
    } catch (const Exception&) {
        link = defaultValue;
    }
}

std::string TBaseConfig::SubstEmptyString(const std::string& value, const std::string& defaultValue) {
    return value.empty() ? defaultValue : value;
}

bool TBaseConfig::SubstEmptyBool(const std::string& value, bool defaultValue) {
    // Only the low byte decides: "2" and "-1" are true, "256" is false.
    return value.empty() ? defaultValue : (ModulStrToInt(value) & 0xFF) != 0;
}

double TBaseConfig::PlausibleDouble(double v, double eps) {
    const double a = v < 0 ? -v : v;
    // With eps 0.001, values whose magnitude lies between 0.001 and 1000 pass, both ends excluded;
    // others become 0, as does NaN, for which both comparisons fail. `eps` must lie between 0 and
    // 1, else nothing passes.
    return eps < a && a < 1 / eps ? v : 0;
}

bool TBaseConfig::IsOldBinaryConfig(TStream& stream, int64_t recordSize) {
    const int64_t position = stream.Position();
    // The size is compared before anything is read, so a stream of another length is neither
    // loaded nor moved.
    if (stream.Size() != recordSize) return false;
    std::string bytes(static_cast<size_t>(recordSize), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), recordSize);
    // The caller's position is restored, so it can go on reading the stream as if it had not been
    // examined.
    stream.SetPosition(position);
    return IsOldBinaryConfig(bytes, recordSize);
}

bool TBaseConfig::IsOldBinaryConfig(std::string_view bytes, int64_t recordSize) {
    if (static_cast<int64_t>(bytes.size()) != recordSize) return false;
    TStrings lines = IniTextLines(bytes);
    // A text file can have the record's length by chance; its "[Globals]" line, in any letter
    // case, tells it apart.
    return std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return SameTextAscii(l, "[Globals]"); });
}
