#pragma once
// The state that every database object of a process shares for one database file: the kernel
// handle, the process's lock id, the nesting level of the database write lock, the table objects
// used on the file, the flush state, the file's view of the folder's control file and its record
// cache; and the process-wide list of them, keyed by file. Database objects attach to the entry of
// their file as observers of its subject, which announces code 3 when the entry goes.
//
// The database write lock is taken in the kernel by the first level only and released by the last;
// revision bumps of the control file are deferred while it is held.

#include "dbaccess/ControlFile.h"
#include "dbaccess/IStdDBData.h"
#include "dbaccess/WriteMark.h"
#include "dbkernel/DbLocks.h"
#include "foundation/c_NimSubjectImpl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IDBFileCacheItem;
class TDBFileCacheItem;

inline constexpr uint16_t kNoLockId = 0xFFFF;
// The kernel key of the database write lock.
inline constexpr char kDbLockKey[] = "\xFF";
// The operating system's "unexpected network error": the data is gone, the process must end.
inline constexpr int kNetworkErrorStatus = 59;
// LockDB takes the kernel lock again after a cache invalidation released it, at most this often.
inline constexpr int kLockDbRetakeLimit = 20;
// UnLockDB repeats a failing kernel unlock at most this often (with a pause) before it reports.
inline constexpr int kUnlockDbRetryLimit = 50;
inline constexpr int kUnlockDbRetryPauseMs = 20;
// RefreshDbLocks retries a failing unlock for this long.
inline constexpr int kRefreshDbLocksMs = 3000;
// Lock waits report to the handler after this long.
inline constexpr int kLockWaitTimeoutMs = 5000;

// The wait handler that gives up: the first expired period ends the wait (4319).
class TBaseEmptyWaitingForLockHandler : public IWaitingForLock {
public:
    void SetCanCancel(bool value) override { FCanCancel = value; }
    void SendWaitingForDb(TDKDbHandle, int) override { FWaitingCanceled = true; }
    void SendWaiting(const std::string&, const std::string&, bool) override {}
    void SendWaitingDone() override {}
    void SendBusy() override {}
    void SetTimeout(int value) override { FTimeOut = value; }
    bool GetCanCancel() override { return FCanCancel; }
    int GetTimeout() override { return FTimeOut; }
    bool GetWaitingCanceled() override { return FWaitingCanceled; }

protected:
    bool FCanCancel = true;
    int FTimeOut = kLockWaitTimeoutMs;
    bool FWaitingCanceled = false;
};

// (database handle, lock id of the holder, text, long form) -> the waiting text.
using TDbLockedStringCallBack = std::function<void(int dbHandle, int lockId, std::string& text, bool longText)>;

// The wait handler that waits until the lock comes free or the host sets gLockWaitCanceled,
// showing who holds the lock.
class TProgressBarWaitingForLockHandler : public TBaseEmptyWaitingForLockHandler {
public:
    explicit TProgressBarWaitingForLockHandler(TDbLockedStringCallBack callBack) : FCallBack(std::move(callBack)) {}
    ~TProgressBarWaitingForLockHandler() override;
    void SendWaitingForDb(TDKDbHandle dbHandle, int lockId) override;
    void SendWaiting(const std::string& msg, const std::string& caption, bool canCancel) override;
    void SendWaitingDone() override;
    bool GetWaitingCanceled() override;
    bool Waiting() const { return FWaiting; }

private:
    TDbLockedStringCallBack FCallBack;
    bool FWaiting = false;
};

std::shared_ptr<IWaitingForLock> CreateWaitingForLockHandler();
std::shared_ptr<IWaitingForLock> CreateSilentWaitingForLockHandler();
// The waiting text: host text 46224 with the database and the holder's lock-user line.
void LockWaitMessage(int dbHandle, int lockId, std::string& text, bool longText);

class TStdDbData : public IStdDBData {
public:
    // `fileName` is the key: real folder + base name + ".Y" + database letter.
    explicit TStdDbData(std::string fileName);
    ~TStdDbData() override;  // closes the control list and tells the observers (code 3)
    TStdDbData(const TStdDbData&) = delete;
    TStdDbData& operator=(const TStdDbData&) = delete;

    bool GetDbExclusiveOpen() override { return FDbExclusiveOpen; }
    std::string GetDBFile() override { return FDbFile; }
    int GetnDbHandle() override { return FDbHandle; }
    int GetnDbLockCount() override { return FDbLockCount; }
    uint16_t GetuDbLockID() override { return FDbLockID; }
    int GetnRefCount() override { return FRefCount; }
    TStdDbTableList& GetTables() override { return FTables; }
    void SetnDbHandle(int value) override;
    void SetuDbLockID(uint16_t value) override;
    void SetnDbLockCount(int value) override;
    void SetbFlushed(bool value) override { FbFlushed = value; }
    void SetDbExclusiveOpen(bool value) override { FDbExclusiveOpen = value; }
    // "<file>\tHandle:<h>\tLockID: <id>\tLockCount: <n>\tRefCount: <n>"
    std::string GetText() override;
    bool GetbFlushed() override { return FbFlushed; }
    void SetDBFile(const std::string& value) override { FDbFile = value; }
    const TDataStates& GetDataStates() override;
    void SetDataStates(const TDataStates& value) override;
    std::shared_ptr<IDBFileCacheItem> GetRecordCache() override;
    // The same cache for the database's own reads, without interface references.
    TDBFileCacheItem& RecordCache() { return *FRecordCache; }
    // A foreign change of the table's letter (the table must be in the table list), reported once and
    // marked in the table's RefValueChanged; false while the provider's table stamp list is off.
    bool IsTableChanged(TStdTB* table) override;
    // TControlList::LookAt for a reader of `table`.
    TControlStream::TLook LookAt(TStdTB* table);
    void SyncTableChanged(TStdTB*) override {}
    void GetLockUser(TStrings& lines) override;

    void AddRef();
    void Release();
    // The kernel flush. A failed one is told, naming the file and the system's error, and the user
    // is asked whether to try again; a lost network ends the process through the fatal hook. A
    // flush that succeeds after a failed one proves nothing of the pages the failed one lost: the
    // answer stays the first failure (one inside the database lock's span is also the answer of the
    // UnLockDB that ends the span), and the writes keep the interrupted-write mark.
    int Flush();
    bool MustFlush() const { return !FbFlushed && FDbLockCount == 0; }
    void RefreshDbLocks();
    // 0, 4319 (not obtained, count unchanged), or 4320 when a lock call failed (reported).
    int LockDB(bool doMessage);
    // The last release flushes the writes of the lock's span and clears the interrupted-write mark
    // before the kernel lock goes.
    int UnLockDB();
    // The status of the flush of the last UnLockDB call, 0 when it flushed or had nothing to flush;
    // a failed flush released the lock all the same and left the mark for the repair.
    int UnlockFlushStatus() const { return FUnlockFlushStatus; }

    // The interrupted-write mark (WriteMark.h) of this process's writes: BeginWrite, under the write
    // lock, before a write changes the file (nothing when this process set it already, or when
    // another left it set); EndWrites once the writes are flushed, before the lock goes;
    // KeepWriteMark leaves the mark for the repair at the next open, for a write that an exception
    // may have left half done.
    // A write of the table changed the files: its revision counter is raised now, before the write
    // lock goes (while the database lock is held, at UnLockDB before that lock goes), and the new
    // stamp is left for the node caches' change logs.
    void TableWritten(char db, char tb);
    void BeginWrite();
    // After BeginWrite: the mark stands, set by a write this process did not finish (another
    // process's, or its own that failed), so the files may hold what a cut write left.
    bool WriteLeftUnfinished() const { return !FWriteMarked && FWriteMarkView.File() >= 0 && FWriteMarkView.IsSet(); }
    // After BeginWrite: whether a write this process did not finish took, freed or rewrote the block
    // at `pos` (the journal beside the mark, WriteMark.h).
    bool CutWriteChanged(int32_t pos) const;
    void EndWrites();
    // Its journal entries stay with the mark (WriteMark.h).
    void KeepWriteMark() {
        FWriteMarked = false;
        FOwnBlocks.clear();
    }

    TControlList& ControlList() { return *FControlList; }
    const std::shared_ptr<TNimSubject>& Subject() const { return FSubject; }
    bool HandleCachedControlListStream() const { return false; }

private:
    int FDBHeaderVersion = 0;
    int FReadDbVersion = 0;
    double FDateOfCreation = 0;
    bool FDbExclusiveOpen = false;
    std::unique_ptr<TControlList> FControlList;
    int FRefCount = 0;
    int FDbLockCount = 0;
    TStdDbTableList FTables;
    bool FbFlushed = true;
    std::string FDbFile;
    int FDbHandle = -1;
    uint16_t FDbLockID = kNoLockId;
    std::shared_ptr<TNimSubject> FSubject;
    std::shared_ptr<TDBFileCacheItem> FRecordCache;
    TDataStates FDataStates;
    bool FWriteMarked = false;  // this process set the interrupted-write mark and clears it
    bool FWriting = false;      // from BeginWrite to EndWrites while the mark is set: blocks are entered
    // The journal entries of this process's writes since their last flush: (entry index or -1, block).
    std::vector<std::pair<int, int32_t>> FOwnBlocks;
    // The kernel's block hook (DK_SetBlockHook): enters a block into the journal.
    static void EnterBlock(void* data, int32_t block);
    int FUnlockFlushStatus = 0;
    int FSpanFlushFailure = 0;  // the first flush that failed inside the database lock's span
    TWriteMarkView FWriteMarkView;

public:
    int DBHeaderVersion() const { return FDBHeaderVersion; }
    void SetDBHeaderVersion(int value) { FDBHeaderVersion = value; }
    int ReadDbVersion() const { return FReadDbVersion; }
    void SetReadDbVersion(int value) { FReadDbVersion = value; }
    double DateOfCreation() const { return FDateOfCreation; }
    void SetDateOfCreation(double value) { FDateOfCreation = value; }
};

// The diagnostics dump of the shared data entries, in the object folder.
inline constexpr const char* kDbDatasDumpFile = "DbDatas.TXT";

// The process's shared data entries; entries are freed by the list's operations.
class TStdDbDatas {
public:
    // The entry of the file (exact comparison: keys are real paths), created when missing; its
    // reference count is not changed. Entries left without handle, lock id and users go first.
    TStdDbData* GetDBdata(const std::string& fileName);
    TStdDbData* QueryDBdata(const std::string& fileName);  // GetDBdata + AddRef
    // Release; the entry is freed at count 0 and `data` set to null.
    void ReleaseDBdata(TStdDbData*& data);
    // Frees a listed entry whose count is 0 and sets `data` to null; an entry in use stays. The
    // database provider hears of every entry freed here or by ReleaseEmpty (NotifyDatabase).
    void FreeDBdata(TStdDbData*& data);
    // Frees the entries left without handle, lock id and users.
    void ReleaseEmpty();
    // The list or an entry's handle, lock id, reference or lock count changed: with the
    // diagnostics switch (gDbDiagnostics) on, the dump DbDatas.TXT in the object folder is
    // written anew.
    void Update();
    // One line per entry (Lines), as ANSI text with CR LF.
    void SaveToFile(const std::string& file);
    bool Contains(const TStdDbData* data) const;
    TStdDbData* FindByHandle(int dbHandle) const;
    size_t Count() const { return FItems.size(); }
    // One line per entry, sorted.
    std::vector<std::string> Lines() const;

private:
    // The database provider, when there is one, hears that the entry goes (NotifyDatabase).
    static void NotifyProvider(TStdDbData& data);
    std::vector<std::unique_ptr<TStdDbData>> FItems;
};

TStdDbDatas& GetStdDbDatas();

// The key of a data folder: the folder as it exists (found ignoring case, symbolic links resolved)
// with a trailing delimiter; empty for an empty folder. Two folders that differ in case stay two keys.
std::string DatabaseFolderKey(const std::string& folder);
// The key of a database file: DatabaseFolderKey + base name + ".Y" + letter.
std::string DatabaseFileKey(const std::string& folder, const std::string& dbFile, char dbType);
