#include "platform/shared_file.h"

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
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when a handle other than `fd` holds a mark on `offset`.
bool MarkedByOthers(int fd, int64_t offset) {
    struct flock fl = OneByte(F_WRLCK, offset);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

// The Windows code of a failed open of `name` (errno set by it); Windows tells a missing folder
// from a missing file.
DWORD OpenError(const std::string& name) {
    if (errno != ENOENT) return WinErrorFromErrno(errno);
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

int OpenSharedFile(const std::string& path, FileAccess access, FileShare share, FileDisposition disposition,
                   DWORD& error) {
    const bool read = access != FileAccess::Write;
    const bool write = access != FileAccess::Read;
    const bool denyRead = share == FileShare::None || share == FileShare::Write;
    const bool denyWrite = share == FileShare::None || share == FileShare::Read;
    // Write-only access still opens for reading too: the marks are shared read locks, which need a
    // readable descriptor.
    int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (disposition == FileDisposition::CreateAlways) flags |= O_CREAT;
    if (disposition == FileDisposition::CreateNew) flags |= O_CREAT | O_EXCL;
    const std::string name = ResolvePath(path);
    int fd = AboveStdStreams(open(name.c_str(), flags, 0666));
    if (fd < 0) {
        error = OpenError(name);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        error = ERROR_ACCESS_DENIED;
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
    if (disposition == FileDisposition::CreateAlways && ftruncate(fd, 0) != 0) {
        error = WinErrorFromErrno(errno);
        close(fd);
        return -1;
    }
    error = ERROR_SUCCESS;
    return fd;
}

DWORD DeleteUnusedFile(const std::string& path) {
    return RunOnUnusedFile(path, [](const std::string& name) {
        return unlink(name.c_str()) == 0 ? ERROR_SUCCESS : WinErrorFromErrno(errno);
    });
}

DWORD RunOnUnusedFile(const std::string& path, const std::function<DWORD(const std::string& name)>& action) {
    std::string name = ResolvePath(path);
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return OpenError(name);
    // Denying everything while we look keeps a racing open from slipping in before the action.
    DWORD result = ERROR_SUCCESS;
    if (!SetMark(fd, kMarkDenyRead) || !SetMark(fd, kMarkDenyWrite)) {
        result = WinErrorFromErrno(errno);
    } else if (MarkedByOthers(fd, kMarkOpenRead) || MarkedByOthers(fd, kMarkOpenWrite)) {
        result = ERROR_SHARING_VIOLATION;
    } else {
        result = action(name);
    }
    close(fd);
    return result;
}
