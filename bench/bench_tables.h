#pragma once
// What the table benchmarks share: the kernel and the host's table classes set up as a program
// has them, a database object of a data-model kind in a folder, and a count of a table's rows.

#include "tests/dbaccess/TableHost.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/std_db.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"

#include <cstdint>
#include <string>

namespace benchdb {

// The kernel with its node cache and the host's table classes for one run. The kernel's handles
// are closed when it goes, after the run's database objects (made after it) went.
class TablesRun {
public:
    TablesRun() {
        InstallBlockNodeCache();
        InitDbKernel();
        iDK_ConcurrencyDetectionOff();
        InstallTableClasses(Host.Registry.get());
        RegisterDataModelTypes();
    }
    ~TablesRun() {
        for (int h = 1; h <= DK_MAX_HANDLES; ++h)
            if (DbSlot(h)) iDK_DbClose(h);
    }
    TablesRun(const TablesRun&) = delete;
    TablesRun& operator=(const TablesRun&) = delete;

    TTableTestHost Host;
};

// A database object of `kind` in `folder`; `recordLength` 0 keeps the object's default.
inline TStdDbPtr Database(const char* name, TNimDBFileTyp kind, int recordLength, const std::string& folder) {
    TStdDbPtr db(new TStdDb(name, CoNimPathType::Create(' '), CoNimDBType::Create(kind)->GetKey(),
                            kDataModelIndexCount, kDataModelKeyLength));
    db->SetDbPath(folder);
    if (recordLength > 0) db->SetDbRecLen(recordLength);
    return db;
}

// The rows of `table` under `filter` on index `by`.
inline int64_t CountRows(TStdTB& table, void* record, char by = '1', std::string filter = {}) {
    int64_t rows = 0;
    for (std::string k = table.GetFirstKey(record, '1', by, filter, true); !k.empty();
         k = table.GetNextKey(record, '1', by, filter, true))
        ++rows;
    return rows;
}

}  // namespace benchdb
