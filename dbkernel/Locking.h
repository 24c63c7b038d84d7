#pragma once
// Operations on one lock file (format in LockFileFormat.h). Every operation takes the byte-range
// lock of the file's first 2048 bytes (4105 when another process holds it), invalidates the file's
// cached nodes, reads the 'L' entry (4096 when missing), checks the lock id (4102; not when
// an id is taken), does its work, flushes the cache slot and releases the byte range on every
// path. Slot = database handle + 40; FileHandle 0 or -1 gives 4097.
//
// A process that owns a lock id also holds the id's holder mark (a shared byte-range lock of one
// byte far behind the file's data; shared, since processes of one user may reuse one id). When a
// conflict names an id whose mark nobody holds, its owners ended without giving the id back: the
// id and all its locks are purged and the operation goes on. The process whose write lock an id
// holds also holds the id's write mark (exclusive): of two processes sharing an id only that one
// owns the 'W' entries, and entries whose write mark nobody holds are left over and removed.
//
// The in-use count of the 'L' entry is always the number of bits set in its bitmap; an id's 'W'
// entries go when the id is released and when it is handed out again. A purge that does not
// clear the conflict it was made for ends the operation with 4096.

#include "dbkernel/OpSys.h"

#include <cstdint>

namespace lockfile {
// Holder marks: byte kHolderMarkBase + id, beyond every node of a lock file and below the
// sharing marks of open files.
inline constexpr int64_t kHolderMarkBase = int64_t{1} << 30;
// Write marks: byte kWriteMarkBase + id, behind the holder marks.
inline constexpr int64_t kWriteMarkBase = kHolderMarkBase + 256;
}  // namespace lockfile

// Under the byte range of the file's head, which the caller holds: makes the lock file complete.
// A file without its 'L' entry (new and empty, or begun by a process that ended before it wrote
// the entry, whatever its length) is written anew; no process can hold an id in it. 0 when the
// file has its entry now; 4096 when it has none and a live process holds an id's mark (damage is
// left as it stands); else the failure.
int CompleteLockFile(int Slot, TOSHandle FileHandle);
int LockGetId(int Slot, TOSHandle FileHandle, int UserId, bool ReuseUserLockId, uint16_t& LockId);
int LockReleaseId(int Slot, TOSHandle FileHandle, uint16_t LockId, uint16_t& Remaining);
int LockRecordSet(int Slot, TOSHandle FileHandle, uint16_t LockId, bool Exclusive, const char* KeyText,
                  int& OtherUserId);
int LockRecordRelease(int Slot, TOSHandle FileHandle, uint16_t LockId, const char* KeyText);
int LockReleaseAll(int Slot, TOSHandle FileHandle, uint16_t LockId);
int LockWriteSet(int Slot, TOSHandle FileHandle, uint16_t LockId, const char* KeyText, int& OtherUserId);
int LockWriteRelease(int Slot, TOSHandle FileHandle, uint16_t LockId, const char* KeyText);

// 4103 and 4105: transient, waited for.
bool IsLockBusy(int Code);

// Takes (or gives up) this handle's holder mark of LockId: 0 or the lock error.
int LockHolderMarkSet(TOSHandle FileHandle, uint16_t LockId);
int LockHolderMarkRelease(TOSHandle FileHandle, uint16_t LockId);
// Forgets the marks of a lock file handle that is being closed (closing releases them).
void LockHolderMarksClosed(TOSHandle FileHandle);
