#include "config/c_ConfigKinds.h"

#include "config/c_SettingsSecrets.h"
#include "foundation/NumberTexts.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "platform/text_case.h"

#include "config/MachineIdentity.h"
#include "foundation/FileLib.h"
#include "foundation/YGlobals.h"
#include "platform/command_line.h"
#include "platform/special_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

constexpr const char* kSysTyp = "Sys";
constexpr const char* kNumericsSection = "Numerics";
constexpr const char* kProjektCounterKey = "ProjektCounter";

// Holds one byte of the system folder's lock file while it lives; waits for it with growing pauses.
class TCounterLock {
public:
    explicit TCounterLock(const std::string& sysDir) {
        if (sysDir.empty()) throw ENimConfigError("No system path");
        ForceConfigDirectory(sysDir);
        const std::string name = ResolvePath(sysDir + kSystemLockFile);
        FFd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (FFd < 0) throw ENimConfigError("Unable to open " + name);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCounterLockTimeoutMs);
        int pauseMs = 1;
        while (LockFileRange(FFd, 0, 1) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                close(FFd);
                throw ENimConfigError("Unable to lock " + name);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            pauseMs = std::min(pauseMs * 2, 20);
        }
    }
    ~TCounterLock() {
        UnlockFileRange(FFd, 0, 1);
        close(FFd);
    }
    TCounterLock(const TCounterLock&) = delete;
    TCounterLock& operator=(const TCounterLock&) = delete;

private:
    int FFd = -1;
};

// The system file; ".ini" and ".INI" name the same file (found ignoring case).
std::string SystemIniName(const TBaseConfig& config) {
    const std::string name = config.GetSystemConfigFileName();
    if (name.empty()) throw ENimConfigError("No system path");
    return name;
}

// `dir` is a real folder (not a link) of the process's user; with `tighten`, opened to others
// it is closed to them.
bool IsOwnFolder(const std::string& dir, bool tighten) {
    const int fd = open(ExcludeTrailingPathDelimiter(dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool own = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (own && (st.st_mode & 077) != 0) own = tighten && fchmod(fd, 0700) == 0;
    close(fd);
    return own;
}

bool ParseInt(const std::string& text, int32_t& value) {
    int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    value = v;
    return true;
}

}  // namespace

// --- System -------------------------------------------------------------------------------------------

void TSysConfig::SyskonPathChanged() { ForceConfigDirectory(SysDir()); }

void TSysConfig::SetDefaults() {
    CodeUmwandlung = false;
    SetDefaultVatRates(TodayToInt());
    IdBasisWae = 32766;
    TraceApplication = false;
    UseRecordReadCache = true;
    UserAdminPW = DefaultAdminPassword();
    TSupportOptions::Reset();
}

void TSysConfig::SetDefaultVatRates(int32_t today) {
    struct TRates {
        int32_t From;
        double Mwst, MwstNeu;
        int32_t NeuDatum;
    };
    static constexpr TRates kRates[] = {
        {20210101, 19.0, 19.0, 20210101},
        {20200701, 16.0, 19.0, 20210101},
        {20070101, 19.0, 16.0, 20200701},
        {0, 16.0, 19.0, 20070101},
    };
    for (const TRates& r : kRates) {
        if (today < r.From) continue;
        Mwst = r.Mwst;
        MwstNeu = r.MwstNeu;
        MwstNeuDatum = r.NeuDatum;
        return;
    }
    const TRates& oldest = kRates[std::size(kRates) - 1];  // before the year 1
    Mwst = oldest.Mwst;
    MwstNeu = oldest.MwstNeu;
    MwstNeuDatum = oldest.NeuDatum;
}

void TSysConfig::ParseSupportOptions(const std::string& enabled, const std::string& minOSVersion) {
    if (!SameTextAscii(enabled, "true")) return;
    TSupportOptions::Enabled = true;
    if (minOSVersion.empty()) return;
    int32_t* parts[] = {&TSupportOptions::MinOSMajor, &TSupportOptions::MinOSMinor, &TSupportOptions::MinOSBuild};
    size_t start = 0;
    for (int32_t* part : parts) {
        const size_t dot = minOSVersion.find('.', start);
        ParseInt(minOSVersion.substr(start, dot == std::string::npos ? std::string::npos : dot - start), *part);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

int32_t TSysConfig::ProjektCounter() {
    const std::string name = SystemIniName(*this);
    TVxMemIniFile ini(FindExistingPath(name).empty() ? name : FindExistingPath(name));
    return ini.ReadInteger(kNumericsSection, kProjektCounterKey, 0);
}

void TSysConfig::SetProjektCounter(int32_t value) {
    TCounterLock lock(SysDir());
    const std::string name = SystemIniName(*this);
    TVxMemIniFile ini(FindExistingPath(name).empty() ? name : FindExistingPath(name));
    ini.SetRaiseExceptions(true);
    if (ini.ReadInteger(kNumericsSection, kProjektCounterKey, 0) == value) return;
    ini.WriteInteger(kNumericsSection, kProjektCounterKey, value);
    ini.UpdateFile();
}

int32_t TSysConfig::NextProjektCounter() {
    TCounterLock lock(SysDir());
    const std::string name = SystemIniName(*this);
    TVxMemIniFile ini(FindExistingPath(name).empty() ? name : FindExistingPath(name));
    ini.SetRaiseExceptions(true);
    const int32_t next = ini.ReadInteger(kNumericsSection, kProjektCounterKey, 0) + 1;
    ini.WriteInteger(kNumericsSection, kProjektCounterKey, next);
    ini.UpdateFile();
    return next;
}

void TSysConfig::LoadKind(TDirectoryKind kind) {
    if (kind == dkALL || kind == dkSys) LoadFromFile(FileName());
}

void TSysConfig::SaveKind(TDirectoryKind kind) {
    if (kind != dkALL && kind != dkSys && kind != dkDefault) return;
    // Under the counter lock: a counter drawn meanwhile is not overwritten by the older text.
    TCounterLock lock(SysDir());
    WriteIniFile(FileName(), kSysTyp);
}

void TSysConfig::ReadFromStream(TStream& stream) {
    TVxMemIniFile ini(&stream, false);
    SetValue(UseRecordReadCache, ini.ReadString("Flags", "UseRecordReadCache", ""), true);
    if (UserAdminPW.empty()) UserAdminPW = DefaultAdminPassword();
}

void TSysConfig::WriteToStream(TStream& stream, const std::string& configTyp) {
    TVxMemIniFile ini(&stream, false);
    ini.WriteString(kGlobalsSection, kConfigTypKey, configTyp);
    WriteToIni(ini, configTyp);
    ini.UpdateFile();
}

void TSysConfig::WriteToIni(TCustomIniFile& ini, const std::string& configTyp) {
    if (configTyp != kSysTyp) return;
    ini.WriteBool("Flags", "UseRecordReadCache", UseRecordReadCache);
}

// --- User ---------------------------------------------------------------------------------------------

std::string TUserConfig::GetTempDirName() {
    const std::string edition = ProductVersionInfo ? ProductVersionInfo->OemName() : std::string();
    std::string dir = IncludeTrailingPathDelimiter(TempDirectory()) + "~" + (edition.empty() ? "NIM" : edition) + "-" +
                      std::to_string(geteuid()) + "/";
    ReplaceDriveWithExeDrive(dir);
    std::error_code ec;
    std::filesystem::create_directories(ExtractFileDir(ExcludeTrailingPathDelimiter(dir)), ec);
    if (mkdir(ExcludeTrailingPathDelimiter(dir).c_str(), 0700) != 0 && errno != EEXIST)
        throw ENimConfigError(kUnableToCreateDirectory);
    if (!IsOwnFolder(dir, true)) throw ENimConfigError("The temporary folder " + dir + " is not the user's own");
    return dir;
}

void TUserConfig::RemoveTempDir() {
    if (FTempDir.empty() || InstanceExists || FindCmdLineSwitch("SkipInstanceCheck")) return;
    if (IsOwnFolder(FTempDir, false)) fileRemoveTree(ExcludeTrailingPathDelimiter(FTempDir), 99);
}

void TUserConfig::SetDefaults() { FTempDir = GetTempDirName(); }

void TUserConfig::FreeResources() {
    RemoveTempDir();
    TBaseConfig::FreeResources();
}

void TUserConfig::CurrentUserChanged() {
    SetDefaults();
    LoadKind(dkUser);
}

void TUserConfig::LoadKind(TDirectoryKind kind) {
    if (kind == dkMachine) LoadFromFile(GetMachineConfigFileName());
    if (kind == dkUser || kind == dkALL) LoadFromFile(GetUserConfigFileName());
}

void TUserConfig::SaveKind(TDirectoryKind kind) {
    if (kind == dkMachine) WriteIniFile(GetMachineConfigFileName(), kMachineConfigTyp);
    if (kind == dkUser || kind == dkALL || kind == dkDefault) WriteIniFile(GetUserConfigFileName(), kUserConfigTyp);
}

void TUserConfig::ReadFromStream(TStream&) {}
void TUserConfig::WriteToStream(TStream&, const std::string&) {}
void TUserConfig::WriteToIni(TCustomIniFile&, const std::string&) {}
