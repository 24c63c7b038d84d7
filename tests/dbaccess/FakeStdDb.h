#pragma once
// An in-memory database for table tests: records in a vector, keys in one sorted set of
// (table letter + index letter + key string, record position), searched the way the key file is
// (#4 in a search key matches any character, unless the table asks for an exact search; next and
// previous steps stay inside the filter of the table's filter record). It serves the operations the table base calls; the others raise.
// Failures, conflicts and lock refusals are scripted by the test.

#include "dbaccess/IStdDBConnector.h"
#include "dbaccess/IStdDBData.h"
#include "dbaccess/std_tb.h"
#include "dbkernel/DbKernelException.h"
#include "platform/exception.h"

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TFakeDbConnector : public IStdDBConnector {
public:
    IInterface* GetDatabase() override { return FDb; }
    void SetDatabase(IInterface* value) override { FDb = value; }
    bool IsConnected() override { return FDb != nullptr; }

private:
    IInterface* FDb = nullptr;
};

class TFakeDbData : public IStdDBData {
public:
    bool Flushed = true;
    bool TableChanged = false;
    TStdDbTableList Tables;

    bool GetDbExclusiveOpen() override { return false; }
    std::string GetDBFile() override { return "fake.YL"; }
    int GetnDbHandle() override { return 1; }
    int GetnDbLockCount() override { return 0; }
    uint16_t GetuDbLockID() override { return 1; }
    int GetnRefCount() override { return 1; }
    TStdDbTableList& GetTables() override { return Tables; }
    void SetnDbHandle(int) override {}
    void SetuDbLockID(uint16_t) override {}
    void SetnDbLockCount(int) override {}
    void SetbFlushed(bool value) override { Flushed = value; }
    void SetDbExclusiveOpen(bool) override {}
    std::string GetText() override { return {}; }
    bool GetbFlushed() override { return Flushed; }
    void SetDBFile(const std::string&) override {}
    const TDataStates& GetDataStates() override { throw Exception("fake: no data states"); }
    void SetDataStates(const TDataStates&) override {}
    std::shared_ptr<IDBFileCacheItem> GetRecordCache() override { return nullptr; }
    bool IsTableChanged(TStdTB*) override { return TableChanged; }
    void SyncTableChanged(TStdTB*) override { TableChanged = false; }
    void GetLockUser(TStrings& lines) override { lines.clear(); }
};

// Failures of reads, scripted for one fake or shared by several (a cascade reads in many
// databases): every read counts (a first, last, next or previous step, a key match, a batch read,
// a read by position), and the `FailAt`th one fails with `Status`, or every one from it on when
// `FromThenOn`.
struct TFakeReadScript {
    int FailAt = 0;  // 1-based; 0: no read fails
    bool FromThenOn = false;
    int Status = 4320;  // a read error of the device
    int Reads = 0;      // reads counted so far
    int Failed = 0;     // reads that failed so far

    // Counts a read; True when it is to fail.
    bool Fails() {
        ++Reads;
        const bool fails = FailAt != 0 && (Reads == FailAt || (FromThenOn && Reads > FailAt));
        Failed += fails;
        return fails;
    }
};

class TFakeStdDb : public TNonRefCountedObject, public IStdDB {
public:
    // Statuses the fake reports.
    static constexpr int kNotFound = 5904;
    static constexpr int kRecordMissing = 4627;
    static constexpr int kDuplicateKey = 4311;
    static constexpr double kRate = 2.0;  // one unit of any currency is kRate units of the target

    explicit TFakeStdDb(char dbLetter = 'L', int dbRecLen = 1024) : FDbLetter(dbLetter), FDbRecLen(dbRecLen) {
        FConnector->SetDatabase(static_cast<IStdDB*>(this));
    }

    std::shared_ptr<IStdDB> Interface() { return AsInterface<IStdDB>(); }

    // --- Script ---
    int HeaderVersion = 4345;
    int TargetCurrency = 1;
    bool OtherUser = false;
    int LockDbResult = 0;                        // LockDb answers this
    int ReadFailure = 0;                         // not 0: first/last reads fail with this status
    std::shared_ptr<TFakeReadScript> ReadScript;  // counts reads and fails those it names
    // Each record deleted: its position and the reads the read script had counted by then.
    std::vector<std::pair<int32_t, int>> DeletedAfterReads;
    std::vector<int> InsertFailures, UpdateFailures;  // statuses of the next attempts
    std::vector<int> DeleteFailures;                  // of the next deletes; 0: that one succeeds
    bool FailuresChangedFiles = false;  // the scripted write failures came after the files changed
    // Raised by the next update (and cleared).
    std::optional<EDbKernelConcurrencyException> NextConflict;
    std::optional<EDbKernelException> NextKernelFailure;
    bool ForcedUpdate = false;  // an update was written with the table's ForceUpdate set
    bool MoveOnUpdate = false;  // an update writes the row anew behind the others, as a new length does
    // Not 0: a batch read makes its buffer, hands it to the table and then fails with this status
    // (as when the first key of the range went between the count and the read).
    int BatchFailure = 0;
    int BatchBuffersMade = 0;
    int LockCount = 0, MaxLockCount = 0, Flushes = 0, Updates = 0, Inserts = 0, Deletes = 0, Reads = 0;
    std::vector<std::string> RecordLocks;
    std::shared_ptr<TFakeDbData> Data = std::make_shared<TFakeDbData>();
    std::string Path = "/data/";  // the folder GetDbPath names

    // The stored bytes of a record position (empty when deleted or unknown).
    std::vector<uint8_t> Stored(int32_t pos) const {
        return pos >= 1 && pos <= static_cast<int32_t>(FRecords.size()) ? FRecords[static_cast<size_t>(pos - 1)].Bytes
                                                                        : std::vector<uint8_t>{};
    }
    size_t KeyCount() const { return FKeys.size(); }
    // Every key stored, as "<table letter><index letter><key text> @<position>", in key order.
    std::vector<std::string> KeyLines() const;
    // Stores a record as it stands, with its keys built by `table` (used to lay down old records).
    int32_t Put(TStdTB& table, const void* record, int length);
    // The stored records and keys, to be put back as they were (a case run again from one state).
    struct TState;
    std::shared_ptr<const TState> Save() const;
    void Restore(const TState& state);

    // --- Served ---
    char GetIndexCount() override { return '9'; }
    int GetMaxIndexSize() override { return 90; }
    int GetDbRecLen() override { return FDbRecLen; }
    int GetDBVersion() override { return kCurrentDbVersion; }
    int GetError() override { return FError; }
    int GetIdZielWae() override { return TargetCurrency; }
    void SetIdZielWae(int value) override { TargetCurrency = value; }
    using TNonRefCountedObject::GetReferenceCount;
    int GetReferenceCount() override { return TNonRefCountedObject::GetReferenceCount(); }
    void SetReferenceCount(int value) override { TNonRefCountedObject::SetReferenceCount(value); }
    TStdTB* GetTable(char t) override { return t >= 'A' && t <= 'Z' ? FSlots[static_cast<size_t>(t - 'A')] : nullptr; }
    void RegisterTable(TStdTB* table) override;
    void UnregisterTable(TStdTB* table) override;
    std::string GetDbPath() override { return Path; }
    char GetDbTyp() override { return FDbLetter; }
    std::shared_ptr<IStdDBData> GetDbData() override { return Data; }
    std::string GetDBFile() override { return "FAKE"; }
    int GetDbHeaderVersion() override { return HeaderVersion; }
    std::shared_ptr<IStdDBConnector> GetConnector() override { return FConnector; }
    int GetDbHandle() override { return 1; }
    int GetLocked() override { return LockCount; }
    bool GetDbOffen() override { return true; }
    bool DbOpen(TStdTB*) override { return true; }
    t_WaeBetrag AssignCurrency(const t_WaeBetrag& data) override;
    bool GetFirstRec(TStdTB* t) override { return FirstLast(t, true, true); }
    bool GetLastRec(TStdTB* t) override { return FirstLast(t, false, true); }
    bool GetNextRec(TStdTB* t) override { return Step(t, true, true); }
    bool GetPreviousRec(TStdTB* t) override { return Step(t, false, true); }
    bool GetFirstKey(TStdTB* t) override { return FirstLast(t, true, false); }
    bool GetLastKey(TStdTB* t) override { return FirstLast(t, false, false); }
    bool GetNextKey(TStdTB* t) override { return Step(t, true, false); }
    bool GetPreviousKey(TStdTB* t) override { return Step(t, false, false); }
    bool UpDateRec(TStdTB* t) override;
    bool InsertRec(TStdTB* t) override;
    bool DeleteRec(TStdTB* t) override;
    // Each record of the table's batch buffer by the position in its first four bytes.
    bool DeleteBatchRecords(TStdTB* t) override;
    int GetBatchRecordsEx(TStdTB* t) override;
    int GetBatchKeys(TStdTB* t) override;
    bool GetSequenceNumbers(TStdTB* t, std::vector<int32_t>& positions) override;
    bool GetRecAbsolute(TStdTB* t) override;
    int Lock(TStdTB* t) override;
    int UnLock(TStdTB* t) override;
    int LockDb(bool) override;
    int UnLockDb() override;
    bool TableExist(TStdTB*) override { return true; }
    bool KeyMatch(TStdTB* t) override;
    void Flush() override { ++Flushes; }
    void CacheClear() override {}
    bool OtherUserLocked() override { return OtherUser; }
    int GetRecordCount(TStdTB* t) override;
    IInterface* GetAsObject() override { return static_cast<IStdDB*>(this); }
    bool FailedWriteChangedFiles() override { return FailuresChangedFiles; }

    // --- Not served ---
    std::shared_ptr<IInterface> GetRebuildDbLogItem() override { NotServed(__func__); }
    void SetRebuildDbLogItem(const std::shared_ptr<IInterface>&) override { NotServed(__func__); }
    bool GetRebuildUnique() override { NotServed(__func__); }
    void SetRebuildUnique(bool) override { NotServed(__func__); }
    TStdTB* ResolveTable(void*) override { NotServed(__func__); }
    void RefreshDbPath() override { NotServed(__func__); }
    void SetDbPath(const std::string&) override { NotServed(__func__); }
    void SetDBFile(const std::string&) override { NotServed(__func__); }
    std::shared_ptr<INimPathType> GetDBPathTyp() override { NotServed(__func__); }
    void SetDBPathTyp(const std::shared_ptr<INimPathType>&) override { NotServed(__func__); }
    bool GetForceRegistry() override { NotServed(__func__); }
    void SetForceRegistry(bool) override { NotServed(__func__); }
    bool GetStandardUserLocking() override { NotServed(__func__); }
    void SetStandardUserLocking(bool) override { NotServed(__func__); }
    TNimDBFileTyp GetDbFileTyp() override { NotServed(__func__); }
    int ReadFirstLastKey(TStdTB*, bool) override { NotServed(__func__); }
    int ReadNextPrevKey(TStdTB*, bool) override { NotServed(__func__); }
    int ReadFirstLastRec(TStdTB*, bool) override { NotServed(__func__); }
    int ReadNextPrevRec(TStdTB*, bool) override { NotServed(__func__); }
    void SetDbRecLen(int) override { NotServed(__func__); }
    int CompleteIndexKeys(TStdTB*, t_paIndexes&) override { NotServed(__func__); }
    t_paIndexes NewIndexes() override { NotServed(__func__); }
    void FreeIndexes(t_paIndexes&) override { NotServed(__func__); }
    void AddLogLine(const std::string&, bool) override { NotServed(__func__); }
    TDateTime GetCreateDate() override { NotServed(__func__); }
    void SetCreateDate(TDateTime) override { NotServed(__func__); }
    int ReReadRecord(TStdTB*) override { NotServed(__func__); }
    int CountIndexKeys(int) override { NotServed(__func__); }
    int RecordCount(int) override { NotServed(__func__); }
    int DbClose(bool) override { NotServed(__func__); }
    int CheckDB() override { NotServed(__func__); }
    int CheckDBEx(TStrings*) override { NotServed(__func__); }
    int WaeCheckDB() override { NotServed(__func__); }
    int WaeCheckDBEx(TStrings*) override { NotServed(__func__); }
    int RebuildDB() override { NotServed(__func__); }
    void IsToConvert(bool&, bool&, int&) override { NotServed(__func__); }
    bool GetRec(TStdTB*) override { NotServed(__func__); }
    int GetBatchRecords(TStdTB*) override { NotServed(__func__); }
    int GetBatchMultiRecords(TStdTB*) override { NotServed(__func__); }
    int GetBatchRecordsFromKeys(TStdTB*) override { NotServed(__func__); }
    int UpdateBatchRecordsFromKeys(TStdTB*) override { NotServed(__func__); }
    int iIO_KeysInsert(int, void*, int32_t) override { NotServed(__func__); }
    int iIO_KeysInsert(int, TStdTB*, int32_t) override { NotServed(__func__); }
    int iIO_KeysDelete(int, void*, int32_t) override { NotServed(__func__); }
    int iIO_DbWaeConvert(int&, char, const char*, const char*, bool, uint16_t) override { NotServed(__func__); }
    bool fIO_VRecCheck(void*) override { NotServed(__func__); }
    int DbRebuild(const std::shared_ptr<IStdDBData>&, char, const char*, const char*, bool, uint16_t) override { NotServed(__func__); }
    int InternalDbRebuild(TDKDbHandle&, char, const char*, const char*, bool, intptr_t) override { NotServed(__func__); }
    int GetFirstRecord(int, void*&, int&) override { NotServed(__func__); }
    int GetNextRecord(int, void*&, int&) override { NotServed(__func__); }
    int GetPureFirstRecord(intptr_t, void*&, int&) override { NotServed(__func__); }
    int GetPureNextRecord(intptr_t, void*&, int&) override { NotServed(__func__); }
    bool DisableConcurrencyDetection() override { NotServed(__func__); }
    bool EnableConcurrencyDetection() override { NotServed(__func__); }

protected:
    ~TFakeStdDb() override { FConnector->SetDatabase(nullptr); }

private:
    [[noreturn]] static void NotServed(const char* name) { throw Exception(std::string("fake database: ") + name); }
    struct Row {
        std::vector<uint8_t> Bytes;
        std::vector<std::string> Keys;  // full key texts, one per index
    };
    using Key = std::pair<std::string, int32_t>;

    std::string SearchKey(TStdTB* t, const void* record, char index);
    std::vector<std::string> KeysOf(TStdTB* t, const void* record);
    static bool Matches(const std::string& pattern, const std::string& key);
    std::set<Key>::iterator FindFirst(const std::string& pattern);
    // FindFirst, or as the table's key search asks: the first key equal to the pattern, or the first
    // that begins with its characters up to the last that is not #4.
    std::set<Key>::iterator FindFirstFor(TStdTB* t, const std::string& pattern);
    std::set<Key>::iterator FindLast(const std::string& pattern);
    // FindLast, or the last key as the table's key search asks.
    std::set<Key>::iterator FindLastFor(TStdTB* t, const std::string& pattern);
    bool FirstLast(TStdTB* t, bool first, bool read);
    bool Step(TStdTB* t, bool forward, bool read);
    bool Found(TStdTB* t, const Key& key, bool read);
    void ReadInto(TStdTB* t, int32_t pos);
    std::vector<Key> Matching(const std::string& pattern);
    // The batch buffer to the table, with the scripted failure.
    int HandOver(TStdTB* t, void* buffer, int count);
    // True, with the status in FError, when the read script fails this read.
    bool ScriptedReadFails();

public:
    struct TState {
        std::vector<Row> Records;
        std::set<Key> Keys;
    };

private:
    char FDbLetter;
    int FDbRecLen;
    int FError = 0;
    std::array<TStdTB*, 26> FSlots{};
    std::shared_ptr<TFakeDbConnector> FConnector = std::make_shared<TFakeDbConnector>();
    std::vector<Row> FRecords;
    std::set<Key> FKeys;
};

// Owner handle of a fake database.
struct TFakeStdDbRelease {
    void operator()(TFakeStdDb* db) const { db->Release(); }
};
using TFakeStdDbPtr = std::unique_ptr<TFakeStdDb, TFakeStdDbRelease>;
