#pragma once
// TSpecTable: the table base (TStdTB) driven by a TTableSpec. Every override of the table-class
// pattern is here once, reading the table's spec; a table class derives from TSpecTableClass<itself> and
// overrides only what it needs beyond data (and then calls these).

#include "dbaccess/ITbIndex.h"
#include "dbaccess/c_NimRecordImpl.h"
#include "dbaccess/std_tb.h"
#include "tables/TableSpec.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

class TSpecTable : public TStdTB {
public:
    TSpecTable(const TTableSpec& spec, const std::shared_ptr<IStdDB>& db, char tableType, int variantRecordSize,
               int staticRecordSize);
    const TTableSpec& Spec() const { return FSpec; }

    void DataMove(void* source, void* dest, char index, bool toCaller) override;
    // Copies the caller's record in (unless bit 7 of `index` is set, also) fills the index's key
    // fields from `key`; '0' writes the last record position into the first 4 bytes. A key longer
    // than the index is refused (False).
    bool SetKeyString(void* record, char index, const std::string& key) override;
    int GetLenIndex(char index) override;
    char GetMaxIndex() override;
    std::string GetKeyString(char index) override;
    void InitRecord(void* record) override;
    std::string GetNextFreeKey(void* record, char index, const std::string& key) override;
    bool ValidateRecordBeforeUpdate(void* record) override;
    // The row is read first and its dependants deleted by the table's cascade steps; then the row.
    bool DeleteRec(char index, const std::string& filterKey) override;
    void DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                          const std::shared_ptr<INimRecord>& predecessor) override;
    using TStdTB::Convert;
    bool Convert(int version) override;
    void Dump(TStrings& list, char separator) override;

    // The key text of `parts` from `record`, and its inverse (fields of a part the key does not
    // reach read as their none value, so the built key has #4 there).
    static std::string KeyOf(const void* record, std::span<const TKeyPart> parts);
    static void FieldsFromKey(void* record, std::span<const TKeyPart> parts, std::string_view key);
    // Fixed width of `parts`.
    static int KeyWidth(std::span<const TKeyPart> parts);
    const TIndexSpec* IndexOf(char index) const;
    // The value object of an index (every key field unset); null for an index the table does not
    // have. Its fields are those of a record of the table (TSpecIndex::As).
    std::shared_ptr<class TSpecIndex> CreateIndex(char index) const;

    // field := the foreign-key check against `target` (a table class name); a target not built
    // yet checks nothing and keeps the value.
    static int32_t CheckForeign(IDataCheck& check, const char* name, int32_t value, int32_t def, TNimDBFileTyp db,
                                std::string_view target);
    // The owner of `kind` among `owners`; null for a kind without owner.
    static const TOwnerKind* OwnerOf(std::span<const TOwnerKind> owners, char kind);

    // The text of one dump line of `record`.
    std::string DumpLine(const void* record, char separator) const;

protected:
    using TDependants = std::function<bool(const void* row)>;
    // DeleteRec with the dependants deleted by `dependants` from the row read: refused (False) for
    // an empty or wildcard key, a row that cannot be read and a failed dependant delete.
    bool DeleteWith(char index, const std::string& filterKey, const TDependants& dependants);
    // The cascade steps on `row`; False at the first failed step.
    bool RunCascade(const void* row, std::span<const TCascadeStep> steps);
    // The check program on `record` (and `predecessor`, which may be null).
    static void RunChecks(IDataCheck& check, uint8_t* record, int recordSize, const uint8_t* predecessor,
                          int predecessorSize, std::span<const TCheckStep> steps);
    // The bytes of the record object when it is of this table's record view; null otherwise.
    uint8_t* ViewBytes(const std::shared_ptr<INimRecord>& record, int& size) const;

private:
    const TTableSpec& FSpec;
};

// The value of one index of a spec table: the key fields live in a record of the table's layout,
// read and written by field (As<t_Record>()) or as the key text (RawRecord).
class TSpecIndex : public ITbIndex {
public:
    TSpecIndex(const TTableSpec& spec, const TIndexSpec& index);
    std::string GetRawRecord() override;
    void SetRawRecord(const std::string& value) override;
    int GetRawLength() override;
    char GetToken() override { return FIndex.Letter; }
    std::shared_ptr<ITbIndex> Clone() override;
    template <class R>
    R& As() {
        static_assert(std::is_trivially_copyable_v<R>);
        if (sizeof(R) > FRecord.size()) throw Exception("index record too short");
        return *reinterpret_cast<R*>(FRecord.data());
    }

private:
    const TTableSpec& FSpec;
    const TIndexSpec& FIndex;
    std::vector<uint8_t> FRecord;
};

template <class T>
class TSpecTableClass : public TSpecTable {
public:
    TSpecTableClass(const std::shared_ptr<IStdDB>& db, char tableType, int variantRecordSize, int staticRecordSize)
        : TSpecTable(T::Spec(), db, tableType, variantRecordSize, staticRecordSize) {}
    // The table on `db` with the letter and lengths of its spec; the caller frees it.
    static T* Create(const std::shared_ptr<IStdDB>& db) {
        const TTableSpec& s = T::Spec();
        return new T(db, s.TableLetter, s.DbRecLen, s.RecordSize);
    }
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

// The record object of a spec table: owns one record of the table's size and answers for the
// table's record view.
class TSpecRecord : public TNimRecord {
public:
    explicit TSpecRecord(const TTableSpec& spec) : TNimRecord(spec.RecordSize), FSpec(spec) {}
    const TTableSpec& Spec() const { return FSpec; }
    void Assign(const std::shared_ptr<INimRecord>& value) override;
    bool IsEqual(const void* p) override;
    bool IsEqual(const std::shared_ptr<INimRecord>& data) override { return data && IsEqual(data->GetRecordPointer()); }

private:
    const TTableSpec& FSpec;
};
