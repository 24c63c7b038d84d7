/*
 * Wraps descriptors and the platform helpers in calls that report failure through their result, as
 * 0/-1, a Windows error code or a byte count. Opening and creating both go through one helper,
 * which yields the descriptor that the read, write, seek and lock calls then take. Reads, writes
 * and cutting work at the descriptor's own position, so a caller has to seek first. Apart from
 * that position and the files, the only state kept here is the message box handler, guarded by a
 * mutex.
 */
#include "dbkernel/OpSys.h"

#include "platform/file_calls.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/shared_file.h"
#include "platform/win_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Error is written on success too, so callers must go by the result. A negative Handle is the sign
// of failure.
int OpenWith(const std::string& Name, TOSHandle& Handle, int& Error, FileAccess access, FileShare share,
             FileDisposition disposition) {
    DWORD error = ERROR_SUCCESS;
    Handle = OpenSharedFile(Name, access, share, disposition, error);
    Error = static_cast<int>(error);
    return Handle < 0 ? -1 : 0;
}

std::mutex gBoxMutex;
KernelMessageBoxHandler gBoxHandler;

}  // namespace

int OsCreateFile(const std::string& Name, TOSHandle& Handle, int& Error) {
    return OpenWith(Name, Handle, Error, FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateAlways);
}

int OsOpenFile(const std::string& Name, TOSHandle& Handle, int& Error, int Flags) {
    FileAccess access = (Flags & (kOpenWriteBit | kOpenReadWriteBit)) ? FileAccess::ReadWrite : FileAccess::Read;
    // The stricter bit wins: with both $10 and $20 set nothing is shared. For example, $22 gives
    // read and write access with others reading, and $40 gives read access with full sharing.
    FileShare share = (Flags & kOpenShareNone)    ? FileShare::None
                      : (Flags & kOpenShareRead)  ? FileShare::Read
                                                  : FileShare::ReadWrite;
    return OpenWith(Name, Handle, Error, access, share, FileDisposition::OpenExisting);
}

int OsDeleteFile(const std::string& Name) {
    DWORD error = DeleteUnusedFile(Name);
    // The result carries no code, so the reason is left as the last error; a success resets it.
    SetLastError(error);
    return error == ERROR_SUCCESS ? 0 : -1;
}

int OsFlushFile(TOSHandle Handle) {
    return RepeatInterrupted([&] { return fsync(Handle); }) == 0 ? 0 : static_cast<int>(WinErrorFromErrno(errno));
}

// Unlike fsync, close is not repeated after an interruption: Linux has already released the
// descriptor, and a second close could hit one just opened by another thread.
int OsCloseFile(TOSHandle Handle) { return close(Handle) == 0 ? 0 : static_cast<int>(WinErrorFromErrno(errno)); }

int OsSeek(TOSHandle Handle, int32_t Distance, int Origin) {
    int whence = Origin == kSeekFromStart ? SEEK_SET : Origin == kSeekFromCurrent ? SEEK_CUR : SEEK_END;
    off_t pos = lseek(Handle, Distance, whence);
    if (pos < 0) return -1;
    // Positions from 2 GiB up keep their 32 bits and come back negative: 3,000,000,000 is returned
    // as -1,294,967,296.
    return static_cast<int32_t>(static_cast<uint32_t>(pos));
}

int OsRead(TOSHandle Handle, void* Buffer, int Count) {
    if (Count <= 0) return -1;
    auto* p = static_cast<char*>(Buffer);
    int done = 0;
    while (done < Count) {
        ssize_t n = read(Handle, p + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        // An error discards the count of earlier rounds, although the file position has already
        // moved past those bytes.
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    // With 30 bytes left, a request for 100 returns 30 and the next one returns -1, so the end of
    // the file looks like a failure.
    return done == 0 ? -1 : done;
}

int OsWrite(TOSHandle Handle, const void* Buffer, int Count) {
    if (Count <= 0) {
        off_t pos = lseek(Handle, 0, SEEK_CUR);
        return pos >= 0 && RepeatInterrupted([&] { return ftruncate(Handle, pos); }) == 0 ? 0 : -1;
    }
    const auto* p = static_cast<const char*>(Buffer);
    int done = 0;
    while (done < Count) {
        ssize_t n = write(Handle, p + done, static_cast<size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        // Unlike reading, a failure after some bytes ends with the short count; a caller must
        // compare it with Count to notice a full disk.
        if (n <= 0) break;
        done += static_cast<int>(n);
    }
    return done == 0 ? -1 : done;
}

int OsLockFile(TOSHandle Handle, int32_t Offset, int32_t Length) {
    // Going through uint32_t keeps a negative Offset from being sign-extended: -1 means byte
    // 4294967295.
    return static_cast<int>(LockFileRange(Handle, static_cast<uint32_t>(Offset), static_cast<uint32_t>(Length)));
}

int OsUnlockFile(TOSHandle Handle, int32_t Offset, int32_t Length) {
    return static_cast<int>(UnlockFileRange(Handle, static_cast<uint32_t>(Offset), static_cast<uint32_t>(Length)));
}

int OsLockFileStart(TOSHandle Handle, int32_t Length) { return OsLockFile(Handle, 0, Length); }

int OsUnlockFileStart(TOSHandle Handle, int32_t Length) { return OsUnlockFile(Handle, 0, Length); }

int OsMoveFile(const std::string& OldName, const std::string& NewName) {
    // This early answer alone is not enough, since the target may appear before the move; the
    // calls below refuse an existing name themselves.
    if (!FindExistingPath(NewName).empty()) return ERROR_ALREADY_EXISTS;
    // Like the Windows move, a file that another handle has open stays where it is.
    return static_cast<int>(RunOnUnusedFile(OldName, [&](const std::string& from) -> DWORD {
        if (RepeatInterrupted([&] {
                return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, NewName.c_str(), RENAME_NOREPLACE);
            }) == 0)
            return 0;
        if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
        if (errno != EINVAL && errno != ENOSYS) return WinErrorFromErrno(errno);
        // File systems without RENAME_NOREPLACE: a hard link fails on an existing target as well.
        if (RepeatInterrupted([&] { return link(from.c_str(), NewName.c_str()); }) != 0)
            return errno == EEXIST ? ERROR_ALREADY_EXISTS : WinErrorFromErrno(errno);
        // The file has both names at this point. If the old one cannot be removed, the new one is
        // taken back, with the error saved first because that call may change errno.
        if (RemoveName(from) != 0) {
            DWORD error = WinErrorFromErrno(errno);
            RemoveName(NewName);
            return error;
        }
        return ERROR_SUCCESS;
    }));
}

int OsGetProfileString(const std::string& Section, const std::string& Key, const std::string& Default,
                       std::string& Value, int MaxLen, const std::string& IniFile) {
    Value = GetPrivateProfileString(Section, Key, Default, IniFile);
    // MaxLen counts a closing zero as the Windows call does: with 4, "ERROR" becomes "ERR". Zero
    // or less gives an empty value.
    size_t room = MaxLen > 0 ? static_cast<size_t>(MaxLen - 1) : 0;
    if (Value.size() > room) Value.resize(room);
    return static_cast<int>(Value.size());
}

void OsGetWorkingDir(std::string& Dir) {
    OsGetProfileString("DEFAULTINFO", "CWD", "ERROR", Dir, static_cast<int>(kMaxPath), kKernelIniFile);
    // An empty setting stays empty, because a lone delimiter would name the root folder.
    if (!Dir.empty()) Dir = IncludeTrailingPathDelimiter(Dir);
}

uint32_t OsGetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Wraps to 0 after 2^32 ms, about 49.7 days; unsigned 32-bit differences stay right across one
    // wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int OsSplitFileName(const std::string& FileName, std::string& Path, std::string& Name, std::string& Ext) {
    if (FileName.empty()) return -1;
    Path = ExtractFilePath(FileName);
    std::string file = ExtractFileName(FileName);
    Ext = ExtractFileExt(file);
    Name = file.substr(0, file.size() - Ext.size());
    return 0;
}

int OsMulDiv(uint16_t Number, uint16_t Numerator, uint16_t Denominator) {
    if (Denominator == 0) return -1;
    // 65535 * 65535 would overflow int, hence 64 bits. Adding half the denominator rounds: 5 * 1 /
    // 3 is (5 + 1) / 3 = 2.
    uint64_t product = uint64_t{Number} * Numerator;
    return static_cast<int>((product + Denominator / 2) / Denominator);
}

void OsMove(void* Dest, uint16_t Count, const void* Source) { std::memmove(Dest, Source, Count); }

int OsCompareBytes(const void* A, const void* B, uint16_t Len) {
    // memcmp promises only the sign of its result, so it is reduced to 1, -1 or 0.
    int c = std::memcmp(A, B, Len);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

KernelMessageBoxHandler SetKernelMessageBoxHandler(KernelMessageBoxHandler handler) {
    std::lock_guard lock(gBoxMutex);
    KernelMessageBoxHandler previous = std::move(gBoxHandler);
    gBoxHandler = std::move(handler);
    return previous;
}

int KernelMessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
    KernelMessageBoxHandler handler;
    {
        std::lock_guard lock(gBoxMutex);
        // The handler is copied and called after the mutex is released: a box may stay open for
        // long, and a handler that replaces itself would otherwise deadlock.
        handler = gBoxHandler;
    }
    if (handler) return handler(Text, Caption, Flags | kMbTaskModal);
    std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
    return kIdOk;
}
