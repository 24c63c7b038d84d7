/*
 * Routes record updates and deletes to a table through small face objects, and finds the table
 * that fits a record. The factory asks the provider for that table and wraps it in an adapter,
 * which owns it only if the provider reported it as new. The adapter picks the modifying face by
 * the letters of its database and table, and the face asks the adapter for its current table at
 * each operation. Callers that already hold a table go through the proxy, which keeps one adapter
 * per table pointer.
 */
#include "dbaccess/c_StdTbAdapterImpl.h"

#include "dbaccess/INimLvRecord.h"
#include "dbaccess/IStdDB.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/c_CoVxNimIntfImpl.h"
#include "dbaccess/std_tb.h"
#include "foundation/YGlobals.h"
#include "platform/ansi.h"

namespace {
constexpr size_t kMaxShortString = 255;
constexpr char kLvDbLetter = 'A';
constexpr char kLvTableLetter = 'A';

// Converting before cutting makes the limit count ANSI bytes: 200 letters "ä" are 400 bytes in
// UTF-8 but 200 after conversion, so that key stays whole.
std::string ShortKey(const std::string& key) { return Utf8ToAnsi(key).substr(0, kMaxShortString); }
}  // namespace

TStdTbAdapter::~TStdTbAdapter() {
    if (FIsOwner && FTB) FTB->FreeMe();
}

void TStdTbAdapter::SetTB(const std::shared_ptr<IStdTB>& value) {
    if (FIsOwner && FTB) {
        // Cleared before the free, so nothing running inside FreeMe finds this adapter still
        // marked as owner.
        FIsOwner = false;
        FTB->FreeMe();
    }
    FIsOwner = false;
    FTB = value;
}

// The adapter must already be held by a shared_ptr, or shared_from_this throws. Without a table or
// database the null face is chosen.
std::shared_ptr<IStdTbModifying> TStdTbAdapter::StdTbModifying() {
    if (auto face = FStdTbModifying.lock()) return face;
    std::shared_ptr<IStdTbModifying> face;
    auto db = FTB ? FTB->GetDb() : nullptr;
    if (db && db->GetDbTyp() == kLvDbLetter && FTB->GetTbTyp() == kLvTableLetter)
        face = std::make_shared<TStdTbLVRecordModifying>(shared_from_this());
    else
        face = std::make_shared<TNullStdTbModifying>(shared_from_this());
    FStdTbModifying = face;
    return face;
}

std::shared_ptr<IStdTbLocking> TStdTbAdapter::StdTbLocking() {
    if (auto face = FStdTbLocking.lock()) return face;
    auto face = std::make_shared<TStdTbLocking>(shared_from_this());
    FStdTbLocking = face;
    return face;
}

bool TStdTbModifying::DeleteRec(char index, const std::string& key) {
    auto table = FOwner->GetTB();
    return table && table->DeleteRec(index, ShortKey(key));
}

bool TStdTbModifying::UpdateBatch(TStrings* keys, TPointerList* input) {
    auto table = FOwner->GetTB();
    return table && table->UpdateBatch(keys, input);
}

std::string TStdTbLVRecordModifying::UpdateRec(const std::shared_ptr<INimRecord>& data, char index,
                                               const std::string& key) {
    auto lv = std::dynamic_pointer_cast<INimLvRecord>(data);
    auto table = FOwner->GetTB();
    // A record without the LV view gives the same empty result as a missing table, and nothing is
    // written.
    if (!lv || !table) return {};
    return table->UpDateRec(lv->GetRecordByRef(), index, ShortKey(key));
}

TStdTbAdapter& TStdTbProxy::AdapterOf(const std::shared_ptr<IStdTB>& table) {
    for (auto& adapter : FStdTbAdapters)
        if (adapter->GetTB().get() == table.get()) return *adapter;
    // Not owning, so the end of the proxy frees no table. The reference is to the adapter itself,
    // not to the vector's slot, and stays valid when the vector grows.
    return *FStdTbAdapters.emplace_back(std::make_shared<TStdTbAdapter>(table, false));
}

std::shared_ptr<IStdTbModifying> TStdTbProxy::ModifyingForTable(const std::shared_ptr<IStdTB>& table) {
    // This strong reference keeps the face alive between calls; the adapter's weak one alone would
    // let it die.
    FStdTbModifying = AdapterOf(table).StdTbModifying();
    return FStdTbModifying;
}

std::shared_ptr<IStdTbLocking> TStdTbProxy::LockingForTable(const std::shared_ptr<IStdTB>& table) {
    FStdTbLocking = AdapterOf(table).StdTbLocking();
    return FStdTbLocking;
}

std::shared_ptr<IStdTbModifying> ModifyingOf(const std::shared_ptr<IStdTbAdapter>& adapter) {
    auto impl = std::dynamic_pointer_cast<TStdTbAdapter>(adapter);
    return impl ? impl->StdTbModifying() : nullptr;
}

std::shared_ptr<IStdTbLocking> LockingOf(const std::shared_ptr<IStdTbAdapter>& adapter) {
    auto impl = std::dynamic_pointer_cast<TStdTbAdapter>(adapter);
    return impl ? impl->StdTbLocking() : nullptr;
}

std::shared_ptr<IStdTbAdapter> TCoFactory::CoCreateStdTbAdapter(const std::shared_ptr<INimRecord>& record,
                                                                 IInterface* db) {
    if (!record) return nullptr;
    auto provider = GetAppContext();
    if (!provider) return nullptr;
    bool isNew = false;
    TStdTB* table = provider->FindTableByRecord(db, record, isNew);
    if (!table) return nullptr;
    // The isNew flag becomes ownership: a table that was already there outlives the adapter.
    return std::make_shared<TStdTbAdapter>(table->AsInterface<IStdTB>(), isNew);
}

std::shared_ptr<IStdTbProxy> TCoFactory::CoCreateStdTbProxy() { return std::make_shared<TStdTbProxy>(); }
