#pragma once
// Positioned reads and writes of the kernel's data and lock files, and the bounded retry that
// the kernel's waits share.

#include "dbkernel/OpSys.h"

#include <sys/uio.h>

#include <cstdint>
#include <string>

// Longest time a kernel retry loop goes on while its cause lasts: reopening a file during a
// sharing violation, retrying while the lock file's byte range is held by another process, and
// waiting for a lock without a waiting handler. Then the loop gives up with the status it got.
inline constexpr uint32_t DK_RETRY_LIMIT_MS = 10000;

// Bytes read at Pos (short at the end of the file), -1 on failure or a negative Pos.
int ReadAt(TOSHandle File, int64_t Pos, void* Buffer, int Count);
// As ReadAt, the file's bytes from Pos into the parts' buffers one after the other, in one call
// while the file gives them whole. The parts are used up: each is advanced past the bytes read.
int ReadAtV(TOSHandle File, int64_t Pos, iovec* Parts, int PartCount);
// True when all Count bytes were written at Pos.
bool WriteAt(TOSHandle File, int64_t Pos, const void* Buffer, int Count);
// Writes Count bytes of Record at Pos with its first four bytes (the stored length) replaced by
// StoredLen, in one call.
bool WriteRecordAt(TOSHandle File, int64_t Pos, const void* Record, int Count, int32_t StoredLen);
// Test seam: called with the file's handle after each write to a data, key or lock file (a record,
// a node, a cut); empty in production. Tests stop a writer after its n-th write with it.
extern void (*FileWrittenHook)(TOSHandle file);

// Length of the file, -1 on failure.
int64_t FileLength(TOSHandle File);

// Writes held back for a data file that no other process reads while this one writes it (a
// private temporary database, thrown away unless it is flushed whole): a write that goes on where
// the held bytes end joins them, up to kWriteBehindBytes, instead of reaching the file at once.
// The held bytes reach the file in one write when they are full, before any other read, write,
// length or cut of the file through the routines above, and at WriteBehindFlush and
// WriteBehindEnd; the file's bytes are those the writes one by one leave. A failed write of held
// bytes makes every later call on the file fail until WriteBehindEnd.
inline constexpr int kWriteBehindBytes = 1 << 20;
void WriteBehindStart(TOSHandle File);
// Writes the held bytes; false when that or an earlier write of held bytes failed.
bool WriteBehindFlush(TOSHandle File);
// WriteBehindFlush, and from then on the file is written through again.
bool WriteBehindEnd(TOSHandle File);
// Cuts the file at Pos.
bool TruncateAt(TOSHandle File, int64_t Pos);

// A bounded retry: Pause() sleeps a little longer each time (up to a few milliseconds) and
// answers false once DK_RETRY_LIMIT_MS have passed since construction.
class TRetryWait {
public:
    TRetryWait();
    bool Pause();

private:
    uint32_t FStart;
    uint32_t FSleepUs = 100;
};

// OsOpenFile, retried while the file is in use by another handle (sharing violation) until the
// retry bound; Error stays 32 when the bound ended it.
int OpenFileRetrying(const std::string& Name, TOSHandle& Handle, int& Error, int Flags);
