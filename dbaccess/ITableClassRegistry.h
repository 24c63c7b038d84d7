#pragma once
// The process-wide registry of table classes, held in the host hook TableClassRegistry; the host
// fills it, the library only asks it. Every lookup gives null when nothing is registered.

#include "foundation/c_VxNimClasses.h"

#include <memory>
#include <typeindex>

class INimRecord;
class IRegisterTableProviderItem;

class ITableClassRegistry : public virtual IInterface {
public:
    using Item = std::shared_ptr<IRegisterTableProviderItem>;

    virtual Item FindByTableLetter(char dbLetter, char tableLetter) = 0;
    // The table whose records `record` holds.
    virtual Item FindByRecordData(char dbLetter, const std::shared_ptr<IInterface>& record) = 0;
    // The table whose record objects are of the kind of `record` (asked while `record` is made).
    virtual Item FindByRecord(INimRecord& record) = 0;
    // A record object over a fresh record of that table.
    virtual std::shared_ptr<INimRecord> NewRecordObject(char dbLetter, char tableLetter) = 0;
    virtual Item FindByTableClass(char dbLetter, std::type_index tableClass) = 0;
};
