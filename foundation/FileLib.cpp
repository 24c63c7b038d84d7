/*
 * Opens, copies, deletes and probes files with Windows error codes over POSIX calls, and removes
 * folders under several checks. A removal first resolves the path as text, opens the folder to be
 * emptied without following a link, and asks the observer about its path. It then asks
 * FileDeletePermission about each file and deletes it by name relative to the open folder, so a
 * path renamed meanwhile does not redirect it. The hook and the observer are shared by the whole
 * process. fileRemoveTree is narrower still: it accepts only folders strictly below one of the
 * bases of TreeRemovalBaseFolders.
 */
#include "foundation/FileLib.h"

#include "foundation/OsHelpers.h"
#include "platform/delphi_format.h"
#include "platform/file_calls.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "platform/special_folders.h"
#include "platform/text_case.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// While this is empty, deletion is allowed. fileDelete passes its own flag on, the folder removals
// pass false; an answer of false makes fileDelete return ERROR_ACCESS_DENIED and makes a folder
// removal stop at that file.
std::function<bool(const std::string& name, bool flag)> FileDeletePermission;

IFileLibObserver& FileLibObserver() {
    // Never destroyed: singletons released at exit still remove their folders through it.
    static auto& observer = *new TFileLibObserver();
    return observer;
}

namespace {

// Numbers without a case fall back to the least access here, reading, and in ShareOf to no sharing
// at all.
FileAccess AccessOf(int kind) {
    switch (kind) {
        case 2: return FileAccess::Write;
        case 3: return FileAccess::ReadWrite;
        default: return FileAccess::Read;
    }
}

// Kind 4 also grants deletion, which the sharing layer does not refuse anyway.
FileShare ShareOf(int kind) {
    switch (kind) {
        case 1: return FileShare::Read;
        case 2: return FileShare::Write;
        case 3:
        case 4: return FileShare::ReadWrite;
        default: return FileShare::None;
    }
}

DWORD Open(const std::string& name, int access, int share, FileDisposition disposition, THandle& handle) {
    DWORD error = ERROR_SUCCESS;
    handle = OpenSharedFile(name, AccessOf(access), ShareOf(share), disposition, error);
    // Set on success too, so that the last error matches the returned code and no older error is
    // left standing.
    SetLastError(error);
    return error;
}

// Must follow the failed call directly, because any system call in between may replace the errno
// it translates.
DWORD Fail() { return SetLastErrorFromErrno(); }

}  // namespace

DWORD fileCreate(const std::string& name, int access, int share, bool overwrite, THandle& handle) {
    return Open(name, access, share, overwrite ? FileDisposition::CreateAlways : FileDisposition::CreateNew, handle);
}

DWORD fileOpenExisting(const std::string& name, int access, int share, THandle& handle) {
    return Open(name, access, share, FileDisposition::OpenExisting, handle);
}

DWORD fileClose(THandle& handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR_INVALID_HANDLE;
    }
    int rc = ::close(handle);
    // The handle is given up even when close reports an error: the descriptor is already released
    // then, and closing the number again could hit a file opened since. A second fileClose on the
    // same variable therefore ends in ERROR_INVALID_HANDLE.
    handle = INVALID_HANDLE_VALUE;
    return rc == 0 ? ERROR_SUCCESS : Fail();
}

// The source is opened for reading with others free to read and write, the target for writing with
// others limited to reading. A failure after both are open leaves the partly written target in
// place; the caller has to delete it.
DWORD fileCopy(const std::string& source, const std::string& target, bool overwrite, const TCopyProgress& progress) {
    THandle in, out;
    if (DWORD rc = fileOpenExisting(source, 1, 3, in)) return rc;
    if (DWORD rc = fileCreate(target, 2, 1, overwrite, out)) {
        fileClose(in);
        return rc;
    }
    DWORD result = ERROR_SUCCESS;
    bool stopped = false;
    std::vector<char> block(kCopyBlockSize);
    int64_t written = 0;
    for (;;) {
        ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            result = Fail();
            break;
        }
        // A write may take fewer bytes than offered, so the rest of the block is offered again: of
        // 1000 bytes with 600 taken, the next round starts at offset 600 with 400 left.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, block.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                result = Fail();
                break;
            }
            done += w;
        }
        if (result != ERROR_SUCCESS) break;
        written += n;
        // The callback gets the running total, not the block size, and true from it stops the
        // copy. A stop is not an error: the function returns ERROR_SUCCESS with an incomplete
        // target, which is neither synced nor given the source's times. An empty source never
        // calls it.
        if (n > 0 && progress && progress(written)) {
            stopped = true;
            break;
        }
        // A block that is not full is taken as the last one. A source whose size is an exact
        // multiple of the block needs one more round, which reads 0 bytes and ends here.
        if (static_cast<size_t>(n) < block.size()) break;
    }
    if (result == ERROR_SUCCESS && !stopped) {
        // Syncing before the close brings write errors that the system has so far only buffered
        // into the result.
        if (RepeatInterrupted([&] { return ::fsync(out); }) != 0) result = Fail();
        // The times last: writing would change them again.
        struct stat st {};
        // The times are a courtesy: if they cannot be read or set, the copy still counts as
        // successful.
        if (result == ERROR_SUCCESS && fstat(in, &st) == 0) {
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out, times);
        }
    }
    fileClose(in);
    fileClose(out);
    return result;
}

DWORD fileDelete(const std::string& name, bool flag) {
    if (FileDeletePermission && !FileDeletePermission(name, flag)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return ERROR_ACCESS_DENIED;
    }
    if (RemoveName(ResolvePath(name)) != 0) return Fail();
    return ERROR_SUCCESS;
}

// Tries up to 65535 numbers from a random start, wrapping round and leaving out 0: from FFFE the
// order is FFFE, FFFF, 0001. The prefix is cut to three bytes, so "LOGS" with 00A3 gives
// LOG00A3.tmp. On failure the caller's name stays unchanged.
DWORD fileGetTempFileName(const std::string& folder, const std::string& prefix, bool keep, std::string& name) {
    std::string dir = folder;
    if (dir.empty()) dir = GetWindowsTempPath();
    if (dir.empty()) dir.assign(1, '.');
    std::string pre = (prefix.empty() ? std::string("VX") : prefix).substr(0, 3);
    thread_local std::mt19937 engine{std::random_device{}()};
    uint32_t start = engine() & 0xFFFF;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint32_t unique = (start + i) & 0xFFFF;
        if (unique == 0) continue;
        std::string candidate = IncludeTrailingPathDelimiter(dir) + pre + IntToHex(unique, 4) + ".tmp";
        // O_EXCL makes the test and the creation one step, so two processes trying the same number
        // cannot both get it; the loser sees EEXIST and moves on to the next.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail();
        }
        ::close(fd);
        // Without keep the name was free only at this moment, and another process may take it
        // before the caller creates the file.
        if (!keep) ::unlink(candidate.c_str());
        name = candidate;
        return ERROR_SUCCESS;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return ERROR_FILE_EXISTS;
}

namespace {

// Whether an open file description other than `fd`'s holds a lock anywhere in the file.
bool OthersHoldLock(int fd) {
    struct flock fl {};
    // Asking for a write lock finds read locks as well, since a write lock conflicts with both
    // kinds. Start 0 with length 0 covers the file to its end, however far it grows.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    // The kernel overwrites the structure with the conflicting lock, or sets only the type to
    // F_UNLCK when there is none. A query that fails counted as no lock above.
    return fl.l_type != F_UNLCK;
}

}  // namespace

bool fileIsLocked(const std::string& name) {
    DWORD error = ERROR_SUCCESS;
    int fd = OpenSharedFile(name, FileAccess::ReadWrite, FileShare::None, FileDisposition::OpenExisting, error);
    // Only a sharing or lock violation means locked; a missing file or denied rights give false,
    // so false does not promise that the file can be opened.
    if (fd < 0) return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    // Byte-range locks of other handles do not stop the open, but count as locked.
    bool locked = OthersHoldLock(fd);
    ::close(fd);
    return locked;
}

std::string StorageErrorText(uint32_t code) {
    const char* text;
    switch (code) {
        case 0: text = "The storage object was successfully opened."; break;
        case 0x80030001: text = "STGM_DELETEONRELEASE specified in the grfMode parameter."; break;
        case 0x80030002: text = "The specified file does not exist."; break;
        case 0x80030003: text = "Specified path does not exist."; break;
        case 0x80030004: text = "The storage object was not opened because there are too many open files."; break;
        case 0x80030005:
            text = "Access denied because the caller does not have enough permissions, or another caller has the "
                   "file open and locked.";
            break;
        case 0x80030008: text = "The storage object was not opened due to inadequate memory."; break;
        case 0x80030009:
            text = "A non-valid pointer in one of the parameters: snbExclude, pwcsName, pstgPriority, or ppStgOpen.";
            break;
        case 0x80030020:
        case 0x80030021: text = "Access denied because another caller has the file open and locked."; break;
        case 0x80030050: text = "The file exists but is not a storage object."; break;
        case 0x800300FA: text = "An API call exited abnormally"; break;
        case 0x800300FB: text = "The file is not a valid compound file"; break;
        case 0x800300FC: text = "A non-valid name in the pwcsName parameter."; break;
        case 0x800300FF: text = "A non-valid flag combination in the grfMode parameter."; break;
        case 0x80030104:
            text = "The storage object being opened was created by the Beta 1 storage provider. This format is no "
                   "longer supported.";
            break;
        case 0x80030105:
            text = "The DLL used to open this storage object is a version of the DLL that is older than the one "
                   "used to create it.";
            break;
        case 0x80030109: text = "The docfile has been corrupted."; break;
        default: text = "Storage Error"; break;
    }
    // The code is appended in hexadecimal, so codes that share a text, or fall under "Storage
    // Error", can still be told apart: 0x80030002 ends in "($80030002)".
    return Format("%s ($%x)", {text, code});
}

namespace {

constexpr unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool IsCompoundDocument(const std::string& name) {
    int fd = ::open(ResolvePath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[8];
    // A file shorter than the signature fails the length test, so an empty file is not a compound
    // document. One that cannot be opened gives the same answer, and the callers find the reason
    // by their own open.
    bool yes = ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
               std::memcmp(head, kCompoundSignature, sizeof head) == 0;
    ::close(fd);
    return yes;
}

// Opening as a compound document for exclusive read and write: 0 or a storage result code.
uint32_t OpenStorageExclusive(const std::string& name) {
    int fd = ::open(ResolvePath(name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
            case ENOENT: return 0x80030002;
            case ENOTDIR: return 0x80030003;
            case EMFILE:
            case ENFILE: return 0x80030004;
            case EACCES:
            case EPERM:
            case EROFS: return 0x80030005;
            default: return 0x800300FA;
        }
    }
    uint32_t result = 0;
    // Locks are tested before the content, so a file held by another handle reports the lock even
    // when it is no compound document either.
    if (OthersHoldLock(fd))
        result = 0x80030020;
    else if (!IsCompoundDocument(name))
        result = 0x80030050;
    ::close(fd);
    return result;
}

}  // namespace

// An ordinary unlocked file gets a single trial open for writing, without retries. Compound
// documents and files found locked go through the loop below. An empty name returns false and
// leaves errorText as it was, so callers cannot rely on a text there.
bool fileWriteAllowedStr(const std::string& name, std::string& errorText, int retryMs) {
    if (name.empty()) return false;
    IFileLibObserver& observer = FileLibObserver();
    if (!IsCompoundDocument(name) && !fileIsLocked(name)) {
        THandle h;
        DWORD rc = fileOpenExisting(name, 2, 4, h);
        if (rc == ERROR_SUCCESS) {
            fileClose(h);
            return true;
        }
        errorText = SysErrorMessage(rc);
        observer.SendFmtMsg(
            Format("fileWriteAllowedStr: FileOpenExisting; errStr=%s; FileName = %s", {errorText, name}));
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    const int beforeLoop = 0;
    int slept = 0, retries = 0;
    bool success = false;
    for (;;) {
        uint32_t code = OpenStorageExclusive(name);
        if (code == 0) {
            success = true;
            errorText.clear();
            break;
        }
        errorText = StorageErrorText(code);
        observer.SendFmtMsg(
            Format("fileWriteAllowedStr: retry countdown %d msec FileName = %s err=%s", {retryMs, name, errorText}));
        // The step is taken off before the sleep, so no time is spent waiting after the last
        // attempt. A budget of three steps gives three attempts and two sleeps; a budget of 0
        // still gives one attempt.
        retryMs -= kWriteAllowedRetryStepMs;
        if (retryMs <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kWriteAllowedRetryStepMs));
        slept += kWriteAllowedRetryStepMs;
        ++retries;
    }
    if (slept > 0) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
        observer.SendFmtMsg(Format(
            "fileWriteAllowedStr: waited %d msec, sleep=%d retries=%d d1=%d success=%d filename=%s err=%s",
            {static_cast<long long>(elapsed), slept, retries, beforeLoop, success ? 1 : 0, name, errorText}));
    }
    return success;
}

bool fileWriteAllowed(const std::string& name) {
    std::string error;
    return fileWriteAllowedStr(name, error, 0);
}

namespace {

// The names of an absolute path with "." and ".." resolved as written; False for a relative path.
bool AbsoluteSteps(const std::string& path, std::vector<std::string>& steps) {
    // Works on the text alone and never looks at the disk: "/a/./b//../c/" gives a and c, and ".."
    // at the root is dropped, so "/../x" gives x. The root itself gives no steps but returns true,
    // which callers must test for.
    steps.clear();
    if (path.empty() || path[0] != '/') return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!part.empty() && part != ".") {
            steps.push_back(std::move(part));
        }
        start = end + 1;
    }
    return true;
}

std::string JoinSteps(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end) {
    std::string path;
    for (auto it = begin; it != end; ++it) path += "/" + *it;
    return path;
}

// The absolute folder with "." and ".." resolved, when it lies at least one level below the root.
bool QualifiesForRemoval(const std::string& dir, std::string& normalized) {
    std::vector<std::string> steps;
    // A path such as "/tmp/.." resolves to no steps and is refused, so the root can never be
    // emptied by this route.
    if (!AbsoluteSteps(dir, steps) || steps.empty()) return false;
    normalized = JoinSteps(steps.begin(), steps.end());
    return true;
}

// The folder itself, opened without following a link in its last component.
int OpenFolderNoFollow(const std::string& path) {
    // Links in earlier components are still followed. The path comes from JoinSteps and so has no
    // trailing slash, which would make the system follow a link in the last component after all.
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool DeletionAllowed(const std::string& path) {
    return !FileDeletePermission || FileDeletePermission(path, false);
}

// The entries of an open folder, without "." and "..".
std::vector<std::string> EntriesOf(int dirFd) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so a duplicate is handed over and the caller's
    // stays open. The two share one read position, which is why the listing is rewound before
    // reading. The names are collected in full first, so deleting entries afterwards does not
    // disturb the reading.
    int dupFd = ::dup(dirFd);
    if (dupFd < 0) return names;
    DIR* d = ::fdopendir(dupFd);
    if (!d) {
        ::close(dupFd);
        return names;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

bool IsFolderEntry(int dirFd, const std::string& entry) {
    struct stat st {};
    // A link to a folder is not a folder here, so the removals unlink the link itself and leave
    // its target alone.
    return ::fstatat(dirFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// depth is the number of levels that may still be entered below this folder. With 0 a folder
// holding only files is removed, but the first subfolder met makes the call fail; with 1 its
// direct subfolders may go, provided they hold no folders. Nothing is rolled back, so files
// deleted before a failure stay deleted.
bool RemoveTreeRecursive(int parentFd, const std::string& entry, const std::string& path, int depth) {
    int fd = ::openat(parentFd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that vanished since the listing counts as removed; a link put in its place fails
    // the open and stops the removal.
    if (fd < 0) return errno == ENOENT;
    IFileLibObserver& observer = FileLibObserver();
    observer.SendFmtMsg(Format("REMOVEDATA FileLib.fileRemoveTreeRecursive with directory %s and DepthLevel %s",
                               {path, IntToStr(depth)}));
    bool ok = observer.PathSecureForRemoval(path);
    if (ok) {
        for (const std::string& name : EntriesOf(fd)) {
            std::string child = path + "/" + name;
            if (IsFolderEntry(fd, name)) {
                ok = depth > 0 && RemoveTreeRecursive(fd, name, child, depth - 1);
            } else {
                ok = DeletionAllowed(child) && ::unlinkat(fd, name.c_str(), 0) == 0;
            }
            if (!ok) break;
        }
    }
    ::close(fd);
    // The folder goes last and through its parent's descriptor. The system refuses to remove a
    // folder that is not empty, so an entry added meanwhile, or a listing that failed and looked
    // empty, ends in false.
    return ok && ::unlinkat(parentFd, entry.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

bool fileRemoveFilesInDir(const std::string& dir) {
    std::string path;
    if (!QualifiesForRemoval(dir, path)) return false;
    int fd = OpenFolderNoFollow(path);
    if (fd < 0) return false;
    IFileLibObserver& observer = FileLibObserver();
    observer.SendFmtMsg(Format("REMOVEDATA FileLib.fileRemoveFilesInDir with directory %s", {path}));
    bool ok = observer.PathSecureForRemoval(path);
    if (ok) {
        for (const std::string& name : EntriesOf(fd)) {
            // Subfolders are passed over without affecting the result, and the folder itself
            // stays.
            if (IsFolderEntry(fd, name)) continue;
            ok = DeletionAllowed(path + "/" + name) && ::unlinkat(fd, name.c_str(), 0) == 0;
            if (!ok) break;
        }
    }
    ::close(fd);
    return ok;
}

namespace {
// The entry `name` of the open folder as it is spelt there: the exact name when it exists, else
// the first whose name equals it ignoring ASCII case; empty when none.
std::string EntryIgnoringCase(int dirFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    for (const std::string& entry : EntriesOf(dirFd))
        if (SameTextAscii(entry, name)) return entry;
    return {};
}
}  // namespace

TFolderRemoval fileRemoveFolderBelow(const std::string& base, const std::vector<std::string>& steps) {
    std::string path;
    if (steps.empty() || !QualifiesForRemoval(base, path)) return TFolderRemoval::NotAFolder;
    // Each step must be a single plain name, because a slash or ".." handed to openat would lead
    // out of the folder opened before it.
    for (const std::string& step : steps)
        if (step.empty() || step == "." || step == ".." || step.find('/') != std::string::npos)
            return TFolderRemoval::NotAFolder;
    int parentFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return errno == ENOENT ? TFolderRemoval::Missing : TFolderRemoval::NotAFolder;
    std::string entry;
    int fd = -1;
    for (size_t i = 0; i < steps.size(); ++i) {
        entry = EntryIgnoringCase(parentFd, steps[i]);
        if (entry.empty()) {
            ::close(parentFd);
            return TFolderRemoval::Missing;
        }
        // The name as found on disk goes into the path, so the log, the observer and the
        // permission hook see the real spelling.
        path += "/" + entry;
        fd = ::openat(parentFd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::close(parentFd);
            return TFolderRemoval::NotAFolder;  // a link, a file or a folder we may not enter
        }
        // After the last step both descriptors stay open: fd is the folder to empty, parentFd the
        // one it is removed from. With steps "logs" and "old", the first round moves parentFd to
        // logs, the second leaves it there and opens old as fd.
        if (i + 1 < steps.size()) {
            ::close(parentFd);
            parentFd = fd;
        }
    }
    IFileLibObserver& observer = FileLibObserver();
    observer.SendFmtMsg(Format("REMOVEDATA FileLib.fileRemoveFolderBelow with directory %s", {path}));
    bool ok = observer.PathSecureForRemoval(path);
    bool subfolders = false;
    if (ok) {
        for (const std::string& name : EntriesOf(fd)) {
            if (IsFolderEntry(fd, name)) {
                subfolders = true;
                continue;
            }
            ok = DeletionAllowed(path + "/" + name) && ::unlinkat(fd, name.c_str(), 0) == 0;
            if (!ok) break;
        }
    }
    ::close(fd);
    TFolderRemoval result = TFolderRemoval::Failed;
    // Failed remains when the observer refused the path or a file could not be deleted. With
    // subfolders present the removal is not even tried, though the files beside them are already
    // gone.
    if (ok && !subfolders && ::unlinkat(parentFd, entry.c_str(), AT_REMOVEDIR) == 0)
        result = TFolderRemoval::Removed;
    else if (ok)
        result = TFolderRemoval::Kept;  // a subfolder, or an entry that came meanwhile
    ::close(parentFd);
    return result;
}

std::vector<std::string> TreeRemovalBaseFolders() {
    return {TempDirectory(), AppDataDirectory(), LocalAppDataDirectory()};
}

TRemovalTarget TreeRemovalTarget(const std::string& dir, const std::vector<std::string>& bases) {
    std::vector<std::string> steps, baseSteps;
    if (!AbsoluteSteps(dir, steps)) return {};
    for (const std::string& base : bases) {
        // Whole names are compared, so "/tmpx/a" does not lie below "/tmp", and a folder equal to
        // a base is refused. The size test must come before the comparison, which reads as many
        // names from steps as the base has. For base "/tmp", "/tmp/x/../run/a" gives the steps run
        // and a. The first matching base wins.
        if (!AbsoluteSteps(base, baseSteps) || baseSteps.empty() || baseSteps.size() >= steps.size() ||
            !std::equal(baseSteps.begin(), baseSteps.end(), steps.begin()))
            continue;
        return {JoinSteps(baseSteps.begin(), baseSteps.end()),
                std::vector<std::string>(steps.begin() + static_cast<std::ptrdiff_t>(baseSteps.size()), steps.end())};
    }
    return {};
}

bool fileRemoveTree(const std::string& dir, int depthLevel) {
    const TRemovalTarget target = TreeRemovalTarget(dir, TreeRemovalBaseFolders());
    if (target.Steps.empty()) return false;
    const std::string path = target.Base + JoinSteps(target.Steps.begin(), target.Steps.end());
    FileLibObserver().SendFmtMsg(
        Format("REMOVEDATA FileLib.fileRemoveTree with directory %s and DepthLevel %d", {path, depthLevel}));
    // The base folder is configuration and may lie behind links; below it no link is followed, so
    // a link planted on the way cannot lead the removal elsewhere.
    int parentFd = ::open(target.Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return errno == ENOENT;  // a missing folder counts as removed
    for (size_t i = 0; i + 1 < target.Steps.size(); ++i) {
        int next = ::openat(parentFd, target.Steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once, because the close that follows may change errno before it is examined.
        const int openErrno = errno;
        ::close(parentFd);
        if (next < 0) return openErrno == ENOENT;
        parentFd = next;
    }
    // The walk stopped one step short: the last folder is examined and removed through its parent,
    // so parentFd must stay open until then.
    const std::string& entry = target.Steps.back();
    struct stat st {};
    bool ok;
    if (::fstatat(parentFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        ok = errno == ENOENT;
    else if (!S_ISDIR(st.st_mode))
        ok = false;  // a link or file in place of the folder: nothing to follow, nothing removed
    else
        ok = RemoveTreeRecursive(parentFd, entry, path, depthLevel);
    ::close(parentFd);
    return ok;
}
