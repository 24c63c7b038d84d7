#pragma once
// The table base: one table (record type, chosen by its table letter) of a database file. It holds
// the record buffers, the filter and navigation state and the link to its database, and drives
// every operation through IStdDB; a table class supplies what is particular to its record type
// (initial record, indexes, key strings and their parsing, validation, conversion).
//
// Record buffers: the current and the last record buffer have one capacity, a multiple of the
// buffer granularity, and never shrink. Once a record has been read into a buffer its first four
// bytes hold the record's data-file position (on disk the header's RecLen).

#include "dbaccess/IDataCheck.h"
#include "dbaccess/IRcrdHeader.h"
#include "dbaccess/RcrdHeader.h"
#include "dbaccess/IStdDB.h"
#include "dbaccess/IStdTB.h"
#include "dbaccess/IStdTBConnector.h"
#include "dbaccess/IStdDBConnector.h"
#include "dbaccess/IRegisterTableProviderItem.h"
#include "dbkernel/DbKernelException.h"
#include "dbkernel/DbStatus.h"
#include "dbkernel/RecordLayout.h"
#include "foundation/c_VxNimClasses.h"
#include "foundation/KeyForms.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

class IEnumByIndex;
class IEnumByRecord;
class INimRecord;
class ITbIndex;
struct TNimRecordClass;

// Position of no record.
inline constexpr int32_t kNoRecPos = 0x7FFFFFFF;
// Default capacity step of the record buffers.
inline constexpr int kRecordBufferGranularity = 1024;
// Data versions below this one get the old per-table conversion first and a new creator stamp.
inline constexpr int kOldConversionVersion = 807;
// Status of a navigation that found nothing, and of a write while another user holds the area.
inline constexpr int kStatusNoRecord = 5904;
inline constexpr int kStatusAreaLocked = 4625;
inline constexpr int kStatusFlushNeeded = 4165;
// The host text that opens the insert failure message.
inline constexpr int kInsertFailedTextId = 1389;

// A status of a read that found nothing because there is nothing: no (more) row under its key.
// Every other status but 0 is a read that failed, which is never the end of the rows.
inline bool IsNoRowStatus(int status) { return status == kStatusNoRecord || status == DK_KEY_NOT_FOUND; }
// The status of a read that failed: neither a row (0) nor none.
inline bool IsReadFailure(int status) { return status != 0 && !IsNoRowStatus(status); }

using TStdTBInsertEvent = std::function<void(TStdTB& table, void* record, char index, const std::string& key)>;
using TStdTBDeleteEvent = std::function<void(TStdTB& table, char index, const std::string& filterKey)>;

class TStdTB : public TNonRefCountedObject, public IStdTB {
public:
    TStdTB(const std::shared_ptr<IStdDB>& db, char tableType, int variantRecordSize, int staticRecordSize);

    // --- Identity, buffers and properties ---
    char GetTbTyp() override { return FTableType; }
    char GetFilterIndex() override { return FFilterIndex; }
    void SetFilterIndex(char value) override { FFilterIndex = value; }
    void* GetDbRecord() override { return FPCurrentRecord; }
    void SetDbRecord(void* value) override;
    void SetDbRecordPointer(void* value) override { FPCurrentRecord = static_cast<uint8_t*>(value); }
    void* GetDbLastRecord() override { return FPLastRecord; }
    void* GetDbInitRecord() override { return FPInitRecord.empty() ? nullptr : FPInitRecord.data(); }
    void SetDbInitRecord(void* value) override;
    int GetDbRecLen() override { return FVariantRecordSize; }
    int GetTbRecLen() override { return FStaticRecordSize; }
    void SetTbRecLen(int value) override;
    int GetTbStaticRecLen() override { return FStaticRecordSize; }
    int GetTbPhysRecLen() const { return FTbPhysRecLen; }
    void SetTbPhysRecLen(int value);
    // A record as a walk over the data file read it, `size` bytes, becomes the current record. What
    // the walk did not read, up to the table's length and up to the length the record's length
    // field claims (a cut or damaged row), reads as zero, never as the record the buffer held before.
    void LoadStoredRecord(const void* record, int size);
    int GetTbVarRecLen() override { return FActualRecordSize; }
    void SetTbVarRecLen(int value) override;
    // The longest record the table stores: a stored length beyond it is damage. The static length;
    // a variable-length table gives its own bound.
    virtual int GetTbMaxRecLen() { return FStaticRecordSize; }
    // The length of a caller's record of this table: what the class's DataMove and key building
    // read and write of one, whatever the length of the record stored. The static length; a class
    // whose caller's record is longer gives its own.
    virtual int CallerRecordSize() { return FStaticRecordSize; }
    // The bytes at the start of a record that a caller's record holds as the table's record does,
    // each at its own offset: the static length; a class whose caller's record holds a part in
    // another form (a block by its pointer) gives the length before that part.
    virtual int SameFormLength() { return FStaticRecordSize; }
    uint32_t CurrentBufferSize() const { return FCurrentBufferSize; }
    std::shared_ptr<IStdDB> GetDb() override;
    // The database without a reference; null once it is gone.
    IStdDB* Db();
    bool GetTbLocked() override { return bTbIsLocked; }
    int32_t GetLastRecPos() override { return FCurrentRecordPos; }
    void SetLastRecPos(int32_t value) override { FCurrentRecordPos = value; }
    // After a read, a step of a walk or a batch read: 0 when it found a row, 5904 when there was
    // none (IsNoRowStatus), else the status of the read that failed; after a write, its status.
    int GetLastError() override { return nLastError; }
    // After a read, a step or a batch read that answered nothing: True when it failed (LastError
    // says why), False when there was no row.
    bool ReadFailed() const { return IsReadFailure(nLastError); }
    // The answer of a step on this table that ran inside a database lock, given what the release
    // of the lock answered: a release whose flush failed makes a step that succeeded fail, with the
    // release's status as LastError; a step that failed keeps its own LastError.
    bool AnswerAfterUnlock(bool done, int unlocked) {
        if (unlocked == 0) return done;
        if (done || nLastError == 0) nLastError = unlocked;
        return false;
    }
    bool GetIsVarRec() override { return false; }
    std::string GetUniqueResultKey() override { return sUniqueResultKey; }
    void SetUniqueResultKey(const std::string& value) override { sUniqueResultKey = value; }
    char GetUniqueIndex() override { return FUniqueIndex; }
    void SetUniqueIndex(char value) override { FUniqueIndex = value; }
    std::string GetFilterResultKey() override { return sFilterResultKey; }
    // A key set from outside ends at its first #0.
    void SetFilterResultKey(const std::string& value) override { SetFoundFilterKey(value, value.find('\0')); }
    // The filter key a step found: `text` with its first filler as #0, `keyLength` the characters
    // before that #0 (npos: the whole text). A #0 before it is a byte of the key.
    void SetFoundFilterKey(const std::string& text, size_t keyLength) {
        sFilterResultKey = text;
        FFilterKeyLength = std::min(keyLength, text.size());
    }
    bool GetForceUpdate() override { return FForceUpdate; }
    std::string GetLastFilterKey() override { return FLastFilterKey; }
    void SetLastFilterKey(const std::string& value) override { FLastFilterKey = value; }
    bool GetInternInit() override { return FInternInit; }
    void SetInternInit(bool value) override;
    TPointerList* GetBatchList() override { return FBatchList; }
    TPointerList* GetInBatchList() override { return FInBatchList; }
    TStrings* GetInKeyList() override { return FInKeyList; }
    // Of GetBatchFromKeys and UpdateBatch: what the i-th key of InKeyList means (MeaningOf); a row's
    // key stands there as stored.
    TKeyMeaning::TKind InKeyKind(size_t i) const {
        return i < FInKeyKinds.size() ? FInKeyKinds[i] : TKeyMeaning::Search;
    }
    int GetRefValue() override { return FRefValue; }
    int SetRefValue(int value) override;
    bool GetRefValueChanged() override { return FRefValueChanged; }
    void SetRefValueChanged(bool value) override { FRefValueChanged = value; }
    void* GetBatchBuffer() override { return FBatchBuffer; }
    void SetBatchBuffer(void* value) override { FBatchBuffer = value; }
    int GetBatchBufferCount() override { return FBatchBufferCount; }
    void SetBatchBufferCount(int value) override { FBatchBufferCount = value; }
    bool GetRebuildUnique() override { return true; }
    bool GetDataNotification() override { return FDataNotification; }
    void SetDataNotification(bool value) override { FDataNotification = value; }
    std::string GetCurrentFilterKey() override { return FCurrentFilterKey; }
    void SetCurrentFilterKey(const std::string& value) override { FCurrentFilterKey = value; }
    std::shared_ptr<IPinProvider> GetPinProvider() override { return FPinProvider; }
    void SetPinProvider(const std::shared_ptr<IPinProvider>& value) override { FPinProvider = value; }
    std::shared_ptr<IStdTBConnector> GetConnector() override;
    std::shared_ptr<IStdDBConnector> GetDBConnector() override { return FDBConnector; }
    void SetDBConnector(const std::shared_ptr<IStdDBConnector>& value) override;
    TStdTBInsertEvent OnAfterInsert;
    TStdTBDeleteEvent OnAfterDelete;

    // --- Construction, copies, release ---
    // A new table of the class registered for (db's letter, this class); without a registry item
    // a table without buffers and database.
    template <class T>
    static T* CreateNew(const std::shared_ptr<IStdDB>& db);
    // The registry item of (db's letter, class); null without registry, database or item.
    static std::shared_ptr<IRegisterTableProviderItem> FindTableClassItem(IStdDB* db, std::type_index tableClass);
    virtual TStdTB* NewClass() = 0;  // a new instance of the same class, assigned from this one
    TStdTB* CloneClass();
    // A table of this class, assigned from this one as NewClass makes one, for a write to read the
    // stored copy of the row into: made once and kept, and lent to one caller at a time (null
    // while lent, or when none can be made). Kept, it holds no slot of the database and no place
    // in its table list, as a new one given back after the write holds none.
    TStdTB* LendStoredRowTable();
    void GiveBackStoredRowTable() { FStoredRowLent = false; }
    std::shared_ptr<IStdTB> Clone() override;
    void Assign(IStdTB& table) override;
    void AssignClass(TStdTB& table) { Assign(table); }
    // A host's way to make the table of a registry item: null unless `db` is a database and `item`
    // a registry item.
    static TStdTBPtr MakeTable(const std::shared_ptr<IInterface>& db, int dbRecLen, int tbRecLen,
                               const std::shared_ptr<IInterface>& item);
    void FreeMe() override { Release(); }
    // The table class's name, as messages show it.
    std::string ClassName() const;

    // --- Record-type contract (the table class) ---
    void DataMove(void* source, void* dest, char index, bool toCaller) override = 0;
    bool SetKeyString(void* record, char index, const std::string& key) override = 0;
    // SetKeyString for the key an insert computed for its own row (GetNextFreeKey, trimmed): a
    // class that refuses search keys its fields do not give back takes this one as it stands.
    virtual bool SetOwnKeyString(void* record, char index, const std::string& key) {
        return SetKeyString(record, index, key);
    }
    int GetLenIndex(char index) override = 0;
    char GetMaxIndex() override = 0;
    std::string GetKeyString(char index) override = 0;
    // GetKeyString(index) into `key`, whose storage is reused: the kernel keys of a record are built
    // without a string per key. A class with a GetKeyString of its own overrides this alike.
    virtual void KeyStringInto(char index, std::string& key) { key = GetKeyString(index); }
    // True when KeyStringInto(index) gives the same text for records `a` and `b` of this class
    // because the fields it reads hold the same bytes; False when it cannot tell (then the keys
    // are built and compared). A class with a KeyStringInto of its own overrides this alike.
    virtual bool KeyFieldsSame(char index, const void* a, const void* b) {
        (void)index, (void)a, (void)b;
        return false;
    }
    // The place (from 0) in `key`, a key text of `index`, of a #4 that is a character of a field
    // rather than the form of an unset one, with a set character behind it (#4 at the end only pads
    // the key); npos when there is none. A search takes such a #4 for a wildcard, so no read by key
    // names a row stored under it. Without the index's encodings: the first #4 when a character
    // that is not #4 follows it.
    virtual size_t StrayWildcardInKey(char index, std::string_view key);
    // The length of `stored`, a record of the table as stored (a batch read gives them so): the
    // table's record length; a variable-length table's from the record itself.
    virtual int StoredLength(const void* stored) {
        (void)stored;
        return GetTbRecLen();
    }
    virtual void InitRecord(void* record) { (void)record; }
    virtual void FreeRecord(void* record) { (void)record; }
    virtual int GetBufferGranularity() { return kRecordBufferGranularity; }
    virtual bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord);
    virtual void DoAfterInsert(void* record, char index, const std::string& key);
    virtual void DoAfterDelete(char index, const std::string& filterKey);
    virtual void DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                                  const std::shared_ptr<INimRecord>& predecessor);
    virtual void Dump(TStrings& list, char separator) { (void)list, (void)separator; }
    std::string GetNextFreeKey(void* record, char index, const std::string& key) override;
    bool IsRecordEqual(const void* p1, const void* p2) override;
    bool ValidateRecordBeforeUpdate(void*) override { return true; }
    bool ValidateRecordAfterUpdate(void*) override { return true; }
    bool ValidateRecordAfterRead(void*) override { return true; }
    void CheckRecord() override {}
    bool CheckIntegrity(void*) override { return true; }
    bool NeedsConversion(int) override { return false; }
    bool Convert(int) override { return true; }
    void RefValueSync() override {}

    // --- Records ---
    void InitRec(void* record) override;
    // The caller's record afresh for a read that found nothing: what it owns (the block of a
    // variable-length record) is freed first, never dropped.
    void InitCallerRecord(void* record);
    void ClearCurrentRecord();
    void ClearTbRecord(void* record) override;
    void SetTbRecord(void* record) override;
    void* GetTbRecord(void* record, int size) override;
    void WriteRecordHeader(void* record);
    std::string CurrentRecordToString();

    // --- Navigation ---
    // Keys handed out and given back, in the forms of foundation/KeyForms.h. Every key a walk, a
    // batch, an enumerator or a write hands out is the row's stored key of `index` in its handed-out
    // form (HandOutKey: its first #4 as #0; an older file's key whose field's #0 has no #4 before it
    // as stored, followed by #0). Where such a key enters the table again (GetRec, UpDateRec, DeleteRec, the
    // batch calls, the record locks) it is decided once what it means (MeaningOf): the one row
    // stored under the key its form stands for, when the index's fields give that key back; no row;
    // or a caller's search key.
    std::string HandOutKey(char index, std::string key);
    TKeyMeaning MeaningOf(char index, const std::string& key);
    // The stored key a handed-out key of `index` stands for (StoredKeyOf); any other as it stands.
    std::string WithoutMark(char index, std::string key);
    // Whether a #0 at `position` of a key of `index` is the value of a character field whose unset
    // value is #0 (never the mark of a handed-out key). Without the index's encodings: never.
    virtual bool NulIsFieldValue(char index, size_t position) {
        (void)index, (void)position;
        return false;
    }
    // The place (from 0) in `key`, a key text of `index`, of a #0 that is not a field's own value
    // (NulIsFieldValue, FieldNulOf): the key match of the kernel ends at #0, so no write stores a
    // row whose key holds one; older files may. npos when none.
    size_t NulInKey(char index, std::string_view key);
    // How a search for the key of the current record takes the key: decided where the key entered
    // the table and carried to the database.
    TKeySearch GetKeySearch() const { return FKeySearch; }
    std::string GetKey(void* record, char index, bool toCaller) override;
    std::string BuildKey(void* record, char index, const std::string& key);
    bool MatchKey(void* record, char index, const std::string& key) override;
    bool RecordKeyExists(void* record, char index, const std::string& key) override;
    std::string GetFirstKey(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                            bool toCaller) override;
    std::string GetNextKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                           bool toCaller) override;
    std::string GetLastKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                           bool toCaller) override;
    std::string GetPreviousKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                               bool toCaller) override;
    std::string GetFirstKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey) override;
    std::string GetNextKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey) override;
    std::string GetLastKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey) override;
    std::string GetPreviousKeyEx(void* record, char uniqueIndex, char filterIndex,
                                 const std::string& filterKey) override;
    std::string GetFirstRecord(const std::shared_ptr<INimRecord>& record, char uniqueIndex, char filterIndex,
                               std::string& filterKey);
    std::string GetNextRecord(const std::shared_ptr<INimRecord>& record, char uniqueIndex, char filterIndex,
                              std::string& filterKey);
    // Steps by record position: from `pos` (0: from the start) to the next (prior) key of the filter
    // mask; `pos` and `resultFilterKey` carry the step's place to the next call.
    std::string MoveToNextKey(char uniqueIndex, char filterIndex, const std::string& filterMask, int32_t& pos,
                              std::string& resultFilterKey);
    std::string MoveToPriorKey(char uniqueIndex, char filterIndex, const std::string& filterMask, int32_t& pos,
                               std::string& resultFilterKey);
    std::string SetSequenceNo(char uniqueIndex, char filterIndex, int32_t pos, std::string& resultFilterKey) override;
    bool GetSequenceNos(void* record, char filterIndex, const std::string& filterKey,
                        std::vector<int32_t>* positions) override;
    int GetRecCount(void* record, char filterIndex, const std::string& filterKey) override;
    bool GetBatch(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                  TPointerList* list) override;
    // The rows (uniqueIndex ' ': the keys) under the filter in one new buffer, which the caller frees;
    // a failed batch hands out nothing and frees what the database made.
    bool GetBatchEx(void* record, char uniqueIndex, char filterIndex, std::string& filterKey, void*& buffer,
                    int& count) override;
    bool GetBatchMulti(char uniqueIndex, TPointerList* input, TPointerList* output) override;
    bool GetBatchFromKeys(char uniqueIndex, TStrings* keys, TPointerList* output) override;
    bool UpdateBatch(TStrings* keys, TPointerList* input) override;
    bool GetKeyBatch(void* record, char filterIndex, std::string& filterKey, TStrings* list) override;
    bool GetKeyBatchEx(void* record, char filterIndex, std::string& filterKey, void*& buffer, int& count) override;
    // The keys of the filter index under `filterKey`, back to back, without a caller's record. A key
    // batch of fixed width refuses (kIoKeyHoldsNul) a batch that holds an older file's key handed
    // out one byte longer (HandedOutLonger).
    bool GetKeyBatchForFilter(char filterIndex, std::string& filterKey, void*& buffer, int& count);
    void ClearBatchBuffer();
    // The keys of the filter's index that begin with its key text, each handed out as a clone of
    // the filter holding that key; empty when nothing is found.
    virtual std::shared_ptr<IEnumByIndex> CreateEnum(const std::shared_ptr<ITbIndex>& filter);
    // The records under the filter, each as a record object owning a copy of the row: of the
    // record class registered for the table's record view, else a plain one of the row's length.
    virtual std::shared_ptr<IEnumByRecord> CreateRecordEnum(const std::shared_ptr<ITbIndex>& filter);
    int LockRec(const std::string& key) override;
    int UnLockRec(const std::string& key) override;

    // --- Reads and writes ---
    int GetRec(void* record, char index, const std::string& key) override;
    std::string UpDateRec(void* record, char index, std::string key) override;
    bool DeleteRec(char index, const std::string& filterKey) override;
    bool ExistsRec(char filterIndex, const std::string& filterMask) override;
    bool TableExist() override;
    bool IsChanged() override;

    // --- Validation ---
    void CheckDataIntegrity(IDataCheck& check);
    void ValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                        const std::shared_ptr<INimRecord>& predecessor);

    // --- Conversion ---
    // Converts the current record buffer of a database of data version `version` and header format
    // `headerVersion` in place; the caller has sized the buffer for the converted record.
    virtual bool Convert(int version, int headerVersion);
    // Why the last Convert(version, headerVersion) refused its record when the table's conversion
    // of an older layout raised (its message); empty when it refused the record on purpose or
    // took it. A refusal that raised is a record that could not be converted.
    const std::string& ConversionFailure() const { return FConversionFailure; }
    // The shortest record of this table that a data file of the header format `headerVersion`
    // holds: a stored record shorter than it lacks bytes the table's rows are made of, and
    // maintenance leaves it out instead of making a row of zeros. Here the format's record header
    // and a byte behind it.
    virtual int ShortestStoredRecord(int headerVersion);
    // Converts the money fields of `record`, of the record type `layout`, into the database's
    // target currency; True when a value may have changed.
    bool ConvertWaehrung(const TRecordLayout& layout, void* record);
    static void BeginConversion();
    static void EndConversion();
    // Records converted from versions below kOldConversionVersion since the process started.
    static int OldConversionCount();

protected:
    ~TStdTB() override;
    // The table class's copy of a caller's record into the current buffer: nothing when `record`
    // is the current buffer itself; else the static record length.
    void CopyToCurrent(const void* record);
    // The fixed-length DataMove: current -> caller with toCaller, caller -> current with bit $80.
    void MoveFixedRecord(void* source, void* dest, char index, bool toCaller);
    void GrowRecordBuffers(int size);
    void ZeroCurrent();
    void ZeroLast();
    // GetKey's hand-over of the current record without building its key.
    void TakeCurrentRecord(void* record, char index, bool toCaller);
    int AskOverwriteChangedRecord(const EDbKernelConcurrencyException& e);
    void ShowDatabaseOperationError(const EDbKernelException& e);
    std::string StepKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey, bool toCaller,
                        bool forward);
    std::string FirstLastKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                               bool first);
    std::string NextPrevKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                              bool forward);
    std::string MoveToKey(char uniqueIndex, char filterIndex, const std::string& filterMask, int32_t& pos,
                          std::string& resultFilterKey, bool forward);
    // The key of the filter index a step found, as the place the next step starts from, whatever
    // bytes the key holds: up to its first filler, or whole with that filler in place where a set
    // character follows it (a part in the middle that holds #4).
    std::string FoundFilterKey() const;
    // The caller's record when no stored one is read: the init record or a fresh initialised one.
    void NewCallerRecord(void* record, char index);
    // `found`, with LastError set from it: 0 for a row, the database's status for a read that
    // failed, 5904 for none (also when the database named no status).
    bool NoteRead(bool found, IStdDB* db);
    // LastError of a read that did not reach the database: none for a key the table refuses
    // (no row is stored under a key its fields do not give back), a failure without a database.
    void NoteNotAsked(IStdDB* db);
    // GetKey handing the current row to the caller's record; `handedAt` takes the row's position.
    std::string HandRow(void* record, char index, int32_t& handedAt);
    // `handedAt`: the position of the row the caller's record received (kNoRecPos: none).
    std::string UpdateExistingRecord(void* record, char index, const std::string& key, int32_t& handedAt);
    std::string InsertNewRecord(void* record, char index, const std::string& key, int32_t& handedAt);
    void PushUndoItem(int kind, const void* before, const void* after);
    // Frees the batch buffer a batch call made, whether it succeeded or not; `previous` is the
    // buffer before the call, which belongs to whoever set it.
    void DropBatchBuffer(const void* previous);
    // The record-object class of the table's record view; null when none is registered.
    const TNimRecordClass* RecordClass();
    void MarkNotFlushed();
    std::string DbFileName();
    // The answer of a delete the table refuses before the database is asked: LastError `status`
    // with the answer False, 0 with True.
    bool RefusedDelete(bool answer, int status) {
        nLastError = answer ? 0 : status;
        return answer;
    }
    // LastError of a call a table class answers itself (a write it refuses, a read it gives up).
    void SetLastError(int status) { nLastError = status; }

private:
    // What a walk (a first or last step, then next or previous steps under its filter) keeps in
    // the table between its steps; a write navigates on its own and puts it back.
    struct TWalkState {
        std::string LastFilterKey, CurrentFilterKey, UniqueResultKey, FilterResultKey;
        size_t FilterKeyLength;
        int32_t RecordPos;
        char FilterIndex, UniqueIndex;
    };
    TWalkState SaveWalk() const;
    void RestoreWalk(const TWalkState& walk);
    // Sets GetKeySearch for its lifetime.
    class TSearchAs;
    // `list` := the keys of the filter index under `filterKey`, each handed out (HandOutKey).
    bool HandedOutKeyBatch(void* record, char filterIndex, std::string& filterKey, TStrings& list);
    // InKeyList := `keys` as the database looks them up: a key handed out as its row's stored key
    // (InKeyKind Row), a form no row has as NoRow, any other as it stands.
    void SetInKeys(TStrings* keys, char index);
    // Whether a row is stored under `key` (a row's stored key) as it stands.
    bool RowExists(void* record, char index, const std::string& key);
    // Whether the fields of `key` written into a scratch record give it back (trailing #4s aside)
    // and no field's own character in it is #4: a key a row can be stored under.
    bool KeyNamesStoredKey(char index, const std::string& key);
    // The refusal of a write whose index-'1' key `key` cannot name its row: LastError and the
    // message. False when the key is sound.
    bool RefuseUnnamedKey(char index, const std::string& key);

    bool FForceUpdate = false;
    TKeySearch FKeySearch = TKeySearch::Wildcard;
    bool FInternInit = false;
    bool FDataNotification = true;
    std::string FCurrentFilterKey;
    TStdTB* FClone = nullptr;
    TStdTB* FStoredRow = nullptr;  // LendStoredRowTable's table
    bool FStoredRowLent = false;
    int FActualRecordSize = 0;
    int FVariantRecordSize = 0;
    int FStaticRecordSize = 0;
    int FTbPhysRecLen = -1;
    char FTableType;
    int FTBRealRecLen = 0;
    std::string FLastFilterKey;
    int32_t FCurrentRecordPos = kNoRecPos;
    uint8_t* FPCurrentRecord = nullptr;
    uint8_t* FPLastRecord = nullptr;
    std::vector<uint8_t> FCurrentStorage;
    std::vector<uint8_t> FLastStorage;
    std::vector<uint8_t> FPInitRecord;
    std::vector<uint8_t> FKeyScratch;  // the record KeyNamesStoredKey writes a key's fields into
    char FFilterIndex = 0;
    char FUniqueIndex = 0;
    bool bTbIsLocked = false;
    int nLastError = 0;
    std::string sUniqueResultKey;
    std::string sFilterResultKey;
    size_t FFilterKeyLength = 0;  // of sFilterResultKey, before the #0 that stands for its first filler
    std::string FConversionFailure;  // ConversionFailure
    uint32_t FCurrentBufferSize = 0;
    // Money fields per record type, found once per table object and type.
    std::unordered_map<const TRecordLayout*, std::vector<const TFieldDesc*>> FConvWaehrungFields;
    int FRefValue = -1;
    bool FRefValueChanged = false;
    TPointerList* FBatchList = nullptr;
    TPointerList* FInBatchList = nullptr;
    TStrings* FInKeyList = nullptr;
    TStrings FInKeyRows;  // the keys of InKeyList as the batch looks them up (SetInKeys)
    std::vector<TKeyMeaning::TKind> FInKeyKinds;
    void* FBatchBuffer = nullptr;
    int FBatchBufferCount = 0;
    std::shared_ptr<IPinProvider> FPinProvider;
    std::shared_ptr<IStdTBConnector> FConnector;
    std::shared_ptr<IStdDBConnector> FDBConnector;
    IInterface* FDbSeen = nullptr;  // the connector's object FDbCached was resolved from
    IStdDB* FDbCached = nullptr;
    // FDbCached as the object that hands out counted references (null: it hands out none), found
    // once per FDbCached: the cross cast is costly, and every scratch table of a write asks.
    TNonRefCountedObject* FDbOwned = nullptr;
    bool FDbOwnedKnown = false;
};

// The weak handle of a table.
std::shared_ptr<IStdTBConnector> CoStdTBConnectorCreate(TStdTB* table);

// `object` as a table when it is a table object alive in this process, whatever database it
// belongs to; null for any other pointer (a record buffer, for one).
TStdTB* TableObjectAt(void* object);

// The current user's id as written into record headers: 8 upper-case hexadecimal digits.
std::string CurrentUserIdText();

// The base of a table class T: the operations that make another T.
template <class T>
class TStdTBClass : public TStdTB {
public:
    using TStdTB::TStdTB;
    TStdTB* NewClass() override {
        T* table = nullptr;
        try {
            table = new T(GetDb(), GetTbTyp(), 0, GetTbStaticRecLen());
        } catch (...) {
            return nullptr;
        }
        table->Assign(*this);
        return table;
    }
};

template <class T>
T* TStdTB::CreateNew(const std::shared_ptr<IStdDB>& db) {
    if (auto item = FindTableClassItem(db.get(), typeid(T)))
        return new T(db, item->TableLetter(), db->GetDbRecLen(), item->StaticRecordLength());
    return new T(nullptr, '\0', 0, 0);
}
