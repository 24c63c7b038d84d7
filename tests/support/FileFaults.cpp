// The test executables' own definitions of the file calls that FileFaults.h lets fail. Each takes
// libc's definition through dlsym(RTLD_NEXT) and calls it unless the call is the one armed to fail.

#include "support/FileFaults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <vector>

namespace file_faults {
namespace {

constexpr int kKinds = 9;

struct Armed {
    std::atomic<int> Count{0};
    std::atomic<int> Nth{0};  // 0: nothing armed
    std::atomic<int> Error{EIO};
    std::atomic<bool> FromThenOn{false};
    std::atomic<bool> Short{false};  // the armed call is cut short instead of failing
};

std::array<Armed, kKinds> gArmed;

Armed& Of(Kind kind) { return gArmed[static_cast<int>(kind)]; }

enum class Fate { Whole, Fail, Short };

// Counts the call and says what becomes of it; errno is set when it fails.
Fate FateOf(Kind kind) {
    Armed& a = Of(kind);
    const int n = a.Count.fetch_add(1, std::memory_order_relaxed) + 1;
    const int nth = a.Nth.load(std::memory_order_relaxed);
    if (nth == 0) return Fate::Whole;
    if (n == nth || (n > nth && a.FromThenOn.load(std::memory_order_relaxed))) {
        if (a.Short.load(std::memory_order_relaxed)) return Fate::Short;
        errno = a.Error.load(std::memory_order_relaxed);
        return Fate::Fail;
    }
    return Fate::Whole;
}

// For calls that cannot be cut short: whether the call fails.
bool Fails(Kind kind) { return FateOf(kind) == Fate::Fail; }

// The bytes a call cut short moves of the count it asks for.
size_t ShortOf(size_t count) { return count > 1 ? count / 2 : count; }

// Counts a read or write of `count` bytes: false when it fails (errno set), else the bytes it moves.
bool Moves(Kind kind, size_t& count) {
    switch (FateOf(kind)) {
        case Fate::Fail: return false;
        case Fate::Short: count = ShortOf(count); return true;
        case Fate::Whole: return true;
    }
    return true;
}

// The parts of a vectored read or write: as given, or the first of their bytes when the call is cut
// short (`kept` holds the trimmed copy).
const iovec* PartsOf(Kind kind, const iovec* iov, int& iovcnt, std::vector<iovec>& kept, bool& fails) {
    fails = false;
    const Fate fate = FateOf(kind);
    if (fate == Fate::Fail) fails = true;
    if (fate != Fate::Short || iovcnt <= 0) return iov;
    size_t total = 0;
    for (int i = 0; i < iovcnt; ++i) total += iov[i].iov_len;
    size_t left = ShortOf(total);
    for (int i = 0; i < iovcnt && left > 0; ++i) {
        kept.push_back({iov[i].iov_base, std::min(left, iov[i].iov_len)});
        left -= kept.back().iov_len;
    }
    iovcnt = static_cast<int>(kept.size());
    return kept.data();
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The call after which a hook runs: one at a time.
struct Paused {
    std::atomic<int> Kind{-1};  // -1: nothing armed
    std::atomic<int> Count{0};
    std::atomic<int> Nth{0};
    std::atomic<void (*)()> Hook{nullptr};
};

Paused gPaused;

// Counts the call of its kind when it ends and runs the hook after the armed one, errno kept.
class AfterCall {
public:
    explicit AfterCall(file_faults::Kind kind) : FKind(static_cast<int>(kind)) {}
    ~AfterCall() {
        if (gPaused.Kind.load(std::memory_order_relaxed) != FKind) return;
        if (gPaused.Count.fetch_add(1) + 1 != gPaused.Nth.load()) return;
        gPaused.Kind.store(-1);  // disarmed first: the hook's own calls do not count
        const int saved = errno;
        if (void (*hook)() = gPaused.Hook.load()) hook();
        errno = saved;
    }
    AfterCall(const AfterCall&) = delete;
    AfterCall& operator=(const AfterCall&) = delete;

private:
    int FKind;
};

// The writes followed for LosePagesOnFailedSync: the bytes each positioned write replaced.
struct Replaced {
    dev_t Device;
    ino_t Inode;
    off64_t Offset;
    std::vector<uint8_t> Before;  // the bytes the file held there
    size_t Count;                 // the bytes the write asked for: those past Before were appended
};

struct Pages {
    std::atomic<bool> On{false};
    std::mutex Lock;
    std::vector<Replaced> Writes;
};

Pages& Followed() {
    static auto& pages = *new Pages();  // calls may come from destructors at exit
    return pages;
}

bool FileOf(int fd, dev_t& device, ino_t& inode) {
    static const auto real = Real<int (*)(int, struct stat*)>("fstat");
    struct stat st {};
    if (real(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

// Before a positioned write of `count` bytes at `offset`: what it is about to replace.
void BeforeWrite(int fd, off64_t offset, size_t count) {
    Pages& pages = Followed();
    if (!pages.On.load() || count == 0) return;
    Replaced r{};
    if (!FileOf(fd, r.Device, r.Inode)) return;
    static const auto readReal = Real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    r.Before.resize(count);
    const ssize_t n = readReal(fd, r.Before.data(), count, offset);
    r.Before.resize(n > 0 ? static_cast<size_t>(n) : 0);
    r.Offset = offset;
    r.Count = count;
    const std::lock_guard<std::mutex> guard(pages.Lock);
    pages.Writes.push_back(std::move(r));
}

size_t TotalOf(const iovec* iov, int iovcnt) {
    size_t total = 0;
    for (int i = 0; i < iovcnt; ++i) total += iov[i].iov_len;
    return total;
}

// After a flush of `fd`: a failed one puts back what the file's followed writes replaced, newest
// first; either way they are no longer followed.
void AfterSync(int fd, bool failed) {
    Pages& pages = Followed();
    if (!pages.On.load()) return;
    dev_t device;
    ino_t inode;
    if (!FileOf(fd, device, inode)) return;
    static const auto writeReal = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const std::lock_guard<std::mutex> guard(pages.Lock);
    for (auto it = pages.Writes.rbegin(); failed && it != pages.Writes.rend(); ++it) {
        if (it->Device != device || it->Inode != inode) continue;
        std::vector<uint8_t> bytes = it->Before;
        bytes.resize(it->Count, 0);
        writeReal(fd, bytes.data(), bytes.size(), it->Offset);
    }
    std::erase_if(pages.Writes, [&](const Replaced& r) { return r.Device == device && r.Inode == inode; });
}

bool IsLockCommand(int cmd) {
    return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

}  // namespace

void FailNth(Kind kind, int nth, int error, bool fromThenOn) {
    Armed& a = Of(kind);
    a.Nth.store(0);
    a.Count.store(0);
    a.Error.store(error);
    a.FromThenOn.store(fromThenOn);
    a.Short.store(false);
    a.Nth.store(nth);
}

void ShortNth(Kind kind, int nth, bool fromThenOn) {
    Armed& a = Of(kind);
    a.Nth.store(0);
    a.Count.store(0);
    a.FromThenOn.store(fromThenOn);
    a.Short.store(true);
    a.Nth.store(nth);
}

void Clear() {
    for (Armed& a : gArmed) a.Nth.store(0);
}

int Count(Kind kind) { return Of(kind).Count.load(); }

void AfterNth(Kind kind, int nth, void (*hook)()) {
    gPaused.Kind.store(-1);
    gPaused.Count.store(0);
    gPaused.Nth.store(nth);
    gPaused.Hook.store(hook);
    if (nth > 0) gPaused.Kind.store(static_cast<int>(kind));
}

void LosePagesOnFailedSync(bool on) {
    Pages& pages = Followed();
    const std::lock_guard<std::mutex> guard(pages.Lock);
    pages.On.store(on);
    pages.Writes.clear();
}

void ResetCounts() {
    for (Armed& a : gArmed) a.Count.store(0);
}

}  // namespace file_faults

using file_faults::AfterCall;
using file_faults::AfterSync;
using file_faults::BeforeWrite;
using file_faults::TotalOf;
using file_faults::Fails;
using file_faults::IsLockCommand;
using file_faults::Kind;
using file_faults::Moves;
using file_faults::PartsOf;
using file_faults::Real;

extern "C" {

ssize_t read(int fd, void* buf, size_t count) {
    static const auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
    const AfterCall after(Kind::Read);
    if (!Moves(Kind::Read, count)) return -1;
    return real(fd, buf, count);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    const AfterCall after(Kind::Read);
    if (!Moves(Kind::Read, count)) return -1;
    return real(fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off64_t offset) {
    static const auto real = Real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    const AfterCall after(Kind::Read);
    if (!Moves(Kind::Read, count)) return -1;
    return real(fd, buf, count, offset);
}

ssize_t preadv(int fd, const struct iovec* iov, int iovcnt, off_t offset) {
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("preadv");
    const AfterCall after(Kind::Read);
    std::vector<iovec> kept;
    bool fails = false;
    iov = PartsOf(Kind::Read, iov, iovcnt, kept, fails);
    if (fails) return -1;
    return real(fd, iov, iovcnt, offset);
}

ssize_t preadv64(int fd, const struct iovec* iov, int iovcnt, off64_t offset) {
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off64_t)>("preadv64");
    const AfterCall after(Kind::Read);
    std::vector<iovec> kept;
    bool fails = false;
    iov = PartsOf(Kind::Read, iov, iovcnt, kept, fails);
    if (fails) return -1;
    return real(fd, iov, iovcnt, offset);
}

ssize_t write(int fd, const void* buf, size_t count) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    const AfterCall after(Kind::Write);
    if (!Moves(Kind::Write, count)) return -1;
    return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const AfterCall after(Kind::Write);
    if (!Moves(Kind::Write, count)) return -1;
    BeforeWrite(fd, offset, count);
    return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
    static const auto real = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const AfterCall after(Kind::Write);
    if (!Moves(Kind::Write, count)) return -1;
    BeforeWrite(fd, offset, count);
    return real(fd, buf, count, offset);
}

ssize_t pwritev(int fd, const struct iovec* iov, int iovcnt, off_t offset) {
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    const AfterCall after(Kind::Write);
    std::vector<iovec> kept;
    bool fails = false;
    iov = PartsOf(Kind::Write, iov, iovcnt, kept, fails);
    if (fails) return -1;
    BeforeWrite(fd, offset, TotalOf(iov, iovcnt));
    return real(fd, iov, iovcnt, offset);
}

ssize_t pwritev64(int fd, const struct iovec* iov, int iovcnt, off64_t offset) {
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off64_t)>("pwritev64");
    const AfterCall after(Kind::Write);
    std::vector<iovec> kept;
    bool fails = false;
    iov = PartsOf(Kind::Write, iov, iovcnt, kept, fails);
    if (fails) return -1;
    BeforeWrite(fd, offset, TotalOf(iov, iovcnt));
    return real(fd, iov, iovcnt, offset);
}

int ftruncate(int fd, off_t length) {
    static const auto real = Real<int (*)(int, off_t)>("ftruncate");
    const AfterCall after(Kind::Cut);
    if (Fails(Kind::Cut)) return -1;
    return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    static const auto real = Real<int (*)(int, off64_t)>("ftruncate64");
    const AfterCall after(Kind::Cut);
    if (Fails(Kind::Cut)) return -1;
    return real(fd, length);
}

int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    const AfterCall after(Kind::Sync);
    const bool failed = Fails(Kind::Sync);
    AfterSync(fd, failed);
    return failed ? -1 : real(fd);
}

// Only a call that waits for the writes is a flush; one that only starts them answers nothing.
int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
    static const auto real = Real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    if (!(flags & SYNC_FILE_RANGE_WAIT_AFTER)) return real(fd, offset, nbytes, flags);
    const AfterCall after(Kind::Sync);
    const bool failed = Fails(Kind::Sync);
    AfterSync(fd, failed);
    return failed ? -1 : real(fd, offset, nbytes, flags);
}

int fdatasync(int fd) {
    static const auto real = Real<int (*)(int)>("fdatasync");
    const AfterCall after(Kind::Sync);
    const bool failed = Fails(Kind::Sync);
    AfterSync(fd, failed);
    return failed ? -1 : real(fd);
}

using TFcntl = int (*)(int, int, ...);

// Every fcntl command's third argument, where it has one, is an int or a pointer: passed on as a
// pointer-sized value, it reaches libc as it came.
static int FcntlThrough(TFcntl real, int fd, int cmd, va_list ap) {
    void* arg = va_arg(ap, void*);
    if (!IsLockCommand(cmd)) return real(fd, cmd, arg);
    const AfterCall after(Kind::Lock);
    if (Fails(Kind::Lock)) return -1;
    return real(fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...) {
    static const auto real = Real<TFcntl>("fcntl");
    va_list ap;
    va_start(ap, cmd);
    const int r = FcntlThrough(real, fd, cmd, ap);
    va_end(ap);
    return r;
}

int fcntl64(int fd, int cmd, ...) {
    static const auto real = Real<TFcntl>("fcntl64");
    va_list ap;
    va_start(ap, cmd);
    const int r = FcntlThrough(real, fd, cmd, ap);
    va_end(ap);
    return r;
}

int rename(const char* oldpath, const char* newpath) {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    const AfterCall after(Kind::Rename);
    if (Fails(Kind::Rename)) return -1;
    return real(oldpath, newpath);
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    const AfterCall after(Kind::Rename);
    if (Fails(Kind::Rename)) return -1;
    return real(olddirfd, oldpath, newdirfd, newpath);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    const AfterCall after(Kind::Rename);
    if (Fails(Kind::Rename)) return -1;
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int unlink(const char* path) {
    static const auto real = Real<int (*)(const char*)>("unlink");
    const AfterCall after(Kind::Unlink);
    if (Fails(Kind::Unlink)) return -1;
    return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
    const AfterCall after(Kind::Unlink);
    if (Fails(Kind::Unlink)) return -1;
    return real(dirfd, path, flags);
}

int fstat(int fd, struct stat* st) {
    static const auto real = Real<int (*)(int, struct stat*)>("fstat");
    const AfterCall after(Kind::Stat);
    if (Fails(Kind::Stat)) return -1;
    return real(fd, st);
}

int fstat64(int fd, struct stat64* st) {
    static const auto real = Real<int (*)(int, struct stat64*)>("fstat64");
    const AfterCall after(Kind::Stat);
    if (Fails(Kind::Stat)) return -1;
    return real(fd, st);
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st) {
    static const auto real = Real<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    if ((mask & STATX_NLINK) && Fails(Kind::Stat)) return -1;
    if (!(mask & STATX_NLINK) && (mask & STATX_SIZE) && Fails(Kind::Length)) return -1;
    return real(dirfd, path, flags, mask, st);
}

}  // extern "C"
