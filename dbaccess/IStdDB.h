#pragma once
// One database file of a data folder as its tables see it. Record, key and lock operations take the
// table object, which carries the index letters, the filter key and the record buffers; they open
// the file on demand, return True (or 0) on success and leave the kernel status in GetError.
// Implemented by the database object, whose owner frees it (interface references never do).

#include "dbaccess/t_Index.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/YTypen.h"
#include "foundation/c_VxNimClasses.h"
#include "platform/date_time.h"
#include "platform/guid.h"
#include "platform/inifiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStdTB;
class IStdDBData;
class IStdDBConnector;
class INimPathType;

inline constexpr TGUID IID_IStdDB{0xDC7489A0, 0x16DC, 0x4FFE, {0x9B, 0x95, 0x44, 0x75, 0x74, 0xF3, 0x80, 0x96}};

// The data version this program writes; older files are converted on opening.
inline constexpr int32_t kCurrentDbVersion = 812;

class IStdDB : public virtual IInterface {
public:
    virtual char GetIndexCount() = 0;     // highest index letter
    virtual int GetMaxIndexSize() = 0;    // key text width, at most 91
    virtual int GetDbRecLen() = 0;
    virtual int GetDBVersion() = 0;       // kCurrentDbVersion
    virtual int GetError() = 0;
    virtual int GetIdZielWae() = 0;
    virtual std::shared_ptr<IInterface> GetRebuildDbLogItem() = 0;
    virtual void SetRebuildDbLogItem(const std::shared_ptr<IInterface>& value) = 0;
    virtual bool GetRebuildUnique() = 0;
    virtual int GetReferenceCount() = 0;
    virtual void SetRebuildUnique(bool value) = 0;
    virtual void SetReferenceCount(int value) = 0;
    virtual void SetIdZielWae(int value) = 0;
    // The table slot of 'A'..'Z'; null for any other character.
    virtual TStdTB* GetTable(char tableType) = 0;
    // Into the slot of the table's letter when empty; then DbRecLen := the table's DbRecLen.
    virtual void RegisterTable(TStdTB* table) = 0;
    // Clears the slot of the table's letter when it holds this very table.
    virtual void UnregisterTable(TStdTB* table) = 0;
    // `object` when it is a table object, else the slot of the letter of the record at `object`.
    virtual TStdTB* ResolveTable(void* object) = 0;
    virtual void RefreshDbPath() = 0;
    virtual void SetDbPath(const std::string& value) = 0;
    virtual std::string GetDbPath() = 0;
    virtual char GetDbTyp() = 0;
    virtual std::shared_ptr<IStdDBData> GetDbData() = 0;
    virtual std::string GetDBFile() = 0;
    virtual void SetDBFile(const std::string& value) = 0;
    virtual std::shared_ptr<INimPathType> GetDBPathTyp() = 0;
    virtual void SetDBPathTyp(const std::shared_ptr<INimPathType>& value) = 0;
    virtual bool GetForceRegistry() = 0;
    virtual void SetForceRegistry(bool value) = 0;
    virtual bool GetStandardUserLocking() = 0;
    virtual void SetStandardUserLocking(bool value) = 0;
    virtual TNimDBFileTyp GetDbFileTyp() = 0;
    // Format code of the open data file (4303..4345).
    virtual int GetDbHeaderVersion() = 0;
    virtual std::shared_ptr<IStdDBConnector> GetConnector() = 0;
    virtual int ReadFirstLastKey(TStdTB* table, bool first) = 0;
    virtual int ReadNextPrevKey(TStdTB* table, bool forward) = 0;
    virtual int ReadFirstLastRec(TStdTB* table, bool first) = 0;
    virtual int ReadNextPrevRec(TStdTB* table, bool forward) = 0;
    virtual void SetDbRecLen(int value) = 0;  // raises only
    virtual int CompleteIndexKeys(TStdTB* table, t_paIndexes& indexes) = 0;
    virtual t_paIndexes NewIndexes() = 0;
    virtual void FreeIndexes(t_paIndexes& indexes) = 0;
    virtual void AddLogLine(const std::string& text, bool timeStamp) = 0;
    virtual int GetDbHandle() = 0;
    virtual int GetLocked() = 0;
    virtual bool GetDbOffen() = 0;
    virtual TDateTime GetCreateDate() = 0;
    virtual void SetCreateDate(TDateTime value) = 0;
    virtual int ReReadRecord(TStdTB* table) = 0;
    virtual int CountIndexKeys(int handle) = 0;
    virtual int RecordCount(int dbHandle) = 0;
    virtual bool DbOpen(TStdTB* table) = 0;
    virtual int DbClose(bool force) = 0;
    virtual int CheckDB() = 0;
    virtual int CheckDBEx(TStrings* list) = 0;
    virtual int WaeCheckDB() = 0;
    virtual int WaeCheckDBEx(TStrings* list) = 0;
    virtual int RebuildDB() = 0;
    virtual void IsToConvert(bool& allowed, bool& needed, int& dbVersion) = 0;
    // `data` in the target currency; with OnlyCurrencyIDAssign only the currency id is replaced.
    virtual t_WaeBetrag AssignCurrency(const t_WaeBetrag& data) = 0;
    virtual bool GetRec(TStdTB* table) = 0;
    virtual bool GetFirstRec(TStdTB* table) = 0;
    virtual bool GetNextRec(TStdTB* table) = 0;
    virtual bool GetLastRec(TStdTB* table) = 0;
    virtual bool GetPreviousRec(TStdTB* table) = 0;
    virtual bool GetFirstKey(TStdTB* table) = 0;
    virtual bool GetNextKey(TStdTB* table) = 0;
    virtual bool GetLastKey(TStdTB* table) = 0;
    virtual bool GetPreviousKey(TStdTB* table) = 0;
    virtual bool UpDateRec(TStdTB* table) = 0;
    // Through the database type's record hook; 4625 when another user holds the database area.
    virtual bool InsertRec(TStdTB* table) = 0;
    virtual bool DeleteRec(TStdTB* table) = 0;
    virtual int GetBatchRecords(TStdTB* table) = 0;
    virtual int GetBatchRecordsEx(TStdTB* table) = 0;
    virtual int GetBatchMultiRecords(TStdTB* table) = 0;
    virtual int GetBatchRecordsFromKeys(TStdTB* table) = 0;
    virtual int UpdateBatchRecordsFromKeys(TStdTB* table) = 0;
    virtual bool DeleteBatchRecords(TStdTB* table) = 0;
    virtual int GetBatchKeys(TStdTB* table) = 0;
    virtual bool GetSequenceNumbers(TStdTB* table, std::vector<int32_t>& positions) = 0;
    virtual bool GetRecAbsolute(TStdTB* table) = 0;
    virtual int Lock(TStdTB* table) = 0;
    virtual int UnLock(TStdTB* table) = 0;
    virtual int LockDb(bool doMessage) = 0;
    virtual int UnLockDb() = 0;
    virtual bool TableExist(TStdTB* table) = 0;
    virtual bool KeyMatch(TStdTB* table) = 0;
    virtual void Flush() = 0;
    virtual void CacheClear() = 0;
    virtual bool OtherUserLocked() = 0;
    virtual int GetRecordCount(TStdTB* table) = 0;
    virtual int iIO_KeysInsert(int dbHandle, void* record, int32_t recPos) = 0;
    virtual int iIO_KeysInsert(int dbHandle, TStdTB* table, int32_t recPos) = 0;
    virtual int iIO_KeysDelete(int dbHandle, void* record, int32_t recPos) = 0;
    virtual int iIO_DbWaeConvert(int& dbHandle, char dbType, const char* path, const char* dbName, bool writeMode,
                                 uint16_t output) = 0;
    virtual bool fIO_VRecCheck(void* record) = 0;
    virtual int DbRebuild(const std::shared_ptr<IStdDBData>& data, char dbType, const char* path, const char* dbName,
                          bool writeMode, uint16_t output) = 0;
    virtual int InternalDbRebuild(TDKDbHandle& dbHandle, char dbType, const char* path, const char* dbName,
                                  bool writeMode, intptr_t sourceFile) = 0;
    virtual int GetFirstRecord(int handle, void*& record, int& size) = 0;
    virtual int GetNextRecord(int handle, void*& record, int& size) = 0;
    virtual int GetPureFirstRecord(intptr_t fileHandle, void*& record, int& size) = 0;
    virtual int GetPureNextRecord(intptr_t fileHandle, void*& record, int& size) = 0;
    virtual bool DisableConcurrencyDetection() = 0;
    virtual bool EnableConcurrencyDetection() = 0;
    virtual IInterface* GetAsObject() = 0;
    // Whether the last record write that failed (update, insert, delete) had begun to change the
    // files, its own flush failing among it: what it left is the next open's to repair, and the
    // write is not tried again. False for one that failed before (a lock that was busy).
    virtual bool FailedWriteChangedFiles() { return false; }

    // The other names callers use for the same operations.
    void AddTable(TStdTB* table) { RegisterTable(table); }
    void RemoveTable(TStdTB* table) { UnregisterTable(table); }
    int DBHeaderVersion() { return GetDbHeaderVersion(); }
};

// An interface reference to a database object that never frees it.
std::shared_ptr<IStdDB> StdDBInterface(IStdDB* db);
