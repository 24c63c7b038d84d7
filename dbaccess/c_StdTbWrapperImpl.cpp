/*
 * Presents one table, named by data path, template database and table type, and opens it at the
 * first use instead of at construction. Each table method goes through Table(), which hands out
 * the connected table or runs Connect, so a table or database that has gone away in between is
 * looked up again at the next call. The two connectors are the shared state: they are asked
 * whether they are still connected before the object behind them is touched. Connect begins with
 * Disconnect, and so does the end of the wrapper.
 */
#include "dbaccess/c_StdTbWrapperImpl.h"

#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/NimTBType.h"
#include "dbaccess/std_tb.h"
#include "foundation/YGlobals.h"
#include "platform/delphi_format.h"

// Opens nothing. The template is asked for its letter and object at each Connect, so it must still
// be valid when a later call reconnects.
TStdTbWrapper::TStdTbWrapper(const std::string& dataPath, IStdDB* templateDb, std::shared_ptr<INimTBType> tbTyp)
    : FDataPath(dataPath), FTemplateDB(templateDb), FTBTyp(std::move(tbTyp)) {}

TStdTbWrapper::~TStdTbWrapper() { Disconnect(); }

void TStdTbWrapper::Connect() {
    // Clears the owner flag and both connectors, so the tests below see only what this run finds,
    // and an owned table from an earlier run is released before its connector is overwritten.
    Disconnect();
    const char dbLetter = FTemplateDB ? FTemplateDB->GetDbTyp() : '\0';
    const char tbLetter = FTBTyp ? FTBTyp->GetKey() : '\0';
    TStdTB* table = nullptr;
    if (auto provider = GetAppContext()) {
        if (IStdDB* db = provider->FindDataBase(FDataPath, dbLetter, FTemplateDB ? FTemplateDB->GetAsObject() : nullptr))
            FDatabaseConnector = db->GetConnector();
        // From here on the database is reached through its connector. If that is not connected, or
        // its object is no IStdDB, table stays null and the method ends in the throw.
        if (FDatabaseConnector && FDatabaseConnector->IsConnected() &&
            dynamic_cast<IStdDB*>(FDatabaseConnector->GetDatabase())) {
            // FTableOwner receives the provider's isNew answer, so Disconnect later releases only
            // a table reported as new and merely forgets one that already existed.
            table = provider->FindTable(FDatabaseConnector->GetDatabase(), tbLetter, FTableOwner);
            if (table) FTableConnector = table->GetConnector();
        }
    }
    // For table 'B', path C:\Data and database 'A' the text is: No Access to Table "B" in DB:
    // C:\Data - A. If only the table was missing, the database connector stays set, and the next
    // call reaches Connect through the second test in Table().
    if (!table)
        throw EStdTbWrapper(Format("No Access to Table \"%s\" in DB: %s - %s",
                                   {std::string(1, tbLetter), FDataPath, std::string(1, dbLetter)}));
}

// The table goes before its database. Flag and connectors are cleared whatever was found, so a
// second call in a row does nothing.
void TStdTbWrapper::Disconnect() {
    if (FTableOwner && FTableConnector && FTableConnector->IsConnected()) FTableConnector->GetTable()->Release();
    FTableOwner = false;
    FTableConnector.reset();
    if (FDatabaseConnector && FDatabaseConnector->IsConnected())
        if (auto* db = dynamic_cast<TNonRefCountedObject*>(FDatabaseConnector->GetDatabase())) db->Release();
    FDatabaseConnector.reset();
}

// The first Connect covers a first use or a lost database, the second a table lost while its
// database is still connected. Connect throws when it finds no table, so null comes back only if
// the connector of a found table is not connected. The pointer is fetched anew for each operation
// and should not be kept.
IStdTB* TStdTbWrapper::Table() {
    if (!FDatabaseConnector || !FDatabaseConnector->IsConnected()) Connect();
    if (FTableConnector && FTableConnector->IsConnected()) return FTableConnector->GetTable();
    Connect();
    return FTableConnector && FTableConnector->IsConnected() ? FTableConnector->GetTable() : nullptr;
}

// Like the other forwarders below, this may have to open the table first and can therefore throw
// EStdTbWrapper, even though it only reads a value.
void* TStdTbWrapper::GetBatchBuffer() {
    IStdTB* t = Table();
    return t ? t->GetBatchBuffer() : nullptr;
}
std::shared_ptr<IStdDB> TStdTbWrapper::GetDb() {
    IStdTB* t = Table();
    return t ? t->GetDb() : nullptr;
}
// The value goes straight to the table and the wrapper keeps no copy, so nothing sets it again
// after a reconnect.
void TStdTbWrapper::SetBatchBuffer(void* value) {
    if (IStdTB* t = Table()) t->SetBatchBuffer(value);
}
void TStdTbWrapper::InitRec(void* record) {
    if (IStdTB* t = Table()) t->InitRec(record);
}
// The filter key is passed on by writable reference, so a change the table makes to it reaches the
// caller; the next, last and previous calls take it read-only.
std::string TStdTbWrapper::GetFirstKey(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                                       bool toCaller) {
    IStdTB* t = Table();
    return t ? t->GetFirstKey(record, uniqueIndex, filterIndex, filterKey, toCaller) : std::string();
}
std::string TStdTbWrapper::GetNextKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                                      bool toCaller) {
    IStdTB* t = Table();
    return t ? t->GetNextKey(record, uniqueIndex, filterIndex, filterKey, toCaller) : std::string();
}
std::string TStdTbWrapper::GetLastKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                                      bool toCaller) {
    IStdTB* t = Table();
    return t ? t->GetLastKey(record, uniqueIndex, filterIndex, filterKey, toCaller) : std::string();
}
std::string TStdTbWrapper::GetPreviousKey(void* record, char uniqueIndex, char filterIndex,
                                          const std::string& filterKey, bool toCaller) {
    IStdTB* t = Table();
    return t ? t->GetPreviousKey(record, uniqueIndex, filterIndex, filterKey, toCaller) : std::string();
}
std::string TStdTbWrapper::GetFirstKeyEx(void* record, char uniqueIndex, char filterIndex,
                                         const std::string& filterKey) {
    IStdTB* t = Table();
    return t ? t->GetFirstKeyEx(record, uniqueIndex, filterIndex, filterKey) : std::string();
}
std::string TStdTbWrapper::GetNextKeyEx(void* record, char uniqueIndex, char filterIndex,
                                        const std::string& filterKey) {
    IStdTB* t = Table();
    return t ? t->GetNextKeyEx(record, uniqueIndex, filterIndex, filterKey) : std::string();
}
std::string TStdTbWrapper::GetLastKeyEx(void* record, char uniqueIndex, char filterIndex,
                                        const std::string& filterKey) {
    IStdTB* t = Table();
    return t ? t->GetLastKeyEx(record, uniqueIndex, filterIndex, filterKey) : std::string();
}
std::string TStdTbWrapper::GetPreviousKeyEx(void* record, char uniqueIndex, char filterIndex,
                                            const std::string& filterKey) {
    IStdTB* t = Table();
    return t ? t->GetPreviousKeyEx(record, uniqueIndex, filterIndex, filterKey) : std::string();
}
bool TStdTbWrapper::GetBatch(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                             TPointerList* list) {
    IStdTB* t = Table();
    return t && t->GetBatch(record, uniqueIndex, filterIndex, filterKey, list);
}
// Without a table the result is false, and buffer and count keep the caller's values, so they must
// not be read before the result is checked.
bool TStdTbWrapper::GetBatchEx(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                               void*& buffer, int& count) {
    IStdTB* t = Table();
    return t && t->GetBatchEx(record, uniqueIndex, filterIndex, filterKey, buffer, count);
}
bool TStdTbWrapper::GetBatchMulti(char uniqueIndex, TPointerList* input, TPointerList* output) {
    IStdTB* t = Table();
    return t && t->GetBatchMulti(uniqueIndex, input, output);
}
bool TStdTbWrapper::GetBatchFromKeys(char uniqueIndex, TStrings* keys, TPointerList* output) {
    IStdTB* t = Table();
    return t && t->GetBatchFromKeys(uniqueIndex, keys, output);
}
bool TStdTbWrapper::GetKeyBatch(void* record, char filterIndex, std::string& filterKey, TStrings* list) {
    IStdTB* t = Table();
    return t && t->GetKeyBatch(record, filterIndex, filterKey, list);
}
bool TStdTbWrapper::GetKeyBatchEx(void* record, char filterIndex, std::string& filterKey, void*& buffer,
                                  int& count) {
    IStdTB* t = Table();
    return t && t->GetKeyBatchEx(record, filterIndex, filterKey, buffer, count);
}
// Zero can mean an empty selection as well as no table.
int TStdTbWrapper::GetRecCount(void* record, char filterIndex, const std::string& filterKey) {
    IStdTB* t = Table();
    return t ? t->GetRecCount(record, filterIndex, filterKey) : 0;
}
int TStdTbWrapper::GetRec(void* record, char index, const std::string& key) {
    IStdTB* t = Table();
    // Without a table the caller's record buffer is left untouched and this constant takes the
    // place of the table's result.
    return t ? t->GetRec(record, index, key) : kWrapperNoRecord;
}
bool TStdTbWrapper::UpdateBatch(TStrings* keys, TPointerList* input) {
    IStdTB* t = Table();
    return t && t->UpdateBatch(keys, input);
}
// The key is passed on unchanged. The conversion and the cut to 255 characters belong to the
// adapter's faces, so callers here supply the key in the form the table expects.
std::string TStdTbWrapper::UpDateRec(void* record, char index, const std::string& key) {
    IStdTB* t = Table();
    return t ? t->UpDateRec(record, index, key) : std::string();
}
bool TStdTbWrapper::DeleteRec(char index, const std::string& filterKey) {
    IStdTB* t = Table();
    return t && t->DeleteRec(index, filterKey);
}
int TStdTbWrapper::LockRec(const std::string& key) {
    IStdTB* t = Table();
    return t ? t->LockRec(key) : 0;
}
int TStdTbWrapper::UnLockRec(const std::string& key) {
    IStdTB* t = Table();
    return t ? t->UnLockRec(key) : 0;
}

// The table type is resolved within the template's database type; without a template the letter is
// '\0', the same one Connect would use. No database is looked up yet, so a path that leads to no
// table shows up at the first table call, not here.
std::shared_ptr<IStdTbWrapper> CoStdTbWrapper::Create(const std::string& dataPath, IStdDB* templateDb, char tbTyp) {
    auto dbType = CoNimDBType::Create(templateDb ? templateDb->GetDbTyp() : '\0');
    return std::make_shared<TStdTbWrapper>(dataPath, templateDb, CoNimTBType::Create(dbType, tbTyp));
}
