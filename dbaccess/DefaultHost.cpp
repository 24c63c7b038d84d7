/*
 * Keeps the table classes in a list and answers lookups by walking it from the front, so the first
 * matching entry in order of registration wins. An entry's callbacks do the class-specific work:
 * they make tables and record objects and tell whether a record belongs to the table. A lookup
 * that finds nothing gives null. Classes must be registered before they can be found, and a newly
 * installed registry starts empty.
 */
#include "dbaccess/DefaultHost.h"

#include "dbaccess/std_tb.h"
#include "foundation/YGlobals.h"

#include <utility>

class TTableClassRegistry::TItem : public IRegisterTableProviderItem {
public:
    explicit TItem(TTableClassEntry entry) : Entry(std::move(entry)) {}
    int StaticRecordLength() override { return Entry.StaticRecordLength; }
    std::type_index TableClass() override { return Entry.TableClass; }
    char TableLetter() override { return Entry.TableLetter; }
    TGUID RecordViewGUID() override { return Entry.RecordViewGUID; }
    TStdTBPtr CreateTable(const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) override {
        return Entry.MakeTable ? Entry.MakeTable(db, dbRecLen, staticRecLen) : nullptr;
    }
    // InitRecord reads nothing of a table object but its class: one object without a database and
    // without record buffers, made on first use, stands for the class.
    bool InitRecord(void* record) override {
        // The class object is kept for later calls. If MakeTable gives null, nothing is kept and
        // the next call tries again.
        if (!record) return false;
        if (!FClassTable && Entry.MakeTable) FClassTable = Entry.MakeTable(nullptr, 0, 0);
        if (!FClassTable) return false;
        FClassTable->InitRecord(record);
        return true;
    }
    TTableClassEntry Entry;

private:
    TStdTBPtr FClassTable;
};

// Duplicates are not refused: a second entry with the same two letters is stored, but
// FindByTableLetter keeps answering the earlier one.
void TTableClassRegistry::Register(TTableClassEntry entry) { FItems.push_back(std::make_shared<TItem>(std::move(entry))); }

ITableClassRegistry::Item TTableClassRegistry::FindByTableLetter(char dbLetter, char tableLetter) {
    for (auto& i : FItems)
        if (i->Entry.DbLetter == dbLetter && i->Entry.TableLetter == tableLetter) return i;
    return nullptr;
}

// An entry without a HoldsRecord callback matches no record.
static bool Serves(const TTableClassEntry& entry, INimRecord& record) {
    return entry.HoldsRecord && entry.HoldsRecord(record);
}

ITableClassRegistry::Item TTableClassRegistry::FindByRecordData(char dbLetter, const std::shared_ptr<IInterface>& record) {
    // A null pointer, or an object that is no INimRecord, ends here as null.
    auto* object = dynamic_cast<INimRecord*>(record.get());
    if (!object) return nullptr;
    for (auto& i : FItems)
        if (i->Entry.DbLetter == dbLetter && Serves(i->Entry, *object)) return i;
    return nullptr;
}

// No database letter narrows this search, so entries of every database are asked.
ITableClassRegistry::Item TTableClassRegistry::FindByRecord(INimRecord& record) {
    for (auto& i : FItems)
        if (Serves(i->Entry, record)) return i;
    return nullptr;
}

std::shared_ptr<INimRecord> TTableClassRegistry::NewRecordObject(char dbLetter, char tableLetter) {
    auto item = FindByTableLetter(dbLetter, tableLetter);
    // The downcast holds because FItems contains only TItem objects; a null item stays null.
    auto* own = static_cast<TItem*>(item.get());
    return own && own->Entry.MakeRecord ? own->Entry.MakeRecord() : nullptr;
}

ITableClassRegistry::Item TTableClassRegistry::FindByTableClass(char dbLetter, std::type_index tableClass) {
    for (auto& i : FItems)
        if (i->Entry.DbLetter == dbLetter && i->Entry.TableClass == tableClass) return i;
    return nullptr;
}

std::shared_ptr<ITableClassRegistry> InstallDefaultTableClassRegistry(std::shared_ptr<TTableClassRegistry>& registry) {
    registry = std::make_shared<TTableClassRegistry>();
    // The caller's pointer and the hook share one registry, so entries registered through the
    // former are seen through the latter.
    return std::exchange(TableClassRegistry, registry);
}
