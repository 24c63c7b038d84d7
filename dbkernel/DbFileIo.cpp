#include "dbkernel/DbFileIo.h"

#include "platform/file_calls.h"
#include "platform/win_error.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The bytes held back for a file: [Pos, Pos + Bytes.size()).
struct TWriteBehind {
    TOSHandle File = -1;
    int64_t Pos = 0;
    std::vector<uint8_t> Bytes;
    bool Failed = false;
};
// Usually empty, or the one temporary database being written.
std::vector<TWriteBehind> gBehind;

TWriteBehind* BehindOf(TOSHandle File) {
    for (TWriteBehind& behind : gBehind)
        if (behind.File == File) return &behind;
    return nullptr;
}

bool PutAt(TOSHandle File, int64_t Pos, const void* Buffer, int64_t Count) {
    return WriteWholeAt(File, Buffer, Count, Pos) == Count;
}

bool Flush(TWriteBehind& behind) {
    if (behind.Bytes.empty() || behind.Failed) return !behind.Failed;
    behind.Failed = !PutAt(behind.File, behind.Pos, behind.Bytes.data(), static_cast<int64_t>(behind.Bytes.size()));
    behind.Pos += static_cast<int64_t>(behind.Bytes.size());
    behind.Bytes.clear();
    if (!behind.Failed && FileWrittenHook) FileWrittenHook(behind.File);
    return !behind.Failed;
}

// A write of `head` then `tail` at Pos, as the file's held bytes take it: Held when it joins them
// (it goes on where they end and they stay within kWriteBehindBytes); else the held bytes are
// written first and the caller writes through, or Failed when they cannot be. A file holding
// nothing back is always written through.
enum class THold { Held, Through, Failed };
THold HoldBack(TOSHandle File, int64_t Pos, const void* head, int headCount, const void* tail = nullptr,
               int tailCount = 0) {
    TWriteBehind* behind = gBehind.empty() ? nullptr : BehindOf(File);
    if (!behind) return THold::Through;
    const int count = headCount + tailCount;
    const auto held = static_cast<int64_t>(behind->Bytes.size());
    const bool follows = held == 0 || Pos == behind->Pos + held;
    if (behind->Failed || !follows || held + count > kWriteBehindBytes) {
        if (!Flush(*behind)) return THold::Failed;
        if (count > kWriteBehindBytes) return THold::Through;
    }
    if (behind->Bytes.empty()) behind->Pos = Pos;
    const auto* h = static_cast<const uint8_t*>(head);
    const auto* t = static_cast<const uint8_t*>(tail);
    behind->Bytes.insert(behind->Bytes.end(), h, h + headCount);
    if (tailCount > 0) behind->Bytes.insert(behind->Bytes.end(), t, t + tailCount);
    return THold::Held;
}

}  // namespace

void WriteBehindStart(TOSHandle File) {
    if (File < 0 || BehindOf(File)) return;
    gBehind.push_back(TWriteBehind{File, 0, {}, false});
    gBehind.back().Bytes.reserve(kWriteBehindBytes);
}

bool WriteBehindFlush(TOSHandle File) {
    TWriteBehind* behind = BehindOf(File);
    return !behind || Flush(*behind);
}

bool WriteBehindEnd(TOSHandle File) {
    TWriteBehind* behind = BehindOf(File);
    if (!behind) return true;
    const bool ok = Flush(*behind);
    gBehind.erase(gBehind.begin() + (behind - gBehind.data()));
    return ok;
}

int ReadAt(TOSHandle File, int64_t Pos, void* Buffer, int Count) {
    if (Pos < 0 || Count < 0) return -1;
    if (!gBehind.empty() && !WriteBehindFlush(File)) return -1;
    return static_cast<int>(ReadWholeAt(File, Buffer, Count, Pos));
}

int ReadAtV(TOSHandle File, int64_t Pos, iovec* Parts, int PartCount) {
    if (Pos < 0 || PartCount < 0 || PartCount > IOV_MAX) return -1;
    if (!gBehind.empty() && !WriteBehindFlush(File)) return -1;
    // A short read goes on behind the bytes it gave.
    iovec* part = Parts;
    int left = PartCount, done = 0;
    while (left > 0) {
        const ssize_t n = RepeatInterrupted([&] { return preadv(File, part, left, Pos + done); });
        if (n < 0) return done ? done : -1;
        if (n == 0) break;
        done += static_cast<int>(n);
        for (size_t skip = static_cast<size_t>(n); left > 0 && skip > 0;) {
            const size_t take = std::min(skip, part->iov_len);
            part->iov_base = static_cast<char*>(part->iov_base) + take;
            part->iov_len -= take;
            skip -= take;
            if (part->iov_len == 0) ++part, --left;
        }
    }
    return done;
}

void (*FileWrittenHook)(TOSHandle file) = nullptr;

bool WriteAt(TOSHandle File, int64_t Pos, const void* Buffer, int Count) {
    if (Pos < 0 || Count < 0) return false;
    if (const THold hold = HoldBack(File, Pos, Buffer, Count); hold != THold::Through) return hold == THold::Held;
    if (!PutAt(File, Pos, Buffer, Count)) return false;
    if (FileWrittenHook) FileWrittenHook(File);
    return true;
}

bool WriteRecordAt(TOSHandle File, int64_t Pos, const void* Record, int Count, int32_t StoredLen) {
    if (Count < static_cast<int>(sizeof StoredLen)) return false;
    if (const THold hold = HoldBack(File, Pos, &StoredLen, sizeof StoredLen, static_cast<const char*>(Record) + sizeof StoredLen,
                                    Count - static_cast<int>(sizeof StoredLen));
        hold != THold::Through)
        return hold == THold::Held;
    iovec parts[2] = {{&StoredLen, sizeof StoredLen},
                      {const_cast<char*>(static_cast<const char*>(Record)) + sizeof StoredLen,
                       static_cast<size_t>(Count) - sizeof StoredLen}};
    const ssize_t n = RepeatInterrupted([&] { return pwritev(File, parts, 2, Pos); });
    if (n == Count) {
        if (FileWrittenHook) FileWrittenHook(File);
        return true;
    }
    // A write that failed or was cut short: finish it piecewise, the body first and the length
    // field last, so that a writer stopped in between leaves the block's length as it was: a free
    // block stays one, whatever its bytes hold, and at the end of the file the field stays zero,
    // which no record or free block stores (the repair at open takes it for the end of a cut append).
    return WriteAt(File, Pos + sizeof StoredLen, static_cast<const char*>(Record) + sizeof StoredLen,
                   Count - static_cast<int>(sizeof StoredLen)) &&
           WriteAt(File, Pos, &StoredLen, sizeof StoredLen);
}

int64_t FileLength(TOSHandle File) {
    // Only the size is asked for: a query of the time stamps (fstat) makes the file system give
    // the next write a fine-grained time stamp and log the inode for it, which more than doubled
    // the cost of every record write that follows a length check.
    if (!gBehind.empty() && !WriteBehindFlush(File)) return -1;
    struct statx st;
    if (statx(File, "", AT_EMPTY_PATH, STATX_SIZE, &st) != 0 || !(st.stx_mask & STATX_SIZE)) return -1;
    return static_cast<int64_t>(st.stx_size);
}

bool TruncateAt(TOSHandle File, int64_t Pos) {
    if (Pos < 0 || (!gBehind.empty() && !WriteBehindFlush(File))) return false;
    if (RepeatInterrupted([&] { return ftruncate(File, Pos); }) != 0) return false;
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
