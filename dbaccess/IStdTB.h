#pragma once
// One table (record type) of a database file as the rest of the system uses it. Records travel as
// raw buffers of the table's record type ("caller's record", header included); keys are byte
// strings of fixed-width fields. Index letters run from '1' to GetMaxIndex; '0' stands for the
// record position; bit $80 of an index argument makes the operation take the key from the caller's
// record. Implemented by the table base, whose owner frees it (interface references never do).

#include "foundation/c_VxNimClasses.h"
#include "platform/guid.h"
#include "platform/inifiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IStdDB;
class IStdDBConnector;
class IStdTBConnector;
class IPinProvider;

inline constexpr TGUID IID_IStdTB{0x40A51F03, 0x3E37, 0x4EA4, {0x9E, 0xE7, 0xC7, 0xFB, 0x2F, 0x2B, 0x98, 0x74}};

// Bit of an index letter: the key is taken from (or the record copied with) the caller's record.
inline constexpr char kIndexWithRecord = static_cast<char>(0x80);
inline constexpr char IndexLetter(char index) { return static_cast<char>(index & 0x7F); }
inline constexpr bool HasRecordBit(char index) { return (index & 0x80) != 0; }

// Record pointers of the batch operations (not owned by the list).
using TPointerList = std::vector<void*>;

class IStdTB : public virtual IInterface {
public:
    virtual void* GetBatchBuffer() = 0;
    virtual TPointerList* GetBatchList() = 0;
    virtual std::string GetCurrentFilterKey() = 0;
    virtual std::shared_ptr<IStdDB> GetDb() = 0;
    virtual int GetDbRecLen() = 0;
    virtual std::string GetFilterResultKey() = 0;
    virtual TPointerList* GetInBatchList() = 0;
    virtual int GetLastError() = 0;
    virtual bool GetTbLocked() = 0;
    virtual char GetUniqueIndex() = 0;
    virtual void SetBatchBuffer(void* value) = 0;
    virtual void SetCurrentFilterKey(const std::string& value) = 0;
    virtual void SetFilterResultKey(const std::string& value) = 0;
    virtual void SetUniqueIndex(char value) = 0;
    // Replaces the current record pointer itself.
    virtual void SetDbRecordPointer(void* value) = 0;
    virtual bool SetKeyString(void* record, char index, const std::string& key) = 0;
    virtual void DataMove(void* source, void* dest, char index, bool toCaller) = 0;
    virtual int GetLenIndex(char index) = 0;
    virtual void* GetDbRecord() = 0;
    virtual void SetDbRecord(void* value) = 0;
    virtual std::string GetNextFreeKey(void* record, char index, const std::string& key) = 0;
    virtual int GetTbRecLen() = 0;
    virtual bool IsRecordEqual(const void* p1, const void* p2) = 0;
    virtual bool GetRebuildUnique() = 0;
    virtual bool MatchKey(void* record, char index, const std::string& key) = 0;
    virtual bool RecordKeyExists(void* record, char index, const std::string& key) = 0;
    virtual int GetBatchBufferCount() = 0;
    virtual bool GetDataNotification() = 0;
    virtual void* GetDbLastRecord() = 0;
    virtual char GetFilterIndex() = 0;
    virtual TStrings* GetInKeyList() = 0;
    virtual bool GetInternInit() = 0;
    virtual bool GetIsVarRec() = 0;
    virtual int32_t GetLastRecPos() = 0;
    virtual int GetRefValue() = 0;
    virtual bool GetRefValueChanged() = 0;
    virtual int GetTbStaticRecLen() = 0;
    virtual char GetTbTyp() = 0;
    virtual int GetTbVarRecLen() = 0;
    virtual std::string GetUniqueResultKey() = 0;
    virtual void SetBatchBufferCount(int value) = 0;
    virtual void SetDataNotification(bool value) = 0;
    virtual void SetFilterIndex(char value) = 0;
    virtual void SetInternInit(bool value) = 0;
    virtual void SetLastRecPos(int32_t value) = 0;
    // Returns the old value; a change from a value >= 0 sets RefValueChanged.
    virtual int SetRefValue(int value) = 0;
    virtual void SetRefValueChanged(bool value) = 0;
    virtual void SetTbVarRecLen(int value) = 0;
    virtual void SetUniqueResultKey(const std::string& value) = 0;
    virtual std::shared_ptr<IPinProvider> GetPinProvider() = 0;
    virtual void SetPinProvider(const std::shared_ptr<IPinProvider>& value) = 0;
    virtual std::string GetLastFilterKey() = 0;
    virtual void SetLastFilterKey(const std::string& value) = 0;
    virtual void* GetDbInitRecord() = 0;
    virtual void SetDbInitRecord(void* value) = 0;
    virtual void SetTbRecLen(int value) = 0;
    virtual std::shared_ptr<IStdTBConnector> GetConnector() = 0;
    virtual std::shared_ptr<IStdDBConnector> GetDBConnector() = 0;
    virtual void SetDBConnector(const std::shared_ptr<IStdDBConnector>& value) = 0;
    // A second instance owned by this table, made on first use.
    virtual std::shared_ptr<IStdTB> Clone() = 0;
    virtual void Assign(IStdTB& table) = 0;
    virtual void FreeMe() = 0;
    virtual void InitRec(void* record) = 0;
    virtual bool ValidateRecordBeforeUpdate(void* record) = 0;
    virtual bool ValidateRecordAfterRead(void* record) = 0;
    virtual bool ValidateRecordAfterUpdate(void* record) = 0;
    virtual void CheckRecord() = 0;
    virtual char GetMaxIndex() = 0;
    virtual std::string GetKeyString(char index) = 0;
    virtual std::string GetKey(void* record, char index, bool toCaller) = 0;
    virtual std::string GetFirstKey(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                                    bool toCaller) = 0;
    virtual std::string GetNextKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                                   bool toCaller) = 0;
    virtual std::string GetLastKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                                   bool toCaller) = 0;
    virtual std::string GetPreviousKey(void* record, char uniqueIndex, char filterIndex,
                                       const std::string& filterKey, bool toCaller) = 0;
    virtual std::string GetFirstKeyEx(void* record, char uniqueIndex, char filterIndex,
                                      const std::string& filterKey) = 0;
    virtual std::string GetNextKeyEx(void* record, char uniqueIndex, char filterIndex,
                                     const std::string& filterKey) = 0;
    virtual std::string GetLastKeyEx(void* record, char uniqueIndex, char filterIndex,
                                     const std::string& filterKey) = 0;
    virtual std::string GetPreviousKeyEx(void* record, char uniqueIndex, char filterIndex,
                                         const std::string& filterKey) = 0;
    virtual bool GetBatch(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                          TPointerList* list) = 0;
    virtual bool GetBatchEx(void* record, char uniqueIndex, char filterIndex, std::string& filterKey, void*& buffer,
                            int& count) = 0;
    virtual bool GetBatchMulti(char uniqueIndex, TPointerList* input, TPointerList* output) = 0;
    virtual bool GetBatchFromKeys(char uniqueIndex, TStrings* keys, TPointerList* output) = 0;
    virtual bool GetKeyBatch(void* record, char filterIndex, std::string& filterKey, TStrings* list) = 0;
    virtual bool GetKeyBatchEx(void* record, char filterIndex, std::string& filterKey, void*& buffer,
                               int& count) = 0;
    virtual bool GetSequenceNos(void* record, char filterIndex, const std::string& filterKey,
                                std::vector<int32_t>* positions) = 0;
    virtual std::string SetSequenceNo(char uniqueIndex, char filterIndex, int32_t pos,
                                      std::string& resultFilterKey) = 0;
    virtual int GetRecCount(void* record, char filterIndex, const std::string& filterKey) = 0;
    // 0 a record was read (or a new one wanted), 1 not found.
    virtual int GetRec(void* record, char index, const std::string& key) = 0;
    virtual bool UpdateBatch(TStrings* keys, TPointerList* input) = 0;
    // The key of the record written; LastError tells success.
    virtual std::string UpDateRec(void* record, char index, std::string key) = 0;
    virtual bool DeleteRec(char index, const std::string& filterKey) = 0;
    virtual int LockRec(const std::string& key) = 0;
    virtual int UnLockRec(const std::string& key) = 0;
    virtual void SetTbRecord(void* record) = 0;
    // A zeroed block of `size` bytes holding a copy of `record`; the caller frees it (std::free).
    virtual void* GetTbRecord(void* record, int size) = 0;
    virtual void ClearTbRecord(void* record) = 0;
    virtual bool CheckIntegrity(void* record) = 0;
    virtual bool ExistsRec(char filterIndex, const std::string& filterMask) = 0;
    virtual bool TableExist() = 0;
    virtual bool NeedsConversion(int sourceVersion) = 0;
    virtual bool Convert(int version) = 0;
    // Changed in the file by another process since the table last synchronised.
    virtual bool IsChanged() = 0;
    virtual bool GetForceUpdate() = 0;
    virtual void RefValueSync() = 0;
};
