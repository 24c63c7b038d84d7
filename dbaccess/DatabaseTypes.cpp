/*
 * Keeps a process-wide table of 26 entries, one per letter, and uses it to turn a type letter and
 * a possibly partial name into kernel calls followed by the type's hooks. Create and open first
 * look up the entry, then complete the name, call the kernel and run the hook; a hook that fails
 * closes the handle again. Calls that start from a handle ask the kernel for its letter and go on
 * from the same table. Functions that use the table first run the one-time set-up, because it
 * clears all entries and would wipe a registration made before it.
 */
#include "dbaccess/DatabaseTypes.h"

#include "dbkernel/DbKernel.h"
#include "dbkernel/OpSys.h"

#include <mutex>

std::array<std::string, kDatabaseFolderCount> gDatabaseFolders;
bool gRegenCheck = true;

namespace {

std::array<TDatabaseTypeEntry, 26>& Entries() {
    static std::array<TDatabaseTypeEntry, 26> entries;
    return entries;
}

bool ValidLetter(char type) { return type >= 'A' && type <= 'Z'; }

// The registered entry of a letter, or null.
const TDatabaseTypeEntry* Registered(char type) {
    InitDatabaseTypes();
    if (!ValidLetter(type)) return nullptr;
    // A reference into the table, not a copy: SetDatabaseType overwrites the entry in place, so a
    // hook must not register its own letter anew while it runs.
    const TDatabaseTypeEntry& entry = Entries()[type - 'A'];
    return entry.Registered ? &entry : nullptr;
}

// Null with status 0 means that the kernel knows the handle but its letter is not registered;
// callers treat that as nothing to do.
const TDatabaseTypeEntry* EntryOfHandle(int handle, int& status) {
    char type = 0;
    status = iDK_DbType(handle, type);
    if (status != 0) return nullptr;
    return Registered(type);
}

}  // namespace

void InitDatabaseTypes() {
    static std::once_flag once;
    // The set-up works on Entries() directly, since a call to Registered or GetDatabaseType from
    // here would enter the same once_flag again and deadlock.
    std::call_once(once, [] {
        std::string value;
        OsGetProfileString("DEFAULTINFO", "REGEN_CHECK", "1", value, 9, kKernelIniFile);
        gRegenCheck = value == "1";
        for (TDatabaseTypeEntry& entry : Entries()) entry = TDatabaseTypeEntry{};
        TDatabaseTypeEntry& g = Entries()['G' - 'A'];
        g.Registered = true;
        g.FolderIndex = 5;
        g.Extension = ".IO";
    });
}

bool SetDatabaseType(char type, const TDatabaseTypeEntry& entry) {
    InitDatabaseTypes();
    if (!ValidLetter(type)) return false;
    Entries()[type - 'A'] = entry;
    return true;
}

TDatabaseTypeEntry GetDatabaseType(char type) {
    InitDatabaseTypes();
    return ValidLetter(type) ? Entries()[type - 'A'] : TDatabaseTypeEntry{};
}

void MakeAbsolutePath(std::string& path) {
    // Only the second character is looked at, so "C:DATA" counts as absolute too.
    bool hasDrive = path.size() >= 2 && path[1] == ':';
    if (hasDrive || (!path.empty() && path[0] == '/')) return;
    std::string folder, name, ext;
    OsSplitFileName(path, folder, name, ext);
    std::string working;
    OsGetWorkingDir(working);
    path = working + folder + name + ext;
}

void DefaultDatabaseFolder(uint8_t folderIndex, std::string& path) {
    path = folderIndex < kDatabaseFolderCount ? gDatabaseFolders[folderIndex] : std::string();
    MakeAbsolutePath(path);
}

int BuildDatabaseFileName(char type, std::string& name) {
    const TDatabaseTypeEntry entry = GetDatabaseType(type);
    std::string folder, file, ext;
    OsSplitFileName(name, folder, file, ext);
    // The dot counts, so ".DATA" becomes ".DA"; the entry's own extension is not cut.
    if (ext.size() > kDatabaseTypeExtensionMaxLength) ext.resize(kDatabaseTypeExtensionMaxLength);
    if (folder.empty()) DefaultDatabaseFolder(entry.FolderIndex, folder);
    if (entry.FixedName || file.empty()) {
        if (entry.Name.empty()) return DK_INVALID_FILE_NAME;
        file = entry.Name;
    } else if (file.size() > static_cast<size_t>(kMaxPath)) {
        return DK_INVALID_FILE_NAME;
    }
    if (ext.empty()) ext = entry.Extension;
    // Joined without adding a separator, so a default folder has to end in one. With type 'G' as
    // set up here, "ORDERS" becomes folder 5 + "ORDERS" + ".IO".
    name = folder + file + ext;
    return 0;
}

int CreateDatabaseFile(char type, int& handle, const std::string& name) {
    if (!Registered(type)) return DK_UNKNOWN_DB_TYPE;
    std::string full = name;
    if (int rc = BuildDatabaseFileName(type, full); rc != 0) return rc;
    return CreateDatabaseFileNamed(type, handle, full);
}

int CreateDatabaseFileNamed(char type, int& handle, const std::string& full) {
    const TDatabaseTypeEntry* entry = Registered(type);
    if (!entry) return DK_UNKNOWN_DB_TYPE;
    int rc = iDK_DbCreate(type, full, entry->KeyLength, handle, false);
    if (rc == DK_DATA_FILE_EXISTS) return DK_DB_EXISTS;
    if (rc != 0) return rc;
    // Both are checked because calling an empty std::function throws.
    if (entry->HasCreateHook && entry->CreateHook) {
        rc = entry->CreateHook(handle, type, full, entry->Locking);
        if (rc != 0) iDK_DbClose(handle);
    }
    return rc;
}

int OpenDatabaseFile(char type, int& handle, const std::string& name, bool writeAccess) {
    const TDatabaseTypeEntry* entry = Registered(type);
    if (!entry) return DK_UNKNOWN_DB_TYPE;
    std::string full = name;
    if (int rc = BuildDatabaseFileName(type, full); rc != 0) return rc;
    const bool hook = entry->HasOpenHook && entry->OpenHook;
    // Read before the open, so that the value from before can be put back on failure; without an
    // open hook it is neither read nor restored.
    const int signature = hook ? iDK_DbFileFormatVersion(type, full) : 0;
    int rc = iDK_DbOpen(type, full, handle, writeAccess);
    // The open hook therefore runs again for a file that is already open.
    if (rc == DK_ALREADY_OPEN) rc = 0;
    if (rc != 0) {
        if (hook) iDK_DbSetFormatSignature(type, full, signature);
        return rc == DK_DATA_FILE_MISSING ? DK_DB_NOT_FOUND : rc;
    }
    if (!hook) return 0;
    rc = entry->OpenHook(handle, type, full, name, writeAccess, 0);
    if (rc != 0) {
        iDK_DbClose(handle);
        // A missing configuration file is the one hook failure after which the signature stays as
        // it is.
        if (rc != DK_CONFIG_FILE_MISSING) iDK_DbSetFormatSignature(type, full, signature);
    }
    return rc;
}

int CloseDatabaseFile(int handle) { return iDK_DbClose(handle); }

int ReleaseDatabaseLockId(int handle, uint16_t lockId) { return iDK_ReleaseLockId(handle, lockId); }

int UnlockAllOfType(uint16_t lockId, int handle) {
    int status = 0;
    const TDatabaseTypeEntry* entry = EntryOfHandle(handle, status);
    if (status != 0) return status;
    return entry && entry->Locking ? iDK_UnlockAll(handle, lockId) : 0;
}

int CallRecordHook(int handle, uint16_t lockId, char tableType, TStdTB* table) {
    int status = 0;
    const TDatabaseTypeEntry* entry = EntryOfHandle(handle, status);
    if (status != 0 || !entry) return status;
    switch (entry->RecordHookKind) {
    case 1: return entry->RecordHook1 ? entry->RecordHook1(handle, tableType, table) : 0;
    case 2: return entry->RecordHook2 ? entry->RecordHook2(handle, tableType, table, lockId) : 0;
    // The flag of the third form is true on every call from here.
    case 3: return entry->RecordHook3 ? entry->RecordHook3(handle, tableType, table, lockId, true) : 0;
    default: return 0;
    }
}
