#include "dbkernel/DbLocks.h"

#include "dbkernel/Caching.h"
#include "dbkernel/ChangeLog.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbKernelState.h"
#include "dbkernel/Files.h"
#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/LockFileFormat.h"
#include "dbkernel/Locking.h"
#include "platform/group_access.h"
#include "platform/shared_file.h"
#include "platform/win_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNetworkAccessDenied = 65;

int LockSlot(TDKDbHandle handle) { return handle + kLockFileSlotOffset; }

// Repeats a lock-file operation while its byte range is held by another process, up to the
// retry bound.
template <class Op>
int WhileFileBusy(Op op) {
    TRetryWait wait;
    for (;;) {
        int r = op();
        if (r != DK_LOCK_FILE_BUSY || !wait.Pause()) return r;
    }
}

// 0, or 4320 when the close failed (the descriptor is forgotten all the same).
int CloseLockFile(TDKHandleSlot& slot, TDKDbHandle handle) {
    SlotWriters(handle).WriteLocked = false;
    CacheOpen(LockSlot(handle), -1, std::string(), -1, false);
    LockHolderMarksClosed(slot.LockFile);
    const int closed = OsCloseFile(slot.LockFile);
    slot.LockFile = DK_LOCK_NOT_OPEN;
    // Gone only when no other process has it open any more.
    DeleteUnusedFile(LockFileName(slot.Name));
    return closed == 0 ? 0 : DK_IO_ERROR;
}

// Opens (creating and completing when needed) the lock file of a slot with locking.
int OpenLockFile(TDKHandleSlot& slot, TDKDbHandle handle) {
    const std::string name = LockFileName(slot.Name);
    TRetryWait wait;
    int links = 0;
    for (;;) {
        TOSHandle file = -1;
        int error = 0;
        if (OpenFileRetrying(name, file, error, kOpenSharedWrite) != 0) {
            // A link planted under the name is never followed: it goes, as the lock file goes at
            // the last close, and the lock file is made in its place.
            if (error == static_cast<int>(ERROR_FILE_IS_LINK) && links++ < 2 && DeleteUnusedFile(name) == 0) continue;
            if (error == static_cast<int>(ERROR_FILE_NOT_FOUND)) {
                // Made empty, once: the first to lock it below writes its entries (and the next
                // one, when that one ended before it had written them all). Whoever may write
                // the database may write its lock file: it comes with the data file's group and
                // read and write bits.
                struct stat data {};
                if (fstat(slot.DataFile, &data) != 0 || MakeCompanionFile(name, data) != 0) return DK_IO_ERROR;
                continue;
            }
            if (error == static_cast<int>(ERROR_SHARING_VIOLATION)) return DK_SHARING_VIOLATION;
            return error == kNetworkAccessDenied ? DK_NETWORK_DENIED : DK_IO_ERROR;
        }
        // A file deleted by its last user between our open and now is not the lock file others use.
        struct stat st;
        if (fstat(file, &st) == 0 && st.st_nlink == 0) {
            OsCloseFile(file);
            if (!wait.Pause()) return DK_SHARING_VIOLATION;
            continue;
        }
        if (int r = CacheOpen(LockSlot(handle), file, name, kLockFileCacheBlocks, false)) {
            OsCloseFile(file);
            return r;
        }
        slot.LockFile = file;
        int r = WhileFileBusy([&] {
            if (FilesLock(file, lockfile::kRangeLength) != 0) return DK_LOCK_FILE_BUSY;
            const int complete = CompleteLockFile(LockSlot(handle), file);
            FilesUnlock(file, lockfile::kRangeLength);
            return complete;
        });
        if (r == 0) return 0;
        CloseLockFile(slot, handle);
        return r == DK_LOCK_FILE_BUSY ? DK_LOCK_FILE_BUSY : DK_LOCK_FILE_NOT_INIT;
    }
}

// The wait loop of record and database locks: retries while the lock is busy, tells the handler,
// and ends by its cancel (or, without handler, after the retry bound) with 4319.
template <class Op>
int WaitForLock(TDKDbHandle handle, const TDKHandleSlot& slot, const std::shared_ptr<IWaitingForLock>& handler, Op op) {
    int other = 0;
    uint32_t t0 = OsGetTickCount();
    const uint32_t start = t0;
    uint32_t pauseUs = 100;
    int r = op(other);
    while (IsLockBusy(r)) {
        if (handler) handler->SendBusy();
        if (DbKernelState().LockDebug)
            DbKernelDebugOut(std::string("Pending LockSet. DB \"") + slot.Name +
                             (r == DK_LOCK_FILE_BUSY ? "\" has exclusive lock" : "\" has write lock"));
        const uint32_t now = OsGetTickCount();
        if (handler) {
            if (now - t0 >= static_cast<uint32_t>(std::max(handler->GetTimeout(), 0))) {
                handler->SendWaitingForDb(handle, other);
                if (handler->GetWaitingCanceled()) return DK_SHARING_VIOLATION;
                t0 = now;
            }
        } else if (now - start >= DK_RETRY_LIMIT_MS) {
            return DK_SHARING_VIOLATION;
        }
        usleep(pauseUs);
        pauseUs = std::min<uint32_t>(pauseUs * 2, 5000);
        r = op(other);
    }
    return r;
}

}  // namespace

int iDK_GetLockId(TDKDbHandle DbHandle, int UserId, bool ReuseUserLockId, uint16_t& LockId) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (slot->LockFile == DK_LOCK_NONE) return DK_LOCKING_UNAVAILABLE;
    if (slot->LockFile != DK_LOCK_NOT_OPEN && slot->LockId != -1) {
        LockId = static_cast<uint16_t>(slot->LockId);
        return 0;
    }
    if (slot->LockFile == DK_LOCK_NOT_OPEN)
        if (int r = OpenLockFile(*slot, DbHandle)) return r;
    int r = WhileFileBusy(
        [&] { return LockGetId(LockSlot(DbHandle), slot->LockFile, UserId, ReuseUserLockId, LockId); });
    if (r == 0) slot->LockId = static_cast<int16_t>(LockId);
    return r;
}

int iDK_ReleaseLockId(TDKDbHandle DbHandle, uint16_t LockId) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (slot->LockFile == DK_LOCK_NONE) return DK_LOCKING_UNAVAILABLE;
    uint16_t remaining = 0;
    int r = WhileFileBusy([&] { return LockReleaseId(LockSlot(DbHandle), slot->LockFile, LockId, remaining); });
    slot->LockId = -1;
    if (r != 0) return r;
    // The file is closed (its cache slot with it) and deleted when no other process has it open.
    return slot->LockFile != DK_LOCK_NOT_OPEN ? CloseLockFile(*slot, DbHandle) : 0;
}

int iDK_RecordLock(TDKDbHandle DbHandle, uint16_t LockId, bool Exclusive, const char* KeyText,
                   const std::shared_ptr<IWaitingForLock>& WaitHandler) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_IO_ERROR;
    if (slot->LockFile == DK_LOCK_NONE) return DK_NO_LOCK_FILE;
    int r = WaitForLock(DbHandle, *slot, WaitHandler, [&](int& other) {
        return LockRecordSet(LockSlot(DbHandle), slot->LockFile, LockId, Exclusive, KeyText, other);
    });
    if (WaitHandler) WaitHandler->SendWaitingDone();
    if (r == 0 || r == kCacheIoError || r == DK_SHARING_VIOLATION) return r;
    return r == DK_LOCK_EXCLUSIVE ? DK_RECORD_LOCKED : DK_IO_ERROR;
}

int iDK_RecordUnlock(TDKDbHandle DbHandle, uint16_t LockId, const char* KeyText) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    return WhileFileBusy([&] { return LockRecordRelease(LockSlot(DbHandle), slot->LockFile, LockId, KeyText); });
}

int iDK_UnlockAll(TDKDbHandle DbHandle, uint16_t LockId) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    return WhileFileBusy([&] { return LockReleaseAll(LockSlot(DbHandle), slot->LockFile, LockId); });
}

int iDK_DbLock(TDKDbHandle DbHandle, uint16_t LockId, const char* KeyText,
               const std::shared_ptr<IWaitingForLock>& WaitHandler) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (slot->LockFile == DK_LOCK_NONE || slot->LockFile == DK_LOCK_NOT_OPEN) return DK_NO_LOCK_FILE;
    int r = WaitForLock(DbHandle, *slot, WaitHandler, [&](int& other) {
        return LockWriteSet(LockSlot(DbHandle), slot->LockFile, LockId, KeyText, other);
    });
    // Other processes may have changed the key file meanwhile. Once the cache is in line with
    // the file, nobody but this process writes the file until the lock goes.
    // The key file's duplicate code (the id's write lock is there already) holds the lock as well.
    if (r == 0 || r == kKeyDuplicate) {
        TSlotWriters& keys = SlotWriters(DbHandle);
        keys.OthersWrote = true;  // unless the cache finds otherwise
        keys.TakingWriteLock = true;
        const int inLine = CacheInvalidate(DbHandle, false);
        keys.TakingWriteLock = false;
        keys.WriteLocked = inLine == 0;
        return inLine != 0 ? inLine : r;
    }
    return r == DK_LOCK_AREA_LOCKED ? DK_RECORD_LOCKED : r;
}

bool DK_OthersWroteBeforeLock(TDKDbHandle DbHandle) { return !DbSlot(DbHandle) || SlotWriters(DbHandle).OthersWrote; }

bool DK_KeyFileWrittenByOthers(TDKDbHandle DbHandle) {
    if (!DbSlot(DbHandle)) return false;
    const TSlotWriters& keys = SlotWriters(DbHandle);
    return keys.Log && !keys.SoleWriter && !keys.WriteLocked && keys.Log->Unseen();
}

bool DK_TakingWriteLock(TDKDbHandle DbHandle) { return DbSlot(DbHandle) && SlotWriters(DbHandle).TakingWriteLock; }

void DK_SetWriterStamp(TDKDbHandle DbHandle, TWriterStampProc stamp, void* context) {
    if (!DbSlot(DbHandle)) return;
    TSlotWriters& keys = SlotWriters(DbHandle);
    keys.Stamp = stamp;
    keys.StampContext = context;
}

void DK_ClearWriterStamp(TDKDbHandle DbHandle, void* context) {
    TSlotWriters& keys = SlotWriters(DbHandle);
    if (DbSlot(DbHandle) && keys.StampContext == context) keys.Stamp = nullptr, keys.StampContext = nullptr;
}

void DK_NoteWriterStamp(TDKDbHandle DbHandle) {
    const TSlotWriters& keys = SlotWriters(DbHandle);
    if (!DbSlot(DbHandle) || !keys.Log || !keys.Log->Writable()) return;
    keys.Log->Written(kChangeLogElsewhere);
    // Only under the write lock taken with the cache in line is every write since the log's stamp
    // one that the log names: this process's, and the others' it looked at when it took the lock.
    // The stamp the writer knows without reading it again (it read it when the lock was taken) is
    // at most the file's: a stamp left too low only makes the next look drop every node.
    uint64_t stamp = 0;
    if (keys.WriteLocked && keys.Stamp && keys.Stamp(keys.StampContext, false, stamp)) keys.Log->SetStamp(stamp);
}

int iDK_TryWriteLock(TDKDbHandle DbHandle, uint16_t LockId, const char* KeyText) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (slot->LockFile == DK_LOCK_NONE) return 0;
    int other = 0;
    int r = LockWriteSet(LockSlot(DbHandle), slot->LockFile, LockId, KeyText, other);
    return r == DK_LOCK_AREA_LOCKED ? DK_RECORD_LOCKED : r;
}

int iDK_DbUnlock(TDKDbHandle DbHandle, uint16_t LockId, const char* KeyText) {
    TDKHandleSlot* slot = DbSlot(DbHandle);
    if (!slot) return DK_BAD_HANDLE;
    if (slot->LockFile == DK_LOCK_NONE) return 0;
    // Others may write from now on: the next read looks at what they wrote, as a cache emptied
    // after the write would have read it from the file.
    TSlotWriters& writers = SlotWriters(DbHandle);
    writers.RecheckOnRead = writers.WriteLocked;
    writers.WriteLocked = false;
    return WhileFileBusy([&] { return LockWriteRelease(LockSlot(DbHandle), slot->LockFile, LockId, KeyText); });
}
