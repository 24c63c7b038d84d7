/*
 * Creates, checks and removes the process user's private temporary folder, and maps each directory
 * kind to the machine or the user file. SetDefaults makes the folder and stores its name, which
 * RemoveTempDir later uses. No settings of its own are read or written: the stream and INI methods
 * are empty.
 */
#include "config/c_ConfigKinds.h"

#include "foundation/c_VxIniFiles.h"
#include "platform/paths.h"
#include "platform/streams.h"

#include "config/MachineIdentity.h"
#include "foundation/FileLib.h"
#include "foundation/YGlobals.h"
#include "platform/command_line.h"
#include "platform/special_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

// `dir` is a real folder (not a link) of the process's user; with `tighten`, opened to others
// it is closed to them.
bool IsOwnFolder(const std::string& dir, bool tighten) {
    // The trailing delimiter has to go, since with it a link would be followed in spite of
    // O_NOFOLLOW. Owner and mode are then checked and changed through this one handle, so they
    // concern the same folder even if the name is replaced meanwhile.
    const int fd = open(ExcludeTrailingPathDelimiter(dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool own = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    // Mode 0755 gives 055 here: with `tighten` the folder becomes 0700, without it the folder does
    // not count as own.
    if (own && (st.st_mode & 077) != 0) own = tighten && fchmod(fd, 0700) == 0;
    close(fd);
    return own;
}


}  // namespace

// --- User ---------------------------------------------------------------------------------------------

std::string TUserConfig::GetTempDirName() {
    const std::string edition = ProductVersionInfo ? ProductVersionInfo->OemName() : std::string();
    std::string dir = IncludeTrailingPathDelimiter(TempDirectory()) + "~" + (edition.empty() ? "NIM" : edition) + "-" +
                      std::to_string(geteuid()) + "/";
    ReplaceDriveWithExeDrive(dir);
    std::error_code ec;
    std::filesystem::create_directories(ExtractFileDir(ExcludeTrailingPathDelimiter(dir)), ec);
    // An existing entry is accepted at this point, whatever it is; the check below decides whether
    // it may be used.
    if (mkdir(ExcludeTrailingPathDelimiter(dir).c_str(), 0700) != 0 && errno != EEXIST)
        throw ENimConfigError(kUnableToCreateDirectory);
    if (!IsOwnFolder(dir, true)) throw ENimConfigError("The temporary folder " + dir + " is not the user's own");
    return dir;
}

void TUserConfig::RemoveTempDir() {
    if (FTempDir.empty() || InstanceExists || FindCmdLineSwitch("SkipInstanceCheck")) return;
    // Checked again because the entry may have been replaced since start-up, and a whole tree is
    // deleted here.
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
