#pragma once
// Moves one table's record between the table object and the kernel: writing the current record as
// a new record or over a stored one, deleting it, and building the kernel keys of its indexes.
// Key text of an index: table letter, index letter, the table's key string cut to MaxIndexSize - 2
// characters, the rest #4. While a record is in a table's buffer its first four bytes hold its
// data-file position; on disk they hold RecLen.
//
// Writes keep the data file and the key file in step: a record whose keys cannot all be written
// is removed again with the keys already written, and an update whose keys fail gets its old keys
// and its old content back. Statuses are the kernel's (0 = success).

#include "dbaccess/t_Index.h"

#include <cstdint>
#include <string>

class TStdTB;
class IStdDB;

inline constexpr int kIoIndexOutOfRange = 4609;
inline constexpr int kIoKeysRestored = 4656;
inline constexpr int kIoForeignRecord = 4613;  // the record read belongs to another table
inline constexpr int kIoReadOnly = 4611;       // a write on a file opened without write access
inline constexpr int kIoAreaLocked = 4625;     // another user holds a record lock in the database
// A write or delete refused for the key that names its row: a write whose key holds a field's
// character #4, the search wildcard (TStdTB::StrayWildcardInKey), or a delete by a wildcard key. No
// read by key could tell that row from the others the wildcard spans.
inline constexpr int kIoKeyHoldsWildcard = 4614;
// A write refused because a field of its row's key holds #0 where #0 is not the field's unset value
// (TStdTB::NulInKey): the key match ends at #0, and a handed-out key could not name the row.
inline constexpr int kIoKeyHoldsNul = 4615;

// An array with one entry per index letter '1'..IndexCount of the table's database, every entry
// marked with `mark` (-1 not wanted, 0 wanted).
t_paIndexes NewRecordIndexes(IStdDB& db, int16_t mark = 0);
// Builds the wanted keys of the table's current record; entries beyond the table's indexes get 0.
int BuildRecordKeys(TStdTB& table, t_paIndexes& keys);
// How BuildIndexKey gives a key: as a search key, from the first #4 on all #4 (a prefix of the fields
// before it), or as the key is stored for the record, each byte as it stands (a step from a row).
enum class TIndexKeyForm { Search, Stored };
// The key of one index (4609 outside the database's indexes). Of an index above the table's highest,
// which the table keeps no key of, the table and index letters followed by #4: no stored key matches.
int BuildIndexKey(TStdTB& table, char recTyp, char index, Dbt_Key& key, TIndexKeyForm form = TIndexKeyForm::Search);
// Whether the key of index '1' of the table's current record holds a field's character #4
// (TStdTB::StrayWildcardInKey): a row under such a key is read by no key, so no write stores it.
bool RowKeyHoldsWildcard(TStdTB& table);
// Why no write stores the table's current record: kIoKeyHoldsWildcard (RowKeyHoldsWildcard),
// kIoKeyHoldsNul when a key of any of its indexes holds a field's #0 (TStdTB::NulInKey); 0 when
// its keys are sound.
int RowKeyRefusal(TStdTB& table);
// The same for one key that BuildIndexKey built of the current record as stored: what its own text
// refuses (kIoKeyHoldsWildcard only in index '1'). RowKeyRefusal is the first of these over the
// record's indexes.
int IndexKeyRefusal(TStdTB& table, const Dbt_Key& key);
// The key equal to `key` over `width` bytes, each byte taken as itself (#4 and #0 included: the
// Exact search of foundation/KeyForms.h); `key` and `pos` receive it. DK_KEY_NOT_FOUND when there is none; another status of the kernel when the
// search failed.
int FindStoredKey(int dbHandle, Dbt_Key& key, int width, int32_t& pos);
// The table letter followed by the key string of index '1' (at most 255 characters).
std::string BuildLockKeyText(TStdTB& table);

// Reads the record at `pos` into the table's current buffer: LastRecPos := pos, TbPhysRecLen :=
// the length read, the buffer's first four bytes := pos. Raises EDbKernelException (with the
// database, table and lengths in its message; 4613 for a record of another table).
void ReadRecordAt(int dbHandle, TStdTB& table, int32_t pos);
// ReadRecordAt as a status; failures are reported to the central handler, except a deleted
// record while another process holds the database write lock (it is being rewritten).
int iIO_RecordReadNew(int dbHandle, TStdTB& table, int32_t pos);
int iIO_RecordRead(int dbHandle, TStdTB& table, int32_t pos);

// Inserts the built keys at `pos`; on a failure the keys inserted so far are deleted again and
// the failure is returned.
int InsertRecordKeys(int dbHandle, const t_Indexes& keys, int32_t pos);
// Writes the current record as a new record with its keys; `pos` receives its position.
int iIO_RecordInsert(int dbHandle, TStdTB& table, int32_t& pos);
// DK_DUPLICATE_KEY when a record other than the one at `own` (kNoRecPos: any) holds the index-'1'
// key of the table's current record as it stands: a write that would store it is refused, since a
// key names one row. 0 when none does; the kernel's status when the search failed.
int IndexOneKeyHeld(int dbHandle, TStdTB& table, int32_t own);
// iIO_RecordInsert of a copy of a stored record (a rebuild, a key-file repair, a conversion): its
// header keeps its dates and the id of the user who wrote it, as the table's buffer holds them.
int iIO_RecordInsertAsStored(int dbHandle, TStdTB& table, int32_t& pos);
// Rewrites the record at `pos` with the new table's current record (the old table holds the
// stored one) and changes only the keys that differ. A new index-'1' key that another record holds
// is refused before anything is written: DK_DUPLICATE_KEY.
int iIO_RecordUpdate(int dbHandle, TStdTB& oldTable, TStdTB& newTable, int32_t& pos);
// Deletes the keys of the table's current record; when one fails the deleted ones are inserted
// again and the result is 4656.
int DeleteRecordKeys(int dbHandle, TStdTB& table, int32_t pos);
// Deletes the given record (its first four bytes its position) with its keys.
int iIO_RecordDelete(int dbHandle, TStdTB& table, const void* record);
// Deletes the table's current record, stored at `pos`, with its keys.
int iIO_RecordRemove(int dbHandle, TStdTB& table, int32_t pos);
// Deletes every record of the table's batch buffer (BatchBufferCount records, TbRecLen bytes
// apart), each with an undo item while the undo manager records, under the database write lock
// (taken here unless the database or the table holds it). 4611 on a read-only file, 4625 when
// another user holds the area; the first failure ends the run.
int iIO_RecordsDelete(int dbHandle, TStdTB& table, uint16_t lockId);
