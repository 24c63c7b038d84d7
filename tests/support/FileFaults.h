#pragma once
// Injected failures of file calls for the tests: the test executables that open databases define
// the libc entry points below themselves and pass each call on to libc, unless a failure was armed
// for its kind. Counting starts when a failure is armed; a forked child counts on its own.
//
//   kind     calls
//   Write    write, pwrite, pwritev (and their 64-bit names)
//   Sync     fsync, fdatasync, sync_file_range that waits for the writes
//   Lock     fcntl with a lock command (F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW); not F_GETLK
//   Rename   rename, renameat, renameat2
//   Unlink   unlink, unlinkat
//   Stat     fstat, fstat64; statx that asks for the link count (whether a file was deleted)
//   Length   statx that asks for the size and not the link count (the length of an open file)
//   Read     read, pread, preadv (and their 64-bit names)
//   Cut      ftruncate (and its 64-bit name)

#include <cerrno>

namespace file_faults {

enum class Kind { Write, Sync, Lock, Rename, Unlink, Stat, Length, Read, Cut };

// The nth call of this kind from now on (1 = the next) fails with error, and with fromThenOn every
// call of the kind after it too. A failed write writes nothing, a failed read reads nothing.
// Replaces what was armed for kind.
void FailNth(Kind kind, int nth, int error = EIO, bool fromThenOn = false);
// The nth call of this kind from now on (1 = the next), and with fromThenOn every call after it
// too, moves only part of the bytes it asks for: half of them, rounded down, and a call of one
// byte all of it. Only reads and writes are cut short; a call of another kind goes through whole.
// Replaces what was armed for kind.
void ShortNth(Kind kind, int nth, bool fromThenOn = false);
// No call of any kind fails from now on; the counts go on.
void Clear();
// Calls of the kind seen since it was last armed (or since the start of the process).
int Count(Kind kind);
// Sets the count of every kind to 0 without arming anything: a dry run counts the calls of an
// operation, so that a sweep knows how many points it has to fail.
void ResetCounts();

// After the nth call of the kind from now on (1 = the next), failed or not, `hook` runs once in
// the calling process, before the call returns: a test stops a process there while another runs, the
// same interleaving every time. Calls the hook makes itself are not counted. Replaces the hook armed
// before; a forked child counts on its own. nth 0 arms nothing.
void AfterNth(Kind kind, int nth, void (*hook)());

// With `on`, a flush that fails loses what it could not write, as a system does after a writeback
// error: the bytes that positioned writes (pwrite, pwritev) put into that file since its last flush
// that succeeded are put back as they were before them (bytes the writes appended become zeros; the
// file keeps its length). A flush that succeeds keeps the file's writes. Writes through a mapping
// are not followed. Off forgets what was followed.
void LosePagesOnFailedSync(bool on);

// Arms a failure for the scope of the object and clears it at the end.
class Scoped {
public:
    Scoped(Kind kind, int nth, int error = EIO, bool fromThenOn = false) { FailNth(kind, nth, error, fromThenOn); }
    ~Scoped() { Clear(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
};

}  // namespace file_faults
