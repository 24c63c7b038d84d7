#pragma once
// The host side of the access layer, in one place: the table-class registry that the program (and
// the tests) fill with their table classes. Installed into the TableClassRegistry hook by
// InstallDefaultTableClassRegistry.

#include "dbaccess/INimRecord.h"
#include "dbaccess/IRegisterTableProviderItem.h"
#include "dbaccess/ITableClassRegistry.h"

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

// One registered table class.
struct TTableClassEntry {
    char DbLetter;
    char TableLetter;
    int StaticRecordLength;
    std::type_index TableClass;
    TGUID RecordViewGUID;
    std::function<TStdTBPtr(const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen)> MakeTable;
    std::function<std::shared_ptr<INimRecord>()> MakeRecord;  // over a fresh record of the table
    // Whether a record object is one of the table's own (one MakeRecord makes); asked while a
    // record object is made, so it must not make one.
    std::function<bool(INimRecord& record)> HoldsRecord;
};

// A table's record objects are of class R itself.
template <class R>
bool IsRecordOfClass(INimRecord& record) {
    return typeid(record) == typeid(R);
}

class TTableClassRegistry : public ITableClassRegistry {
public:
    void Register(TTableClassEntry entry);

    Item FindByTableLetter(char dbLetter, char tableLetter) override;
    Item FindByRecordData(char dbLetter, const std::shared_ptr<IInterface>& record) override;
    Item FindByRecord(INimRecord& record) override;
    std::shared_ptr<INimRecord> NewRecordObject(char dbLetter, char tableLetter) override;
    Item FindByTableClass(char dbLetter, std::type_index tableClass) override;

private:
    class TItem;
    std::vector<std::shared_ptr<TItem>> FItems;
};

// A new empty registry, put into the TableClassRegistry hook; the previous one is returned.
std::shared_ptr<ITableClassRegistry> InstallDefaultTableClassRegistry(std::shared_ptr<TTableClassRegistry>& registry);
