#pragma once
// Files opened with Windows sharing modes. A handle marks what it opened the file for and what it
// denies others with shared OFD byte-range locks on reserved bytes far above any data offset, so
// the marks follow the handle (not the process) and vanish when it is closed or its process ends.
// An open whose access another handle denies, or that denies an access another handle holds,
// fails with ERROR_SHARING_VIOLATION (32), across processes as within one.

#include "platform/win_error.h"

#include <cstdint>
#include <functional>
#include <string>

enum class FileAccess { Read, ReadWrite, Write };
enum class FileShare { None, Read, ReadWrite, Write };  // what other handles may do meanwhile
// CreateNew fails with ERROR_FILE_EXISTS when the file is there.
enum class FileDisposition { OpenExisting, CreateAlways, CreateNew };

// Offsets of the four mark bytes: open for read, open for write, denies read, denies write.
// They lie at 8 GB, beyond every range a 32-bit offset and a 32-bit length can reach.
inline constexpr int64_t kShareMarkBase = int64_t{1} << 33;
inline constexpr int64_t kMarkOpenRead = kShareMarkBase + 0;
inline constexpr int64_t kMarkOpenWrite = kShareMarkBase + 1;
inline constexpr int64_t kMarkDenyRead = kShareMarkBase + 2;
inline constexpr int64_t kMarkDenyWrite = kShareMarkBase + 3;

// An open or a guarded action whose file left its name (deleted or renamed by another process)
// between the open and the sharing marks starts again; after this many tries in a row it gives up
// with ERROR_SHARING_VIOLATION.
inline constexpr int kSharedFileAttempts = 100;

// Opens `path` (an existing name found ignoring letter case); the open never waits, not even for a
// pipe without writer (the handle then reads and writes as usual). CreateAlways creates the file or
// cuts an existing one to length 0 once the sharing check has passed. A folder is refused with
// ERROR_ACCESS_DENIED, as Windows refuses to open one as a file; a missing folder on the way is
// ERROR_PATH_NOT_FOUND, a missing file ERROR_FILE_NOT_FOUND. An open for writing or one that may
// create never follows a symbolic link under the name (ERROR_FILE_IS_LINK) and writes only a regular
// file (ERROR_NOT_REGULAR_FILE): in a folder a group shares, any member may plant a link to another
// member's file. Returns a descriptor of 3 or more (never 0, 1 or 2, which callers may use as
// markers) or -1 with `error` set.
int OpenSharedFile(const std::string& path, FileAccess access, FileShare share, FileDisposition disposition,
                   DWORD& error);

// Lets other handles do from now on what `share` allows, as if `fd` (a handle of OpenSharedFile)
// had been opened with it: drops the deny marks that `share` does not keep, never adds one. A
// handle that found a file unused by opening it without sharing thus keeps it in the same step,
// with no moment in which it holds no mark. False when a mark could not be dropped.
bool WidenSharing(int fd, FileShare share);

// Deletes `path` unless another handle has it open: 0, ERROR_SHARING_VIOLATION while another handle
// marks it open or holds a byte-range lock in it, or the error of the failed delete.
DWORD DeleteUnusedFile(const std::string& path);

// Runs `action` with the name of the existing file `path` unless another handle has it open, as
// Windows refuses to delete or rename a file open without delete sharing; no other handle can open
// it meanwhile. A symbolic link under the name is no file a handle holds: the action runs on the
// link at once (DeleteUnusedFile removes the link, never its target). Returns the action's result,
// ERROR_SHARING_VIOLATION while the file is marked open or locked, or the error of opening it.
DWORD RunOnUnusedFile(const std::string& path, const std::function<DWORD(const std::string& name)>& action);

// Test seam: when set, called with the new descriptor between the open of a file and its sharing
// marks, the moment at which another process's delete or rename can still slip in.
extern void (*SharedFileOpenedHook)(int fd);
