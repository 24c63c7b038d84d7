#pragma once
// TSpecTable: the table base (TStdTB) driven by a TTableSpec. Every override of the table-class
// pattern is here once, reading the table's spec; a table class derives from TSpecTableClass<itself> and
// overrides only what it needs beyond data (and then calls these).

#include "dbaccess/ITbIndex.h"
#include "dbaccess/c_NimRecordImpl.h"
#include "dbaccess/std_tb.h"
#include "foundation/KeyForms.h"
#include "foundation/KeyTexts.h"
#include "tables/DataFolder.h"
#include "tables/TableSpec.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TSpecIndex;
class TSpecTable;

// The longest record a variable-length table with a separate block stores (fixed part and block):
// a stored length beyond it is damage.
inline constexpr int kMaxVarRecordLength = 16 * 1024 * 1024;

// What a conversion step's code sees: the record before the step and the one it makes.
struct TConvertContext {
    std::span<const uint8_t> Old;
    std::vector<uint8_t>& New;
    TSpecTable& Table;
    std::optional<int16_t>& Currency;  // asked once per Convert
    // The currency of the table's database path (-1 when it cannot be had).
    int16_t PathCurrency();
};

class TSpecTable : public TStdTB {
public:
    TSpecTable(const TTableSpec& spec, const std::shared_ptr<IStdDB>& db, char tableType, int variantRecordSize,
               int staticRecordSize);
    // The same with the offsets of the layout's amounts found already (AmountsOfLayout).
    TSpecTable(const TTableSpec& spec, const std::vector<uint16_t>& amounts, const std::shared_ptr<IStdDB>& db,
               char tableType, int variantRecordSize, int staticRecordSize);
    // The offsets of the amounts of a spec's layout: its t_WaeBetrag fields and the elements of its
    // arrays of them, in its record fields too, variant alternatives aside.
    static std::vector<uint16_t> AmountsOfLayout(const TTableSpec& spec);
    const TTableSpec& Spec() const { return FSpec; }

    // The record moves between caller and table: the whole record, or for a variable-length
    // record the fixed part and the block (never a byte beyond the table's buffer).
    void DataMove(void* source, void* dest, char index, bool toCaller) override;
    // Copies the caller's record in (unless bit 7 of `index` is set, also) fills the index's key
    // fields from `key`; '0' writes the last record position into the first 4 bytes. A key longer
    // than the index is cut to it when everything past it is #4, and refused (False) otherwise; a
    // key its fields do not give back (KeyReadsBack) is refused too.
    bool SetKeyString(void* record, char index, const std::string& key) override;
    // SetKeyString (through the class's override) without the read-back refusal: an insert's own
    // key, trimmed of leading unset parts, is written as it always was.
    bool SetOwnKeyString(void* record, char index, const std::string& key) override;
    int GetLenIndex(char index) override;
    char GetMaxIndex() override;
    std::string GetKeyString(char index) override;
    void KeyStringInto(char index, std::string& key) override;
    // The bytes of every field the index's parts read agree (a part on the active project: False).
    bool KeyFieldsSame(char index, const void* a, const void* b) override;
    // By the index's encodings: a #4 of a number, GUID, state or kind-or-fill part, or #4 closing a
    // text part, is the form of an unset field; a character part's #4 is one only where the table
    // gives the field #4 as its default; any other #4 is a field's character, which counts where a
    // set character follows it.
    size_t StrayWildcardInKey(char index, std::string_view key) override;
    // A character part whose field the table leaves #0 (no default): #0 is its unset value.
    bool NulIsFieldValue(char index, size_t position) override;
    // The same for the key of `index` of `spec`.
    static bool NulIsFieldValueOf(const TTableSpec& spec, const TIndexSpec& index, size_t position);
    // Whether `key`, given to a delete of `index`, names its one row (MeaningOf).
    bool NamesRow(char index, const std::string& key);
    void InitRecord(void* record) override;
    // The caller's record set up as the table's description asks (TNotUsedInit); the library itself never
    // calls it.
    void NotUsedInitRec(void* record);
    std::string GetNextFreeKey(void* record, char index, const std::string& key) override;
    // The table spec's EqualFields, else the base rule; two variable-length records are equal
    // when their fixed parts and their blocks are, each block taken at its own record's length.
    bool IsRecordEqual(const void* p1, const void* p2) override;
    bool ValidateRecordBeforeUpdate(void* record) override;
    // A variable-length record read whose stored length claims more than the record holds gets
    // the length it holds; a fixed one stored shorter than its layout reads zero where it ends.
    bool ValidateRecordAfterRead(void* record) override;
    // The delete in the project folder: DeleteIn with no further arguments.
    bool DeleteRec(char index, const std::string& filterKey) override;
    // The row is read first and its dependants deleted by the table's cascade steps of the folder
    // of `args`; then the row (DeleteRunner.h: the policy for failed steps). An empty or wildcard
    // key deletes nothing, with or without a cascade (answer EmptyKeyAnswer).
    virtual bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey);
    void DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                          const std::shared_ptr<INimRecord>& predecessor) override;
    using TStdTB::Convert;
    bool Convert(int version) override;
    // The base's conversion; a variable-length record's block then ends where the converted record
    // does, as a read ends it (a stored length past the record takes nothing of the buffer behind).
    bool Convert(int version, int headerVersion) override;
    // In the record-header format, whose records keep their fields where the current layout has
    // them, also every field its index '1' key reads and, for a variable-length table, its fixed
    // part. Records of the older format are of older layouts: the base's length.
    int ShortestStoredRecord(int headerVersion) override;
    void Dump(TStrings& list, char separator) override;

    // Variable-length records (TVarTail): the length of the current record, buffer steps, freeing.
    bool GetIsVarRec() override { return FSpec.VarTail != nullptr; }
    int GetTbRecLen() override;
    // A variable-length record as stored: its fixed part and the block its length field counts (or
    // its text and #0), at most the longest record the table stores.
    int StoredLength(const void* stored) override;
    // The layout's size for an inline text, kMaxVarRecordLength for a separate block.
    int GetTbMaxRecLen() override;
    // The layout's size: a variable-length record's caller holds its block by a pointer behind the
    // stored fixed part, or its text inline up to the layout's end.
    int CallerRecordSize() override { return std::max(FSpec.RecordSize, TStdTB::CallerRecordSize()); }
    // A block held by its pointer: the stored fixed part.
    int SameFormLength() override {
        return FSpec.VarTail && FSpec.VarTail->Form == TVarTailForm::Pointer ? FSpec.VarTail->FixedLength
                                                                             : TStdTB::SameFormLength();
    }
    int GetBufferGranularity() override;
    void FreeRecord(void* record) override;
    void ClearTbRecord(void* record) override;
    // The block length of the current table record, within its buffer.
    int CurrentBlockLength();
    // A variable-length table's rows in their caller's form, each record object owning its block
    // (the base's batch holds stored rows of one length).
    std::shared_ptr<IEnumByRecord> CreateRecordEnum(const std::shared_ptr<ITbIndex>& filter) override;

    // The key text of `parts` from `record`, and its inverse (fields of a part the key does not
    // reach read as their none value, so the built key has #4 there).
    static std::string KeyOf(const void* record, std::span<const TKeyPart> parts);
    static void FieldsFromKey(void* record, std::span<const TKeyPart> parts, std::string_view key);
    // The key of `parts` from `record` for a cascade or search: False when a field part is unset
    // (#4 or an empty text; an empty GUID), so that the key would select rows of other owners.
    static bool SearchKeyOf(const void* record, std::span<const TKeyPart> parts, std::string& key);
    // Whether `key` of `parts` is what its fields give back (`built`: KeyOf after FieldsFromKey):
    // no part it sets (any character but #4 and #0) reads back unset, and a number or GUID part
    // reads back as written (ignoring ASCII case) as far as the key reaches; a text part may be
    // cut to its field. A key that fails is searched with fields unset, as a wildcard.
    static bool KeyReadsBack(std::span<const TKeyPart> parts, std::string_view key, std::string_view built);
    // The same for a key of `index` (True for an index the table does not have).
    bool KeyReadsBack(char index, std::string_view key) const;
    // Fixed width of `parts`.
    static int KeyWidth(std::span<const TKeyPart> parts);
    const TIndexSpec* IndexOf(char index) const;
    // The value object of an index (every key field unset); null for an index the table does not
    // have. Its fields are those of a record of the table (TSpecIndex::As).
    std::shared_ptr<TSpecIndex> CreateIndex(char index) const;

    // field := the foreign-key check against `target` (a table class name); a target not built
    // yet checks nothing and keeps the value.
    static int32_t CheckForeign(IDataCheck& check, const char* name, int32_t value, int32_t def, TNimDBFileTyp db,
                                std::string_view target);
    // The owner of `kind` among `owners`; null for a kind without owner.
    static const TOwnerKind* OwnerOf(std::span<const TOwnerKind> owners, char kind);

    // The text of one dump line of `record`.
    std::string DumpLine(const void* record, char separator) const;

    // The currency of the database's path; nothing without a database or configuration.
    std::optional<int16_t> PathCurrency();
    // One conversion step on the current record of `length` bytes (which its length field need not
    // say: older steps leave it alone), as Convert runs each step that applies; the length it
    // leaves, or -1 when the record cannot be converted.
    int ConvertStep(const TConvertStep& step, int length);

    // Copies the rows of `source` under `filterKey` on `index` to `target`, each under `newKey`
    // followed by the rest of its index-'1' key (at most 128 characters); the last write's key, or
    // #4 when none matched. Source and target are tables of one spec. A read of the source that
    // fails stops the copy: reported (CopyWrites.h) with the rows written, which stay, and answered
    // by the empty key (the source's LastError says why).
    static std::string CopyR(TStdTB& source, TStdTB& target, char index, const std::string& filterKey,
                             const std::string& newKey);

protected:
    using TDependants = std::function<bool(const void* row)>;
    // The delete with the dependants deleted by `dependants` from the row read: refused for an
    // empty or wildcard key (answer EmptyKeyAnswer), False for a row that cannot be read and for
    // a failed dependant delete (the row stays).
    bool DeleteWith(char index, const std::string& filterKey, const TDependants& dependants);
    // The cascade steps of the folder of `args` on `row`; False at the first failed step.
    bool RunCascade(const void* row, std::span<const TCascadeStep> steps, const TDeleteArgs& args);
    // The check program on `record` (and `predecessor`, which may be null).
    static void RunChecks(IDataCheck& check, uint8_t* record, int recordSize, const uint8_t* predecessor,
                          int predecessorSize, std::span<const TCheckStep> steps);
    // The bytes of the record object when it is of this table's record view; null otherwise.
    uint8_t* ViewBytes(const std::shared_ptr<INimRecord>& record, int& size) const;

private:
    // The current record's block cut to the `held` bytes the record holds.
    void EndBlockWithin(uint8_t* record, int held);
    int RunConvertStep(const TConvertStep& step, int length, std::optional<int16_t>& currency);
    // KeyReadsBack of `key` after FieldsFromKey put it into the current record. A walk sets the
    // same filter key at every step: where the answer depends on the key alone it is kept for
    // the next call with the same index and key.
    bool SetKeyReadsBack(const TIndexSpec& index, std::string_view key);
    // The key of `index` built from the current record. A read builds the same key several times
    // (the search key read back, then built for the kernel; a walk's filter at every step; the key
    // a step answers, then its next step's start): a key whose parts read only their fields is
    // kept with the bytes of those fields and given again while they are unchanged.
    const std::string& CurrentKey(const TIndexSpec& index);

    // One kept key: the index, where in the record its fields begin and their bytes.
    struct TKeyMemo {
        const TIndexSpec* Index = nullptr;
        bool Kept = false;       // the key depends on the fields alone
        uint64_t Used = 0;       // when it was last built or given (FKeyMemoClock)
        size_t From = 0;         // the first byte of its fields
        std::vector<uint8_t> Fields;
        std::string Key;
    };
    // The keys a read builds at once: a walk's filter key, its start and its answer, a look-up's
    // own key; the least recently used goes.
    static constexpr int kKeyMemoSlots = 4;

    const TTableSpec& FSpec;
    const std::vector<uint16_t>& FAmounts;  // offsets of the layout's amounts
    bool FOwnKey = false;                   // SetKeyString is given an insert's own key (SetOwnKeyString)
    // One kept read-back answer of SetKeyReadsBack: a key of an index whose keys read back by the
    // key alone, and whether it does.
    struct TReadBackMemo {
        char Index = 0;  // 0: none kept
        std::string Key;
        bool Ok = false;
    };
    // A walk sets its filter key on one index and writes each row under another: one answer each.
    static constexpr int kReadBackSlots = 2;
    std::array<TReadBackMemo, kReadBackSlots> FReadBacks;
    int FReadBackNext = 0;  // the slot an index without one takes next
    std::array<TKeyMemo, kKeyMemoSlots> FKeyMemos;  // the keys kept by CurrentKey
    uint64_t FKeyMemoClock = 0;                     // counts CurrentKey's calls
};

// ---------------------------------------------------------------------------------------------
// Blocks of variable-length records in a caller's record (spec.VarTail set).

// The block of a caller's record.
std::string_view VarBlock(const TTableSpec& spec, const void* record);
// Sets the block of a caller's record (its copy grown as needed).
void SetVarBlock(const TTableSpec& spec, void* record, std::string_view block);
// Frees the caller's copy of the block: pointer nil, length 0.
void FreeVarBlock(const TTableSpec& spec, void* record);

// ---------------------------------------------------------------------------------------------
// Index values

// The value of one index of a spec table: the key fields live in a record of the table's layout,
// read and written by field (Rec<t_Record>()) or as the key text (RawRecord). An index value class
// of a Part derives from TSpecIndexOf<itself, its interface> and gives each property one line over
// Rec<>(); the table's Create_Index_N is MakeIndexValue<TTbFoo_Index_N>(TTbFoo::Spec(), 'N').
template <class Derived, class Interface = ITbIndex>
class TSpecIndexOf : public Interface {
public:
    TSpecIndexOf(const TTableSpec& spec, const TIndexSpec& index);
    std::string GetRawRecord() override;
    void SetRawRecord(const std::string& value) override;
    int GetRawLength() override;
    char GetToken() override { return FIndex->Letter; }
    std::shared_ptr<ITbIndex> Clone() override { return std::make_shared<Derived>(static_cast<const Derived&>(*this)); }
    template <class R>
    R& Rec() {
        static_assert(std::is_trivially_copyable_v<R>);
        if (sizeof(R) > FRecord.size()) throw Exception("index record too short");
        return *reinterpret_cast<R*>(FRecord.data());
    }
    template <class R>
    R& As() {
        return Rec<R>();
    }

private:
    const TTableSpec* FSpec;
    const TIndexSpec* FIndex;
    std::vector<uint8_t> FRecord;
    // The key of the row a handed-out key set (SetRawRecord) named: while the fields still give it,
    // GetRawRecord hands it out as it came, naming that row.
    std::string FRowKey;
};

class TSpecIndex final : public TSpecIndexOf<TSpecIndex> {
public:
    using TSpecIndexOf::TSpecIndexOf;
};

// A new value of index `letter` of `spec`, of class T (a TSpecIndexOf); throws for an index the
// spec does not have.
template <class T>
std::shared_ptr<T> MakeIndexValue(const TTableSpec& spec, char letter) {
    for (const TIndexSpec& i : spec.Indexes)
        if (i.Letter == letter) return std::make_shared<T>(spec, i);
    throw Exception(std::string(spec.ClassName) + ": no index " + letter);
}

template <class Derived, class Interface>
TSpecIndexOf<Derived, Interface>::TSpecIndexOf(const TTableSpec& spec, const TIndexSpec& index)
    : FSpec(&spec), FIndex(&index), FRecord(static_cast<size_t>(spec.RecordSize), 0) {
    TSpecTable::FieldsFromKey(FRecord.data(), FIndex->Parts, {});  // every field its none value
}
template <class Derived, class Interface>
std::string TSpecIndexOf<Derived, Interface>::GetRawRecord() {
    std::string key = TSpecTable::KeyOf(FRecord.data(), FIndex->Parts);
    if (FRowKey.empty() || key != FRowKey) return key;
    return HandedOutKey(std::move(key), [&](size_t at) { return TSpecTable::NulIsFieldValueOf(*FSpec, *FIndex, at); });
}
template <class Derived, class Interface>
void TSpecIndexOf<Derived, Interface>::SetRawRecord(const std::string& value) {
    // A handed-out key stands for a stored key of another text (its mark for its first #4, an older
    // key's last #0 added): that key names its row.
    const std::string key = StoredKeyOf(value, static_cast<size_t>(std::max(0, GetRawLength())), [&](size_t at) {
        return TSpecTable::NulIsFieldValueOf(*FSpec, *FIndex, at);
    });
    TSpecTable::FieldsFromKey(FRecord.data(), FIndex->Parts, key);
    FRowKey = key != value ? TSpecTable::KeyOf(FRecord.data(), FIndex->Parts) : std::string();
}
template <class Derived, class Interface>
int TSpecIndexOf<Derived, Interface>::GetRawLength() {
    return FIndex->Length > 0 ? FIndex->Length : TSpecTable::KeyWidth(FIndex->Parts);
}

// ---------------------------------------------------------------------------------------------

template <class T>
class TSpecTableClass : public TSpecTable {
public:
    TSpecTableClass(const std::shared_ptr<IStdDB>& db, char tableType, int variantRecordSize, int staticRecordSize)
        : TSpecTable(T::Spec(), Amounts(), db, tableType, variantRecordSize, staticRecordSize) {}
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

private:
    static const std::vector<uint16_t>& Amounts() {
        static const std::vector<uint16_t> amounts = AmountsOfLayout(T::Spec());
        return amounts;
    }
};

// The record object of a spec table: owns one record of the table's size and answers for the
// table's record view. A variable-length record's block is its own: copied on Assign, freed with
// the object.
class TSpecRecord : public TNimRecord {
public:
    explicit TSpecRecord(const TTableSpec& spec) : TNimRecord(spec.RecordSize), FSpec(spec) {}
    ~TSpecRecord() override;
    const TTableSpec& Spec() const { return FSpec; }
    void Assign(const std::shared_ptr<INimRecord>& value) override;
    bool IsEqual(const void* p) override;
    bool IsEqual(const std::shared_ptr<INimRecord>& data) override { return data && IsEqual(data->GetRecordPointer()); }

private:
    const TTableSpec& FSpec;
};
