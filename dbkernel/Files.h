#pragma once
// The kernel's three file wrappers: a byte-range lock from the start of a file, and moving a file.

#include "dbkernel/OpSys.h"

int FilesLock(TOSHandle Handle, int32_t Length);    // 0/error, never waits
int FilesUnlock(TOSHandle Handle, int32_t Length);  // 0/error
int FilesMove(const std::string& OldName, const std::string& NewName);  // 0/error; never replaces, never moves an open file
