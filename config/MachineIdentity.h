#pragma once
// Who and where the program runs: the account of the process and the machine's name (fixed once),
// the user's per-user data folders of the product, and the OEM-edition flag.

#include <string>

// A remote session: NIM_REMOTE_SESSION "1" or "0" decides when set (tests); otherwise the process
// runs under SSH (SSH_CONNECTION, SSH_CLIENT, SSH_TTY) or a remote desktop (XRDP_SESSION).
bool IsRemoteSession();
// The test harness's user while it is enabled, else the process's account name.
std::string GetOSUserName();
// "##<user>" in a remote session, so every remote session of a user shares one machine folder;
// else the host name (kept whole whatever its length: a cut or common name would merge machines);
// kDefaultMachineName when the name cannot be read.
std::string GetMachineName();
inline constexpr const char* kDefaultMachineName = "Def_Machine";

// The values taken once, on first use.
std::string GetCurrentOSUser();
std::string GetCurrentMachine();
bool IsRemoteSessionAtStart();
// Takes the values again (tests change the environment).
void ResetMachineIdentity();

// The edition's per-user folder name with a trailing delimiter, else "Brenmark/".
std::string GetVendorFolderName();
inline constexpr const char* kDefaultVendorFolder = "Brenmark/";
// <roaming application data>/<vendor>/, created; "" without such a folder.
std::string GetUserAppDataPath();
// <local application data>/<vendor>/, created; "" without such a folder.
std::string GetUserLocalAppDataPath();

// User folders on the drive of the running program (portable use). Off unless the host sets it.
extern bool UseExeDrive;
// With UseExeDrive and a drive-letter path ("X:..."), the program's drive instead. Always True.
bool ReplaceDriveWithExeDrive(std::string& path);
// ReplaceDriveWithExeDrive, then the folder with its parents, each under the group of the folder it
// is made in (MakeFolders); False when it cannot be made.
bool ForceUserDirectory(std::string& path);

// Set by the host only.
extern bool OemEditionActive;
inline bool IsOemEditionActive() { return OemEditionActive; }
