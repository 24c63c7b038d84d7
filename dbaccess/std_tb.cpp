#include "dbaccess/std_tb.h"

#include "dbaccess/AccessHooks.h"
#include "dbaccess/INimRecord.h"
#include "dbaccess/IRegisterRecordProvider.h"
#include "dbaccess/c_EnumByIndex.h"
#include "dbaccess/io_Y32.h"
#include "dbaccess/IStdDBData.h"
#include "dbaccess/ITableClassRegistry.h"
#include "dbaccess/NimTBType.h"
#include "dbaccess/TableWalk.h"
#include "dbkernel/DbStatus.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/KeyForms.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/text_case.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace {

// Modal results that let an overwrite go ahead: OK, Yes, Continue, All, Yes to all.
constexpr int kPositiveAnswers[] = {1, 6, 11, 12, 14};
// Status of a delete whose key the table refused: nothing found under it.
constexpr int kStatusKeyRefused = kStatusNoRecord;
// Status of an operation without a reachable database.
constexpr int kStatusNoDatabase = -1;
constexpr size_t kShortStringMax = 255;
constexpr int kConversionBufferStep = 1024;
constexpr int kConversionBufferStart = 16384;

// Gives the database's write lock back on every way out of a scope; what the release answered
// (a flush that failed, too) goes to `status`.
struct UnlockOnExit {
    IStdDB* db;
    int& status;
    ~UnlockOnExit() { status = db->UnLockDb(); }
};

// Process-wide conversion state.
std::vector<uint8_t> gConvertBuffer;  // the converted record
std::vector<uint8_t> gWidenBuffer;    // an old record widened to the 48-byte header
TDateTime gConversionStamp = 0;
int gOldConversions = 0;

// Leading and trailing characters up to the space (#4 among them) removed.
std::string TrimKey(const std::string& key) {
    size_t b = 0, e = key.size();
    while (b < e && static_cast<unsigned char>(key[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(key[e - 1]) <= ' ') --e;
    return key.substr(b, e - b);
}

bool HasFiller(const std::string& key) { return key.find(KeyFiller) != std::string::npos; }

// The first 11 characters as a number; nullopt unless they are 11 digits.
std::optional<int32_t> IdOfKey(const std::string& key) {
    if (key.size() < 11) return std::nullopt;
    int32_t v = 0;
    auto [p, ec] = std::from_chars(key.data(), key.data() + 11, v);
    if (ec != std::errc() || p != key.data() + 11) return std::nullopt;
    return v;
}

void GrowInSteps(std::vector<uint8_t>& buffer, size_t need) {
    size_t cap = buffer.size();
    if (cap >= need) return;
    while (cap < need) cap += kConversionBufferStep;
    buffer.assign(cap, 0);
}

int32_t ReadInt32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

class TStdTBConnector : public IStdTBConnector {
public:
    TStdTB* GetTable() override { return FTable; }
    void SetTable(TStdTB* value) override { FTable = value; }
    bool IsConnected() override { return FTable != nullptr; }

private:
    TStdTB* FTable = nullptr;  // weak
};

}  // namespace

void TStdTBRelease::operator()(TStdTB* table) const {
    if (table) table->Release();
}

std::shared_ptr<IStdTBConnector> CoStdTBConnectorCreate(TStdTB* table) {
    auto c = std::make_shared<TStdTBConnector>();
    c->SetTable(table);
    return c;
}

static void WriteUserIdText(char* out);

std::string CurrentUserIdText() {
    char digits[8];
    WriteUserIdText(digits);
    return std::string(digits, 8);
}

// ---------------------------------------------------------------------------------------------
// Construction and identity

namespace {

// The addresses of the table objects alive in the process. Never destroyed: tables that outlive
// the other statics still leave it.
struct TLiveTables {
    std::mutex Lock;
    std::unordered_set<const void*> Tables;
};

TLiveTables& LiveTables() {
    static auto* live = new TLiveTables;
    return *live;
}

// A caller's record of `table` for a call of the table that needs one of its own: zeroed, of the
// table's CallerRecordSize, and what a move into it left there (a block) freed with it.
class TScratchCallerRecord {
public:
    explicit TScratchCallerRecord(TStdTB& table)
        : FTable(table), FBytes(static_cast<size_t>(std::max(0, table.CallerRecordSize())), 0) {}
    ~TScratchCallerRecord() {
        if (!FBytes.empty()) FTable.FreeRecord(FBytes.data());
    }
    TScratchCallerRecord(const TScratchCallerRecord&) = delete;
    TScratchCallerRecord& operator=(const TScratchCallerRecord&) = delete;
    void* Data() { return FBytes.data(); }

private:
    TStdTB& FTable;
    std::vector<uint8_t> FBytes;
};

}  // namespace

TStdTB* TableObjectAt(void* object) {
    TLiveTables& live = LiveTables();
    const std::lock_guard lock(live.Lock);
    return live.Tables.contains(object) ? static_cast<TStdTB*>(object) : nullptr;
}

TStdTB::TStdTB(const std::shared_ptr<IStdDB>& db, char tableType, int variantRecordSize, int staticRecordSize)
    : FTableType(tableType) {
    if (db) FDBConnector = db->GetConnector();
    FVariantRecordSize = variantRecordSize;
    SetTbRecLen(staticRecordSize);
    if (db) db->RegisterTable(this);
    TLiveTables& live = LiveTables();
    const std::lock_guard lock(live.Lock);
    live.Tables.insert(static_cast<const void*>(this));
}

TStdTB::~TStdTB() {
    {
        TLiveTables& live = LiveTables();
        const std::lock_guard lock(live.Lock);
        live.Tables.erase(static_cast<const void*>(this));
    }
    if (FClone) FClone->Release();
    FClone = nullptr;
    if (FStoredRow) FStoredRow->Release();
    FStoredRow = nullptr;
    if (IStdDB* db = Db()) {
        if (auto data = db->GetDbData()) {
            auto& tables = data->GetTables();
            std::erase_if(tables, [this](const TStdDbTableEntry& e) { return e.Table == this; });
        }
        db->UnregisterTable(this);
    }
    if (FConnector) FConnector->SetTable(nullptr);
    // A batch buffer belongs to the caller of the batch, who frees it.
}

std::shared_ptr<IRegisterTableProviderItem> TStdTB::FindTableClassItem(IStdDB* db, std::type_index tableClass) {
    if (!db || !TableClassRegistry) return nullptr;
    return TableClassRegistry->FindByTableClass(db->GetDbTyp(), tableClass);
}

TStdTBPtr TStdTB::MakeTable(const std::shared_ptr<IInterface>& db, int dbRecLen, int tbRecLen,
                            const std::shared_ptr<IInterface>& item) {
    auto database = std::dynamic_pointer_cast<IStdDB>(db);
    auto provider = std::dynamic_pointer_cast<IRegisterTableProviderItem>(item);
    if (!database || !provider) return nullptr;
    return provider->CreateTable(database, dbRecLen, tbRecLen);
}

IStdDB* TStdTB::Db() {
    IInterface* object = FDBConnector && FDBConnector->IsConnected() ? FDBConnector->GetDatabase() : nullptr;
    if (object != FDbSeen) {
        FDbSeen = object;
        FDbCached = object ? dynamic_cast<IStdDB*>(object) : nullptr;
        FDbOwnedKnown = false;
    }
    return FDbCached;
}

std::shared_ptr<IStdDB> StdDBInterface(IStdDB* db) {
    if (!db) return nullptr;
    if (auto* owned = dynamic_cast<TNonRefCountedObject*>(db)) return owned->AsInterface<IStdDB>();
    return std::shared_ptr<IStdDB>(db, [](IStdDB*) {});
}

std::shared_ptr<IStdDB> TStdTB::GetDb() {
    IStdDB* db = Db();
    if (!db) return nullptr;
    if (!FDbOwnedKnown) {
        FDbOwned = dynamic_cast<TNonRefCountedObject*>(db);
        FDbOwnedKnown = true;
    }
    return FDbOwned ? FDbOwned->AsInterface(db) : std::shared_ptr<IStdDB>(db, [](IStdDB*) {});
}

void TStdTB::SetDBConnector(const std::shared_ptr<IStdDBConnector>& value) {
    FDBConnector = value;
    FDbSeen = nullptr;
    FDbCached = nullptr;
    FDbOwnedKnown = false;
}

std::shared_ptr<IStdTBConnector> TStdTB::GetConnector() {
    if (!FConnector) FConnector = CoStdTBConnectorCreate(this);
    return FConnector;
}

std::string TStdTB::ClassName() const { return ClassNameOf(typeid(*this).name()); }

TStdTB* TStdTB::CloneClass() {
    if (!FClone) FClone = NewClass();
    return FClone;
}

TStdTB* TStdTB::LendStoredRowTable() {
    if (FStoredRowLent) return nullptr;
    if (!FStoredRow) {
        FStoredRow = NewClass();
        if (!FStoredRow) return nullptr;
        // A new table takes the database's slot of its letter where that is free: a kept one gives
        // it back at once.
        if (IStdDB* db = FStoredRow->Db()) db->UnregisterTable(FStoredRow);
    } else {
        // What a new table has from its constructor and Assign does not set; a new table's
        // buffers are zero behind what Assign copies into them.
        TStdTB& t = *FStoredRow;
        t.FTBRealRecLen = GetTbStaticRecLen();
        t.FTbPhysRecLen = -1;
        t.FCurrentFilterKey.clear();
        t.SetFoundFilterKey({}, 0);
        t.FPInitRecord.clear();
        t.Assign(*this);
        const size_t copied = static_cast<size_t>(std::max(0, std::min<int>(t.FActualRecordSize, static_cast<int>(t.FCurrentBufferSize))));
        if (t.FPCurrentRecord && copied < t.FCurrentBufferSize)
            std::memset(t.FPCurrentRecord + copied, 0, t.FCurrentBufferSize - copied);
        if (t.FPLastRecord && copied < t.FLastStorage.size())
            std::memset(t.FPLastRecord + copied, 0, t.FLastStorage.size() - copied);
    }
    FStoredRowLent = true;
    return FStoredRow;
}

std::shared_ptr<IStdTB> TStdTB::Clone() {
    TStdTB* clone = CloneClass();
    return clone ? clone->AsInterface<IStdTB>() : nullptr;
}

void TStdTB::Assign(IStdTB& table) {
    // The same connector keeps the database found through it.
    if (std::shared_ptr<IStdDBConnector> connector = table.GetDBConnector(); connector != FDBConnector)
        SetDBConnector(connector);
    FForceUpdate = table.GetForceUpdate();
    FTableType = table.GetTbTyp();
    FVariantRecordSize = table.GetDbRecLen();
    FStaticRecordSize = table.GetTbStaticRecLen();
    SetTbVarRecLen(table.GetTbVarRecLen());
    FLastFilterKey = table.GetLastFilterKey();
    FCurrentRecordPos = table.GetLastRecPos();
    const auto n = static_cast<size_t>(std::max(0, std::min<int>(FActualRecordSize, static_cast<int>(FCurrentBufferSize))));
    if (FPCurrentRecord && table.GetDbRecord() && n) std::memcpy(FPCurrentRecord, table.GetDbRecord(), n);
    if (FPLastRecord && table.GetDbLastRecord() && n) std::memcpy(FPLastRecord, table.GetDbLastRecord(), n);
    FFilterIndex = table.GetFilterIndex();
    bTbIsLocked = table.GetTbLocked();
    nLastError = table.GetLastError();
    sUniqueResultKey = table.GetUniqueResultKey();
    FUniqueIndex = table.GetUniqueIndex();
    FRefValue = table.GetRefValue();
    FInternInit = table.GetInternInit();
    if (FInternInit) {
        FPInitRecord.assign(static_cast<size_t>(std::max(0, CallerRecordSize())), 0);
        if (void* init = table.GetDbInitRecord(); init && !FPInitRecord.empty())
            std::memcpy(FPInitRecord.data(), init, FPInitRecord.size());
    }
    FRefValueChanged = table.GetRefValueChanged();
    FDataNotification = table.GetDataNotification();
}

// ---------------------------------------------------------------------------------------------
// Buffers and properties

void TStdTB::GrowRecordBuffers(int size) {
    if (size <= 0 || FCurrentBufferSize >= static_cast<uint32_t>(size)) return;
    const int g = GetBufferGranularity();
    const size_t capacity = static_cast<size_t>((size + g - 1) / g) * static_cast<size_t>(g);
    const bool wasNil = FPCurrentRecord == nullptr;
    if (wasNil || FPCurrentRecord == FCurrentStorage.data()) {
        FCurrentStorage.resize(capacity, 0);
    } else {
        // A buffer the caller put in place: its bytes move into the table's own storage.
        std::vector<uint8_t> grown(capacity, 0);
        std::memcpy(grown.data(), FPCurrentRecord, FCurrentBufferSize);
        FCurrentStorage.swap(grown);
    }
    FPCurrentRecord = FCurrentStorage.data();
    FCurrentBufferSize = static_cast<uint32_t>(capacity);
    if (wasNil) WriteRecordHeader(FPCurrentRecord);
    FLastStorage.resize(capacity, 0);
    FPLastRecord = FLastStorage.data();
}

void TStdTB::SetTbRecLen(int value) {
    if (value == FStaticRecordSize) return;
    FStaticRecordSize = value;
    FTBRealRecLen = value;
    if (value != FActualRecordSize) SetTbVarRecLen(value);
}

void TStdTB::SetTbVarRecLen(int value) {
    if (value == FActualRecordSize) return;
    FActualRecordSize = value;
    GrowRecordBuffers(value);
}

void TStdTB::SetTbPhysRecLen(int value) {
    if (value == FTbPhysRecLen) return;
    FTbPhysRecLen = value;
    // -1 (no record) must not become a buffer length.
    if (value > 0 && value != FActualRecordSize) SetTbVarRecLen(value);
}

void TStdTB::LoadStoredRecord(const void* record, int size) {
    if (size <= 0) return;
    SetTbPhysRecLen(size);
    std::memcpy(FPCurrentRecord, record, static_cast<size_t>(size));
    // Only a row whose length field claims more than was read clears more than a valid row does.
    int64_t end = GetTbRecLen();
    if (int32_t claimed = 0; size >= static_cast<int>(sizeof claimed)) {
        std::memcpy(&claimed, FPCurrentRecord, sizeof claimed);
        end = std::max<int64_t>(end, claimed);
    }
    end = std::min<int64_t>(end, FCurrentBufferSize);
    if (end > size) std::memset(FPCurrentRecord + size, 0, static_cast<size_t>(end - size));
}

void TStdTB::SetDbRecord(void* value) {
    if (value && FPCurrentRecord && FActualRecordSize > 0) std::memcpy(FPCurrentRecord, value, static_cast<size_t>(FActualRecordSize));
}

void TStdTB::SetDbInitRecord(void* value) {
    if (!value) {
        FPInitRecord.clear();
        return;
    }
    FPInitRecord.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + std::max(0, CallerRecordSize()));
}

void TStdTB::SetInternInit(bool value) {
    if (value == FInternInit) return;
    if (value) {
        FPInitRecord.assign(static_cast<size_t>(std::max(0, CallerRecordSize())), 0);
        if (FPInitRecord.empty()) return;
        InitRec(FPInitRecord.data());
    } else {
        FPInitRecord.clear();
    }
    FInternInit = value;
}

int TStdTB::SetRefValue(int value) {
    const int old = FRefValue;
    if (value != old) {
        FRefValueChanged = old >= 0;
        FRefValue = value;
    }
    return old;
}

void TStdTB::ZeroCurrent() {
    if (FPCurrentRecord && FActualRecordSize > 0)
        std::memset(FPCurrentRecord, 0, std::min<size_t>(static_cast<size_t>(FActualRecordSize), FCurrentBufferSize));
}

void TStdTB::ZeroLast() {
    if (FPLastRecord && FActualRecordSize > 0)
        std::memset(FPLastRecord, 0, std::min<size_t>(static_cast<size_t>(FActualRecordSize), FCurrentBufferSize));
}

void TStdTB::CopyToCurrent(const void* record) {
    if (!record || record == FPCurrentRecord || !FPCurrentRecord || FStaticRecordSize <= 0) return;
    std::memcpy(FPCurrentRecord, record, static_cast<size_t>(FStaticRecordSize));
}

void TStdTB::MoveFixedRecord(void* source, void* dest, char index, bool toCaller) {
    if (!source || !dest || source == dest || FStaticRecordSize <= 0) return;
    if (toCaller)
        std::memcpy(dest, source, static_cast<size_t>(FStaticRecordSize));
    else if (HasRecordBit(index))
        std::memcpy(source, dest, static_cast<size_t>(FStaticRecordSize));
}

// ---------------------------------------------------------------------------------------------
// Records

// The current user's id as 8 upper-case hexadecimal digits into `out`.
static void WriteUserIdText(char* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto id = static_cast<uint32_t>(CurrentUserId());
    for (int i = 0; i < 8; ++i) out[i] = kHex[(id >> (28 - 4 * i)) & 0xF];
}

void TStdTB::WriteRecordHeader(void* record) {
    if (!record) return;
    auto* h = static_cast<uint8_t*>(record);
    std::memset(h, 0, kDbRecordHeaderSize);
    h[offsetof(TDbRecordHeader, RecTyp)] = static_cast<uint8_t>(FTableType);
    const uint16_t size = kDbRecordHeaderSize, version = kDbRecordLayoutVersion;
    std::memcpy(h + offsetof(TDbRecordHeader, Size), &size, sizeof size);
    std::memcpy(h + offsetof(TDbRecordHeader, Version), &version, sizeof version);
    WriteUserIdText(reinterpret_cast<char*>(h + offsetof(TDbRecordHeader, ModifiedById)));
}

void TStdTB::InitRec(void* record) {
    InitRecord(record);
    WriteRecordHeader(record);
}

void TStdTB::InitCallerRecord(void* record) {
    FreeRecord(record);
    InitRec(record);
    ValidateRecordBeforeUpdate(record);
}

void TStdTB::ClearCurrentRecord() {
    if (!FPCurrentRecord) return;
    std::memset(FPCurrentRecord, 0, FCurrentBufferSize);
    WriteRecordHeader(FPCurrentRecord);
}

void TStdTB::ClearTbRecord(void* record) {
    if (record) InitRec(record);
}

void TStdTB::SetTbRecord(void* record) { SetKeyString(record, kIndexWithRecord, std::string()); }

void* TStdTB::GetTbRecord(void* record, int size) {
    if (!record || size <= 0) return nullptr;
    // Never smaller than the record the copy writes.
    void* block = std::calloc(static_cast<size_t>(std::max(size, FStaticRecordSize)), 1);
    if (block) DataMove(record, block, kIndexWithRecord, true);
    return block;
}

bool TStdTB::IsRecordEqual(const void* p1, const void* p2) {
    const int length = (FTBRealRecLen == FActualRecordSize ? FTBRealRecLen : FActualRecordSize) - kDbRecordHeaderSize;
    if (!p1 || !p2) return p1 == p2;
    if (length <= 0) return true;
    return std::memcmp(static_cast<const uint8_t*>(p1) + kDbRecordHeaderSize,
                       static_cast<const uint8_t*>(p2) + kDbRecordHeaderSize, static_cast<size_t>(length)) == 0;
}

std::string TStdTB::CurrentRecordToString() {
    std::string text = ClassName() + "\t";
    if (FPCurrentRecord) text += RecordFromBytes<TDbRecordHeader>(FPCurrentRecord, FCurrentBufferSize).AsString();
    return text;
}

void TStdTB::DoAfterInsert(void* record, char index, const std::string& key) {
    if (OnAfterInsert) OnAfterInsert(*this, record, index, key);
}

void TStdTB::DoAfterDelete(char index, const std::string& filterKey) {
    if (OnAfterDelete) OnAfterDelete(*this, index, filterKey);
}

bool TStdTB::ConvertRecord(int, IRcrdHeader&, IRcrdHeader&) { return true; }

// ---------------------------------------------------------------------------------------------
// Keys and navigation

class TStdTB::TSearchAs {
public:
    TSearchAs(TStdTB& table, TKeySearch search) : FTable(table), FWas(table.FKeySearch) { table.FKeySearch = search; }
    ~TSearchAs() { FTable.FKeySearch = FWas; }
    TSearchAs(const TSearchAs&) = delete;
    TSearchAs& operator=(const TSearchAs&) = delete;

private:
    TStdTB& FTable;
    TKeySearch FWas;
};

std::string TStdTB::HandOutKey(char index, std::string key) {
    const char letter = IndexLetter(index);
    return HandedOutKey(std::move(key), [&](size_t at) { return NulIsFieldValue(letter, at); });
}

std::string TStdTB::WithoutMark(char index, std::string key) {
    const char letter = IndexLetter(index);
    if (letter < '1') return key;
    return StoredKeyOf(std::move(key), static_cast<size_t>(std::max(0, GetLenIndex(letter))),
                       [&](size_t at) { return NulIsFieldValue(letter, at); });
}

size_t TStdTB::NulInKey(char index, std::string_view key) {
    const char letter = IndexLetter(index);
    return FieldNulOf(key, [&](size_t at) { return NulIsFieldValue(letter, at); });
}

bool TStdTB::KeyNamesStoredKey(char index, const std::string& key) {
    if (!FPCurrentRecord || FCurrentBufferSize == 0) return false;
    // The fields are written into a scratch record: the table's own stays as a walk left it.
    if (FKeyScratch.size() < FCurrentBufferSize) FKeyScratch.assign(FCurrentBufferSize, 0);
    std::fill(FKeyScratch.begin(), FKeyScratch.end(), 0);
    struct Restore {
        TStdTB& table;
        uint8_t* record;
        char filterIndex;
        ~Restore() {
            table.FPCurrentRecord = record;
            table.FFilterIndex = filterIndex;
        }
    } restore{*this, FPCurrentRecord, FFilterIndex};
    FPCurrentRecord = FKeyScratch.data();
    if (!SetKeyString(FPCurrentRecord, index, key)) return false;
    std::string built;
    KeyStringInto(index, built);
    // #4 at the end of a key only pads it.
    const auto unpadded = [](std::string_view k) {
        const size_t last = k.find_last_not_of(KeyFiller);
        return k.substr(0, last == std::string_view::npos ? 0 : last + 1);
    };
    return unpadded(built) == unpadded(key) && StrayWildcardInKey(index, key) == std::string::npos;
}

TKeyMeaning TStdTB::MeaningOf(char index, const std::string& key) {
    const char letter = IndexLetter(index);
    // With the record bit the record gives the key; index '0' is a record position.
    if (HasRecordBit(index) || letter < '1') return {TKeyMeaning::Search, {}};
    TKeyMeaning meaning = KeyMeaningOf(key, static_cast<size_t>(std::max(0, GetLenIndex(letter))),
                                       [&](size_t at) { return NulIsFieldValue(letter, at); });
    if (meaning.Kind == TKeyMeaning::Row && !KeyNamesStoredKey(letter, meaning.Stored)) return {TKeyMeaning::NoRow, {}};
    return meaning;
}

void TStdTB::TakeCurrentRecord(void* record, char index, bool toCaller) {
    DataMove(FPCurrentRecord, record, index, toCaller);
    if (FPCurrentRecord) FCurrentRecordPos = ReadInt32(FPCurrentRecord);
}

std::string TStdTB::GetKey(void* record, char index, bool toCaller) {
    TakeCurrentRecord(record, index, toCaller);
    return GetKeyString(index);
}

std::string TStdTB::BuildKey(void* record, char index, const std::string& key) {
    return HasRecordBit(index) ? TrimKey(GetKey(record, index, false)) : key;
}

bool TStdTB::MatchKey(void* record, char index, const std::string& key) {
    FFilterIndex = IndexLetter(index);
    FCurrentFilterKey = key;
    ZeroCurrent();
    IStdDB* db = Db();
    if (!db || !SetKeyString(record, index, key)) {
        NoteNotAsked(db);
        return false;
    }
    return NoteRead(db->KeyMatch(this), db);
}

bool TStdTB::RecordKeyExists(void* record, char index, const std::string& key) {
    // A key that names no row answers None; a read that failed leaves its status (ReadFailed).
    nLastError = kStatusNoRecord;
    const char letter = IndexLetter(index);
    std::string k;
    TKeySearch search = TKeySearch::Wildcard;
    if (HasRecordBit(index)) {
        // The current record's own key as it is stored: each #4 in it an unset field, not a search.
        k = GetKey(record, letter, false);
        search = TKeySearch::Exact;
    } else {
        if (key.empty() || key[0] == KeyFiller) return false;
        TKeyMeaning meaning = MeaningOf(letter, key);
        if (meaning.Kind == TKeyMeaning::NoRow) return false;
        // A search takes a #4 as any value: the full key exists only when a row has it as it stands,
        // else a write of (7, 'B', unset) would update (7, 'B', 3).
        search = meaning.Kind == TKeyMeaning::Row || HasFiller(key) ? TKeySearch::Exact : TKeySearch::Wildcard;
        k = meaning.Kind == TKeyMeaning::Row ? std::move(meaning.Stored) : key;
    }
    if (static_cast<int>(k.size()) != GetLenIndex(letter)) return false;
    const TSearchAs as(*this, search);
    return MatchKey(record, letter, k);
}

bool TStdTB::RowExists(void* record, char index, const std::string& key) {
    const TSearchAs exact(*this, TKeySearch::Exact);
    return MatchKey(record, IndexLetter(index), key);
}

std::string TStdTB::GetFirstKey(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                                bool toCaller) {
    FLastFilterKey.clear();
    FCurrentFilterKey = filterKey;
    FCurrentRecordPos = kNoRecPos;
    FFilterIndex = IndexLetter(filterIndex);
    FUniqueIndex = IndexLetter(uniqueIndex);
    ClearCurrentRecord();
    if (HasRecordBit(filterIndex)) filterKey = GetKey(record, filterIndex, false).substr(0, kShortStringMax);
    IStdDB* db = Db();
    if (!SetKeyString(record, filterIndex, filterKey)) {
        NoteNotAsked(db);
        return {};
    }
    if (NoteRead(db && db->GetFirstRec(this), db)) {
        FLastFilterKey = filterKey;
        return HandOutKey(uniqueIndex, GetKey(record, uniqueIndex, toCaller));
    }
    if (toCaller) InitCallerRecord(record);
    return {};
}

std::string TStdTB::GetLastKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                               bool toCaller) {
    FLastFilterKey.clear();
    FCurrentFilterKey = filterKey;
    FCurrentRecordPos = kNoRecPos;
    FFilterIndex = IndexLetter(filterIndex);
    FUniqueIndex = IndexLetter(uniqueIndex);
    ZeroCurrent();
    std::string key = filterKey;
    if (HasRecordBit(filterIndex)) key = GetKey(record, filterIndex, false).substr(0, kShortStringMax);
    IStdDB* db = Db();
    if (!SetKeyString(record, filterIndex, key)) {
        NoteNotAsked(db);
        return {};
    }
    if (NoteRead(db && db->GetLastRec(this), db)) {
        FLastFilterKey = key;
        return HandOutKey(uniqueIndex, GetKey(record, uniqueIndex, toCaller));
    }
    if (toCaller) InitCallerRecord(record);
    return {};
}

std::string TStdTB::GetNextKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                               bool toCaller) {
    return StepKey(record, uniqueIndex, filterIndex, filterKey, toCaller, true);
}

std::string TStdTB::GetPreviousKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                                   bool toCaller) {
    return StepKey(record, uniqueIndex, filterIndex, filterKey, toCaller, false);
}

// A step from the current key under the filter of the last first/last call. A forward step starts
// from a cleared current record, a backward step from a zeroed one.
std::string TStdTB::StepKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                            bool toCaller, bool forward) {
    if (filterKey != FLastFilterKey) {
        nLastError = kStatusNoRecord;  // no walk under this filter: its first step found nothing
        return {};
    }
    FFilterIndex = IndexLetter(filterIndex);
    FUniqueIndex = IndexLetter(uniqueIndex);
    FCurrentFilterKey = filterKey;
    ZeroLast();
    if (forward)
        ClearCurrentRecord();
    else
        ZeroCurrent();
    if (SetKeyString(record, filterIndex, filterKey)) {
        std::memcpy(FPLastRecord, FPCurrentRecord, static_cast<size_t>(FActualRecordSize));
        ZeroCurrent();
    }
    SetKeyString(record, '0', filterKey);
    IStdDB* db = Db();
    if (NoteRead(db && (forward ? db->GetNextRec(this) : db->GetPreviousRec(this)), db))
        return HandOutKey(uniqueIndex, GetKey(record, uniqueIndex, toCaller));
    return {};
}

size_t TStdTB::StrayWildcardInKey(char, std::string_view key) {
    return HasWildcardInside(key) ? key.find(KeyFiller) : std::string_view::npos;
}

std::string TStdTB::FoundFilterKey() const {
    if (FFilterKeyLength >= sFilterResultKey.size()) return sFilterResultKey;
    // Cut at its #4 inside, the key would name a place before its own row.
    std::string key = sFilterResultKey;
    key[FFilterKeyLength] = KeyFiller;
    if (!HasWildcardInside(key)) key.resize(FFilterKeyLength);
    return key;
}

std::string TStdTB::FirstLastKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                                   bool first) {
    FLastFilterKey.clear();
    FCurrentFilterKey = filterKey;
    FCurrentRecordPos = kNoRecPos;
    FFilterIndex = IndexLetter(filterIndex);
    FUniqueIndex = IndexLetter(uniqueIndex);
    ZeroCurrent();
    std::string key = filterKey;
    if (!first && HasRecordBit(filterIndex)) key = GetKey(record, filterIndex, false).substr(0, kShortStringMax);
    IStdDB* db = Db();
    if (!db || !SetKeyString(record, filterIndex, key)) {
        NoteNotAsked(db);
        return {};
    }
    if (!NoteRead(first ? db->GetFirstKey(this) : db->GetLastKey(this), db)) return {};
    FLastFilterKey = key;
    return sUniqueResultKey;
}

std::string TStdTB::NextPrevKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                                  bool forward) {
    if (filterKey != FLastFilterKey) {
        nLastError = kStatusNoRecord;  // no walk under this filter: its first step found nothing
        return {};
    }
    FFilterIndex = IndexLetter(filterIndex);
    FUniqueIndex = IndexLetter(uniqueIndex);
    FCurrentFilterKey = filterKey;
    ZeroCurrent();
    ZeroLast();
    IStdDB* db = Db();
    if (!db) {
        NoteNotAsked(db);
        return {};
    }
    // The step starts from the key found last as it stands, a #0 or a #4 inside it included.
    SetKeyString(record, filterIndex, FoundFilterKey());
    // The caller's record takes the previous step's key fields: the bytes behind the header that
    // both forms hold alike (SameFormLength), at their own offsets, never past either record.
    const int headerLen = db->GetDbHeaderVersion() < kFirstFullHeaderVersion ? kCoreHeaderLen : kFullHeaderLen;
    const int length = std::min<int>(SameFormLength(), static_cast<int>(FCurrentBufferSize)) - headerLen;
    if (record && record != FPCurrentRecord && length > 0)
        std::memcpy(static_cast<uint8_t*>(record) + headerLen, FPCurrentRecord + headerLen, static_cast<size_t>(length));
    SetKeyString(record, filterIndex, filterKey);
    std::memcpy(FPLastRecord, FPCurrentRecord, static_cast<size_t>(FActualRecordSize));
    SetKeyString(record, '0', filterKey);
    if (!NoteRead(forward ? db->GetNextKey(this) : db->GetPreviousKey(this), db)) return {};
    return sUniqueResultKey;
}

std::string TStdTB::GetFirstKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey) {
    return FirstLastKeyEx(record, uniqueIndex, filterIndex, filterKey, true);
}
std::string TStdTB::GetLastKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey) {
    return FirstLastKeyEx(record, uniqueIndex, filterIndex, filterKey, false);
}
std::string TStdTB::GetNextKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey) {
    return NextPrevKeyEx(record, uniqueIndex, filterIndex, filterKey, true);
}
std::string TStdTB::GetPreviousKeyEx(void* record, char uniqueIndex, char filterIndex,
                                     const std::string& filterKey) {
    return NextPrevKeyEx(record, uniqueIndex, filterIndex, filterKey, false);
}

std::string TStdTB::GetFirstRecord(const std::shared_ptr<INimRecord>& record, char uniqueIndex, char filterIndex,
                                   std::string& filterKey) {
    if (!record) return {};
    return GetFirstKey(record->GetRecordPointer(), uniqueIndex, filterIndex, filterKey, true);
}

std::string TStdTB::GetNextRecord(const std::shared_ptr<INimRecord>& record, char uniqueIndex, char filterIndex,
                                  std::string& filterKey) {
    if (!record) return {};
    return GetNextKey(record->GetRecordPointer(), uniqueIndex, filterIndex, filterKey, true);
}

std::string TStdTB::MoveToKey(char uniqueIndex, char filterIndex, const std::string& filterMask, int32_t& pos,
                              std::string& resultFilterKey, bool forward) {
    FLastFilterKey.clear();
    FCurrentRecordPos = pos;
    FFilterIndex = IndexLetter(filterIndex);
    FUniqueIndex = IndexLetter(uniqueIndex);
    FCurrentFilterKey = filterMask;
    ZeroCurrent();
    ZeroLast();
    IStdDB* db = Db();
    if (!db || !FPCurrentRecord) {
        NoteNotAsked(db);
        return {};
    }
    TScratchCallerRecord scratch(*this);
    bool found;
    if (pos != 0) {
        SetKeyString(scratch.Data(), filterIndex, filterMask);
        std::memcpy(FPLastRecord, FPCurrentRecord, static_cast<size_t>(std::max(0, FActualRecordSize)));
        SetKeyString(scratch.Data(), filterIndex, resultFilterKey);
        std::memcpy(FPCurrentRecord, &pos, sizeof pos);
        found = forward ? db->GetNextKey(this) : db->GetPreviousKey(this);
    } else {
        SetKeyString(scratch.Data(), FFilterIndex, filterMask);
        std::memcpy(FPCurrentRecord, &FCurrentRecordPos, sizeof FCurrentRecordPos);
        found = forward ? db->GetFirstKey(this) : db->GetLastKey(this);
    }
    if (!NoteRead(found, db)) return {};
    // The key up to its first filler; a full key is taken whole, a #0 or a #4 inside it included,
    // else the next step would start over from a wild key.
    resultFilterKey = FoundFilterKey();
    pos = FCurrentRecordPos;
    return sUniqueResultKey;
}

std::string TStdTB::MoveToNextKey(char uniqueIndex, char filterIndex, const std::string& filterMask, int32_t& pos,
                                  std::string& resultFilterKey) {
    return MoveToKey(uniqueIndex, filterIndex, filterMask, pos, resultFilterKey, true);
}

std::string TStdTB::MoveToPriorKey(char uniqueIndex, char filterIndex, const std::string& filterMask, int32_t& pos,
                                   std::string& resultFilterKey) {
    return MoveToKey(uniqueIndex, filterIndex, filterMask, pos, resultFilterKey, false);
}

std::string TStdTB::SetSequenceNo(char uniqueIndex, char filterIndex, int32_t pos, std::string& resultFilterKey) {
    FLastFilterKey.clear();
    FCurrentRecordPos = pos;
    FFilterIndex = IndexLetter(filterIndex);
    FUniqueIndex = IndexLetter(uniqueIndex);
    ZeroCurrent();
    IStdDB* db = Db();
    if (!NoteRead(db && db->GetRecAbsolute(this), db)) return {};
    TScratchCallerRecord scratch(*this);
    std::string result = HandOutKey(uniqueIndex, GetKey(scratch.Data(), uniqueIndex, false));
    resultFilterKey = GetKey(scratch.Data(), filterIndex, false);
    return result;
}

bool TStdTB::GetSequenceNos(void* record, char filterIndex, const std::string& filterKey,
                            std::vector<int32_t>* positions) {
    FFilterIndex = IndexLetter(filterIndex);
    FCurrentFilterKey = filterKey;
    ZeroCurrent();
    IStdDB* db = Db();
    if (!db || !positions || !SetKeyString(record, filterIndex, filterKey)) return false;
    return db->GetSequenceNumbers(this, *positions);
}

int TStdTB::GetRecCount(void* record, char filterIndex, const std::string& filterKey) {
    FFilterIndex = IndexLetter(filterIndex);
    FCurrentFilterKey = filterKey;
    ZeroCurrent();
    IStdDB* db = Db();
    if (!db || !SetKeyString(record, filterIndex, filterKey)) return 0;
    return db->GetRecordCount(this);
}

bool TStdTB::GetBatchEx(void* record, char uniqueIndex, char filterIndex, std::string& filterKey, void*& buffer,
                        int& count) {
    buffer = nullptr;
    count = 0;
    FBatchBuffer = nullptr;  // a previous buffer belongs to its caller
    FBatchBufferCount = 0;
    FLastFilterKey.clear();
    FCurrentRecordPos = kNoRecPos;
    FFilterIndex = IndexLetter(filterIndex);
    FUniqueIndex = IndexLetter(uniqueIndex);
    FCurrentFilterKey = filterKey;
    ZeroCurrent();
    if (HasRecordBit(filterIndex)) filterKey = GetKey(record, filterIndex, false).substr(0, kShortStringMax);
    IStdDB* db = Db();
    if (!db || !SetKeyString(record, filterIndex, filterKey)) {
        NoteNotAsked(db);
        return false;
    }
    const bool ok = NoteRead(uniqueIndex == ' ' ? db->GetBatchKeys(this) == 0 : db->GetBatchRecordsEx(this) == 0, db);
    if (!ok) {
        // The database may have made the buffer before it failed (a range gone between count and
        // read): nobody is handed that buffer, so it goes here.
        ClearBatchBuffer();
        return false;
    }
    buffer = FBatchBuffer;
    count = FBatchBufferCount;
    return true;
}

bool TStdTB::GetBatch(void* record, char uniqueIndex, char filterIndex, std::string& filterKey, TPointerList* list) {
    if (!list) return false;
    void* buffer = nullptr;
    int count = 0;
    if (!GetBatchEx(record, uniqueIndex, filterIndex, filterKey, buffer, count)) return false;
    list->reserve(list->size() + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        list->push_back(static_cast<uint8_t*>(buffer) + static_cast<size_t>(i) * static_cast<size_t>(GetTbRecLen()));
    return true;
}

bool TStdTB::GetBatchMulti(char uniqueIndex, TPointerList* input, TPointerList* output) {
    if (!input || !output) return false;
    FBatchList = output;
    FInBatchList = input;
    FLastFilterKey.clear();
    FCurrentFilterKey.clear();
    FCurrentRecordPos = kNoRecPos;
    FFilterIndex = FUniqueIndex = IndexLetter(uniqueIndex);
    ZeroCurrent();
    IStdDB* db = Db();
    return NoteRead(db && db->GetBatchMultiRecords(this) == 0, db);
}

void TStdTB::SetInKeys(TStrings* keys, char index) {
    FInKeyList = keys;
    FInKeyKinds.clear();
    if (!keys || std::none_of(keys->begin(), keys->end(), [](const std::string& k) { return k.find('\0') != k.npos; }))
        return;
    FInKeyRows.clear();
    FInKeyRows.reserve(keys->size());
    FInKeyKinds.reserve(keys->size());
    for (const std::string& key : *keys) {
        TKeyMeaning meaning = MeaningOf(index, key);
        FInKeyKinds.push_back(meaning.Kind);
        FInKeyRows.push_back(meaning.Kind == TKeyMeaning::Row ? std::move(meaning.Stored) : key);
    }
    FInKeyList = &FInKeyRows;
}

bool TStdTB::GetBatchFromKeys(char uniqueIndex, TStrings* keys, TPointerList* output) {
    if (!keys || !output) return false;
    FBatchList = output;
    FLastFilterKey.clear();
    FCurrentFilterKey.clear();
    FFilterIndex = FUniqueIndex = IndexLetter(uniqueIndex);
    FTbPhysRecLen = -1;
    FCurrentRecordPos = kNoRecPos;
    nLastError = 0;
    SetInKeys(keys, FFilterIndex);
    if (keys->empty()) return true;
    IStdDB* db = Db();
    return NoteRead(db && db->GetBatchRecordsFromKeys(this) == 0, db);
}

bool TStdTB::UpdateBatch(TStrings* keys, TPointerList* input) {
    if (!keys || !input) return false;
    FInBatchList = input;
    FLastFilterKey.clear();
    FCurrentRecordPos = kNoRecPos;
    FTbPhysRecLen = -1;
    FCurrentFilterKey.clear();
    nLastError = 0;
    // The keys are of the table's filter index, where the database finds the rows.
    SetInKeys(keys, FFilterIndex);
    if (keys->empty() || input->empty()) return true;
    IStdDB* db = Db();
    if (!db) {
        nLastError = kStatusNoDatabase;
        return false;
    }
    // A write or flush of the batch that failed leaves its status in LastError.
    nLastError = db->UpdateBatchRecordsFromKeys(this);
    return nLastError == 0;
}

bool TStdTB::GetKeyBatchEx(void* record, char filterIndex, std::string& filterKey, void*& buffer, int& count) {
    if (!GetBatchEx(record, ' ', filterIndex, filterKey, buffer, count)) return false;
    // Each key handed out as a walk hands it out, in the batch's width. An older file's key whose
    // field's #0 has no #4 before it is handed out one byte longer, which the batch cannot hold: a
    // batch with one is refused and hands out no key (GetKeyBatch and the enumerators hand it out).
    const char letter = IndexLetter(filterIndex);
    const auto width = static_cast<size_t>(std::max(0, GetLenIndex(letter)));
    auto* const keys = static_cast<char*>(buffer);
    const auto own = [&](size_t at) { return NulIsFieldValue(letter, at); };
    for (int i = 0; i < count && width > 0; ++i)
        if (HandedOutLonger(std::string_view(keys + static_cast<size_t>(i) * width, width), own)) {
            ClearBatchBuffer();
            buffer = nullptr;
            count = 0;
            nLastError = kIoKeyHoldsNul;
            return false;
        }
    for (int i = 0; i < count && width > 0; ++i) MarkKey(keys + static_cast<size_t>(i) * width, width);
    return true;
}

bool TStdTB::HandedOutKeyBatch(void* record, char filterIndex, std::string& filterKey, TStrings& list) {
    void* buffer = nullptr;
    int count = 0;
    const bool ok = GetBatchEx(record, ' ', filterIndex, filterKey, buffer, count);
    if (ok) {
        const char letter = IndexLetter(filterIndex);
        const auto width = static_cast<size_t>(std::max(0, GetLenIndex(letter)));
        list.clear();
        list.reserve(static_cast<size_t>(count));
        // A #0 inside a key is one of its bytes.
        for (int i = 0; i < count; ++i)
            list.push_back(HandOutKey(letter, std::string(static_cast<const char*>(buffer) + static_cast<size_t>(i) * width, width)));
    }
    return ok;
}

bool TStdTB::GetKeyBatch(void* record, char filterIndex, std::string& filterKey, TStrings* list) {
    if (!list) return false;
    const bool ok = HandedOutKeyBatch(record, filterIndex, filterKey, *list);
    ClearBatchBuffer();  // the keys are copied
    return ok;
}

bool TStdTB::GetKeyBatchForFilter(char filterIndex, std::string& filterKey, void*& buffer, int& count) {
    TScratchCallerRecord scratch(*this);
    return GetKeyBatchEx(scratch.Data(), filterIndex, filterKey, buffer, count);
}

void TStdTB::ClearBatchBuffer() {
    std::free(FBatchBuffer);
    FBatchBuffer = nullptr;
    FBatchBufferCount = 0;
}

void TStdTB::DropBatchBuffer(const void* previous) {
    if (FBatchBuffer != previous) std::free(FBatchBuffer);
    FBatchBuffer = nullptr;
    FBatchBufferCount = 0;
}

std::shared_ptr<IEnumByIndex> TStdTB::CreateEnum(const std::shared_ptr<ITbIndex>& filter) {
    if (!filter) return std::make_shared<TEnumByIndex>();
    const char token = filter->GetToken();
    std::string filterKey = filter->GetRawRecord();
    void* const previous = FBatchBuffer;
    std::shared_ptr<IEnumByIndex> result;
    const int64_t width = std::max(0, GetLenIndex(IndexLetter(token)));
    const int64_t rawLength = filter->GetRawLength();
    if (rawLength == width) {
        // Each key as a walk hands it out, an older file's key included.
        TScratchCallerRecord scratch(*this);
        TStrings keys;
        if (HandedOutKeyBatch(scratch.Data(), token, filterKey, keys) && !keys.empty()) result = EnumFromKeys(filter, keys);
    } else {
        void* buffer = nullptr;
        int count = 0;
        if (GetKeyBatchForFilter(token, filterKey, buffer, count) && count > 0) {
            // The batch holds keys of the index's width; a wider filter gets only the keys that fit.
            if (rawLength > width) count = static_cast<int>(count * width / rawLength);
            result = EnumFromKeyBatch(filter, buffer, count);
        }
    }
    DropBatchBuffer(previous);
    return result ? result : std::make_shared<TEnumByIndex>();
}

const TNimRecordClass* TStdTB::RecordClass() {
    IStdDB* db = Db();
    if (!db || !TableClassRegistry || !RecordProviderRegistry) return nullptr;
    auto table = TableClassRegistry->FindByTableLetter(db->GetDbTyp(), FTableType);
    auto record = table ? RecordProviderRegistry->GetItemByRecordGUID(table->RecordViewGUID()) : nullptr;
    return record ? record->GetRecordClass() : nullptr;
}

std::shared_ptr<IEnumByRecord> TStdTB::CreateRecordEnum(const std::shared_ptr<ITbIndex>& filter) {
    if (!filter) return std::make_shared<TEnumByRecord>();
    std::string filterKey = filter->GetRawRecord();
    TScratchCallerRecord scratch(*this);
    void* const previous = FBatchBuffer;
    void* buffer = nullptr;
    int count = 0;
    std::shared_ptr<IEnumByRecord> result;
    if (GetBatchEx(scratch.Data(), '1', filter->GetToken(), filterKey, buffer, count) && count > 0)
        result = EnumFromRecordBatch(buffer, count, GetTbRecLen(), RecordClass());
    DropBatchBuffer(previous);
    return result ? result : std::make_shared<TEnumByRecord>();
}

int TStdTB::LockRec(const std::string& key) {
    if (key.empty() || key[0] == KeyFiller) return 0;
    FCurrentFilterKey = key;
    IStdDB* db = Db();
    // The lock is of the row's key: a handed-out key's mark is its first #4.
    return db && SetKeyString(FPCurrentRecord, '1', WithoutMark('1', key)) ? db->Lock(this) : 0;
}

int TStdTB::UnLockRec(const std::string& key) {
    if (key.empty() || key[0] == KeyFiller) return 0;
    FCurrentFilterKey = key;
    IStdDB* db = Db();
    return db && SetKeyString(FPCurrentRecord, '1', WithoutMark('1', key)) ? db->UnLock(this) : 0;
}

// ---------------------------------------------------------------------------------------------
// Reads and writes

void TStdTB::NewCallerRecord(void* record, char index) {
    if (FInternInit && !FPInitRecord.empty())
        DataMove(FPInitRecord.data(), record, index, true);
    else
        InitCallerRecord(record);
}

// 0 only when a record was read: a request for a new record (#4 key) gets an initialised record
// and a refused key leaves the caller's record as it was, both answered "not found".
// LastError tells "not found" (5904) from a read that failed (ReadFailed).
int TStdTB::GetRec(void* record, char index, const std::string& key) {
    if (!key.empty() && key[0] == KeyFiller) {
        nLastError = kStatusNoRecord;
        NewCallerRecord(record, index);
        return 1;
    }
    FFilterIndex = FUniqueIndex = IndexLetter(index);
    // A key handed out reads its own row; a form no row has reads none.
    TKeyMeaning meaning = MeaningOf(index, key);
    if (meaning.Kind == TKeyMeaning::NoRow) {
        nLastError = kStatusNoRecord;
        NewCallerRecord(record, index);
        return 1;
    }
    const bool row = meaning.Kind == TKeyMeaning::Row;
    const std::string& sought = row ? meaning.Stored : key;
    const TSearchAs search(*this, row ? TKeySearch::Exact : TKeySearch::Wildcard);
    FCurrentFilterKey = sought;
    ZeroCurrent();
    IStdDB* db = Db();
    if (!SetKeyString(record, index, sought)) {
        NoteNotAsked(db);
        return 1;
    }
    if (NoteRead(db && db->GetFirstRec(this), db)) {
        TakeCurrentRecord(record, index, true);  // the key is the caller's own
        return 0;
    }
    NewCallerRecord(record, index);
    return 1;
}

bool TStdTB::NoteRead(bool found, IStdDB* db) {
    if (found) {
        nLastError = 0;
    } else if (!db) {
        nLastError = kStatusNoDatabase;
    } else {
        const int status = db->GetError();
        nLastError = status == 0 || IsNoRowStatus(status) ? kStatusNoRecord : status;
    }
    return found;
}

void TStdTB::NoteNotAsked(IStdDB* db) { nLastError = db ? kStatusKeyRefused : kStatusNoDatabase; }

bool TStdTB::ExistsRec(char filterIndex, const std::string& filterMask) {
    IStdDB* db = Db();
    if (!TableClassRegistry || !db) return true;
    try {
        auto record = TableClassRegistry->NewRecordObject(db->GetDbTyp(), FTableType);
        if (!record) return true;
        // A read that failed tells nothing: as when nothing can be asked, the row may be there
        // (LastError says why).
        return GetRec(record->GetRecordPointer(), filterIndex, filterMask.substr(0, kShortStringMax)) == 0 ||
               ReadFailed();
    } catch (Exception& e) {
        HandleException(e, "std_tb(2183)");
        return true;
    }
}

bool TStdTB::TableExist() {
    IStdDB* db = Db();
    return db && db->TableExist(this);
}

bool TStdTB::IsChanged() {
    IStdDB* db = Db();
    if (!db) return false;
    auto data = db->GetDbData();
    return data && data->IsTableChanged(this);
}

void TStdTB::MarkNotFlushed() {
    if (IStdDB* db = Db())
        if (auto data = db->GetDbData()) data->SetbFlushed(false);
}

std::string TStdTB::DbFileName() {
    IStdDB* db = Db();
    if (!db) return {};
    std::string path = db->GetDbPath();
    if (!path.empty() && path.back() != '/') path += '/';
    return path + db->GetDBFile();
}

void TStdTB::PushUndoItem(int kind, const void* before, const void* after) {
    if (!after || !UndoHooks.Push || !UndoHooks.IsRecording || !UndoHooks.IsRecording()) return;
    IStdDB* db = Db();
    const auto n = static_cast<size_t>(std::max(0, FActualRecordSize));
    TUndoRecordChange change{kind, DbFileName(), db ? db->GetDbTyp() : '\0', FTableType, FStaticRecordSize, {}, {}};
    if (before) change.Before.assign(static_cast<const uint8_t*>(before), static_cast<const uint8_t*>(before) + n);
    change.After.assign(static_cast<const uint8_t*>(after), static_cast<const uint8_t*>(after) + n);
    UndoHooks.Push(std::move(change));
}

std::string TStdTB::GetNextFreeKey(void* record, char index, const std::string& key) {
    IStdDB* db = Db();
    if (!db) return {};
    db->CacheClear();
    std::string newKey;
    // A key without a character above the blank (control characters, #4, #0) names no value: the
    // next id of the whole table. A search by it would reach only rows that hold those characters.
    const std::string filter = std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })
                             ? std::string()
                             : key;
    const std::string last = GetLastKey(record, '1', '1', filter, false);
    if (!last.empty()) {
        const auto id = IdOfKey(last);
        newKey = IntToKey(11, id ? *id + 1 : 1);
    } else {
        if (ReadFailed()) return {};  // no key is handed out over rows that could not be read
        const std::string built = BuildKey(record, index, key);
        newKey = IdOfKey(built) ? built.substr(0, 11) : IntToKey(11, 1);
    }
    SetKeyString(record, IndexLetter(index), newKey);
    if (HasRecordBit(index)) DataMove(FPCurrentRecord, record, index, true);
    return newKey;
}

TStdTB::TWalkState TStdTB::SaveWalk() const {
    return {FLastFilterKey, FCurrentFilterKey, sUniqueResultKey, sFilterResultKey, FFilterKeyLength, FCurrentRecordPos,
            FFilterIndex, FUniqueIndex};
}

void TStdTB::RestoreWalk(const TWalkState& walk) {
    FLastFilterKey = walk.LastFilterKey;
    FCurrentFilterKey = walk.CurrentFilterKey;
    sUniqueResultKey = walk.UniqueResultKey;
    SetFoundFilterKey(walk.FilterResultKey, walk.FilterKeyLength);
    FCurrentRecordPos = walk.RecordPos;
    FFilterIndex = walk.FilterIndex;
    FUniqueIndex = walk.UniqueIndex;
}

std::string TStdTB::HandRow(void* record, char index, int32_t& handedAt) {
    std::string key = HandOutKey(index, GetKey(record, index, true));
    handedAt = FCurrentRecordPos;
    return key;
}

std::string TStdTB::UpdateExistingRecord(void* record, char index, const std::string& key, int32_t& handedAt) {
    handedAt = kNoRecPos;
    nLastError = 0;
    // The row is the one stored under the key as it stands: the write found it so.
    const TSearchAs exact(*this, TKeySearch::Exact);
    FFilterIndex = FUniqueIndex = IndexLetter(index);
    FCurrentFilterKey = key;
    ClearCurrentRecord();
    IStdDB* db = Db();
    if (!db || !SetKeyString(record, index, key)) {
        nLastError = db ? kStatusKeyRefused : kStatusNoDatabase;
        return {};
    }
    // The caller's record as it stands in the buffer, whole: the read below leaves the table at the
    // stored row's length, which need not be the length of the last row read before, and the
    // record goes back to the file at the table's own length. Behind it the buffer holds zeros.
    const auto reach = [this] { return static_cast<size_t>(std::max({0, FActualRecordSize, FStaticRecordSize})); };
    std::vector<uint8_t> mine(FPCurrentRecord, FPCurrentRecord + reach());
    if (!db->GetFirstRec(this)) {
        nLastError = db->GetError() != 0 ? db->GetError() : kStatusNoRecord;
        return {};
    }
    if (mine.size() < reach()) mine.resize(reach(), 0);  // the stored row is the longer
    if (IsRecordEqual(mine.data(), FPCurrentRecord)) {
        std::memcpy(FPCurrentRecord, mine.data(), mine.size());
        return HandRow(record, index, handedAt);
    }
    std::vector<uint8_t> before;
    if (UndoHooks.IsRecording && UndoHooks.IsRecording()) before.assign(FPCurrentRecord, FPCurrentRecord + reach());
    std::memcpy(FPCurrentRecord, mine.data(), mine.size());
    std::string result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        nLastError = 0;
        if (db->UpDateRec(this)) {
            result = HandRow(record, index, handedAt);
            if (!before.empty()) PushUndoItem(2, before.data(), FPCurrentRecord);
            break;
        }
        const int error = db->GetError();
        if (error == kStatusAreaLocked && db->OtherUserLocked()) {
            // Another user holds the area: the caller gets the stored record instead.
            result = key;
            try {
                if (RecordKeyExists(record, index, key) && SetKeyString(record, index, key) && db->GetFirstRec(this))
                    HandRow(record, index, handedAt);
            } catch (Exception& e) {
                HandleException(e, "std_tb(995)");
            }
            break;
        }
        // Tried again only when the failed write changed nothing: one that began leaves its rest to
        // the repair, and a flush that failed proves nothing after another that succeeds.
        if (error == kStatusFlushNeeded && attempt == 0 && !db->FailedWriteChangedFiles()) {
            db->Flush();
            continue;
        }
        nLastError = error;
        break;
    }
    MarkNotFlushed();
    return result;
}

std::string TStdTB::InsertNewRecord(void* record, char index, const std::string& key, int32_t& handedAt) {
    handedAt = kNoRecPos;
    nLastError = 0;
    FFilterIndex = FUniqueIndex = IndexLetter(index);
    FCurrentFilterKey = key;
    ZeroCurrent();
    IStdDB* db = Db();
    if (!db) {
        nLastError = kStatusNoDatabase;
        return {};
    }
    std::string result;
    bool inserted = false;
    // Without a new key (the database could not be read) or with a key the table refuses nothing
    // is written: the caller learns it from LastError, never from a key that looks written. The
    // fields of the key given are the row's own, each #4 an unset one: the new key is drawn among
    // the rows that have them as they stand, behind their last set character.
    std::string newKey;
    {
        const TSearchAs prefix(*this, TKeySearch::Prefix);
        // Trailing fillers only: a leading unset field (#4) keeps its place.
        newKey = TrimRight(GetNextFreeKey(record, index, key));
    }
    if (newKey.empty()) {
        const int error = db->GetError();
        nLastError = error != 0 && error != kStatusNoRecord ? error : kStatusNoDatabase;
    } else if (!SetOwnKeyString(record, index, newKey)) {
        nLastError = kStatusKeyRefused;
    } else {
        for (int attempt = 0; attempt < 2; ++attempt) {
            nLastError = 0;
            if (db->InsertRec(this)) {
                inserted = true;
                result = HandRow(record, index, handedAt);
                break;
            }
            const int error = db->GetError();
            if (error == kStatusAreaLocked && db->OtherUserLocked()) {
                try {
                    const TSearchAs exact(*this, TKeySearch::Exact);
                    if (RecordKeyExists(record, index, key) && SetKeyString(record, index, key) && db->GetFirstRec(this))
                        result = HandRow(record, index, handedAt);
                } catch (...) {
                }
                break;
            }
            // A duplicate stays a duplicate: only other failures are worth a flush and a retry, and
            // only those that changed nothing (as for an update).
            if (error != 0 && error != DK_DUPLICATE_KEY && attempt == 0 && !db->FailedWriteChangedFiles()) {
                db->Flush();
                continue;
            }
            nLastError = error;
            break;
        }
        MarkNotFlushed();
    }
    if (inserted) {
        PushUndoItem(1, nullptr, FPCurrentRecord);
        DoAfterInsert(record, index, key);
    } else if (result.empty()) {
        SendToExceptionHook(cLoadStr(kInsertFailedTextId) + "\r\n" +
                            Format("Insert Record \"%s\" in \"%s\"", {ClassName(), DbFileName()}));
    }
    return result;
}

bool TStdTB::RefuseUnnamedKey(char index, const std::string& key) {
    // A field whose character is #4 names neither a row nor a free place: the search would take
    // it for a wildcard, and the row would be written under another row's key fields. A #0 ends the
    // key match of a search: no write stores one (rows of older files that hold one are handed out
    // in a form of their own, HandOutKey).
    const char letter = IndexLetter(index);
    size_t at = HasFiller(key) ? StrayWildcardInKey(letter, key) : std::string::npos;
    const char* what = "a field's character #4, the search wildcard,";
    nLastError = kIoKeyHoldsWildcard;
    if (at == std::string::npos) {
        at = NulInKey(letter, key);
        what = "a field's character #0, at which the key match ends,";
        nLastError = kIoKeyHoldsNul;
    }
    if (at == std::string::npos) {
        nLastError = 0;
        return false;
    }
    SendToExceptionHook(Format("Record \"%s\" in \"%s\" not written: character %d of its key is %s under "
                               "which no read finds the row",
                               {ClassName(), DbFileName(), static_cast<int>(at) + 1, std::string(what)}));
    return true;
}

std::string TStdTB::UpDateRec(void* record, char index, std::string key) {
    // A caller may write the rows of its own walk. The write navigates on its own (the existence
    // test of a key with #4, the search for a new id), so the walk is put back when it ends. Its
    // position is that of the row the caller's record receives, written or read back (where the
    // caller's walk stands when it writes its own row, in its new place when the write moved it);
    // without one, the walk's.
    struct KeepWalk {
        TStdTB& table;
        TWalkState walk;
        int32_t handedAt = kNoRecPos;
        bool kept = false;
        void Restore() {
            if (kept) return;
            kept = true;
            if (handedAt != kNoRecPos) walk.RecordPos = handedAt;
            table.RestoreWalk(walk);
        }
        ~KeepWalk() { Restore(); }
    } keep{*this, SaveWalk()};
    // Every way out without a write leaves its reason in LastError.
    nLastError = 0;
    bool named = false;
    if (!HasRecordBit(index)) {
        TKeyMeaning meaning = MeaningOf(index, key);
        if (meaning.Kind == TKeyMeaning::NoRow) {
            nLastError = kStatusKeyRefused;  // a handed-out form no row of this table has
            return key;
        }
        named = meaning.Kind == TKeyMeaning::Row;
        if (named) key = std::move(meaning.Stored);  // a key handed out writes its own row
    }
    if (!ValidateRecordBeforeUpdate(record)) {
        nLastError = kStatusKeyRefused;
        return key;
    }
    // With the record bit the key is the record's own as the save rules left it, each #4 in it an
    // unset field.
    if (HasRecordBit(index)) key = GetKey(record, index, false);
    if (RefuseUnnamedKey(index, key)) return key;
    IStdDB* db = Db();
    if (!db) {
        nLastError = kStatusNoDatabase;
        return key;
    }
    std::string result;
    std::optional<EDbKernelConcurrencyException> conflict;
    std::optional<EDbKernelException> failure;
    int unlocked = 0;
    // A lock not taken (also a database that did not open, which no message has told) is a write
    // that did not happen: LastError says so.
    if (const int lock = db->LockDb(true); lock != 0) {
        nLastError = lock;
    } else {
        UnlockOnExit unlock{db, unlocked};
        try {
            // Whether the row is there must be known: where its keys could not be read, nothing is
            // written (an insert beside a row that stands would double it).
            const bool exists =
                named ? RowExists(record, IndexLetter(index), key) : RecordKeyExists(record, index, key);
            if (exists || !ReadFailed())
                result = exists ? UpdateExistingRecord(record, index, key, keep.handedAt)
                                : InsertNewRecord(record, index, key, keep.handedAt);
        } catch (const EDbKernelConcurrencyException& e) {
            conflict.emplace(e);
        } catch (const EDbKernelException& e) {
            failure.emplace(e);
        }
    }
    if (conflict) {
        const int answer = AskOverwriteChangedRecord(*conflict);
        if (std::find(std::begin(kPositiveAnswers), std::end(kPositiveAnswers), answer) != std::end(kPositiveAnswers)) {
            keep.Restore();  // the overwrite keeps the walk itself
            FForceUpdate = true;
            struct Clear {
                bool& flag;
                ~Clear() { flag = false; }
            } clear{FForceUpdate};
            result = UpDateRec(record, index, named ? HandOutKey(index, key) : key);
        }
    } else if (failure) {
        ShowDatabaseOperationError(*failure);
        nLastError = failure->ErrorCode() != 0 ? failure->ErrorCode() : DK_IO_ERROR;  // not acknowledged
    } else if (unlocked != 0) {
        // The write's flush failed: the mark stays for the next open's repair.
        if (nLastError == 0) nLastError = unlocked;
    } else {
        ValidateRecordAfterUpdate(record);
    }
    return result.empty() ? key : result;
}

bool TStdTB::DeleteRec(char index, const std::string& filterKey) {
    nLastError = 0;
    FFilterIndex = FUniqueIndex = IndexLetter(index);
    // A key handed out deletes its own row; a form no row has deletes none.
    TKeyMeaning meaning = MeaningOf(index, filterKey);
    if (meaning.Kind == TKeyMeaning::NoRow) {
        nLastError = kStatusKeyRefused;
        return false;
    }
    const bool row = meaning.Kind == TKeyMeaning::Row;
    const std::string& key = row ? meaning.Stored : filterKey;
    const TSearchAs search(*this, row ? TKeySearch::Exact : TKeySearch::Wildcard);
    FCurrentFilterKey = key;
    ZeroCurrent();
    IStdDB* db = Db();
    if (!db) {
        nLastError = kStatusNoDatabase;
        return false;
    }
    if (!SetKeyString(FPCurrentRecord, index, key)) {
        nLastError = kStatusKeyRefused;
        return false;
    }
    if (const int lock = db->LockDb(true); lock != 0) {
        nLastError = lock;  // the lock routine has told the user
        return false;
    }
    int unlocked = 0;
    {
        UnlockOnExit unlock{db, unlocked};
        if (!db->DeleteRec(this)) nLastError = db->GetError();
        MarkNotFlushed();
    }
    if (nLastError == 0) nLastError = unlocked;
    if (nLastError != 0) return false;
    DoAfterDelete(index, filterKey);
    return true;
}

int TStdTB::AskOverwriteChangedRecord(const EDbKernelConcurrencyException& e) {
    uint32_t userId = 0;
    const std::string& hex = e.ModifiedById();
    std::from_chars(hex.data(), hex.data() + hex.size(), userId, 16);
    const std::string name = StaffNameOf ? StaffNameOf(static_cast<int32_t>(userId)) : std::string();
    const std::string text = Format(
        "DB: %s\r\nDer Datensatz \"%s\" wurde bereits am %s von \"%s\" ge\xC3\xA4ndert.\r\n"
        "Soll der Datensatz \xC3\xBC" "berschrieben werden?",
        {e.DbFile(), ClassName(), FormatDateTime("c", e.ModifiedDateTime()), name});
    return ModulMessageDlg(text, 0, "F");
}

void TStdTB::ShowDatabaseOperationError(const EDbKernelException& e) {
    Exception copy(e.Message());
    HandleException(copy, "");
    DebugLog(Format("Error in Database Operation \"%s\": [DB: %s, TB: %s]: \r\n%s",
                    {DatabaseOperationName(e.DbOperation()), e.DbFile(), ClassName(), e.Message()}));
}

// ---------------------------------------------------------------------------------------------
// Validation

void TStdTB::DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                              const std::shared_ptr<INimRecord>& predecessor) {
    check.NotValidated(1, record, predecessor);
}

void TStdTB::ValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                            const std::shared_ptr<INimRecord>& predecessor) {
    check.BeginRecord(record, predecessor);
    if (check.Aborted()) return;
    try {
        DoValidateRecord(check, record, predecessor);
    } catch (...) {
        check.EndRecord(record, this);
        throw;
    }
    check.EndRecord(record, this);
}

void TStdTB::CheckDataIntegrity(IDataCheck& check) {
    IStdDB* db = Db();
    if (!db || !TableClassRegistry) return;
    auto record = TableClassRegistry->NewRecordObject(db->GetDbTyp(), FTableType);
    auto predecessor = TableClassRegistry->NewRecordObject(db->GetDbTyp(), FTableType);
    // The walk steps from a row of its own: a check that corrects a key field in the record
    // must not move the walk back to a row it has visited.
    auto row = TableClassRegistry->NewRecordObject(db->GetDbTyp(), FTableType);
    if (!record || !predecessor || !row) return;
    check.SetRecordCount(0);
    TTableWalk rows(*this, row->GetRecordPointer(), '1', '1', std::string());
    while (rows.Next()) {
        record->Assign(row);
        check.SetRecordCount(check.GetRecordCount() + 1);
        ValidateRecord(check, record, predecessor);
        if (check.Aborted()) break;
        predecessor->Assign(record);
    }
    // A table whose rows could not all be read is not checked whole: the checker is told, and
    // LastError keeps the status.
    if (rows.Failed()) check.SetMessage(WalkFailureText(ClassName(), rows.Status()));
    check.EndTable();
}

// ---------------------------------------------------------------------------------------------
// Conversion

void TStdTB::BeginConversion() {
    if (gConvertBuffer.empty()) gConvertBuffer.assign(kConversionBufferStart, 0);
    if (gWidenBuffer.empty()) gWidenBuffer.assign(kConversionBufferStart, 0);
    gConversionStamp = Now();
}

void TStdTB::EndConversion() {
    gConversionStamp = 0;
    std::vector<uint8_t>().swap(gConvertBuffer);
    std::vector<uint8_t>().swap(gWidenBuffer);
}

int TStdTB::OldConversionCount() { return gOldConversions; }

int TStdTB::ShortestStoredRecord(int headerVersion) {
    return (headerVersion >= kFirstFullHeaderVersion ? kFullHeaderLen : kCoreHeaderLen) + 1;
}

bool TStdTB::Convert(int version, int headerVersion) {
    FConversionFailure.clear();
    if (version < kOldConversionVersion) {
        ++gOldConversions;
        bool converted = false;
        try {
            converted = Convert(version);
        } catch (const std::exception& e) {
            FConversionFailure = *e.what() ? e.what() : "an exception";
        } catch (...) {
            FConversionFailure = "an exception";
        }
        if (!converted) return false;
    }
    IStdDB* db = Db();
    const int dbVersion = db ? db->GetDBVersion() : kCurrentDbVersion;
    if (!(version < dbVersion || NeedsConversion(version))) return true;
    if (!FPCurrentRecord) return false;

    auto oldView = CoCreateRcrdHeader::Create(FPCurrentRecord, headerVersion);
    if (oldView->GetRecTyp() != FTableType)
        throw Exception(Format("Error converting dataset number %d with type \"%s\"",
                               {gOldConversions, std::string(1, FTableType)}));
    int32_t oldLen = oldView->GetRecLen();
    // A length beyond the buffer the record was read into is as damaged as one without data.
    if (oldLen <= kCoreHeaderLen || static_cast<uint32_t>(oldLen) > FCurrentBufferSize)
        throw Exception(Format("Unexpected Record Size %d", {oldLen}));
    const int newLen = GetIsVarRec() ? oldLen - oldView->GetHeaderLen() + kFullHeaderLen : FStaticRecordSize;

    if (oldView->GetHeaderLen() != kFullHeaderLen) {
        const int32_t wide = oldLen - kCoreHeaderLen + kFullHeaderLen;
        GrowInSteps(gWidenBuffer, static_cast<size_t>(wide));
        std::memset(gWidenBuffer.data(), 0, kFullHeaderLen);
        std::memcpy(gWidenBuffer.data(), FPCurrentRecord, kCoreHeaderLen);
        std::memcpy(gWidenBuffer.data() + kFullHeaderLen, FPCurrentRecord + kCoreHeaderLen,
                    static_cast<size_t>(oldLen - kCoreHeaderLen));
        oldView = CoCreateRcrdHeader::Create(gWidenBuffer.data(), kFirstFullHeaderVersion + 1);
        oldView->SetRecLen(wide);
        oldLen = wide;
    }
    // Room for the new record and for the old one copied into it.
    GrowInSteps(gConvertBuffer, static_cast<size_t>(std::max<int>(newLen, oldLen)));
    std::memset(gConvertBuffer.data(), 0, static_cast<size_t>(std::max<int>(newLen, oldLen)));
    std::memcpy(gConvertBuffer.data(), oldView->GetHeader(), static_cast<size_t>(oldLen));
    auto newView = CoCreateRcrdHeader::Create(gConvertBuffer.data(), kFirstFullHeaderVersion + 1);

    if (!ConvertRecord(version, *oldView, *newView)) return false;

    // A record of the header form that the conversion leaves as it was (its length, layout version
    // and data) keeps the time of its last change.
    const int32_t convertedLen = newView->GetRecLen();
    const bool changed = version < kOldConversionVersion || convertedLen != oldLen ||
                         newView->GetVersion() != oldView->GetVersion() ||
                         std::memcmp(newView->GetData(), oldView->GetData(),
                                     static_cast<size_t>(std::max(0, oldLen - kFullHeaderLen))) != 0;
    if (convertedLen <= 0) newView->SetRecLen(newLen);
    newView->SetRecTyp(oldView->GetRecTyp());
    if (newView->GetVersion() == 0) newView->SetVersion(kDbRecordLayoutVersion);
    newView->SetLastModified(!changed                  ? oldView->GetLastModified()
                             : gConversionStamp != 0 ? gConversionStamp
                                                     : Now());
    if (version >= kOldConversionVersion) {
        newView->SetModifiedById(oldView->GetModifiedById());
        newView->SetCreationDate(oldView->GetCreationDate());
    } else {
        newView->SetModifiedById(CurrentUserIdText());
        newView->SetCreationDate(newView->GetLastModified());
    }
    const int32_t outLen = std::min<int32_t>(newView->GetRecLen(), static_cast<int32_t>(gConvertBuffer.size()));
    GrowRecordBuffers(outLen);
    std::memcpy(FPCurrentRecord, gConvertBuffer.data(), static_cast<size_t>(std::max(0, outLen)));
    return true;
}

bool TStdTB::ConvertWaehrung(const TRecordLayout& layout, void* record) {
    auto [entry, made] = FConvWaehrungFields.try_emplace(&layout);
    if (made) {
        for (const TFieldDesc& f : layout.Fields) {
            if (f.Alternative) continue;  // its bytes are listed once already
            const bool amount = f.Kind == TFieldKind::WaeBetrag;
            const bool amounts = f.Kind == TFieldKind::Array && f.ElementKind == TFieldKind::WaeBetrag &&
                                 (f.Count == 6 || f.Count == 15);
            const bool currencyId = (f.Kind == TFieldKind::Integer || f.Kind == TFieldKind::Cardinal) &&
                                    (f.Size == 2 || f.Size == 4) &&
                                    (SameTextAscii(f.Name, "IdWae") || SameTextAscii(f.Name, "IdWaehrung"));
            if (amount || amounts || currencyId) entry->second.push_back(&f);
        }
    }
    IStdDB* db = Db();
    if (!db || !record) return false;
    const int target = db->GetIdZielWae();
    auto* bytes = static_cast<uint8_t*>(record);
    bool changed = false;
    for (const TFieldDesc* f : entry->second) {
        uint8_t* p = bytes + f->Offset;
        if (f->Kind == TFieldKind::WaeBetrag || f->Kind == TFieldKind::Array) {
            const uint32_t count = f->Kind == TFieldKind::Array ? f->Count : 1;
            for (uint32_t i = 0; i < count; ++i, p += sizeof(t_WaeBetrag)) {
                t_WaeBetrag value;
                std::memcpy(&value, p, sizeof value);
                if (f->Kind == TFieldKind::Array || value.IdWaehrung != target) changed = true;
                value = db->AssignCurrency(value);
                std::memcpy(p, &value, sizeof value);
            }
        } else if (f->Size == 2) {
            int16_t v;
            std::memcpy(&v, p, 2);
            const int current = f->Kind == TFieldKind::Cardinal ? static_cast<uint16_t>(v) : v;
            if (current != target) changed = true;
            const auto t = static_cast<int16_t>(target);
            std::memcpy(p, &t, 2);
        } else {
            int32_t v;
            std::memcpy(&v, p, 4);
            if (v != target) changed = true;
            const auto t = static_cast<int32_t>(target);
            std::memcpy(p, &t, 4);
        }
    }
    return changed;
}
