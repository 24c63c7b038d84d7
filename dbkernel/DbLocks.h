#pragma once
// Locks of databases opened with locking: the kernel-level wrappers of the lock-file operations
// (Locking.h) per database handle, with their waits reported to the caller's handler.

#include "dbkernel/ChangeLog.h"
#include "dbkernel/DbHandleTable.h"
#include "platform/guid.h"

#include <cstdint>
#include <memory>
#include <string>


// The caller's handler of lock waits.
class IWaitingForLock {
public:
    static constexpr TGUID IID{0xD6FD6CB9, 0xFFC9, 0x4778, {0xAD, 0x95, 0xB2, 0xB9, 0xAF, 0xCB, 0x86, 0x2D}};
    virtual ~IWaitingForLock() = default;
    virtual void SetCanCancel(bool Value) = 0;
    // The wait has lasted Timeout ms; lUserID holds the lock (0 when none was found).
    virtual void SendWaitingForDb(TDKDbHandle nDbHandle, int lUserID) = 0;
    virtual void SendWaiting(const std::string& Msg, const std::string& Caption, bool CanCancel) = 0;
    virtual void SendWaitingDone() = 0;
    virtual void SendBusy() = 0;
    virtual void SetTimeout(int Value) = 0;
    virtual bool GetCanCancel() = 0;
    virtual int GetTimeout() = 0;
    // True ends the wait with 4319.
    virtual bool GetWaitingCanceled() = 0;
};

// Text callback of a waiting handler that tells who holds a lock.
using t_vDbLockedString = void (*)(TDKDbHandle nDbHandle, int lUserID, const std::string& spString, bool bCanCancel);

int iDK_GetLockId(TDKDbHandle DbHandle, int UserId, bool ReuseUserLockId, uint16_t& LockId);
int iDK_ReleaseLockId(TDKDbHandle DbHandle, uint16_t LockId);
int iDK_RecordLock(TDKDbHandle DbHandle, uint16_t LockId, bool Exclusive, const char* KeyText,
                   const std::shared_ptr<IWaitingForLock>& WaitHandler);
int iDK_RecordUnlock(TDKDbHandle DbHandle, uint16_t LockId, const char* KeyText);
int iDK_UnlockAll(TDKDbHandle DbHandle, uint16_t LockId);
int iDK_DbLock(TDKDbHandle DbHandle, uint16_t LockId, const char* KeyText,
               const std::shared_ptr<IWaitingForLock>& WaitHandler);
int iDK_TryWriteLock(TDKDbHandle DbHandle, uint16_t LockId, const char* KeyText);
int iDK_DbUnlock(TDKDbHandle DbHandle, uint16_t LockId, const char* KeyText);

// Whether, when this process last took the database's write lock, other processes had written the
// key file since it looked before, as far as its node cache can tell (true when it cannot).
bool DK_OthersWroteBeforeLock(TDKDbHandle DbHandle);
// Whether the key file's change log names writes of other processes since this process last brought
// the node cache in line; false without a log (whose caches follow the database layer's counters
// alone), while this process alone writes, and while it holds the write lock.
bool DK_KeyFileWrittenByOthers(TDKDbHandle DbHandle);
// Whether iDK_DbLock is bringing the node cache in line for the write lock it took: a writers'
// stamp read now decides what the writer's cache trusts while it writes.
bool DK_TakingWriteLock(TDKDbHandle DbHandle);
// The database layer's writers' stamp of the database (ChangeLog.h): read whenever the key file's
// node cache is brought in line with the file. Cleared by the close, or by the one who set it.
void DK_SetWriterStamp(TDKDbHandle DbHandle, TWriterStampProc stamp, void* context);
void DK_ClearWriterStamp(TDKDbHandle DbHandle, void* context);
// After this process raised the writers' stamp, before it gives up the write lock: tells the other
// processes' node caches that it changed what they read beside the key file, and leaves the new
// stamp in the change log, which names every write since.
void DK_NoteWriterStamp(TDKDbHandle DbHandle);
