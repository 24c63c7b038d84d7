#pragma once
// Kernel-wide settings and switches shared by the kernel's units.

#include "platform/date_time.h"

#include <bitset>
#include <cstdint>
#include <string>

struct TDKKernelState {
    bool ConcurrencyDetection = false;  // compare stored time stamps and user ids on writes
    TDateTime PresetCreateDate = 0;     // creation date of later creates; 0 = Now
    int32_t DbVersion = 0;              // DB version number written into new headers
    std::bitset<256> LockingTypes;      // type letters opened shared and with a lock file
    bool LockDebug = false;             // lock-wait lines to the debugger output
    // The file call on which the last iDK_DbCreate failed: the file and errno; 0 when none did.
    std::string CreateFailedFile;
    int CreateFailedError = 0;
    // The file call on which the last iDK_DbFlush failed: the file and errno; 0 when none did.
    std::string FlushFailedFile;
    int FlushFailedError = 0;
};

TDKKernelState& DbKernelState();

// The lock file of a base name.
inline std::string LockFileName(const std::string& base) { return base + "2"; }
