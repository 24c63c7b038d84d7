#pragma once
// The database object: one kernel database of one data folder (data file B.Y<letter>0, key file
// B.Y<letter>1, lock file B.Y<letter>2 with B = folder + DBFile) as its tables reach it through
// IStdDB. It opens the file on demand, navigates keys, reads records (through the shared record
// cache when the configuration enables it), writes them under the database write lock with their
// keys, and keeps the last kernel status in GetError. Every database object of a process that
// addresses the same file shares one TStdDbData (handle, lock id, lock count, control list,
// record cache); a file is identified by its real folder, compared exactly.
//
// Lifetime: created by `new`, freed by Release() (interface references never free it).

#include "dbaccess/IStdDB.h"
#include "dbaccess/IRegisterTableProviderItem.h"
#include "dbaccess/IStdDBConnector.h"
#include "dbaccess/RawRecordWalk.h"
#include "dbaccess/WriteMark.h"
#include "dbkernel/DbLocks.h"
#include "dbkernel/OpSys.h"
#include "foundation/c_NimSubjectImpl.h"
#include "foundation/c_VxNimClasses.h"
#include "platform/message_manager.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TStdDbData;
class TStdDb;
class IRebuildDbLogItem;
class IRebuildTbLogItem;
class TTableRecordCacheItem;

// Status codes of the database object.
inline constexpr int kStdDbNotOpened = 717;          // LockDb / UnLockDb: the database could not be opened
inline constexpr int kStdDbReadOnly = 4611;          // a write on a file opened without write access
inline constexpr int kStdDbRecordMissing = 4627;     // no stored record under the index-'1' key
inline constexpr int kStdDbInUse = -1;               // RebuildDB / CheckDB: another process uses the files
inline constexpr int kStdDbOpenFailedTextId = 43944;  // host text shown when a file cannot be opened
// The size of the database-info row of table 'V', and its constant key.
inline constexpr char kInfoTableLetter = 'V';
inline constexpr int kInfoRecordSize = 60;
inline constexpr const char* kInfoKey = "INFO";
// What a table's Convert receives instead of a version to convert its amounts into the
// database's target currency.
inline constexpr int kCurrencyConversionMarker = 0x7FFFFFFE;
// The variable-name conversion mode of conversions: the first command-line parameter is exactly
// "PROZENT". fIO_VRecCheck then takes every record for an old one.
bool VariableNameConversionMode();
// The longest name (folder + base name) handed to the kernel.
inline constexpr size_t kMaxDbBaseNameLength = 255;
// Where the raw walk starts: behind the data file's header.
inline constexpr int32_t kFirstBlockPosition = 80;

// What the last CheckDB or RebuildDB of a database object did with its files, for its caller to
// report beside the status: the status tells success or failure, this tells what became of the files.
// An open that repairs the files before it uses them fills it too (StdDbEnvironment.OpenRepaired).
struct TMaintenanceReport {
    int Version = -1;             // the data version the run read from the data file's header; -1: none
    bool Converted = false;       // the run converted the database to the current version
    bool KeyFileRebuilt = false;  // the key file was missing or unreadable; the run wrote it anew
    bool Replaced = false;        // the database's files were replaced by the run's new ones
    // What the run met and did beyond its ordinary work, one sentence each (also in the check log
    // and the rebuild log): records left out, the old data file kept, a header it could not read,
    // a key file written anew, and kMaintenanceFilesStay when it answers failure without new files.
    std::vector<std::string> Notes;
    // Old data files of the database that earlier runs kept beside it (names without folder): they
    // hold records that are not in the database. The logs name each.
    std::vector<std::string> EarlierKept;
};
inline constexpr const char* kMaintenanceFilesStay = "the files stay as they are";
// The notes of a key file written anew from the data file, by a check or rebuild as by an open.
inline constexpr const char* kKeyFileMissingRebuilt = "the key file was missing and is rebuilt from the data file";
inline constexpr const char* kKeyFileUnreadableRebuilt = "the key file could not be read and is rebuilt from the data file";
// The line of the check log and the rebuild log on an old data file (`keptName`, without folder)
// that an earlier run kept beside the database.
std::string EarlierKeptNote(const std::string& keptName);
// Why the kernel's last create failed (`status`, its answer): the file and the system's error of the
// file call that failed ("/data/DB_TEMP.YC0: Is a directory"), else the status and its text.
std::string DbCreateFailure(int status);

// The main window's notice of a data change (WM_DATA_CHANGED, wParam 207), sent on the process's
// message manager.
struct TDataChangedMessage : TMessageBase {
    static constexpr int Msg = 3060;
    static constexpr int WParam = 207;
    TNotifyDataChangeRecord Record;
};

// What the database object reads of its surroundings, filled by the host (and the database
// provider) at start-up. Empty functions give the stated defaults.
struct TStdDbEnvironment {
    // The system configuration's UseRecordReadCache (its default: on).
    bool UseRecordReadCache = true;
    // The current user may open a data file without a known signature. Default: no.
    std::function<bool()> IsSuperUser;
    // The provider's DoTableStampList: reads look at the control file's revision counters. Default: on.
    std::function<bool()> DoTableStampList;
    // The provider's DoUserLockList: an open adds a lock-user line to the control file. Default: on.
    std::function<bool()> DoUserLockList;
    // The provider's list of databases: an opened database is added once, a destroyed one removed.
    std::function<void(TStdDb&)> AddDatabase;
    std::function<void(TStdDb&)> RemoveDatabase;
    // An open rebuilt the database's files from its data file before it used them (the key file
    // missing or unreadable, or a write that a stopped writer left half done); the database's
    // MaintenanceReport() says what it did. Default: nothing is said.
    std::function<void(TStdDb&)> OpenRepaired;
};
extern TStdDbEnvironment StdDbEnvironment;

class TStdDb : public TNonRefCountedObject, public IStdDB, public IObserver {
public:
    TStdDb(const std::string& fileName, const std::shared_ptr<INimPathType>& pathTyp, char dbTyp, char dbIndexCount,
           int dbMaxIndexSize);
    // An unopened copy of this database bound to `path` (with this one's name, letter and sizes).
    virtual TStdDb* New(const std::string& path);
    // Name, folder, letter, path kind (a fresh one of the same key), sizes, info row and
    // StandardUserLocking of `db`; not its tables, shared data, ForceRegistry or RebuildUnique.
    virtual void Assign(TStdDb& db);

    // The base is known here: no run-time cast (copy routines ask at every call).
    std::shared_ptr<IStdDB> Interface() { return AsInterface<IStdDB>(static_cast<IStdDB*>(this)); }

    // --- Accessors ---
    char GetIndexCount() override { return cDbIndexCount; }
    int GetMaxIndexSize() override { return nDBMaxIndexSize; }
    int GetDbRecLen() override { return FDbRecLen; }
    void SetDbRecLen(int value) override;
    int GetDBVersion() override { return FCurrentDbVersion; }
    int GetError() override { return iError; }
    int GetIdZielWae() override { return FIdZielWae; }
    void SetIdZielWae(int value) override { FIdZielWae = value; }
    std::shared_ptr<IInterface> GetRebuildDbLogItem() override { return FRebuildDbLogItem; }
    void SetRebuildDbLogItem(const std::shared_ptr<IInterface>& value) override { FRebuildDbLogItem = value; }
    bool GetRebuildUnique() override { return FRebuildUnique; }
    void SetRebuildUnique(bool value) override { FRebuildUnique = value; }
    using TNonRefCountedObject::GetReferenceCount;
    int GetReferenceCount() override { return TNonRefCountedObject::GetReferenceCount(); }
    void SetReferenceCount(int value) override { TNonRefCountedObject::SetReferenceCount(value); }
    bool GetOnlyCurrencyIDAssign() const { return FOnlyCurrencyIDAssign; }
    void SetOnlyCurrencyIDAssign(bool value) { FOnlyCurrencyIDAssign = value; }

    // --- Table slots ---
    TStdTB* GetTable(char tableType) override;
    void RegisterTable(TStdTB* table) override;
    void UnregisterTable(TStdTB* table) override;
    TStdTB* ResolveTable(void* object) override;

    // --- Folder, name, kinds ---
    void RefreshDbPath() override;
    void SetDbPath(const std::string& value) override;
    std::string GetDbPath() override;
    // GetDbPath without a copy: valid until the folder is set again.
    const std::string& DbFolder();
    char GetDbTyp() override { return FDbTyp; }
    // The shared data without ownership: valid while this database is attached to it.
    std::shared_ptr<IStdDBData> GetDbData() override;
    std::string GetDBFile() override { return FDbFile; }
    void SetDBFile(const std::string& value) override;
    std::shared_ptr<INimPathType> GetDBPathTyp() override;
    void SetDBPathTyp(const std::shared_ptr<INimPathType>& value) override { FDbPathTyp = value; }
    bool GetForceRegistry() override { return FForceRegistry; }
    void SetForceRegistry(bool value) override { FForceRegistry = value; }
    bool GetStandardUserLocking() override { return FStandardUserLocking; }
    void SetStandardUserLocking(bool value) override { FStandardUserLocking = value; }
    TNimDBFileTyp GetDbFileTyp() override;
    int GetDbHeaderVersion() override;
    std::shared_ptr<IStdDBConnector> GetConnector() override;
    // The data file exists (a True answer is kept until folder or name change).
    bool Exists();
    // The shared data is present and is `data`.
    bool HasDbData(const TStdDbData* data) const { return FDbData && FDbData == data; }
    void ResetData(const TStdDbData* data);
    // Detaches from the shared data without releasing it.
    void DisconnectDBData();
    bool Equal(TStdDb& db);

    // --- Lifecycle ---
    bool DbOpen(TStdTB* table) override;
    int DbClose(bool force) override;
    int GetDbHandle() override;
    int GetLocked() override;
    bool GetDbOffen() override;
    TDateTime GetCreateDate() override;
    void SetCreateDate(TDateTime value) override;
    void Flush() override;
    void CacheClear() override {}
    // IObserver: the shared data announces that it goes (codes 1 and 3).
    void Update(IInterface* controller, uint8_t code) override;

    // --- Keys and navigation ---
    int ReadFirstLastKey(TStdTB* table, bool first) override;
    int ReadNextPrevKey(TStdTB* table, bool forward) override;
    int ReadFirstLastRec(TStdTB* table, bool first) override;
    int ReadNextPrevRec(TStdTB* table, bool forward) override;
    int CompleteIndexKeys(TStdTB* table, t_paIndexes& indexes) override;
    t_paIndexes NewIndexes() override;
    void FreeIndexes(t_paIndexes& indexes) override { indexes.reset(); }
    int ReReadRecord(TStdTB* table) override;
    bool GetRec(TStdTB* table) override;
    bool GetFirstRec(TStdTB* table) override;
    bool GetNextRec(TStdTB* table) override;
    bool GetLastRec(TStdTB* table) override;
    bool GetPreviousRec(TStdTB* table) override;
    bool GetFirstKey(TStdTB* table) override;
    bool GetNextKey(TStdTB* table) override;
    bool GetLastKey(TStdTB* table) override;
    bool GetPreviousKey(TStdTB* table) override;
    bool GetRecAbsolute(TStdTB* table) override;
    bool TableExist(TStdTB* table) override { return DbOpen(table); }
    bool KeyMatch(TStdTB* table) override;
    int iIO_KeysInsert(int dbHandle, void* record, int32_t recPos) override;
    int iIO_KeysInsert(int dbHandle, TStdTB* table, int32_t recPos) override;
    int iIO_KeysDelete(int dbHandle, void* record, int32_t recPos) override;
    int iIO_KeysDelete(int dbHandle, TStdTB* table, int32_t recPos);
    // Reads the record at `pos` into the table, through the record cache when it is enabled.
    int ReadRecord(int dbHandle, char tableType, TStdTB& table, int32_t pos);
    // The stored record at `pos` for a write: from the record cache when this process holds the
    // database lock and read it since, else from the file.
    int ReadStoredRecord(int dbHandle, TStdTB& stored, int32_t pos);
    // The table's part of the record cache where it holds the records read (the cache on, the
    // kernel keeping no pages of the data file), else null.
    TTableRecordCacheItem* CachedRecords(int dbHandle, char tableType);
    // Another process changed the table since this process last looked (with table stamps on).
    bool TableChanged(TStdTB* table);
    // The node cache of the handle, then the shared record cache.
    int InvalidateCache(int dbHandle);

    // --- Writes ---
    bool UpDateRec(TStdTB* table) override;
    bool InsertRec(TStdTB* table) override;
    bool DeleteRec(TStdTB* table) override;
    bool DisableConcurrencyDetection() override;
    bool EnableConcurrencyDetection() override;
    t_WaeBetrag AssignCurrency(const t_WaeBetrag& data) override;

    // --- Locks ---
    int Lock(TStdTB* table) override { return LockRecord(table, true); }
    int UnLock(TStdTB* table) override;
    int LockDb(bool doMessage) override;
    int UnLockDb() override;
    // The record lock of the table's current key; waits with the waiting display.
    int LockRecord(TStdTB* table, bool exclusive);
    int LockRecord(TStdTB* table, bool exclusive, const std::shared_ptr<IWaitingForLock>& handler);
    bool OtherUserLocked() override;

    // --- Batches ---
    int GetBatchRecords(TStdTB* table) override;
    int GetBatchRecordsEx(TStdTB* table) override;
    int GetBatchMultiRecords(TStdTB* table) override;
    int GetBatchRecordsFromKeys(TStdTB* table) override;
    int UpdateBatchRecordsFromKeys(TStdTB* table) override;
    bool DeleteBatchRecords(TStdTB* table) override;
    int GetBatchKeys(TStdTB* table) override;
    bool GetSequenceNumbers(TStdTB* table, std::vector<int32_t>& positions) override;

    // --- Counts and the raw walk ---
    int CountIndexKeys(int dbHandle) override;
    int RecordCount(int dbHandle) override;
    int GetRecordCount(TStdTB* table) override;
    int GetFirstRecord(int handle, void*& record, int& size) override;
    int GetNextRecord(int handle, void*& record, int& size) override;
    int GetPureFirstRecord(intptr_t fileHandle, void*& record, int& size) override;
    int GetPureNextRecord(intptr_t fileHandle, void*& record, int& size) override;
    int32_t CurrentFilePos() const { return FWalk.FilePos; }
    void SetCurrentFilePos(int32_t value) { FWalk.FilePos = value; }

    // --- Log of check runs ---
    void AddLogLine(const std::string& text, bool timeStamp) override;
    void SetLog(TStrings* log) { FLog = log; }

    // --- Check, conversion, currency conversion and rebuild (std_db_rebuild.cpp) ---
    // WaeCheckDB stops when the database lock fails and answers the first failing status (the lock's,
    // or the first record write that failed; the walk goes on past a failed write).
    int CheckDB() override;
    int CheckDBEx(TStrings* list) override;
    int WaeCheckDB() override;
    int WaeCheckDBEx(TStrings* list) override;
    int RebuildDB() override;
    void IsToConvert(bool& allowed, bool& needed, int& dbVersion) override;
    const TMaintenanceReport& MaintenanceReport() const { return FMaintenance; }
    // Opens the database and reads its key file through (iDK_KeyFileCheck): 0 when every node can be
    // read, else kKeyDamaged (what a walk of its keys would meet as the key files' fatal error, which
    // ends the process), or the status of a failed open. A program that must not end on a damaged key
    // file asks before it walks; a rebuild writes such a key file anew. The open never ends the
    // process: an open, create or repair that fails answers its status, and MaintenanceReport()
    // says why. A data file whose header cannot be read is not opened (an open would take it for no
    // database): DK_NO_SIGNATURE, and the report says what it holds.
    int CheckKeyFile();
    int iIO_DbWaeConvert(int& dbHandle, char dbType, const char* path, const char* dbName, bool writeMode,
                         uint16_t output) override;
    // The record's version is current; logs both versions. False in the variable-name conversion mode.
    bool fIO_VRecCheck(void* record) override;
    int DbRebuild(const std::shared_ptr<IStdDBData>& data, char dbType, const char* path, const char* dbName,
                  bool writeMode, uint16_t output) override;
    int InternalDbRebuild(TDKDbHandle& dbHandle, char dbType, const char* path, const char* dbName, bool writeMode,
                          intptr_t sourceFile) override;

    IInterface* GetAsObject() override { return static_cast<IStdDB*>(this); }
    bool FailedWriteChangedFiles() override { return FFailedWriteChanged; }
    // The private folder's exclusive open was refused.
    bool ExclusiveDenied() const { return FExclusiveDenied; }

    // --- Copy-path bindings (SetCopyPathDatabases) ---
    bool bDoClearCache = false;              // the next binding to the same folder clears the caches
    bool bInSetCopyPath = false;             // a copy-path binding is under way
    uint32_t dwLastTick = OsGetTickCount();  // the last copy-path binding (monotonic ms)

protected:
    ~TStdDb() override;

private:
    // B = folder + DBFile: the name given to the kernel.
    std::string BaseName();
    void AcquireDbData();
    void AttachObserver();
    void DetachObserver();
    int OpenFile();
    // DbOpen without its end of the process: 0, kOpenAbandoned (see OpenFile), or the status of an
    // open, create and repair that all failed (kept as the last error).
    int TryDbOpen(TStdTB* table);
    // Gives up an open: closes `handle` (-1: none), lets the shared data go and keeps `status` as
    // the last error. Answers kOpenAbandoned.
    int AbandonOpen(int handle, int status);
    bool IsPrivateFolder();
    int WriteInfoRow(int handle);
    // Makes the database `base` (folder + DBFile) that the folder does not hold: its data and key
    // file with the info row are made and flushed as the folder's temporary database, then put in
    // place by ReplaceDbFiles, so that a process stopped anywhere leaves no database (the next open
    // makes it, removing what this one left) or a whole one. 0; DK_DB_EXISTS when a data file is
    // there; else the failure, noted in the maintenance report.
    int CreateWholeDatabase(const std::string& base);
    void AddToTableList(TStdTB* table);
    // The write lock of one record write, taken unless the database or the table holds it.
    struct WriteLock;
    int TakeWriteLock(TStdTB& table, WriteLock& lock);
    // Counts a change of `table` (TStdDbData::TableWritten) when `changed`, then gives the lock up.
    int ReleaseWriteLock(WriteLock& lock, bool changed, char table);
    int UpdateRecordInternal(int handle, TStdTB& table, uint16_t lockId);
    int InsertRecordInternal(int handle, TStdTB& table, uint16_t lockId);
    // The insert of a type with a record hook: the hook writes the record, after the test that no
    // other record holds its index-'1' key, both under one write lock.
    int InsertThroughRecordHook(int handle, TStdTB& table);
    int DeleteRecordInternal(int handle, TStdTB& table, uint16_t lockId);
    int RemoveRecord(int handle, TStdTB& stored, int32_t pos);
    // A writer stopped inside the move of a row can leave it standing twice under its index-'1'
    // key: a delete or update of the row, while the files carry the mark of such an unfinished
    // write, then removes every record under the key `key` (as stored) but the one at `keep` (-1:
    // none) that the unfinished write took or freed (its journal, WriteMark.h), so that no reader
    // finds the row as it was before. Other rows that share the key stay as they are. 0 or the
    // first failing status.
    int RemoveOtherCopies(int handle, TStdTB& table, const Dbt_Key& key, int32_t keep);
    // After a write that returned: the caches learn of it, and the change of the table is counted
    // unless the write `counted` it already.
    void AfterWrite(TStdTB& table, bool counted = false);
    // Runs `worker`; a damaged key file (4325) invalidates the caches and runs it once more.
    template <class F>
    int WithRetry(F worker);
    bool Navigate(TStdTB* table, bool refresh, const std::function<int()>& worker);
    // The key of the table's current record in `index`, cut to the key width, and the position
    // of its first match: BuildIndexKey's status, else the kernel's (DK_KEY_NOT_FOUND included).
    // The table's GetKeySearch says how: a caller's key up to its first #4, a row's own fields up
    // to their last set character as they stand, or a row's key whole (FindStoredKey).
    int MatchIndexKey(int handle, TStdTB& table, char index, Dbt_Key& key, int32_t& pos);
    int FindFilterKey(TStdTB& table, Dbt_Key& key, bool first, int32_t& pos);
    // The position of the row that the i-th key of the table's InKeyList names: a row's key as
    // stored (InKeyKind Row), a search key's first match. DK_KEY_NOT_FOUND when there is none, also
    // for a form no row has; another status of the kernel when the search failed.
    int FindInKey(int handle, TStdTB& table, size_t i, int32_t& pos);
    int StepFilterKey(TStdTB& table, Dbt_Key& key, bool forward, int32_t& pos);
    // Brings in the records of the walk's next steps while this step's is read.
    void ReadAhead(TStdTB& table, const Dbt_Key& found, int32_t pos, bool forward);
    int ReportKeys(TStdTB& table, const Dbt_Key& found, int32_t pos);
    // The kernel key of a key text of the table's filter index.
    void KeyFromText(TStdTB& table, const std::string& text, Dbt_Key& key);
    int BatchStart(TStdTB* table, bool read, bool& stop);
    int FirstOfRange(TStdTB& table, Dbt_Key& key, DbTachKey& pattern, int32_t& pos);
    bool NextInRange(Dbt_Key& key, const DbTachKey& pattern, int32_t& pos);
    bool UseRecordCache() const { return StdDbEnvironment.UseRecordReadCache; }
    TStdDbData* Data() const { return FDbData; }

    // The copy into DB_TEMP shared by rebuild and conversion (std_db_rebuild.cpp).
    int CopyUserId(bool temporary);
    // Removes the whole-database lock; releases the lock id (always, or only when the shared data
    // holds none) and flushes; closes. True when the close succeeded.
    bool ReleaseAndCloseDb(int handle, uint16_t lockId, bool releaseAlways);
    // Creates DB_TEMP for a copy that takes records over as they stand, in the layout of version
    // `oldVersion` (-1: not read): a version up to the current one stays in the new header, so that
    // the next check converts the copied records as it would have converted the old ones; any
    // other gives the kernel's number for new headers. A status as iDK_DbCreate's.
    int CreateCopyDb(const std::string& tempBase, int& handle, bool cacheFlag, int oldVersion);
    // Creates DB_TEMP anew (CreateCopyDb) with its lock id and whole-database lock (none for user
    // id -1).
    bool RecreateTempDb(const std::string& tempBase, int& handle, uint16_t& lockId, int oldVersion);
    // The record a key's position names, read through the raw walk; DK_READ_DELETED when a deleted
    // block stands there.
    int ReadRecordOfKey(int handle, int32_t pos, void*& record, int& size);
    // The first walk (by keys when the key file knows more records than the data file holds) and,
    // when it fails, the other one into a fresh DB_TEMP; true when the walk that counts succeeded.
    // After a walk by records stopped by a damaged block, the walk by keys counts only when it
    // brought at least the records that lay before the block. `recordWalkTakesAll`: a walk by
    // records fails on every record it cannot take over, so it needs no count of them.
    bool RunCopyWalks(int oldHandle, const std::string& tempBase, int& tempHandle, uint16_t& tempLock,
                      const std::function<bool(bool byKeys)>& walk, bool recordWalkTakesAll = false);
    int FCopiedRecords = 0;  // records the running walk has taken over
    // `shared` := the records of the copy `tempHandle` that share a key of index '1' (the positions
    // of each such key's records). 0; else the status of the walk of its keys, reported.
    int ReadSharedKeys(int tempHandle, std::vector<std::vector<int32_t>>& shared);
    // What an exception inside a copy leaves behind is undone: DB_TEMP closed and removed, the old
    // handle's whole-database lock and lock id released and the handle closed. Raises nothing.
    void AbandonCopy(int oldHandle, uint16_t oldLock, int tempHandle, uint16_t tempLock, const std::string& tempBase);
    // DB_TEMP's files replace those of `base` when the copy succeeded (`copied`). 0; else a status
    // with the old files standing whole, or, when a rename past the commit point fails even when
    // tried again, DK_IO_ERROR with `pending` set: the next open finishes the replacement, and
    // until then the files must not be opened.
    // With `keepOld` (a copy that left something out, CopyLeftSomethingOut) the files are replaced
    // only once the old data file is kept beside them (KeepOldDataFile); what was left out and the
    // kept file's name go to the report. A conversion (`converted`) that left nothing out keeps the
    // old data file the same way under kUnconvertedSuffix, and the report names it.
    int ReplaceByTemp(const std::string& tempBase, const std::string& base, bool copied, bool& pending,
                      bool keepOld = false, bool converted = false);
    // The status of a maintenance run that an exception ended; the message goes to the check log.
    int MaintenanceFailed(const std::exception& e, const char* where);
    bool RebuildWalkRecords(int oldHandle, int tempHandle);
    bool RebuildWalkKeys(int oldHandle, int tempHandle);
    // `sourcePos`: where the record stands in the file it is copied from (-1: unknown).
    bool RebuildRecord(int tempHandle, const void* record, int size, TStdTB* table, int32_t sourcePos = -1);
    // Inserts the table's current record, a copy of the stored record `stored` (`size` bytes) that
    // the table's CheckRecord has seen, into the copy's database with the header stamps as stored;
    // a record whose bytes CheckRecord changed gets the time of the run as its last change.
    int InsertCopy(int tempHandle, TStdTB& table, const void* stored, int size, int32_t& pos);
    // The data version that the records of the open database `handle` (data-file format `format`)
    // show: the version its info row holds. Records: the data file holds any record that can be
    // read; Version -1: none of them is an info row.
    struct TRecordsVersion {
        bool Records = false;
        int Version = -1;
    };
    TRecordsVersion RecordsVersionOf(int handle, int format);
    std::shared_ptr<IRebuildDbLogItem> RebuildLogItem(const std::string& dbName);
    // The rebuild log's item of a table (its letter and class name), found by name in the log item
    // once per table and copy run, not once per copied record. Raises when FRebuildDbLogItem is
    // no rebuild log item.
    std::shared_ptr<IRebuildTbLogItem> RebuildTbLogItem(TStdTB& table);
    struct TTbLogEntry {
        const std::type_info* Class = nullptr;  // the table's class the item was found for
        std::shared_ptr<IRebuildTbLogItem> Item;
    };
    // By table letter; valid while FRebuildDbLogItem is FTbLogOwner, emptied by RebuildLogItem.
    std::array<TTbLogEntry, 26> FTbLogItems{};
    std::weak_ptr<IInterface> FTbLogOwner;
    // An empty key file of this database's kind as EmptyKeyFileOf(base), flushed; 0 or a status.
    int CreateEmptyKeyFile(const std::string& base);
    // The start of a check or rebuild of `base`: a replacement of its files that an earlier run
    // committed is finished, or settled where a new file of it is gone (SettleIncompleteReplacement:
    // this run then makes the key file anew); what a stopped run left of the temporary database
    // goes; the report starts. False, with the report finished and iError set, when the replacement
    // cannot be finished: the run then neither works on files half renamed nor removes the
    // temporary files.
    bool StartAfterEarlierReplacement(const std::string& base);
    // Whether the temporary database of `base`'s folder and letter is free for this run to write
    // (FreeTempDb). Where the replacement of another database's files that it holds cannot be
    // finished, the run notes so and sets iError to DK_IO_ERROR; those files stay as they are.
    bool TempDbFree(const std::string& base);
    // Opens the database file `base` for a rebuild or check. A key file that is missing or cannot
    // be read through (iDK_KeyFileCheck: a walk of it would meet a node it cannot read) is not used:
    // the data file is opened beside an empty key file of its own name (EmptyKeyFileOf), and the
    // run writes the keys anew; the database's key file stays as it is until the new one replaces
    // it whole. While another process uses the database (`inUse`) that is not done, and the answer
    // is kStdDbInUse.
    int OpenForMaintenance(const std::string& base, int& handle, bool& keyFileReplaced, bool inUse = false);
    // Tables for the letters this object has none of, from the table-class registry (the info
    // table also without one), so that a copy meets no record without its table. Alive as long as
    // the result.
    std::vector<TStdTBPtr> TablesForEveryLetter();
    int CountReadableRecords(int handle);
    // The records of the data file the walk by records reads before its end or a damaged block.
    int FReadableRecords = 0;
    // Positions of records whose keys the running walk met but whose blocks it could not read.
    std::vector<int32_t> FUnreadable;
    // Where a walk over the data file met a block it could not read (-1: none): the bytes from there
    // on are read only as far as keys name records in them.
    int32_t FDamagedAt = -1;
    // Notes the end of a walk over the data file with status `rc`.
    void NoteWalkEnd(int rc);
    // A copy that left out unreadable records: each position and their count go to the check log
    // and the rebuild log, and the answer is DK_DAMAGED.
    int ReportUnreadable();
    // Positions of records that the running conversion left out because their table's conversion
    // raised (TStdTB::ConversionFailure), and the first failure's message.
    std::vector<int32_t> FUnconverted;
    std::string FUnconvertedWhy;
    // Records that the running copy or check met shorter than their table's records can be
    // (TStdTB::ShortestStoredRecord): where each stands and its length. A copy leaves them out.
    struct TShortRecord {
        int32_t Position;
        int Length;
    };
    std::vector<TShortRecord> FTooShort;
    // The header format of the data file the running rebuild copies.
    int FCopyFormat = 0;
    // Whether the record of `size` bytes at `pos` of a data file of the header format `format` is
    // too short for `table`; one that is goes to FTooShort and the check log.
    bool NoteIfTooShort(TStdTB& table, int size, int32_t pos, int format);
    // The sentence on the records of FTooShort, ending in what is done with them: `one` for one
    // record (" and is left out"), `more` for several.
    std::string TooShortNote(const char* one, const char* more) const;
    // Positions of records whose key of index '1' holds a field's character #4, the search wildcard
    // (RowKeyHoldsWildcard): no read by key finds such a row, so a rebuild or conversion leaves the
    // record out (a rebuild while FLeaveOutWildcardKeys; the open's copy takes it over as it stands)
    // and a check reports it.
    std::vector<int32_t> FWildcardKeys;
    bool FLeaveOutWildcardKeys = false;
    // With FLeaveOutWildcardKeys, whether the table's current record, met at `pos`, is left out for
    // its key; it then counts as taken over by the walk.
    bool LeftOutForWildcardKey(TStdTB& table, int32_t pos);
    // The sentence on the records of FWildcardKeys: that the copy left them out, or (a check) that
    // a rebuild would.
    std::string WildcardKeysText(bool leftOut) const;
    // Records that the running copy or check met whose table letter no table of the database knows
    // (none of its slots nor the table-class registry): where each stands and its letter. A copy
    // leaves them out.
    struct TNoTableRecord {
        int32_t Position;
        char Letter;
    };
    std::vector<TNoTableRecord> FNoTable;
    // Notes the record of `size` bytes at `pos` whose letter no table knows (FNoTable); false for a
    // block too short to hold a letter.
    bool NoteNoTable(const void* record, int size, int32_t pos);
    // The sentence on the records of FNoTable, ending as TooShortNote.
    std::string NoTableNote(const char* one, const char* more) const;
    // Records that the running copy or check met longer than their table writes a record (a table
    // of fixed-length records; after the conversion, for a conversion): a copy would cut them, so it
    // leaves them out whole. Where each stands, its length and letter, and the table's length.
    struct TLongRecord {
        int32_t Position;
        int Length;
        char Letter;
        int TableLength;
    };
    std::vector<TLongRecord> FTooLong;
    // Whether the table's current record, of `size` bytes (stored at `pos`), is longer than the table
    // writes; one that is goes to FTooLong and the check log.
    bool NoteIfTooLong(TStdTB& table, int size, int32_t pos);
    // Empties the records a run left out or could not read (FUnreadable, FUnconverted, FTooShort,
    // FWildcardKeys, FNoTable, FTooLong): what a walk or a run reports is its own.
    void ClearLeftOutRecords();
    // The sentence on the records of FTooLong, ending as TooShortNote.
    std::string TooLongNote(const char* one, const char* more) const;
    // The copy left records or bytes of the old data file out: it is kept beside the new one.
    bool CopyLeftSomethingOut() const {
        return !FUnreadable.empty() || FDamagedAt >= 0 || !FUnconverted.empty() || !FTooShort.empty() ||
               !FWildcardKeys.empty() || !FNoTable.empty() || !FTooLong.empty() || !FUnnamed.empty() ||
               !FCutCopies.empty() || !FCovered.empty();
    }
    TMaintenanceReport FMaintenance;
    std::string FMaintenanceFile;  // the data file of the running check or rebuild
    // A line for the check log and the rebuild log (whose item for the data file it makes when
    // there is none yet).
    void AddLogNote(const std::string& text);
    // A sentence of the report, also in the check log and the rebuild log.
    void NoteMaintenance(const std::string& text);
    // The sentence on the records and bytes a finished copy left out and where the old file is kept.
    void NoteLeftOut(const std::string& keptAs);
    // The run's start: an empty report, and the old data files that earlier runs kept beside `base`.
    void StartMaintenanceReport(const std::string& base);
    // The data file's header as a check or rebuild reads it before it touches the files.
    struct THeaderCheck {
        int Status = 0;            // 0: format and version read; else DK_NO_SIGNATURE, what it holds noted
        int Format = 0;            // the format code its signature names; 0 when it was not read
        bool OldLayout = false;    // what can be read of it shows records of an older format's layout
        bool Rebuildable = false;  // records of the current layout lie behind a header that cannot be read
        // Read as a format whose records carry the 5-byte core header: a copy would garble them.
        bool OlderFormat() const;
    };
    THeaderCheck CheckHeaderForMaintenance(const std::string& base);
    // A copy that failed: why, when the data file's damage is the reason.
    void NoteCopyFailed();
    // The run's last flush of the database it leaves open: a failure becomes the run's answer
    // unless it failed before.
    void FlushAtRunEnd(int handle);
    // The run's last note: the files stay as they are when it answers failure without new files.
    void FinishMaintenanceReport();
    // OpenForMaintenance met a key file that is there but cannot be read (else a missing one).
    bool FKeyFileUnreadable = false;
    // After a run whose open read the data file beside an empty key file: that file goes, and with
    // new files the report says the key file was rebuilt; without, the key file is as it was before
    // the run (missing, or the unreadable one).
    void SettleKeyFile(const std::string& base, bool keyFileReplaced);
    // The temporary database of a folder is no database of it: a check or rebuild of it is refused
    // (DK_INVALID_FILE_NAME) and says so.
    int RefuseTempDb(const std::string& base);
    // The check of a current database: one walk over its data file that compares each record's key
    // of every index of its table with the key file and reports, with DK_DAMAGED and nothing
    // changed, a damaged block, records that no copy would take over as they stand (of no table, too
    // short or too long for their table, keys holding the wildcard) and keys that do not fit the
    // records; records that share a key of index '1', which a rebuild keeps as they are, by their
    // positions, with DK_DUPLICATE_KEY when nothing else is found; 0 when none.
    int CheckDataFile(int handle, const std::string& dataFile);
    // CheckDataFile; while another process has the database open (`inUse`), under the database's
    // write lock, so that no write of it falls between the pass's records and keys.
    int CheckDataFileWithoutWriters(int handle, const std::string& dataFile, bool inUse);
    // Every record of the raw data file `sourceFile` through a table of the table-class registry
    // into DB_TEMP, which then replaces the files of `base` (folder + name + ".Y" + letter). 0 or a
    // status; the old files stay on any failure. A file of an older format, whose records the
    // copy would garble, is not copied: DK_WRONG_DB_VERSION. Raises "Unknown table class" for a
    // record of a table the registry does not know.
    int CopyDataFile(const std::string& base, intptr_t sourceFile);
    // The repair of a database whose data file carries the interrupted-write mark (WriteMark.h),
    // before it is opened: CopyDataFile, where of a row met twice under its index-'1' key the copy
    // whose write completed stands (FKeepLaterCopies). 0 or a status; a failed repair leaves the
    // files (and the mark) as they were and is reported to the exception handler when it raised.
    int RepairInterruptedWrite(const std::string& base);
    // Of a row met twice, the running copy keeps the copy whose write completed: the one that the
    // old key file's index '1' names at its position; of two it names alike, the one its writer
    // stamped later (the stamp read from the old file, never the one the copy writes).
    bool FKeepLaterCopies = false;
    struct TRowCopy {
        bool Named = false;     // an index-'1' key of the old key file names this copy
        bool Cut = false;       // a write in flight took, freed or rewrote its block (FJournal)
        int32_t Position = -1;  // where it stands in the old data file
        double Stamp = 0;       // LastModified as its writer left it
    };
    // The index-'1' keys of the old key file by the position they name; FNamedKnown is false when
    // the key file could not be read whole (then no copy counts as named).
    std::unordered_map<int32_t, std::string> FNamedCopies;
    bool FNamedKnown = false;
    std::unordered_map<std::string, TRowCopy> FKeptCopies;  // by index-'1' key: the copy taken over
    // A record that the witnessing key file (FNamedKnown) does not name at its position is what a
    // cut write left (a record written before its keys, the new copy of a move, a record whose keys
    // a delete took), unless it is the new copy of a move whose old block was freed after its keys
    // reached the key file: the key file then names its row at a block that holds the row no more.
    // Which of the two is known only after the walk: such records wait in FUnnamedCopies, the rows
    // met where the key file names them in FNamedRows, and TakeUnnamedCopies settles them.
    struct TUnnamedCopy {
        int32_t Position;
        TStdTB* Table;
        std::string Key;  // its index-'1' key
        std::vector<uint8_t> Bytes;
    };
    std::vector<TUnnamedCopy> FUnnamedCopies;
    std::unordered_set<std::string> FNamedRows;
    bool FTakingUnnamed = false;
    // The key file witnesses which records are rows only where it fits the data file: it names no
    // position twice, every position it names holds a record of the key's table (or a block a write
    // in flight changed), and every record it does not name is one that the journal of the writes in
    // flight (FJournal, WriteMark.h) shows a cut write took or freed. FNamedTwice: a position named
    // by two index-'1' keys; FMetLetters: the table letter of each whole record the walk met.
    TWriteJournal FJournal;
    int32_t FNamedTwice = -1;
    std::unordered_map<int32_t, char> FMetLetters;
    // The index-'1' keys of FNamedCopies cut to a length, by that length (KeyNamedAnywhere).
    mutable std::unordered_map<size_t, std::unordered_set<std::string>> FNamedPrefixes;
    // Notes the record of the old data file met at `pos` (FMetLetters).
    void NoteMet(const void* record, int size, int32_t pos);
    // Why the key file witnesses nothing of `leftOut`, the records it names nowhere else; empty when
    // it witnesses.
    std::string KeyFileUnfit(const std::vector<const TUnnamedCopy*>& leftOut) const;
    // Positions of the records a repair left out as what a cut write left.
    std::vector<int32_t> FUnnamed;
    // Positions of copies the key file names that a repair left out for the copy of their row that
    // no cut write changed.
    std::vector<int32_t> FCutCopies;
    // Spans of the old data file whose bytes a repair stepped over: a block whose length covers
    // records the key file names, from its position to the first of them (position, length).
    std::vector<std::pair<int32_t, int32_t>> FCovered;
    // Copies each waiting record whose row the key file names only at a freed block, and leaves the
    // others out (FUnnamed). False when a copy failed.
    bool TakeUnnamedCopies(int tempHandle);
    // Whether the old key file names a row under the index-'1' key `key` anywhere.
    bool KeyNamedAnywhere(const std::string& key) const;
    // Fills FNamedCopies from the key file of `handle`.
    void CollectNamedCopies(int handle);
    TRowCopy RowCopyOf(const void* record, int size, int32_t sourcePos, const std::string& key) const;
    // The conversion of an older database through DB_TEMP (once per object and path); `data`
    // holds the open old handle and receives the reopened one. 0 when nothing was to be done.
    int ConvertTB(TStdDbData& data, char dbType, const std::string& dataFile);
    // `pos`: where the record stands in the old data file.
    bool ConvertRecordStep(int tempHandle, TStdDbData& data, TStdTB& table, int size, int32_t pos);
    bool ConvertWalkRecords(int oldHandle, int tempHandle, TStdDbData& data);
    bool ConvertWalkKeys(int oldHandle, int tempHandle, TStdDbData& data);
    std::array<bool, 26> FConvertSeen{};
    // Every table's records through its clone's currency conversion; `all` includes the info table
    // and keys beginning with #4. The first failing write status, or 0.
    int WaeConvertTables(bool all);

    int FCurrentDbVersion = kCurrentDbVersion;
    std::string FDbFile;
    std::shared_ptr<INimPathType> FDbPathTyp;
    char FDbTyp;
    bool FRebuildUnique = false;
    std::shared_ptr<IInterface> FRebuildDbLogItem;
    int FIdZielWae = 0;
    int FDbRecLen = -1;
    int iError = 0;
    char cDbIndexCount;
    int nDBMaxIndexSize;
    bool FForceRegistry = false;
    bool FStandardUserLocking = false;
    bool FOnlyCurrencyIDAssign = false;
    bool FExists = false;
    std::optional<std::array<uint8_t, kInfoRecordSize>> FPVersionInfo;
    TStdDbData* FDbData = nullptr;  // an entry of GetStdDbDatas(), not owned
    std::shared_ptr<IInterface> FSelfObserver;  // this object as the subject's observer, not owning
    std::string FsDbPath;
    TRawRecordWalk FWalk;
    bool FExclusiveDenied = false;
    bool FFailedWriteChanged = false;  // the last record write failed after it began to change the files
    TStrings* FLog = nullptr;
    bool bInLockDB = false;
    bool bInUnLockDB = false;
    std::array<TStdTB*, 26> FTables{};
    std::shared_ptr<IStdDBConnector> FConnector;
    // The info table 'V' this database makes on itself; owned, released with the database.
    TStdTB* FInfoTable = nullptr;
};

// Owner handle of a database object.
struct TStdDbRelease {
    void operator()(TStdDb* db) const {
        if (db) db->Release();
    }
};
using TStdDbPtr = std::unique_ptr<TStdDb, TStdDbRelease>;
