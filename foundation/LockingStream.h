#pragma once
// Exclusive byte-range locks around the read-modify-write of a file that several processes update,
// with bounded tries, a question to the user when the lock stays taken, and the list of the other
// users of a data folder for that question.

#include "platform/streams.h"

#include <cstdint>
#include <string>

// Results of DoLockingStream.
inline constexpr int kLockStreamDone = 0;
inline constexpr int kLockStreamFailed = 3;

// The waits of DoLockingStream. One pass makes `Tries` tries, sleeping `RetrySleepMs` before each
// but the first; a try of a lock waits up to `TryWaitMs` for the range, polling. After a failed
// pass the user may ask to try again, at most until `MaxPasses` passes failed: then the lock is
// given up and the failure shown, so a lock that stays taken cannot hold the caller for ever.
struct TLockStreamTimings {
    int Tries = 4;
    int RetrySleepMs = 100;
    int TryWaitMs = 3000;
    int MaxPasses = 10;
};
extern TLockStreamTimings LockStreamTimings;

// The caption of the question and of the failure message.
inline constexpr const char* kLockStreamCaption = "Lock Fehler: DoLockingStream";
// Numbered texts of the question: the folder, the other users (both as %s), the question itself.
inline constexpr int kLockTextFolder = 46234;
inline constexpr int kLockTextUsers = 46235;
inline constexpr int kLockTextQuestion = 46236;

// Locks (or unlocks) `length` bytes from `offset` of the stream's file; a negative length is 0 and
// locks nothing. A stream that locks itself is left alone (0). Unlocking a range not locked
// succeeds. When a pass fails: with SilentLockFailure the lock is given up at once; without a
// lock-wait handler (the access layer not installed) or after the last pass the failure text is
// shown as a message box and the lock given up; otherwise the handler asks the user to try again
// or to give up. 0 done, 3 given up.
int DoLockingStream(TFileStream& stream, const std::string& fileName, int32_t offset, int32_t length, bool lock);

// The other users the folder's control file lists, joined by ", ": every name that is not empty,
// not "Standard User" and not the current user's; empty when the current user has no name or the
// folder has no readable control file.
std::string LockUsersOfFolder(const std::string& folder);
