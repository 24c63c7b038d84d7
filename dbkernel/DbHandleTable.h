#pragma once
// The kernel's process-wide table of open databases. A handle (`TDKDbHandle`) is the slot number
// 1..40; 0 is never valid. A slot is free while its Name is empty. A database is the base name N
// with the data file N+"0", the key file N+"1" and, when opened with locking, the lock file N+"2".

#include "platform/date_time.h"

#include <array>
#include <cstdint>
#include <string>

using TDKDbHandle = int;

inline constexpr int DK_MAX_HANDLES = 40;
inline constexpr size_t DK_MAX_NAME = 260;  // characters of a base name kept in a slot

// Lock-file states of a slot besides an open file.
inline constexpr intptr_t DK_LOCK_NONE = -1;       // database opened without locking
inline constexpr intptr_t DK_LOCK_NOT_OPEN = 0;    // locking, lock file not opened yet

// Open flags of data and key files.
inline constexpr uint16_t DK_OPEN_EXCLUSIVE_WRITE = 0x22;  // read/write, others may only read
inline constexpr uint16_t DK_OPEN_SHARED_READ = 0x40;      // read only, others may read and write
inline constexpr uint16_t DK_OPEN_SHARED_WRITE = 0x42;     // read/write, others may read and write
inline constexpr uint16_t DK_OPEN_REWRITE = 0x41;          // write, others may read and write
inline constexpr uint16_t DK_OPEN_WRITE_FLAG = 0x02;       // the flag that means write access

struct TDKHandleSlot {
    std::string Name;             // base name N; empty = free slot
    TDateTime CreateDate = 0;     // from the header; 0 = not read yet
    TDateTime OpenTime = 0;       // Now at open (0 after a create), for concurrency detection
    char DbType = 0;              // type letter given at create/open
    int32_t DbVersion = 0;        // from the header; 0 = not read yet
    uint8_t KeyFileType = 0;      // 2 or 3
    intptr_t DataFile = 0;        // N+"0"
    intptr_t KeyFile = 0;         // N+"1"
    intptr_t LockFile = 0;        // N+"2", or DK_NO_LOCKING / DK_LOCK_NOT_OPEN
    int16_t LockId = -1;          // this process's lock id; -1 = none
    uint16_t OpenMode = 0;        // open flags of data and key file

    bool InUse() const { return !Name.empty(); }
};

// Slot 1..40 (index 0 unused).
std::array<TDKHandleSlot, DK_MAX_HANDLES + 1>& DbHandleTable();

// The slot of a handle in use, else nullptr.
TDKHandleSlot* DbSlot(TDKDbHandle handle);

// The base name of a slot (empty when free); "" outside 1..40.
std::string DbHandleName(TDKDbHandle handle);
