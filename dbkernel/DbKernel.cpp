#include "dbkernel/DbKernel.h"

#include "dbkernel/Caching.h"
#include "dbkernel/ChangeLog.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DataPageCache.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbKernelState.h"
#include "dbkernel/DbRecords.h"
#include "dbkernel/Locking.h"
#include "platform/file_calls.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "platform/win_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNetworkAccessDenied = 65;

std::string DataFileName(const std::string& base) { return base + "0"; }
std::string KeyFileName(const std::string& base) { return base + "1"; }

void CloseCacheSlot(TCacheSlot slot) { CacheOpen(slot, -1, std::string(), -1, false); }

int FirstFreeSlot() {
    auto& table = DbHandleTable();
    for (int h = 1; h <= DK_MAX_HANDLES; ++h)
        if (!table[h].InUse()) return h;
    return 0;
}

// Version and creation date from the header of an open data file: 0, or -1 when unreadable.
int ReadDbHeader(TOSHandle file, int32_t& version, TDateTime& date) {
    if (file == 0 || file == -1) return -1;
    uint8_t bytes[datafile::kOldHeaderSize];
    int n = ReadAt(file, 0, bytes, sizeof bytes);
    auto info = datafile::ParseHeader(bytes, n < 0 ? 0 : static_cast<size_t>(n));
    if (!info) return -1;
    version = info->Version;
    date = info->CreateDate;
    return 0;
}

// Format code of an open data file (0 or 4309 for a foreign file of type 'G').
int CheckDbSignature(char dbType, TOSHandle file) {
    if (dbType == datafile::kForeignType) {
        uint8_t bytes[datafile::kForeignSignatureSize];
        int n = ReadAt(file, 0, bytes, sizeof bytes);
        if (n < 0) return DK_IO_ERROR;
        return datafile::CheckForeignSignature(bytes, static_cast<size_t>(n));
    }
    uint8_t header[datafile::kHeaderSize];
    if (ReadAt(file, 0, header, sizeof header) != datafile::kHeaderSize) return DK_IO_ERROR;
    return datafile::DetectFormat(header, sizeof header);
}

// Status of a failed open of a data file.
int DataFileOpenError(int error) {
    if (error == static_cast<int>(ERROR_FILE_NOT_FOUND) || error == static_cast<int>(ERROR_PATH_NOT_FOUND))
        return DK_DATA_FILE_MISSING;
    if (error == static_cast<int>(ERROR_SHARING_VIOLATION)) return DK_SHARING_VIOLATION;
    if (error == kNetworkAccessDenied) return DK_NETWORK_DENIED;
    return DK_IO_ERROR;
}

void FillSlot(int handle, const std::string& name, char dbType, int mode, uint8_t keyFileType, TOSHandle data,
              TOSHandle key, bool locking, TDateTime created, int32_t version, TDateTime openTime) {
    TDKHandleSlot& slot = DbHandleTable()[handle];
    slot = TDKHandleSlot{};
    slot.Name = name;  // whole: lock file, reopen and the open-once test use it
    slot.CreateDate = created;
    slot.OpenTime = openTime;
    slot.DbType = dbType;
    slot.DbVersion = version;
    slot.KeyFileType = keyFileType;
    slot.DataFile = data;
    slot.KeyFile = key;
    slot.LockFile = locking ? DK_LOCK_NOT_OPEN : DK_LOCK_NONE;
    slot.LockId = -1;
    slot.OpenMode = static_cast<uint16_t>(mode);
    slot.InMemory = InMemoryFileSystem(data) && InMemoryFileSystem(key);
    // Opened without locking, the database is this process's alone to write. Its lock file is
    // not open yet.
    TSlotWriters& writers = SlotWriters(handle);
    writers.SoleWriter = !locking;
    writers.WriteLocked = false;
    writers.Stamp = nullptr;
    writers.StampContext = nullptr;
    ForgetDataPages(handle);
}

// A file as the system knows it, whatever name reached it.
struct FileIdentity {
    uint32_t DevMajor, DevMinor;
    uint64_t Inode;
    bool operator==(const FileIdentity&) const = default;
};

// Only the inode is asked for: a query of the time stamps would make the next write of an open
// file dearer (see FileLength).
std::optional<FileIdentity> IdentityOf(int dirFd, const char* path, int flags) {
    struct statx st;
    if (statx(dirFd, path, flags, STATX_INO, &st) != 0 || !(st.stx_mask & STATX_INO)) return std::nullopt;
    return FileIdentity{st.stx_dev_major, st.stx_dev_minor, st.stx_ino};
}

// The handle of the open database whose data file is the one `name` finds, else 0. Names that
// differ only in letter case find the same files.
int OpenHandleOf(const std::string& name) {
    auto& table = DbHandleTable();
    for (int h = 1; h <= DK_MAX_HANDLES; ++h)
        if (table[h].InUse() && table[h].Name == name) return h;
    const std::string path = FindExistingPath(DataFileName(name));
    const auto wanted = path.empty() ? std::nullopt : IdentityOf(AT_FDCWD, path.c_str(), 0);
    if (!wanted) return 0;
    for (int h = 1; h <= DK_MAX_HANDLES; ++h)
        if (table[h].InUse() && IdentityOf(table[h].DataFile, "", AT_EMPTY_PATH) == wanted) return h;
    return 0;
}

int ErrorOf(int result) { return result == 0 ? 0 : static_cast<int>(WinErrorFromErrno(errno)); }

// The file call on which the running iDK_DbFlush failed.
void NoteFlushFailure(const std::string& file, int error) {
    TDKKernelState& k = DbKernelState();
    k.FlushFailedFile = file;
    k.FlushFailedError = error != 0 ? error : EIO;
}

// Data and key file on the device with one flush of its cache where the file system allows it:
// the key file's changed pages are written and waited for first, then the data file's
// fdatasync writes its own and flushes the device's cache, which then holds both (a flush covers
// every write the device completed before it). Both files' writes are started together, so the
// device works on them at once instead of one after the other. A key file that grew since its
// last flush has new blocks whose place is itself still to be written: it gets its own fdatasync.
// The data file's error wins when both fail.
int FlushToDevice(TDKHandleSlot& slot) {
    const int64_t keyLength = FileLength(slot.KeyFile);
    const bool grown = keyLength < 0 || keyLength > slot.KeyFileFlushed;
    // Starting the writes only orders the device to begin; what is flushed is waited for below.
    if (!grown) sync_file_range(slot.KeyFile, 0, 0, SYNC_FILE_RANGE_WRITE);
    sync_file_range(slot.DataFile, 0, 0, SYNC_FILE_RANGE_WRITE);
    // An interrupted wait reported no lost page: it is made again.
    int written = grown ? -1 : RepeatInterrupted([&] {
        return sync_file_range(slot.KeyFile, 0, 0,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    });
    // Without that call for the file (its system cannot, or it grew), a flush of its own. A call
    // that failed otherwise is the answer: a flush after it would prove nothing of what it lost.
    if (grown || (written != 0 && (errno == EINVAL || errno == ENOSYS || errno == ESPIPE)))
        written = RepeatInterrupted([&] { return fdatasync(slot.KeyFile); });
    const int keyErrno = written != 0 ? errno : 0;
    const int key = ErrorOf(written);
    const int synced = RepeatInterrupted([&] { return fdatasync(slot.DataFile); });
    const int dataErrno = synced != 0 ? errno : 0;
    const int data = ErrorOf(synced);
    if (key == 0 && data == 0 && keyLength >= 0) slot.KeyFileFlushed = keyLength;
    if (data != 0) NoteFlushFailure(DataFileName(slot.Name), dataErrno);
    else if (key != 0) NoteFlushFailure(KeyFileName(slot.Name), keyErrno);
    return data != 0 ? data : key;
}

// A new file beside `target` (CreateFileBeside), named `name` and open with the open flags `mode`:
// 0, or the errno of the failure, which leaves nothing.
int CreateBeside(const std::string& target, int mode, std::string& name, TOSHandle& handle) {
    const int fd = CreateFileBeside(target, name, 0666);
    if (fd < 0) {
        name.clear();
        return errno != 0 ? errno : EIO;
    }
    ::close(fd);
    int error = 0;
    if (OsOpenFile(name, handle, error, mode) == 0) return 0;
    const int failed = errno != 0 ? errno : EIO;
    RemoveName(name);
    name.clear();
    return failed;
}

}  // namespace

TDKKernelState& DbKernelState() {
    static TDKKernelState state;
    return state;
}

void InitDbKernel() {
    // A slot emptied while open keeps no writes held for its data file's descriptor.
    for (TDKHandleSlot& slot : DbHandleTable())
        if (slot.InUse()) WriteBehindEnd(slot.DataFile);
    for (TDKHandleSlot& slot : DbHandleTable()) slot = TDKHandleSlot{};
    for (TDKDbHandle h = 1; h <= DK_MAX_HANDLES; ++h) ForgetDataPages(h);
    for (TCacheSlot s = 1; s <= kMaxCacheSlot; ++s) {
        TSlotWriters& writers = SlotWriters(s);
        writers.SoleWriter = writers.WriteLocked = false;
        writers.Stamp = nullptr;
    }
    DbKernelState().LockingTypes.reset();
}

void DK_SetLockingType(char DbType, bool Locking) {
    DbKernelState().LockingTypes.set(static_cast<unsigned char>(DbType), Locking);
}

bool DK_IsLockingType(char DbType) { return DbKernelState().LockingTypes.test(static_cast<unsigned char>(DbType)); }

void DK_SetDbVersionNumber(int32_t Version) { DbKernelState().DbVersion = Version; }

int32_t DK_DbVersionNumber() { return DbKernelState().DbVersion; }

void DK_SetLockDebug(bool On) { DbKernelState().LockDebug = On; }

void DbKernelDebugOut(const std::string& Text) { std::fprintf(stderr, "DBKernel: %s\n", Text.c_str()); }

int iDK_DbCreate(char DbType, const std::string& Name, uint8_t KeyLen, TDKDbHandle& DbHandle, bool CacheFlag) {
    DbHandle = -1;
    TDKKernelState& k = DbKernelState();
    k.CreateFailedFile.clear();
    k.CreateFailedError = 0;
    const auto failedCall = [&k](const std::string& file, int error) {
        k.CreateFailedFile = file;
        k.CreateFailedError = error != 0 ? error : EIO;
    };
    if (Name.empty()) return DK_IO_ERROR;  // a slot without a name counts as free
    const bool locking = DK_IsLockingType(DbType);
    const int mode = locking ? kOpenSharedWrite : kOpenExclusiveWrite;
    const std::string dataName = DataFileName(Name), keyName = KeyFileName(Name);

    TOSHandle data = -1, key = -1;
    int error = 0;
    if (OsOpenFile(dataName, data, error, mode) == 0) {
        OsCloseFile(data);
        failedCall(dataName, EEXIST);
        return DK_DATA_FILE_EXISTS;
    }
    const int openFailure = errno;
    // Only a name that is there is reported as existing (a folder's too); a missing folder or
    // another failure is an I/O error.
    struct stat there {};
    if (::stat(ResolvePath(dataName).c_str(), &there) == 0) {
        failedCall(dataName, S_ISDIR(there.st_mode) ? EISDIR : EEXIST);
        return DK_DATA_FILE_EXISTS;
    }
    if (error != static_cast<int>(ERROR_FILE_NOT_FOUND)) {
        failedCall(dataName, openFailure);
        return error == kNetworkAccessDenied ? DK_NETWORK_DENIED : DK_IO_ERROR;
    }
    const int handle = FirstFreeSlot();
    if (handle == 0) return DK_NO_FREE_HANDLE;

    // Both files are written and flushed under names of their own, which no run takes for a
    // database, and take the database's names only whole.
    std::string dataTemp, keyTemp;
    bool cacheOpen = false;
    const auto fail = [&](int code) {
        if (cacheOpen) CloseCacheSlot(handle);
        if (data != -1) OsCloseFile(data);
        if (key != -1) OsCloseFile(key);
        for (const std::string* temp : {&dataTemp, &keyTemp})
            if (!temp->empty()) RemoveName(*temp);
        return code;
    };
    const auto failAt = [&](int code, const std::string& file, int callError) {
        failedCall(file, callError);
        return fail(code);
    };
    if (const int e = CreateBeside(dataName, mode, dataTemp, data)) return failAt(DK_IO_ERROR, dataName, e);
    if (const int e = CreateBeside(keyName, mode, keyTemp, key)) return failAt(DK_IO_ERROR, keyName, e);
    if (int r = CacheOpen(handle, key, keyName, KeyCacheBlockCount, CacheFlag)) return fail(r);
    cacheOpen = true;
    errno = 0;
    if (const int r = iKC_KeyFileInit(DK_NEW_KEY_FILE_TYPE, handle, key, KeyLen)) {
        // Only a failed write or flush of node 0 is a file call's failure.
        if (r == kCacheIoError) failedCall(keyName, errno);
        return fail(DK_KEY_FILE_NOT_INIT);
    }

    const TDateTime created = k.PresetCreateDate != 0 ? k.PresetCreateDate : Now();
    const auto header = datafile::BuildHeader(k.DbVersion, created);
    if (!WriteAt(data, 0, header.data(), datafile::kHeaderSize)) return failAt(DK_HEADER_NOT_WRITTEN, dataName, errno);
    // The key file's node 0 was flushed by its initialisation.
    if (!InMemoryFileSystem(data) && RepeatInterrupted([&] { return fdatasync(data); }) != 0)
        return failAt(DK_IO_ERROR, dataName, errno);
    // In place, each only while its name is free: the key file first, then the data file, whose
    // name tells that the database exists. A name taken is another create's, which won: neither of
    // its files is touched. Of the files under the names this create removes only its own key file,
    // when the data file cannot follow it. A create stopped between the two leaves a key file alone,
    // which is no database and keeps later creates of the name out until it is removed.
    if (const int e = RenameNoReplace(keyTemp, ResolvePath(keyName)))
        return failAt(e == EEXIST ? DK_DATA_FILE_EXISTS : DK_IO_ERROR, keyName, e);
    keyTemp.clear();
    if (const int e = RenameNoReplace(dataTemp, ResolvePath(dataName))) {
        const std::string placed = ResolvePath(keyName);
        const auto mine = IdentityOf(key, "", AT_EMPTY_PATH);
        if (mine && IdentityOf(AT_FDCWD, placed.c_str(), 0) == mine) RemoveName(placed);
        return failAt(e == EEXIST ? DK_DATA_FILE_EXISTS : DK_IO_ERROR, dataName, e);
    }
    dataTemp.clear();
    // Names the device may lose are no database: without them the create did not take place.
    if (SyncFolder(dataName) != 0) {
        const int e = errno;
        RemoveName(dataName);
        RemoveName(ResolvePath(keyName));
        return failAt(DK_IO_ERROR, ExtractFileDir(dataName), e);
    }

    FillSlot(handle, Name, DbType, mode, DK_NEW_KEY_FILE_TYPE, data, key, locking, created, k.DbVersion, 0);
    DbHandle = handle;
    return 0;
}

int iDK_DbFlushFailure(std::string& File) {
    const TDKKernelState& k = DbKernelState();
    File = k.FlushFailedFile;
    return k.FlushFailedError;
}

int iDK_DbCreateFailure(std::string& File) {
    const TDKKernelState& k = DbKernelState();
    File = k.CreateFailedFile;
    return k.CreateFailedError;
}

namespace {

// iDK_DbOpenEx with the key file keyName.
int OpenDatabase(char DbType, const std::string& Name, const std::string& keyName, TDKDbHandle& DbHandle,
                 bool WriteAccess, bool Locking) {
    if (Name.empty()) return DK_DATA_FILE_MISSING;  // a slot without a name counts as free
    if (const int open = OpenHandleOf(Name)) {
        DbHandle = open;
        return DK_ALREADY_OPEN;
    }
    const int handle = FirstFreeSlot();
    if (handle == 0) return DK_NO_FREE_HANDLE;
    const int mode = !Locking ? kOpenExclusiveWrite : WriteAccess ? kOpenSharedWrite : kOpenSharedRead;

    TOSHandle data = -1, key = -1;
    int error = 0;
    if (OsOpenFile(DataFileName(Name), data, error, mode) != 0) return DataFileOpenError(error);
    int32_t version = 0;
    TDateTime created = 0;
    ReadDbHeader(data, version, created);

    if (OpenFileRetrying(keyName, key, error, mode) != 0) {
        OsCloseFile(data);
        if (error == static_cast<int>(ERROR_FILE_NOT_FOUND) || error == static_cast<int>(ERROR_PATH_NOT_FOUND))
            return DK_KEY_FILE_MISSING;
        return error == static_cast<int>(ERROR_SHARING_VIOLATION) ? DK_SHARING_VIOLATION : DK_IO_ERROR;
    }
    if (int r = CacheOpen(handle, key, keyName, KeyCacheBlockCount, false)) {
        OsCloseFile(data);
        OsCloseFile(key);
        return r;
    }
    uint8_t keyFileType = 0;
    if (int r = iKC_KeyFileVersion(handle, keyFileType)) {
        CloseCacheSlot(handle);
        OsCloseFile(data);
        OsCloseFile(key);
        return r;
    }
    FillSlot(handle, Name, DbType, mode, keyFileType, data, key, Locking, created, version, Now());
    DbHandle = handle;
    return 0;
}

}  // namespace

int iDK_DbOpenEx(char DbType, const std::string& Name, TDKDbHandle& DbHandle, bool WriteAccess, bool Locking) {
    return OpenDatabase(DbType, Name, KeyFileName(Name), DbHandle, WriteAccess, Locking);
}

int iDK_DbOpen(char DbType, const std::string& Name, TDKDbHandle& DbHandle, bool WriteAccess) {
    return iDK_DbOpenEx(DbType, Name, DbHandle, WriteAccess, DK_IsLockingType(DbType));
}

int iDK_DbOpenBesideKeyFile(char DbType, const std::string& Name, const std::string& KeyFile, TDKDbHandle& DbHandle) {
    return OpenDatabase(DbType, Name, KeyFile, DbHandle, false, DK_IsLockingType(DbType));
}

int iDK_DbClose(TDKDbHandle DbHandle) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    // A lock id still held goes back to the lock file, so that it is not lost to others.
    if (slot->LockId > 0) iDK_ReleaseLockId(DbHandle, static_cast<uint16_t>(slot->LockId));
    // Changed nodes reach the key file while it is still open.
    int flushed;
    do flushed = CacheFlush(DbHandle);
    while (flushed == kCacheFlushPending);

    const bool heldWritten = WriteBehindEnd(slot->DataFile);

    // A descriptor is gone once close() returns, whatever it answers: keeping its number would
    // send later writes into whichever file gets the number next. So the database is closed all
    // the same, every descriptor forgotten, and a failed close reported.
    bool closed = OsCloseFile(slot->DataFile) == 0 && heldWritten;
    const int closedCache = CacheOpen(DbHandle, -1, std::string(), -1, false);
    closed = OsCloseFile(slot->KeyFile) == 0 && closed;
    if (slot->LockFile != DK_LOCK_NONE && slot->LockFile != DK_LOCK_NOT_OPEN) {
        CloseCacheSlot(DbHandle + kLockFileSlotOffset);
        LockHolderMarksClosed(slot->LockFile);
        closed = OsCloseFile(slot->LockFile) == 0 && closed;
        // Deleted only while no other process has it open.
        DeleteUnusedFile(LockFileName(slot->Name));
    }
    *slot = TDKHandleSlot{};
    SlotWriters(DbHandle) = TSlotWriters{};
    ForgetDataPages(DbHandle);
    SlotWriters(DbHandle + kLockFileSlotOffset) = TSlotWriters{};
    if (!closed) return DK_IO_ERROR;
    return closedCache != 0 ? closedCache : flushed;
}

namespace {
// A flush of the handle's files failed (answered `status`): the system may have dropped the pages
// it could not write, so the files need not hold what this process wrote since its last good flush.
// As after a failed write, what this process holds of them goes (data pages, key nodes) and its
// record and key writes are refused until the database is opened anew; its next reads read the
// files.
int FlushFailed(TDKHandleSlot& slot, TDKDbHandle handle, int status) {
    slot.WritesRefused = true;
    DataFileCallFailed(handle);
    CacheInvalidate(handle, true);
    return status;
}
}  // namespace

int iDK_DbFlush(TDKDbHandle DbHandle) {
    TDKKernelState& k = DbKernelState();
    k.FlushFailedFile.clear();
    k.FlushFailedError = 0;
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (!WriteBehindFlush(slot->DataFile)) {
        NoteFlushFailure(DataFileName(slot->Name), errno);
        return FlushFailed(*slot, DbHandle, DK_IO_ERROR);
    }
    int r;
    do r = CacheFlush(DbHandle);
    while (r == kCacheFlushPending);
    if (r != 0) {
        // The cache could not write a changed node to the key file.
        if (r == kCacheIoError) NoteFlushFailure(KeyFileName(slot->Name), errno);
        return FlushFailed(*slot, DbHandle, r);
    }
    // The cache flush only handed the nodes to the system: both files go to the device, unless
    // they lie in memory, where there is none.
    r = slot->InMemory ? 0 : FlushToDevice(*slot);
    return r == 0 ? 0 : FlushFailed(*slot, DbHandle, r);
}

void DatabaseOwned(TDKDbHandle DbHandle) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return;
    slot->Owned = true;
    DataFileOwned(DbHandle);
    WriteBehindStart(slot->DataFile);
    CacheKeepChanges(DbHandle);
    DK_NoteFreeSpaceKeys(DbHandle);
}

int iDK_DbDelete(const std::string& Name) {
    for (const std::string& file : {DataFileName(Name), KeyFileName(Name)})
        if (OsDeleteFile(file) != 0) {
            int e = static_cast<int>(GetLastError());
            return e != 0 ? e : DK_IO_ERROR;
        }
    return 0;
}

int iDK_DbType(TDKDbHandle DbHandle, char& DbType) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    DbType = slot->DbType;
    return 0;
}

int iDK_DbWritable(TDKDbHandle DbHandle, bool& Writable) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    Writable = (slot->OpenMode & kOpenReadWriteBit) != 0;
    return 0;
}

int iDK_DbFormatVersion(TDKDbHandle DbHandle) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (slot->DataFile == 0 || slot->DataFile == -1) return DK_IO_ERROR;
    return CheckDbSignature(slot->DbType, slot->DataFile);
}

int iDK_DbFileFormatVersion(char DbType, const std::string& Name) {
    TOSHandle file = -1;
    int error = 0;
    if (OsOpenFile(DataFileName(Name), file, error, kOpenSharedRead) != 0) return DataFileOpenError(error);
    int code = CheckDbSignature(DbType, file);
    OsCloseFile(file);
    return code;
}

void iDK_DbSetFormatSignature(char, const std::string& Name, int FormatCode) {
    auto block = datafile::OldSignatureBlock(FormatCode);
    TOSHandle file = -1;
    int error = 0;
    if (OsOpenFile(DataFileName(Name), file, error, kOpenSharedWriteOnly) != 0) return;
    if (block) WriteAt(file, 0, block->data(), datafile::kHeaderSize);
    OsCloseFile(file);
}

int iDK_GetDbVersion(TDKDbHandle DbHandle) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (slot->DbVersion > 0) return slot->DbVersion;
    if (slot->DataFile == 0 || slot->DataFile == -1) return 0;
    int32_t version = 0;
    TDateTime date = 0;
    return ReadDbHeader(slot->DataFile, version, date) == 0 ? version : -1;
}

TDateTime iDK_GetCreateDate(TDKDbHandle DbHandle) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return 0;
    if (slot->CreateDate != 0) return slot->CreateDate;
    int32_t version = 0;
    TDateTime date = 0;
    return ReadDbHeader(slot->DataFile, version, date) == 0 ? date : 0;
}

void iDK_SetCreateDate(TDKDbHandle DbHandle, TDateTime Date) {
    DbKernelState().PresetCreateDate = Date;
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot || Date == slot->CreateDate) return;
    slot->CreateDate = Date;
    uint8_t header[datafile::kOldHeaderSize];
    int n = ReadAt(slot->DataFile, 0, header, sizeof header);
    if (n < datafile::kHeaderSize) return;
    // The date goes where the header's layout keeps it: an older header keeps it in its
    // version record, behind a signature that may reach past offset 44. A header of neither
    // layout (a foreign file) has no date and is left as it is.
    int at = datafile::kCreateDateOffset;
    if (std::memcmp(header, datafile::kCurrentPrefix.data(), datafile::kCurrentPrefix.size()) != 0) {
        if (!datafile::ParseHeader(header, static_cast<size_t>(n))) return;
        at = datafile::kOldCreateDateOffset;
    }
    DataFileWritten(DbHandle, at, sizeof Date);
    WriteAt(slot->DataFile, at, &Date, sizeof Date);
}
