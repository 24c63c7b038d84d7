#pragma once
// File operations beyond the platform's: creating and opening with access kinds, copying with the
// file times, temporary file names, guarded removal of folder contents and trees, the test whether
// another process holds a file, and the test whether a file may be written. Results are Windows
// error codes (0 = success) or Booleans; nothing raises.

#include "platform/guid.h"
#include "platform/win_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using THandle = int;
inline constexpr THandle INVALID_HANDLE_VALUE = -1;

// Access kinds: 0 none, 1 read, 2 write, 3 read and write.
// Share kinds: 0 none, 1 read, 2 write, 3 read and write, 4 read, write and delete: what other
// handles may do meanwhile; an open that another handle's kinds forbid fails with 32.
DWORD fileCreate(const std::string& name, int access, int share, bool overwrite, THandle& handle);
DWORD fileOpenExisting(const std::string& name, int access, int share, THandle& handle);
DWORD fileClose(THandle& handle);

// Called after each block with the bytes written so far; True stops the copy.
using TCopyProgress = std::function<bool(int64_t written)>;
inline constexpr size_t kCopyBlockSize = 32768;
// Copies in blocks, flushes the target and gives it the source's access and write times. An
// existing target with `overwrite` False gives ERROR_FILE_EXISTS and stays as it was.
DWORD fileCopy(const std::string& source, const std::string& target, bool overwrite,
               const TCopyProgress& progress = nullptr);

// Asked before every deletion when set; False refuses it with ERROR_ACCESS_DENIED.
extern std::function<bool(const std::string& name, bool flag)> FileDeletePermission;
DWORD fileDelete(const std::string& name, bool flag = false);

// A new file "<prefix><4 hex digits>.tmp" in `folder` (default: the temporary folder, else "."),
// prefix default "VX" (its first three characters count). The name is created exclusively, so no
// two callers get the same file; without `keep` the file is deleted again before the name is given.
DWORD fileGetTempFileName(const std::string& folder, const std::string& prefix, bool keep, std::string& name);

// Another open handle holds a lock or sharing mark on the file.
bool fileIsLocked(const std::string& name);

// Whether the file may be written: a plain file opened for writing; a compound document (or a file
// another handle holds) tried as an exclusive compound document, retried every 250 ms while
// `retryMs` lasts. `errorText` gets the system's or the storage error text.
bool fileWriteAllowedStr(const std::string& name, std::string& errorText, int retryMs);
bool fileWriteAllowed(const std::string& name);
inline constexpr int kWriteAllowedRetryStepMs = 250;
// The text of a structured-storage result code, followed by " ($<code>)".
std::string StorageErrorText(uint32_t code);

// Guarded removal: symbolic links are never followed below the folder (a link is removed as an
// entry, its target stays), so nothing outside the folder is touched.
// The files of the folder (not its subfolders); True when every one was deleted. The folder
// qualifies when its path is absolute and, with "." and ".." resolved, lies at least one level
// below the root.
bool fileRemoveFilesInDir(const std::string& dir);
// Files and up to `depthLevel` levels of subfolders, then the folder itself when all of it went.
// The folder qualifies only when it lies at least one level below one of TreeRemovalBaseFolders();
// its path below that base is walked without following links. A missing folder that qualifies
// counts as removed.
bool fileRemoveTree(const std::string& dir, int depthLevel);

// What fileRemoveFolderBelow found and did.
enum class TFolderRemoval {
    Missing,     // a step of the way does not exist: nothing to do
    NotAFolder,  // a step is a link or no folder: nothing touched
    Removed,     // its files and then the folder itself are gone
    Kept,        // its files are gone; the folder stays for the subfolders it holds
    Failed,      // a file could not be removed (or removal was forbidden): the rest stays
};
// The folder reached from `base` by `steps` (names, no separators), each found ignoring letter
// case and entered without following a link: its files are deleted (a link as an entry, its
// target stays), then the folder itself when nothing is left in it. Nothing below it is entered.
// `base` is configuration and may lie behind links; a relative or root `base` qualifies not.
TFolderRemoval fileRemoveFolderBelow(const std::string& base, const std::vector<std::string>& steps);

// The folders below which fileRemoveTree may remove: the temporary folder and the user's
// application data folders (roaming and local).
std::vector<std::string> TreeRemovalBaseFolders();

// Where a tree removal of `dir` may start: the base folder it lies in and the names that lead
// from that base down to `dir` (at least one). Empty `Steps` when `dir` is relative or lies in
// none of `bases`. Works on the texts only: "." and ".." are resolved as written, and a base that
// is the root or relative is no base.
struct TRemovalTarget {
    std::string Base;
    std::vector<std::string> Steps;
};
TRemovalTarget TreeRemovalTarget(const std::string& dir, const std::vector<std::string>& bases);

inline constexpr TGUID IID_IFileLibObserver{0xCFC10F71, 0xDD42, 0x403B, {0x9C, 0x16, 0x7E, 0xB2, 0x67, 0x0D, 0x9E, 0x40}};

// Receives the messages of the file operations and may forbid deletions and removals.
class IFileLibObserver {
public:
    virtual ~IFileLibObserver() = default;
    virtual void SendMsg(const std::string& msg) = 0;
    virtual void SendFmtMsg(const std::string& msg) = 0;  // already formatted
    virtual bool FileDeleteAllowed(const std::string& fileName, const std::string& trace) = 0;
    virtual bool PathSecureForRemoval(const std::string& checkPath) = 0;
    virtual void SendFmtMsgWithCallFunc(const std::string& msg) = 0;
};

// Drops every message and allows everything.
class TFileLibObserver : public IFileLibObserver {
public:
    void SendMsg(const std::string&) override {}
    void SendFmtMsg(const std::string&) override {}
    bool FileDeleteAllowed(const std::string&, const std::string&) override { return true; }
    bool PathSecureForRemoval(const std::string&) override { return true; }
    void SendFmtMsgWithCallFunc(const std::string&) override {}
};

// The unit's observer, a TFileLibObserver made on first use.
IFileLibObserver& FileLibObserver();
