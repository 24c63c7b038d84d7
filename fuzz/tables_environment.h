#pragma once
// What the fuzz targets of the tables share: the library started as a host starts it, with every
// folder it finds through the environment below the fuzz folder, message boxes answered with their
// default, and the kernel's fatal state raised as an exception; and a database object of a kind of
// the data model on a folder of its own.

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/std_db.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernel.h"
#include "fuzz/fuzz_support.h"
#include "host/DataModelTypes.h"
#include "host/LibraryHost.h"
#include "platform/command_line.h"
#include "platform/fatal.h"
#include "platform/host.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace tables_fuzz {

struct FatalState {};

class SilentPresenter : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override { return DefaultAnswer(box.Flags); }
};

inline void Setup() {
    static const bool done = [] {
        const std::string root = FuzzFolder() + "/host/";
        for (const char* name : {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_TEMP_DIR",
                                 "NIM_WINDOWS_DIR", "NIM_RUNTIME_DIR", "NIM_PERSONAL_DIR"}) {
            std::filesystem::create_directories(root + name);
            setenv(name, (root + name).c_str(), 1);
        }
        SetCommandLine({"fuzz"});
        SetMessagePresenter(std::make_shared<SilentPresenter>());
        StartLibrary();
        SetFatalHandler([](const std::string&, const std::string&) { throw FatalState{}; });
        iDK_ConcurrencyDetectionOff();
        return true;
    }();
    (void)done;
}

// A database object "FUZZ" of the kind `letter` on the folder `folder` below the fuzz folder
// (made empty); null for a letter that is no kind of the data model.
inline TStdDbPtr FreshDatabase(char letter, const std::string& folder) {
    if (!GetDatabaseType(letter).Registered || GetDatabaseType(letter).RecordLength <= 0) return nullptr;
    const std::string path = FuzzFolder() + "/" + folder + "/";
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path);
    TStdDbPtr db(new TStdDb("FUZZ", CoNimPathType::Create(' '), letter, kDataModelIndexCount, kDataModelKeyLength));
    db->SetDbPath(path);
    return db;
}

// Closes every database handle an input left open.
inline void CloseAll() {
    for (int h = 1; h <= DK_MAX_HANDLES; ++h) {
        if (!DbSlot(h)) continue;
        try {
            iDK_DbClose(h);
        } catch (...) {
        }
    }
}

}  // namespace tables_fuzz
