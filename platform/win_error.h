#pragma once
// Windows error codes, as the system compares and reports them, mapped from errno.

#include <cstdint>
#include <string>

using DWORD = uint32_t;

enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DRIVE = 15,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_SEEK = 25,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_HANDLE_DISK_FULL = 39,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_BAD_NETPATH = 53,
    ERROR_NETNAME_DELETED = 64,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_DISK_FULL = 112,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_NEGATIVE_SEEK = 131,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_LOCK_FAILED = 167,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_BAD_EXE_FORMAT = 193,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_IO_PENDING = 997,
    ERROR_NOACCESS = 998,
    ERROR_CANT_RESOLVE_FILENAME = 1921,
    ERROR_TIMEOUT = 1460,
    // Application-defined (bit 29, which no system code has): a new file could not be given the
    // group or the permission bits it is to take (TakeAccessOf).
    ERROR_FILE_ACCESS_NOT_SET = 0x20000001,
    // A file to be written or made is a symbolic link, which is not followed: a link planted in a
    // folder that a group shares would let one member have another's process write the link's target.
    ERROR_FILE_IS_LINK = 0x20000002,
    // A file to be written is no regular file (a pipe, a device, a socket).
    ERROR_NOT_REGULAR_FILE = 0x20000003,
};

// The Windows code for an errno value (EACCES -> 5, ENOENT -> 2, ...); unknown values give 1.
DWORD WinErrorFromErrno(int err);

// The calling thread's last error, as GetLastError/SetLastError keep it.
DWORD GetLastError();
void SetLastError(DWORD code);
// Sets the last error from the current errno and returns it.
DWORD SetLastErrorFromErrno();

// The system's text for a Windows error code ("The system cannot find the file specified.").
std::string SysErrorMessage(DWORD code);
