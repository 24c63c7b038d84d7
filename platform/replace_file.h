#pragma once
// The one way a file is rewritten whole: the new content goes into a new file beside the old one,
// is flushed to disk and then renamed over it, so a crash or a full disk leaves the old file or the
// new one, never a mix of both and never an empty file.

#include "platform/win_error.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// Creates a new file beside `target` under a name of its own, "<folder>.<name>.<pid>-<n>.tmp",
// exclusively and with at most the permission bits `mode`: its descriptor (open for writing) and
// the name in `tmpName`, or -1 with errno set.
int CreateFileBeside(const std::string& target, std::string& tmpName, mode_t mode);

// Renames `from` to `to` only while no file has the name `to`: 0, or the errno of the failure
// (EEXIST when a file has the name; it stays as it is, and so does `from`). Where the file system
// cannot rename without replacing, a hard link and the removal of `from` take its place, and
// without hard links the name is tested just before a plain rename.
int RenameNoReplace(const std::string& from, const std::string& to);

// Flushes the folder that holds `path`, so that a rename or removal in it is on the device: 0 or the
// Windows error code.
DWORD SyncFolder(const std::string& path);

// Replaces the content of `path` (an existing name found ignoring letter case; a new file takes the
// name as written). The new file keeps the old one's group and those of its permission bits that
// `mostBits` holds (TakeAccessOf; ERROR_FILE_ACCESS_NOT_SET where that fails otherwise than for a
// group the writer cannot give); a new one follows its folder and the process's umask, its bits at
// most `mostBits`. `beforeRename`, when given, runs once the new file is complete and flushed, just
// before the rename. Returns 0 or the Windows error code; on error the old file is untouched and the
// new one removed.
DWORD ReplaceFileContent(const std::string& path, std::string_view content,
                         const std::function<void()>& beforeRename = nullptr, mode_t mostBits = 07777);

// As ReplaceFileContent, for a file whose rename must be on the device before the caller goes on (a
// commit marker): a flush of the folder that fails after the rename is answered with its error too,
// and the new content then stands under the name.
DWORD ReplaceFileContentDurably(const std::string& path, std::string_view content, mode_t mostBits = 07777);

// Creates the file `path` with `content` in the same way (beside it, flushed, then put in place), so
// that a crash or a failed write leaves no file at all, and only while no file of that name (letter
// case ignored) exists: ERROR_FILE_EXISTS when one is there or appears meanwhile, which stays as it
// is. The new file gets at most the permission bits `mode`, and with `folderGroup` the group of its
// folder as far as its writer may give it (as a set-group-id folder would), for a file its folder's
// group shares. Returns 0 or the Windows error code; on error nothing of the call is left.
DWORD CreateFileContent(const std::string& path, std::string_view content, mode_t mode = 0666,
                        bool folderGroup = false);

// As CreateFileContent, with the flush of the folder answered as by ReplaceFileContentDurably.
DWORD CreateFileContentDurably(const std::string& path, std::string_view content, mode_t mode = 0666,
                               bool folderGroup = false);
