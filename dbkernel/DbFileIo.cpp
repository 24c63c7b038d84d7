#include "dbkernel/DbFileIo.h"

#include "platform/win_error.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

int ReadAt(TOSHandle File, int64_t Pos, void* Buffer, int Count) {
    if (Pos < 0 || Count < 0) return -1;
    char* out = static_cast<char*>(Buffer);
    int done = 0;
    while (done < Count) {
        ssize_t n = pread(File, out + done, Count - done, Pos + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done ? done : -1;
        }
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

void (*FileWrittenHook)(TOSHandle file) = nullptr;

bool WriteAt(TOSHandle File, int64_t Pos, const void* Buffer, int Count) {
    if (Pos < 0 || Count < 0) return false;
    const char* in = static_cast<const char*>(Buffer);
    int done = 0;
    while (done < Count) {
        ssize_t n = pwrite(File, in + done, Count - done, Pos + done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<int>(n);
    }
    if (FileWrittenHook) FileWrittenHook(File);
    return true;
}

bool WriteRecordAt(TOSHandle File, int64_t Pos, const void* Record, int Count, int32_t StoredLen) {
    if (Count < static_cast<int>(sizeof StoredLen)) return false;
    iovec parts[2] = {{&StoredLen, sizeof StoredLen},
                      {const_cast<char*>(static_cast<const char*>(Record)) + sizeof StoredLen,
                       static_cast<size_t>(Count) - sizeof StoredLen}};
    ssize_t n = pwritev(File, parts, 2, Pos);
    if (n == Count) {
        if (FileWrittenHook) FileWrittenHook(File);
        return true;
    }
    // A short or interrupted write: finish it piecewise.
    return WriteAt(File, Pos, &StoredLen, sizeof StoredLen) &&
           WriteAt(File, Pos + sizeof StoredLen, static_cast<const char*>(Record) + sizeof StoredLen,
                   Count - static_cast<int>(sizeof StoredLen));
}

int64_t FileLength(TOSHandle File) {
    // Only the size is asked for: a query of the time stamps (fstat) makes the file system give
    // the next write a fine-grained time stamp and log the inode for it, which more than doubled
    // the cost of every record write that follows a length check.
    struct statx st;
    if (statx(File, "", AT_EMPTY_PATH, STATX_SIZE, &st) != 0 || !(st.stx_mask & STATX_SIZE)) return -1;
    return static_cast<int64_t>(st.stx_size);
}

bool TruncateAt(TOSHandle File, int64_t Pos) {
    if (Pos < 0 || ftruncate(File, Pos) != 0) return false;
    if (FileWrittenHook) FileWrittenHook(File);
    return true;
}

TRetryWait::TRetryWait() : FStart(OsGetTickCount()) {}

bool TRetryWait::Pause() {
    if (OsGetTickCount() - FStart >= DK_RETRY_LIMIT_MS) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(FSleepUs));
    FSleepUs = std::min<uint32_t>(FSleepUs * 2, 5000);
    return true;
}

int OpenFileRetrying(const std::string& Name, TOSHandle& Handle, int& Error, int Flags) {
    TRetryWait wait;
    for (;;) {
        int r = OsOpenFile(Name, Handle, Error, Flags);
        if (r == 0 || Error != static_cast<int>(ERROR_SHARING_VIOLATION) || !wait.Pause()) return r;
    }
}
