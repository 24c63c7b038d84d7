#pragma once
// The kernel's process-wide table of open databases. A handle (`TDKDbHandle`) is the slot number
// 1..40; 0 is never valid. A slot is free while its Name is empty. A database is the base name N
// with the data file N+"0", the key file N+"1" and, when opened with locking, the lock file N+"2".

#include "dbkernel/OpSys.h"
#include "platform/date_time.h"

#include <array>
#include <cstdint>
#include <string>

using TDKDbHandle = int;

inline constexpr int DK_MAX_HANDLES = 40;

// Lock-file states of a slot besides an open file.
inline constexpr TOSHandle DK_LOCK_NONE = -1;     // database opened without locking
inline constexpr TOSHandle DK_LOCK_NOT_OPEN = 0;    // locking, lock file not opened yet


struct TDKHandleSlot {
    std::string Name;             // base name N; empty = free slot
    TDateTime CreateDate = 0;     // from the header; 0 = not read yet
    TDateTime OpenTime = 0;       // Now at open (0 after a create), for concurrency detection
    char DbType = 0;              // type letter given at create/open
    int32_t DbVersion = 0;        // from the header; 0 = not read yet
    uint8_t KeyFileType = 0;      // 2 or 3
    TOSHandle DataFile = 0;        // N+"0"
    TOSHandle KeyFile = 0;         // N+"1"
    TOSHandle LockFile = 0;        // N+"2", or DK_LOCK_NONE / DK_LOCK_NOT_OPEN
    int16_t LockId = -1;          // this process's lock id; -1 = none
    uint16_t OpenMode = 0;        // open flags of data and key file
    bool InMemory = false;        // the files lie in memory (tmpfs): a flush has no device to reach
    int64_t KeyFileFlushed = -1;  // length of the key file at its last flush to the device; -1 = none yet
    bool Owned = false;           // DatabaseOwned: no other process opens the database
    bool NoFreeSpaceKeys = false; // an owned database whose key file holds no free-space key (FindFreeSpace)
    bool WritesRefused = false;   // a write of the data or key file failed: no record or key write until opened anew
    // Told of each block of the data file that a record write is about to change (DK_BlockInFlight).
    void (*BlockHook)(void* context, int32_t block) = nullptr;
    void* BlockHookContext = nullptr;

    bool InUse() const { return !Name.empty(); }
};

// Slot 1..40 (index 0 unused).
std::array<TDKHandleSlot, DK_MAX_HANDLES + 1>& DbHandleTable();

// The slot of a handle in use, else nullptr.
TDKHandleSlot* DbSlot(TDKDbHandle handle);

// The base name of a slot (empty when free); "" outside 1..40.
std::string DbHandleName(TDKDbHandle handle);
