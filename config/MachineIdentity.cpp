/*
 * Works out which account and machine the process runs as, and builds the user's data folders.
 * IsRemoteSession, GetOSUserName and GetMachineName look at the environment and system on every
 * call, while the "Current" getters and IsRemoteSessionAtStart share one snapshot, taken by
 * whichever runs first. The folder functions append the vendor folder to a base directory and pass
 * the result through ForceUserDirectory, which may swap the drive before creating it.
 */
#include "config/MachineIdentity.h"

#include "foundation/YGlobals.h"
#include "foundation/c_Tests.h"
#include "platform/account.h"
#include "platform/application.h"
#include "platform/group_access.h"
#include "platform/paths.h"
#include "platform/special_folders.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>

bool UseExeDrive = false;
bool OemEditionActive = false;

namespace {

// A variable set to an empty string counts as unset.
bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

struct TIdentity {
    bool Remote = false;
    std::string User;
    std::string Machine;
};

std::optional<TIdentity>& Identity() {
    static std::optional<TIdentity> identity;
    return identity;
}

// The reference points into the shared optional and ends with ResetMachineIdentity, so the getters
// below return copies.
const TIdentity& CurrentIdentity() {
    auto& identity = Identity();
    if (!identity) {
        TIdentity id;
        id.Remote = IsRemoteSession();
        id.User = GetOSUserName();
        id.Machine = GetMachineName();
        identity = std::move(id);
    }
    return *identity;
}

std::string VendorFolderBelow(const std::string& base) {
    if (base.empty()) return {};
    std::string path = IncludeTrailingPathDelimiter(base) + GetVendorFolderName();
    ForceUserDirectory(path);
    return path;
}

}  // namespace

bool IsRemoteSession() {
    // Any non-empty value except "0" forces a remote session; an empty one falls through to the
    // SSH and XRDP variables.
    if (const char* forced = std::getenv("NIM_REMOTE_SESSION"); forced && *forced) return std::string(forced) != "0";
    return EnvSet("SSH_CONNECTION") || EnvSet("SSH_CLIENT") || EnvSet("SSH_TTY") || EnvSet("XRDP_SESSION");
}

std::string GetOSUserName() {
    if (TVXAppTests::IsEnabled() && AppTests()) return AppTests()->OSUser();
    return CurrentAccountName();
}

std::string GetMachineName() {
    if (IsRemoteSession()) return "##" + GetOSUserName();
    // The zeroed buffer and the length reduced by one keep the name terminated even if gethostname
    // cuts it.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !*name) return kDefaultMachineName;
    return name;
}

std::string GetCurrentOSUser() { return CurrentIdentity().User; }
std::string GetCurrentMachine() { return CurrentIdentity().Machine; }
bool IsRemoteSessionAtStart() { return CurrentIdentity().Remote; }
void ResetMachineIdentity() { Identity().reset(); }

std::string GetVendorFolderName() {
    std::string name = ProductVersionInfo ? ProductVersionInfo->UserDataFolderName() : std::string();
    return name.empty() ? std::string(kDefaultVendorFolder) : IncludeTrailingPathDelimiter(ToUnixPath(name));
}

std::string GetUserAppDataPath() { return VendorFolderBelow(AppDataDirectory()); }
std::string GetUserLocalAppDataPath() { return VendorFolderBelow(LocalAppDataDirectory()); }

bool ReplaceDriveWithExeDrive(std::string& path) {
    if (!UseExeDrive || path.size() < 2 || path[1] != ':') return true;
    std::string exe = Application().ExeName();
    if (exe.size() >= 2) path = exe.substr(0, 2) + path.substr(2);
    return true;
}

bool ForceUserDirectory(std::string& path) {
    ReplaceDriveWithExeDrive(path);
    MakeFolders(path);
    // Checking the folder itself makes one that already existed count as success.
    return DirectoryExists(ExcludeTrailingPathDelimiter(path));
}
