// Kill points for a program the tests run as a process of its own: loaded into it with LD_PRELOAD,
// this library counts the program's calls that change a file below one folder and kills the
// process with SIGKILL right after the nth of them, so that a test can stop the program after each
// of its changes in turn, the same interleaving every time.
//
//   NIM_KILL_POINT_FOLDER   the folder (an absolute path); calls on files elsewhere do not count
//   NIM_KILL_POINT_AFTER    n: the process is killed right after its nth counted call; 0 or unset:
//                           nothing is killed
//   NIM_KILL_POINT_COUNT    a file into which the number of counted calls is written when the
//                           process ends on its own (a dry run tells a test how many points there are)
//
// Counted calls: writes (write, writev, pwrite, pwritev), cuts (ftruncate), renames, links,
// unlinks, and opens that create a file.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct Settings {
    char Folder[PATH_MAX] = {};
    size_t FolderLength = 0;
    long After = 0;
    const char* CountFile = nullptr;
    Settings() {
        if (const char* folder = std::getenv("NIM_KILL_POINT_FOLDER")) {
            std::snprintf(Folder, sizeof Folder, "%s", folder);
            FolderLength = std::strlen(Folder);
            while (FolderLength > 1 && Folder[FolderLength - 1] == '/') Folder[--FolderLength] = '\0';
        }
        if (const char* after = std::getenv("NIM_KILL_POINT_AFTER")) After = std::strtol(after, nullptr, 10);
        CountFile = std::getenv("NIM_KILL_POINT_COUNT");
    }
};

const Settings& Config() {
    static const Settings settings;
    return settings;
}

std::atomic<long> gCount{0};

bool Below(const char* path) {
    const Settings& s = Config();
    if (s.FolderLength == 0 || !path) return false;
    return std::strncmp(path, s.Folder, s.FolderLength) == 0 && (path[s.FolderLength] == '/' || path[s.FolderLength] == '\0');
}

// The absolute path of a name as a call takes it (relative to the working folder or to dirFd).
bool PathBelow(int dirFd, const char* path) {
    if (!path) return false;
    if (path[0] == '/') return Below(path);
    char base[PATH_MAX];
    if (dirFd == AT_FDCWD) {
        if (!getcwd(base, sizeof base)) return false;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
        const ssize_t n = readlink(link, base, sizeof base - 1);
        if (n < 0) return false;
        base[n] = '\0';
    }
    char full[PATH_MAX * 2];
    std::snprintf(full, sizeof full, "%s/%s", base, path);
    return Below(full);
}

bool FdBelow(int fd) {
    if (fd < 0 || Config().FolderLength == 0) return false;
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    return Below(target);
}

// After a counted call that succeeded: the kill point, when it is this one.
void Counted() {
    const long n = gCount.fetch_add(1) + 1;
    if (Config().After > 0 && n == Config().After) kill(getpid(), SIGKILL);
}

template <typename R>
R AfterFd(int fd, R result) {
    if (result >= 0 && FdBelow(fd)) Counted();
    return result;
}

int AfterPath(int dirFd, const char* path, int result) {
    if (result == 0 && PathBelow(dirFd, path)) Counted();
    return result;
}

// An open (`call`) that creates the file counts; one of an existing file changes nothing.
template <typename Call>
int CountedOpen(int dirFd, const char* path, int flags, Call call) {
    struct stat st;
    const bool existed = (flags & O_CREAT) && fstatat(dirFd, path, &st, 0) == 0;
    const int fd = call();
    if (fd >= 0 && (flags & O_CREAT) && !existed && PathBelow(dirFd, path)) Counted();
    return fd;
}

struct WriteCount {
    ~WriteCount() {
        const char* file = Config().CountFile;
        if (!file) return;
        static const auto realOpen = Real<int (*)(const char*, int, ...)>("open");
        static const auto realWrite = Real<ssize_t (*)(int, const void*, size_t)>("write");
        const int fd = realOpen(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%ld\n", gCount.load());
        if (realWrite(fd, text, static_cast<size_t>(n)) != n) std::perror("kill points");
        close(fd);
    }
} gWriteCount;

mode_t ModeOf(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    return AfterFd(fd, real(fd, buf, count));
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return AfterFd(fd, real(fd, iov, iovcnt));
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return AfterFd(fd, real(fd, buf, count, offset));
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return AfterFd(fd, real(fd, buf, count, offset));
}

ssize_t pwritev(int fd, const struct iovec* iov, int iovcnt, off_t offset) {
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    return AfterFd(fd, real(fd, iov, iovcnt, offset));
}

ssize_t pwritev64(int fd, const struct iovec* iov, int iovcnt, off64_t offset) {
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off64_t)>("pwritev64");
    return AfterFd(fd, real(fd, iov, iovcnt, offset));
}

int ftruncate(int fd, off_t length) {
    static const auto real = Real<int (*)(int, off_t)>("ftruncate");
    return AfterFd(fd, real(fd, length));
}

int ftruncate64(int fd, off64_t length) {
    static const auto real = Real<int (*)(int, off64_t)>("ftruncate64");
    return AfterFd(fd, real(fd, length));
}

int rename(const char* oldpath, const char* newpath) {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    return AfterPath(AT_FDCWD, newpath, real(oldpath, newpath));
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    return AfterPath(newdirfd, newpath, real(olddirfd, oldpath, newdirfd, newpath));
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return AfterPath(newdirfd, newpath, real(olddirfd, oldpath, newdirfd, newpath, flags));
}

int link(const char* oldpath, const char* newpath) {
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    return AfterPath(AT_FDCWD, newpath, real(oldpath, newpath));
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return AfterPath(newdirfd, newpath, real(olddirfd, oldpath, newdirfd, newpath, flags));
}

int unlink(const char* path) {
    static const auto real = Real<int (*)(const char*)>("unlink");
    return AfterPath(AT_FDCWD, path, real(path));
}

int unlinkat(int dirfd, const char* path, int flags) {
    static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
    return AfterPath(dirfd, path, real(dirfd, path, flags));
}

int open(const char* path, int flags, ...) {
    static const auto real = Real<int (*)(const char*, int, ...)>("open");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    return CountedOpen(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
    static const auto real = Real<int (*)(const char*, int, ...)>("open64");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    return CountedOpen(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int openat(int dirfd, const char* path, int flags, ...) {
    static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    return CountedOpen(dirfd, path, flags, [&] { return real(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
    static const auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    return CountedOpen(dirfd, path, flags, [&] { return real(dirfd, path, flags, mode); });
}

}  // extern "C"
