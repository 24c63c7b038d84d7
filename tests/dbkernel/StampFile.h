#pragma once
// The writers' stamp of a database as the database layer keeps it, and databases opened with it,
// for kernel tests.

#include "KernelTestSupport.h"

#include "dbkernel/DbLocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// The writers' stamp as the database layer keeps it, in a file both processes share: a counter that
// every writer raises under the write lock.
struct StampFile {
    int Fd = -1;
    explicit StampFile(const std::string& path) : Fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) { Raise(); }
    ~StampFile() { close(Fd); }
    static bool Read(void* context, bool /*fresh*/, uint64_t& stamp) {
        return pread(static_cast<StampFile*>(context)->Fd, &stamp, sizeof stamp, 0) == sizeof stamp;
    }
    bool Raise() {
        uint64_t stamp = 0;
        if (!Read(this, true, stamp)) stamp = 0;  // a new file
        ++stamp;
        return pwrite(Fd, &stamp, sizeof stamp, 0) == sizeof stamp;
    }
};


// Ends a write as the database layer does: flushed, and the stamp raised and noted before the write
// lock goes; then unlocked. The first failing status, -1 when the stamp could not be raised.
inline int EndStampedWrite(TDKDbHandle h, uint16_t id, const char* key, StampFile& stamp) {
    int r = iDK_DbFlush(h);
    if (r == 0 && !stamp.Raise()) r = -1;
    if (r == 0) DK_NoteWriterStamp(h);
    const int unlocked = iDK_DbUnlock(h, id, key);
    return r != 0 ? r : unlocked;
}

// A new database of locking type 'A', closed again: its base name, or "" when a step failed.
inline std::string NewDatabase(const kt::TempFolder& dir, const char* name) {
    DK_SetLockingType('A', true);
    const std::string base = dir.Base(name);
    TDKDbHandle h = 0;
    if (iDK_DbCreate('A', base, kt::kKeyLen, h, false) != 0 || iDK_DbClose(h) != 0) return std::string();
    return base;
}

// The database opened for writing with the writers' stamp and a lock id of `user`: the handle, or 0
// when a step failed.
inline TDKDbHandle OpenStamped(const std::string& base, StampFile& stamp, int user, uint16_t& id) {
    TDKDbHandle h = 0;
    if (base.empty() || iDK_DbOpen('A', base, h, true) != 0) return 0;
    DK_SetWriterStamp(h, StampFile::Read, &stamp);
    return iDK_GetLockId(h, user, false, id) == 0 ? h : 0;
}
