#pragma once
// The database types by their letter 'A'..'Z': where a database of a type lives by default, how its
// file name is completed, whether it uses record locks, and the hooks that run when a file is
// created or opened and when a record is inserted. Database objects create, open and close their
// files only through this layer. Only type 'G' is registered at start; the host registers the rest.
// Every operation returns a kernel status (0 = success) and never raises.

#include "dbkernel/DbHandleTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TStdTB;

using TDatabaseCreateHook = std::function<int(int handle, char type, const std::string& name, bool locking)>;
using TDatabaseOpenHook = std::function<int(int& handle, char type, const std::string& name,
                                            const std::string& givenName, bool writeAccess, uint16_t output)>;
// The three call forms of the record hook, chosen by RecordHookKind 1, 2 and 3.
using TRecordHook1 = std::function<int(int handle, char tableType, TStdTB* table)>;
using TRecordHook2 = std::function<int(int handle, char tableType, TStdTB* table, uint16_t lockId)>;
using TRecordHook3 = std::function<int(int handle, char tableType, TStdTB* table, uint16_t lockId, bool flag)>;

inline constexpr int kDatabaseFolderCount = 16;
inline constexpr size_t kDatabaseFolderMaxLength = 81;
inline constexpr size_t kDatabaseTypeNameMaxLength = 8;       // 9 characters with the terminating zero
inline constexpr size_t kDatabaseTypeExtensionMaxLength = 3;  // the dot included

struct TDatabaseTypeEntry {
    bool Registered = false;
    uint8_t FolderIndex = 0;      // into gDatabaseFolders
    bool FixedName = false;       // Name always replaces the caller's file name
    std::string Name;             // default file name, without folder and extension
    std::string Extension;        // default extension with its dot
    bool Locking = false;         // record locks; closing then removes the locks of the lock id
    bool HasCreateHook = false;
    TDatabaseCreateHook CreateHook;
    bool HasOpenHook = false;
    TDatabaseOpenHook OpenHook;
    uint8_t KeyLength = 0;        // given to the kernel when a file is created
    uint8_t RecordHookKind = 0;   // 0 none, else the call form 1..3
    TRecordHook1 RecordHook1;
    TRecordHook2 RecordHook2;
    TRecordHook3 RecordHook3;
    // Read by the host only: the record length of the kind's databases (their DbRecLen).
    int RecordLength = 0;
};

// Default folders of the types, indexed by FolderIndex; filled by the host.
extern std::array<std::string, kDatabaseFolderCount> gDatabaseFolders;
// REGEN_CHECK of section DEFAULTINFO of the kernel's INI file reads "1" (the default).
extern bool gRegenCheck;

// Reads gRegenCheck, unregisters every letter and registers type 'G'. Runs once, before the first
// use of the registry; later calls do nothing.
void InitDatabaseTypes();
// Sets the entry of a letter 'A'..'Z' (the host's registration); false for any other character.
bool SetDatabaseType(char type, const TDatabaseTypeEntry& entry);
// A copy of the entry; an unregistered one for a letter outside 'A'..'Z'.
TDatabaseTypeEntry GetDatabaseType(char type);

// Completes `name` with the type's folder, file name and extension: 0, or 5889 (name unchanged).
int BuildDatabaseFileName(char type, std::string& name);
// Kernel create plus create hook; 5888 unknown type, 5906 the data file exists.
int CreateDatabaseFile(char type, int& handle, const std::string& name);
// The same under the kernel name `full` as it stands (folder, file name and extension completed by
// the caller): a database made under another name than the one it is to have, then put in place.
int CreateDatabaseFileNamed(char type, int& handle, const std::string& full);
// Kernel open plus open hook; the file opened before in this process counts as success, 5907 the
// data file is missing. A failed open or hook restores the data file's format signature.
int OpenDatabaseFile(char type, int& handle, const std::string& name, bool writeAccess);
int CloseDatabaseFile(int handle);
int ReleaseDatabaseLockId(int handle, uint16_t lockId);
// Removes the record locks of the lock id when the handle's type uses record locks.
int UnlockAllOfType(uint16_t lockId, int handle);
// The record hook of the handle's type in its call form; 0 and nothing done without a hook.
int CallRecordHook(int handle, uint16_t lockId, char tableType, TStdTB* table);
// A path that starts neither with "/" nor with a drive letter gets the kernel's working folder in
// front.
void MakeAbsolutePath(std::string& path);
// gDatabaseFolders[folderIndex], made absolute.
void DefaultDatabaseFolder(uint8_t folderIndex, std::string& path);
