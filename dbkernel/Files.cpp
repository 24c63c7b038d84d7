/*
 * Each wrapper forwards to one operating-system call and hands back its result unchanged, without
 * a retry.
 */
#include "dbkernel/Files.h"

int FilesLock(TOSHandle Handle, int32_t Length) { return OsLockFileStart(Handle, Length); }

int FilesUnlock(TOSHandle Handle, int32_t Length) { return OsUnlockFileStart(Handle, Length); }

int FilesMove(const std::string& OldName, const std::string& NewName) { return OsMoveFile(OldName, NewName); }
