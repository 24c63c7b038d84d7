#include "platform/shared_file.h"

#include "platform/file_calls.h"
#include "platform/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct flock OneByte(short type, int64_t offset) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    return fl;
}

bool SetMark(int fd, int64_t offset) {
    struct flock fl = OneByte(F_RDLCK, offset);
    return RepeatInterrupted([&] { return fcntl(fd, F_OFD_SETLK, &fl); }) == 0;
}

// True when a handle other than `fd` holds a mark on `offset`.
bool MarkedByOthers(int fd, int64_t offset) {
    struct flock fl = OneByte(F_WRLCK, offset);
    if (RepeatInterrupted([&] { return fcntl(fd, F_OFD_GETLK, &fl); }) != 0) return true;
    return fl.l_type != F_UNLCK;
}

// True when a handle other than `fd` has the file open (its open marks) or holds a byte-range lock
// below the marks. Another guarded action's deny marks alone do not count.
bool HeldByOthers(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = kShareMarkBase;
    if (RepeatInterrupted([&] { return fcntl(fd, F_OFD_GETLK, &fl); }) != 0 || fl.l_type != F_UNLCK) return true;
    return MarkedByOthers(fd, kMarkOpenRead) || MarkedByOthers(fd, kMarkOpenWrite);
}

// Whether `fd` still names the file that `name` names. Between an open and its marks another
// process may delete or rename the file (its marks did not stop that yet) and a third create a new
// one under the name: a handle on the old file would then share nothing with the new file's users.
bool StillNamesFile(int fd, const std::string& name) {
    struct stat held {}, named {};
    if (fstat(fd, &held) != 0 || held.st_nlink == 0) return false;
    return stat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Whether `name` is a symbolic link itself.
bool IsLink(const std::string& name) {
    struct stat st {};
    return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The Windows code of a failed open of `name` (errno set by it); Windows tells a missing folder
// from a missing file. `noFollow`: the open refused to follow a link under the name.
DWORD OpenError(const std::string& name, bool noFollow = false) {
    const int failure = errno;
    if (noFollow && failure == ELOOP && IsLink(name)) return ERROR_FILE_IS_LINK;
    if (failure != ENOENT) return WinErrorFromErrno(failure);
    const std::string folder = ExtractFileDir(name);
    return !folder.empty() && !DirectoryExists(folder) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}

int AboveStdStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

}  // namespace

void (*SharedFileOpenedHook)(int fd) = nullptr;

namespace {

// One try of OpenSharedFile; `replaced` tells that the file left its name before the marks held.
int TryOpenShared(const std::string& path, FileAccess access, FileShare share, FileDisposition disposition,
                  DWORD& error, bool& replaced) {
    const bool read = access != FileAccess::Write;
    const bool write = access != FileAccess::Read;
    const bool denyRead = share == FileShare::None || share == FileShare::Write;
    const bool denyWrite = share == FileShare::None || share == FileShare::Read;
    // Write-only access still opens for reading too: the marks are shared read locks, which need a
    // readable descriptor.
    int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (disposition == FileDisposition::CreateAlways) flags |= O_CREAT;
    if (disposition == FileDisposition::CreateNew) flags |= O_CREAT | O_EXCL;
    // What is written or made is the file under the name, never the target of a link planted there.
    const bool writes = write || disposition != FileDisposition::OpenExisting;
    if (writes) flags |= O_NOFOLLOW;
    const std::string name = ResolvePath(path);
    // Without blocking: a pipe planted under the name would hold the open until a writer came.
    int fd = AboveStdStreams(RepeatInterrupted([&] { return open(name.c_str(), flags | O_NONBLOCK, 0666); }));
    if (fd < 0) {
        error = OpenError(name, writes);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (SharedFileOpenedHook) SharedFileOpenedHook(fd);
    struct stat st {};
    if (fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || (writes && !S_ISREG(st.st_mode)))) {
        close(fd);
        error = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_REGULAR_FILE;
        return -1;
    }
    // Marks first, then the check: of two racing opens that exclude each other at most one
    // passes (both may fail, as if the other had been first).
    bool marked = (!read || SetMark(fd, kMarkOpenRead)) && (!write || SetMark(fd, kMarkOpenWrite)) &&
                  (!denyRead || SetMark(fd, kMarkDenyRead)) && (!denyWrite || SetMark(fd, kMarkDenyWrite));
    if (!marked) {
        error = WinErrorFromErrno(errno);
        close(fd);
        return -1;
    }
    bool conflict = (read && MarkedByOthers(fd, kMarkDenyRead)) || (write && MarkedByOthers(fd, kMarkDenyWrite)) ||
                    (denyRead && MarkedByOthers(fd, kMarkOpenRead)) ||
                    (denyWrite && MarkedByOthers(fd, kMarkOpenWrite));
    if (conflict) {
        close(fd);
        error = ERROR_SHARING_VIOLATION;
        return -1;
    }
    // Checked after the marks: from here on a guarded delete or rename sees them and keeps off.
    if (!StillNamesFile(fd, name)) {
        close(fd);
        replaced = true;
        return -1;
    }
    if (disposition == FileDisposition::CreateAlways && RepeatInterrupted([&] { return ftruncate(fd, 0); }) != 0) {
        error = WinErrorFromErrno(errno);
        close(fd);
        return -1;
    }
    error = ERROR_SUCCESS;
    return fd;
}

// One try of RunOnUnusedFile; `replaced` as in TryOpenShared.
DWORD TryRunOnUnused(const std::string& path, const std::function<DWORD(const std::string& name)>& action,
                     bool& replaced) {
    std::string name = ResolvePath(path);
    // A link is acted on itself: no handle holds it open, and its target is no business of the action.
    int fd = RepeatInterrupted([&] { return open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0 && errno == ELOOP && IsLink(name)) return action(name);
    if (fd < 0) return OpenError(name);
    if (SharedFileOpenedHook) SharedFileOpenedHook(fd);
    // Denying everything while we look keeps a racing open from slipping in before the action.
    DWORD result = ERROR_SUCCESS;
    if (!SetMark(fd, kMarkDenyRead) || !SetMark(fd, kMarkDenyWrite)) {
        result = WinErrorFromErrno(errno);
    } else if (HeldByOthers(fd)) {
        result = ERROR_SHARING_VIOLATION;
    } else if (!StillNamesFile(fd, name)) {
        replaced = true;
    } else {
        result = action(name);
    }
    close(fd);
    return result;
}

}  // namespace

int OpenSharedFile(const std::string& path, FileAccess access, FileShare share, FileDisposition disposition,
                   DWORD& error) {
    for (int attempt = 0; attempt < kSharedFileAttempts; ++attempt) {
        bool replaced = false;
        int fd = TryOpenShared(path, access, share, disposition, error, replaced);
        if (!replaced) return fd;
    }
    error = ERROR_SHARING_VIOLATION;
    return -1;
}

bool WidenSharing(int fd, FileShare share) {
    auto drop = [fd](int64_t offset) {
        struct flock fl = OneByte(F_UNLCK, offset);
        return RepeatInterrupted([&] { return fcntl(fd, F_OFD_SETLK, &fl); }) == 0;
    };
    const bool keepDenyRead = share == FileShare::None || share == FileShare::Write;
    const bool keepDenyWrite = share == FileShare::None || share == FileShare::Read;
    return (keepDenyRead || drop(kMarkDenyRead)) && (keepDenyWrite || drop(kMarkDenyWrite));
}

DWORD DeleteUnusedFile(const std::string& path) {
    return RunOnUnusedFile(path, [](const std::string& name) {
        return RemoveName(name) == 0 ? ERROR_SUCCESS : WinErrorFromErrno(errno);
    });
}

DWORD RunOnUnusedFile(const std::string& path, const std::function<DWORD(const std::string& name)>& action) {
    for (int attempt = 0; attempt < kSharedFileAttempts; ++attempt) {
        bool replaced = false;
        DWORD result = TryRunOnUnused(path, action, replaced);
        if (!replaced) return result;
    }
    return ERROR_SHARING_VIOLATION;
}
