/*
 * Gives POSIX failures the form of Windows error codes. After a failed system call
 * SetLastErrorFromErrno translates errno through WinErrorFromErrno and stores the code for the
 * calling thread, where GetLastError finds it. SysErrorMessage works from a code alone and does
 * not look at the stored one.
 */
#include "platform/win_error.h"

#include <cerrno>

namespace {
// One per thread, so a failure elsewhere cannot overwrite a code before it is read. Nothing here
// resets it on success; it holds the last code set.
thread_local DWORD tLastError = ERROR_SUCCESS;
}

// A pure translation that leaves the stored code alone. Several errno values share one code, so
// the way back is not possible.
DWORD WinErrorFromErrno(int err) {
    switch (err) {
        case 0: return ERROR_SUCCESS;
        // Also the answer when a folder within the path is missing, since errno does not tell the
        // two apart.
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        // Opening a directory for writing fails with EISDIR; Windows likewise answers access
        // denied when a directory is opened as a file.
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EROFS: return ERROR_WRITE_PROTECT;
        // fcntl reports a conflicting record lock this way. EWOULDBLOCK has the same value on
        // Linux, so a case of its own would not compile.
        case EAGAIN: return ERROR_LOCK_VIOLATION;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        case ETIMEDOUT: return ERROR_TIMEOUT;
        case EIO: return ERROR_READ_FAULT;
        case ENOLCK: return ERROR_LOCK_FAILED;
        // EOPNOTSUPP is the same number on Linux and is therefore covered here.
        case ENOTSUP: return ERROR_NOT_SUPPORTED;
        case ESTALE:
        case ENOTCONN:
        case ECONNRESET: return ERROR_NETNAME_DELETED;
        case EHOSTUNREACH:
        case ENETUNREACH: return ERROR_BAD_NETPATH;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        case EFAULT: return ERROR_NOACCESS;
        // An unlisted errno must still come out as a failure, never as ERROR_SUCCESS.
        default: return ERROR_INVALID_FUNCTION;
    }
}

DWORD GetLastError() { return tLastError; }

void SetLastError(DWORD code) { tLastError = code; }

// Call it directly after the failed call, because any library call in between may change errno.
// The code is returned as well as stored, so a caller need not ask GetLastError.
DWORD SetLastErrorFromErrno() {
    tLastError = WinErrorFromErrno(errno);
    return tLastError;
}

std::string SysErrorMessage(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS: return "The operation completed successfully.";
        case ERROR_INVALID_FUNCTION: return "Incorrect function.";
        case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
        case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
        case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file.";
        case ERROR_ACCESS_DENIED: return "Access is denied.";
        case ERROR_INVALID_HANDLE: return "The handle is invalid.";
        case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
        case ERROR_WRITE_PROTECT: return "The media is write protected.";
        case ERROR_READ_FAULT: return "The system cannot read from the specified device.";
        // WinErrorFromErrno does not produce this code; it has to be set by code that detects the
        // sharing conflict itself.
        case ERROR_SHARING_VIOLATION:
            return "The process cannot access the file because it is being used by another process.";
        case ERROR_LOCK_VIOLATION:
            return "The process cannot access the file because another process has locked a portion of the file.";
        case ERROR_HANDLE_EOF: return "Reached the end of the file.";
        case ERROR_NOT_SUPPORTED: return "The request is not supported.";
        case ERROR_BAD_NETPATH: return "The network path was not found.";
        case ERROR_NETNAME_DELETED: return "The specified network name is no longer available.";
        case ERROR_FILE_EXISTS: return "The file exists.";
        case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
        case ERROR_BROKEN_PIPE: return "The pipe has been ended.";
        case ERROR_DISK_FULL: return "There is not enough space on the disk.";
        case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
        case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
        case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
        case ERROR_DIR_NOT_EMPTY: return "The directory is not empty.";
        case ERROR_LOCK_FAILED: return "Unable to lock a region of a file.";
        // EEXIST translates to ERROR_FILE_EXISTS, not to this code, and the two texts differ.
        case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
        case ERROR_BAD_EXE_FORMAT: return "The file is not a valid application.";
        case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
        case ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
        // No errno maps to this code or the next two, so they appear only where code sets them
        // explicitly.
        case ERROR_FILE_ACCESS_NOT_SET: return "The group or the permission bits of the file could not be set.";
        case ERROR_FILE_IS_LINK: return "The file is a symbolic link, which is not followed for writing.";
        case ERROR_NOT_REGULAR_FILE: return "The file is not a regular file and is not written.";
        // A code without a text still gives a usable message, with the number in decimal.
        default: return "System Error.  Code: " + std::to_string(code) + ".";
    }
}
