/*
 * Turns lock, shared lock and unlock requests into one non-blocking fcntl call and its errno into
 * a Windows error code.
 */
#include "platform/file_lock.h"

#include "platform/file_calls.h"

#include <cerrno>
#include <fcntl.h>

namespace {

DWORD SetRange(int fd, short type, int64_t offset, int64_t length) {
    // To fcntl a length of 0 means up to the end of the file, so an empty range must not reach it.
    if (length == 0) return ERROR_SUCCESS;
    if (offset < 0 || length < 0) return ERROR_INVALID_PARAMETER;
    // Zeroed because OFD locks require l_pid to be 0.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    if (RepeatInterrupted([&] { return fcntl(fd, F_OFD_SETLK, &fl); }) == 0) return ERROR_SUCCESS;
    if (errno == EAGAIN || errno == EACCES) return ERROR_LOCK_VIOLATION;
    return WinErrorFromErrno(errno);
}

}  // namespace

DWORD LockFileRange(int fd, int64_t offset, int64_t length) { return SetRange(fd, F_WRLCK, offset, length); }

DWORD LockFileRangeShared(int fd, int64_t offset, int64_t length) { return SetRange(fd, F_RDLCK, offset, length); }

DWORD UnlockFileRange(int fd, int64_t offset, int64_t length) { return SetRange(fd, F_UNLCK, offset, length); }
