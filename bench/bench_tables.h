#pragma once
// What the table benchmarks share: the kernel, the host's table classes and the system
// configuration set up as a program has them, a database object of a data-model kind in a folder,
// and a count of a table's rows.

#include "tests/dbaccess/TableHost.h"

#include "bench/bench_database.h"
#include "config/c_SystemInfo.h"
#include "platform/command_line.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/std_db.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchdb {

// The system configuration as a host installs it at start-up, over a system folder of the run's
// own: a table's save rules find the base currency and the folders as in a program. Every folder
// the library finds through the environment lies in that folder too.
class HostConfiguration {
public:
    HostConfiguration() {
        const std::string& root = FRoot.Path();
        for (const char* variable : {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR",
                                     "NIM_TEMP_DIR", "NIM_WINDOWS_DIR", "NIM_PERSONAL_DIR"}) {
            std::filesystem::create_directories(root + variable);
            setenv(variable, (root + variable).c_str(), 1);
        }
        std::filesystem::create_directories(root + "SYSTEM/SYS");
        SetCommandLine({"bench", "SYSKONPFAD=" + root + "SYSTEM/"});
        InstallConfiguration();
    }
    ~HostConfiguration() {
        ResetConfiguration();
        ResetCommandLine();
    }
    HostConfiguration(const HostConfiguration&) = delete;
    HostConfiguration& operator=(const HostConfiguration&) = delete;

private:
    Folder FRoot{"system"};
};

// The kernel with its node cache, the host's table classes and the system configuration for one
// run. The kernel's handles are closed when it goes, after the run's database objects (made after
// it) went.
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
    HostConfiguration Configuration;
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
