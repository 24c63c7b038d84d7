#pragma once
// The database kernel: databases of a data file, a key file and a lock file addressed by a
// handle of the handle table (DbHandleTable.h), records addressed by their position in the data
// file, key entries through the key-file dispatch, and locks through the lock file. Routines whose
// name begins with i return a status code (DbStatus.h), 0 for success; record reads, the 2 GB
// limit and concurrent changes raise (DbKernelException.h).

#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernelException.h"
#include "dbkernel/DbLocks.h"
#include "dbkernel/DbRecords.h"
#include "dbkernel/DbStatus.h"

#include <cstdint>
#include <string>

// Key-file type of new databases.
inline constexpr uint8_t DK_NEW_KEY_FILE_TYPE = 3;

// ---- Databases ----

// The new data and key file are written and flushed under names of their own beside the
// database's and put in place only whole, each only while no file has its name: the key file first,
// then the data file, whose name tells that the database exists. A create that finds either name
// taken (another create of the name came first) answers 4304 and leaves the files under the names as
// they are. A create that fails or is stopped anywhere leaves no data file under the name, and no
// handle; one stopped between the two leaves its key file alone, which is no database and keeps
// later creates of the name out (4304, naming the key file) until it is removed.
int iDK_DbCreate(char DbType, const std::string& Name, uint8_t KeyLen, TDKDbHandle& DbHandle, bool CacheFlag);
// The file and the system's error (an errno value) of the file call on which the last
// iDK_DbCreate failed; 0, and File empty, when it succeeded or failed without a failed file call
// (no free handle, a key length refused). A name in the way counts as a failed call: EEXIST for a
// file, EISDIR for a folder.
int iDK_DbCreateFailure(std::string& File);
int iDK_DbOpenEx(char DbType, const std::string& Name, TDKDbHandle& DbHandle, bool WriteAccess, bool Locking);
// Locking when DbType is in the locking type set.
int iDK_DbOpen(char DbType, const std::string& Name, TDKDbHandle& DbHandle, bool WriteAccess);
// iDK_DbOpen without write access on the data file of Name beside the key file KeyFile instead of
// Name's own (its lock file and the rest of the database are Name's): maintenance reads a data file
// whose own key file is missing or cannot be read beside an empty key file of another name, so that
// no key file lacking keys ever stands under the database's name.
int iDK_DbOpenBesideKeyFile(char DbType, const std::string& Name, const std::string& KeyFile, TDKDbHandle& DbHandle);
int iDK_DbClose(TDKDbHandle DbHandle);
int iDK_DbFlush(TDKDbHandle DbHandle);
// The file and the system's error (an errno value) of the file call on which the last iDK_DbFlush
// failed: a held write of the data file, a changed node of the key file, or the flush of either to
// the device (the data file's when both failed); 0, and File empty, when it succeeded or failed
// without a failed file call (a bad handle).
int iDK_DbFlushFailure(std::string& File);
// The database of the handle is this process's own until the handle closes: a temporary database
// that no other process opens and that is thrown away unless its flush completes. The length of
// its data file is the one this process's writes left (DataFileOwned), its writes that append to
// the data file are held back and reach it in blocks (WriteBehindStart), and its changed key nodes
// reach the key file at the flush (or when the node cache needs their room) instead of at each
// give-back; a free-space search knows that its key file holds no free-space key until one is
// inserted (DK_NoteFreeSpaceKeys). The files' bytes after the flush are the same.
void DatabaseOwned(TDKDbHandle DbHandle);
int iDK_DbDelete(const std::string& Name);
int iDK_DbType(TDKDbHandle DbHandle, char& DbType);
int iDK_DbWritable(TDKDbHandle DbHandle, bool& Writable);
// Format code of the open data file; 4288 for a bad handle.
int iDK_DbFormatVersion(TDKDbHandle DbHandle);
int iDK_DbFileFormatVersion(char DbType, const std::string& Name);
void iDK_DbSetFormatSignature(char DbType, const std::string& Name, int FormatCode);
int iDK_GetDbVersion(TDKDbHandle DbHandle);
TDateTime iDK_GetCreateDate(TDKDbHandle DbHandle);
// Presets the creation date of later creates (0 clears it); with an open handle also rewrites
// the header's date when it differs.
void iDK_SetCreateDate(TDKDbHandle DbHandle, TDateTime Date);

// Kernel-wide settings the host makes.
void DK_SetLockingType(char DbType, bool Locking);  // the locking type set
bool DK_IsLockingType(char DbType);
void DK_SetDbVersionNumber(int32_t Version);       // written into new headers
int32_t DK_DbVersionNumber();                      // the number new headers carry
void DK_SetLockDebug(bool On);                     // lock-wait lines to the debugger output

// Empties every slot and the locking type set (the unit's start state).
void InitDbKernel();

// "DBKernel: " + Text to the debugger output (stderr).
void DbKernelDebugOut(const std::string& Text);

