#pragma once
// Record and key operations of the kernel on an open database handle. Records are addressed by
// their position in the data file; key entries hold those positions, so one record can be found
// through several keys. Deleted blocks form the free list: a negative length in the data file and
// a free-space key in the database's key file ('~', the block size as 11 characters right-aligned,
// #4 after), so the last '~' entry is the largest free block.

#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernelException.h"
#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/KyClass.h"
#include "dbkernel/YTypen.h"

#include <cstdint>

inline constexpr char DK_FREE_SPACE_KEY = '~';
inline constexpr int DK_FREE_SPACE_DIGITS = 11;
// The most bytes a stored block may exceed its record: a free remainder smaller than this joins
// the record instead.
inline constexpr int DK_MAX_SLACK = 3;
// Record reads of up to this many bytes go through one read into the kernel's scratch buffer,
// which therefore never grows beyond it; longer ones read the record's header first.
inline constexpr int32_t kOneReadLimit = 64 * 1024;
// Data files stay below this size.
inline constexpr int64_t DK_MAX_DATA_FILE = 2147483647;

// ---- Keys (key texts are 91-byte arrays padded with #4) ----

// Every byte of SearchKey up to its #0 (at most 91) equals FoundKey's or is #4.
bool fDK_KeyMatches(const char* SearchKey, const char* FoundKey);
int iDK_KeyFirstMatch(TDKDbHandle DbHandle, char* Key, int32_t& RecPos);
int iDK_KeyLastMatch(TDKDbHandle DbHandle, char* Key, int32_t& RecPos);
// iDK_KeyFirstMatch with the type-3 engine's fatal-halt switch set to HaltOnFatal for the call.
int iDK_KeyFirstMatchQuiet(TDKDbHandle DbHandle, bool HaltOnFatal, char* Key, int32_t& RecPos);
int iDK_KeyNext(TDKDbHandle DbHandle, char* Key, int32_t& RecPos);
int iDK_KeyPrev(TDKDbHandle DbHandle, char* Key, int32_t& RecPos);
// After iDK_KeyNext (Forward) or iDK_KeyPrev gave Key and RecPos: the record positions of up to Max
// entries further on that the step found beside it in its leaf, for reading ahead; their number (0
// for a bad handle, when the walk has moved on or the key file's cached nodes changed). The walk does
// not move and nothing is read.
int DK_KeyAhead(TDKDbHandle DbHandle, const char* Key, int32_t RecPos, bool Forward, int32_t* Positions, int Max);
int iDK_KeyInsert(TDKDbHandle DbHandle, const char* Key, int32_t RecPos);
// For a database this process alone writes (DatabaseOwned): looks once whether its key file holds a
// free-space key. While none is inserted, a free-space search then answers "none" without a descent.
void DK_NoteFreeSpaceKeys(TDKDbHandle DbHandle);
int iDK_KeyDelete(TDKDbHandle DbHandle, const char* Key, int32_t RecPos);
int iDK_MatchesCount(TDKDbHandle DbHandle, const char* Key, uint16_t Len, bool CountAll, int32_t& Count);
// iDK_MatchesCount for a count that walks a whole index once: the nodes the cache lacks are read
// without taking room in it, so the cache keeps what it held. The same count and status.
int DK_MatchesCountOnce(TDKDbHandle DbHandle, const char* Key, uint16_t Len, bool CountAll, int32_t& Count);
// The entries whose key matches Key over Len bytes (the free-space entries left out), each to Each
// in key order: one walk over the index, which reads each node once, through the node cache. 0
// (also for an empty key file), or the status the walk met; Each may have had entries before it.
int DK_MatchingKeys(TDKDbHandle DbHandle, const char* Key, uint16_t Len, const TKeyVisitor& Each);
int iDK_SequenceNumbers(TDKDbHandle DbHandle, const char* Key, uint16_t Len, bool CountAll, TRecPosList& List);
int iDK_KeyMatchEx(TDKDbHandle DbHandle, const char* Key, uint16_t Len, int32_t RecPos, char* FoundKey);
// Reads the key file through: 0 when every node of its tree can be read whole, kKeyDamaged (4231)
// at the first that cannot, as for a key file whose header cannot be read. Unlike the searches, it
// never shows the key files' fatal box nor ends the process: maintenance asks before it walks a key
// file, and takes one that fails for unreadable.
int iDK_KeyFileCheck(TDKDbHandle DbHandle);

// ---- Records ----
// Once a write of a handle's data file or of a node of its key file failed, its record and key
// writes (iDK_RecordInsert, iDK_RecordUpdate, iDK_RecordDelete, iDK_KeyInsert, iDK_KeyDelete)
// answer DK_WRITES_REFUSED until the handle is closed and the database opened anew: the files may
// hold that write in part, and nothing this process believes of them is built on.

// The layer above is told of each block a record write is about to change, before the write
// touches either file: `block` is the position of a block the write takes for a new record or
// frees, or minus the position of a record it rewrites in place. The kernel's record inserts and
// updates tell it themselves; a caller that is about to take a record's keys and free its block
// tells it first (DK_BlockInFlight). A hook set replaces the one before; a null hook clears the
// one set with the same context.
void DK_SetBlockHook(TDKDbHandle DbHandle, void (*Hook)(void* Context, int32_t Block), void* Context);
void DK_BlockInFlight(TDKDbHandle DbHandle, int32_t Block);

// Reads the record at Pos: with ReadData False only its stored length (negative when deleted)
// into Len; else min(Len, stored length) bytes into Buffer, Len := the bytes read. Raises
// EDbKernelException (doRead) on failure.
void DK_RecordRead(TDKDbHandle DbHandle, void* Buffer, int32_t Pos, int32_t& Len, bool ReadData);
// Writes WriteLen bytes of Buffer (a record of RecLen bytes beginning with its record header) at
// Pos, or into free space / at the end with ReuseFreeSpace; Pos := where it went.
int iDK_RecordInsert(TDKDbHandle DbHandle, void* Buffer, int32_t RecLen, int32_t& Pos, bool ReuseFreeSpace,
                     int32_t WriteLen);
// iDK_RecordInsert of a record whose header keeps the dates it holds: a copy of a stored record by a
// rebuild, a key-file repair or a conversion.
int DK_RecordInsertAsStored(TDKDbHandle DbHandle, void* Buffer, int32_t RecLen, int32_t& Pos, bool ReuseFreeSpace,
                            int32_t WriteLen);
int iDK_RecordUpdate(TDKDbHandle DbHandle, void* Buffer, int32_t NewLen, int32_t Pos, int32_t WriteLen);
int iDK_RecordDelete(TDKDbHandle DbHandle, TDbRecordHeader& Header, int32_t Pos);
// Live records of a table letter, of all tables for #0; -2 bad handle, -3 damaged block.
int iDK_RecordCount(TDKDbHandle DbHandle, char TableType);
// Set or clear the process-wide switch; the previous value.
bool iDK_ConcurrencyDetectionOn();
bool iDK_ConcurrencyDetectionOff();

EDbKernelConcurrencyException CreateDbKernelConcurrencyException(TDKDatabaseOperation Operation, TDKDbHandle DbHandle,
                                                                  const TDbRecordHeader& StoredHeader);

