#pragma once
// What a test of the real database object needs: a temporary data folder, the kernel with its node
// cache, the test database type 'L' (key length 40, record locks) registered, a fatal handler that
// raises, and the table host of TableHost.h. Undone when the object goes.

#include "TableHost.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/StdDbData.h"
#include "dbaccess/tb_Info.h"
#include "dbaccess/std_db.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DataPageCache.h"
#include "dbkernel/DbFileIo.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernel.h"
#include "platform/exception.h"
#include "platform/fatal.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace stddbtest {

inline constexpr int kKeyLength = 40;

// The fatal state as an exception, so a test sees it without dying.
struct FatalState : Exception {
    using Exception::Exception;
};

struct StdDbHost {
    TTableTestHost tables;
    std::string dir;
    TDatabaseTypeEntry savedType = GetDatabaseType(kTestDbLetter);
    FatalHandler savedFatal;
    TStdDbEnvironment savedEnvironment = StdDbEnvironment;
    bool savedPagesAllowed = DataPagesAllowed;
    int64_t savedRecordCacheBytes = RecordCacheBytes;

    // The folder is made below `root` (the temporary folder by default).
    explicit StdDbHost(const std::string& root = std::filesystem::temp_directory_path().string()) {
        std::string pattern = (std::filesystem::path(root) / "stddb-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        dir += '/';
        InstallBlockNodeCache();
        InitDbKernel();
        DK_SetLockingType(kTestDbLetter, true);
        TDatabaseTypeEntry entry;
        entry.Registered = true;
        entry.Extension = std::string(".Y") + kTestDbLetter;
        entry.KeyLength = kKeyLength;
        entry.Locking = true;
        SetDatabaseType(kTestDbLetter, entry);
        iDK_ConcurrencyDetectionOff();
        savedFatal = SetFatalHandler([](const std::string& caption, const std::string& text) {
            throw FatalState(caption + ": " + text);
        });
    }
    ~StdDbHost() {
        SetFatalHandler(savedFatal);
        StdDbEnvironment = savedEnvironment;
        DataPagesAllowed = savedPagesAllowed;
        RecordCacheBytes = savedRecordCacheBytes;
        SetDatabaseType(kTestDbLetter, savedType);
        iDK_ConcurrencyDetectionOff();
        for (int h = 1; h <= DK_MAX_HANDLES; ++h)
            if (DbSlot(h)) iDK_DbClose(h);
        InitDbKernel();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // A database object "LV" of the test letter on `folder` (the temporary folder by default).
    TStdDbPtr Open(const std::string& folder = {}) {
        TStdDbPtr db(new TStdDb("LV", CoNimPathType::Create(' '), kTestDbLetter, '9', kKeyLength));
        db->SetDbPath(folder.empty() ? dir : folder);
        return db;
    }
    std::string File(const std::string& name) const { return dir + name; }
    // The info table's class, as every host registers it: a rebuild or repair copies the database's
    // info row through it.
    void RegisterInfoTable(char dbLetter = kTestDbLetter) {
        tables.Registry->Register({dbLetter, kInfoTableLetter, kInfoRecordSize, typeid(TTbInfo), TGUID{},
                                   [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                       return TStdTBPtr(new TTbInfo(db, kInfoTableLetter, dbRecLen, staticRecLen));
                                   },
                                   nullptr, nullptr});
    }
};

// The test database with its test table (and the info table it makes itself) as one process
// opens it; closed when it goes.
struct OpenTestDb {
    TStdDbPtr db;
    TStdTBPtr test;
    explicit OpenTestDb(StdDbHost& host) : db(host.Open()) {
        test.reset(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    }
    ~OpenTestDb() {
        test.reset();
        if (db) db->DbClose(true);
    }
    OpenTestDb(const OpenTestDb&) = delete;
    OpenTestDb& operator=(const OpenTestDb&) = delete;
    TTbTest& Table() { return static_cast<TTbTest&>(*test); }
    int Handle() { return db->GetDbHandle(); }
};

// A walk of the test table by `index` in key order, of at most `limit` rows, `step(record, steps so
// far)` after each step; the ids in the order read.
inline std::vector<int32_t> WalkById(TTbTest& t, const std::function<void(const t_TestRecord&, int)>& step,
                                     char index = '1', size_t limit = 100000) {
    std::vector<int32_t> ids;
    t_TestRecord r;
    t.InitRec(&r);
    std::string filterKey;
    for (std::string key = t.GetFirstKey(&r, index, index, filterKey, true); !key.empty() && ids.size() < limit;
         key = t.GetNextKey(&r, index, index, filterKey, true)) {
        ids.push_back(r.Id);
        if (step) step(r, static_cast<int>(ids.size()));
    }
    return ids;
}

// A one-byte hand-over between processes.
struct Turn {
    Turn() {
        if (pipe(fd) != 0) std::abort();
    }
    ~Turn() {
        close(fd[0]);
        close(fd[1]);
    }
    void Give() {
        if (write(fd[1], "x", 1) != 1) std::abort();
    }
    // False when nothing came within a minute: a process whose partner failed does not wait forever.
    bool Take() {
        pollfd p{fd[0], POLLIN, 0};
        char c;
        return poll(&p, 1, 60000) == 1 && read(fd[0], &c, 1) == 1;
    }
    int fd[2];
};

// The exit status of a child; 100 + signal when a signal ended it.
inline int WaitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The stop of a writer: the process kills itself right after its n-th write to the data or key
// file of the database `handle` (to any file of the kernel for a handle that names no database),
// from the call on; Writes counts them (n = 0: counted only).
struct StopAfterNthWrite {
    static inline int DataFile = -1, KeyFile = -1, Writes = 0, StopAfter = 0;
    static void Count(TOSHandle file) {
        if (DataFile != -1 && file != DataFile && file != KeyFile) return;
        if (++Writes == StopAfter) kill(getpid(), SIGKILL);
    }
    StopAfterNthWrite(int handle, int n) {
        const TDKHandleSlot* slot = DbSlot(handle);
        DataFile = slot ? slot->DataFile : -1;
        KeyFile = slot ? slot->KeyFile : -1;
        Writes = 0;
        StopAfter = n;
        FileWrittenHook = Count;
    }
    ~StopAfterNthWrite() { FileWrittenHook = nullptr; }
    StopAfterNthWrite(const StopAfterNthWrite&) = delete;
    StopAfterNthWrite& operator=(const StopAfterNthWrite&) = delete;
};

}  // namespace stddbtest
