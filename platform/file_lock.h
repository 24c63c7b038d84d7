#pragma once
// Byte-range locks as Windows LockFile/LockFileEx/UnlockFile have them: owned by the file handle
// (OFD locks), released when the handle is closed or its process ends. Locking never waits.

#include "platform/win_error.h"

#include <cstdint>

// Locks `length` bytes from `offset` exclusively: 0, or ERROR_LOCK_VIOLATION when another handle
// holds an overlapping lock. A zero-length range does nothing and succeeds.
DWORD LockFileRange(int fd, int64_t offset, int64_t length);
// Locks the range shared: other handles may lock it shared too, but not exclusively. The handle
// must be open for reading.
DWORD LockFileRangeShared(int fd, int64_t offset, int64_t length);
// Releases a range locked before: 0 or the error.
DWORD UnlockFileRange(int fd, int64_t offset, int64_t length);
