// Sub-quantities on the database object over files, with a second process: two processes that
// number a new row under one parent at the same time (a fixed interleaving) both write their row,
// each under its own id; a detach whose write is locked out by another process ends with False and
// leaves the rows as they were, and finishes when run again.

#include "dbaccess/StdDbHost.h"
#include "TablesTestHost.h"

#include "dbaccess/DbGlobals.h"
#include "dbaccess/NimDBType.h"
#include "foundation/KeyTexts.h"
#include "tables/general/tb_LvTeilmenge.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>

namespace {

using namespace stddbtest;

constexpr uint8_t kKeyLength = 90;
constexpr TNimDBFileTyp kKinds[] = {dfLvEx, dfTexte, dfAnsatz};
constexpr int kLengths[] = {1264, 311, 4149};

// The billing, text and formula databases of the folder as the template databases while it lives.
class TFolderDatabases {
public:
    explicit TFolderDatabases(const std::string& folder) {
        std::shared_ptr<IStdDB>* globals[] = {&gDbLvEx, &gDbTexte, &gDbAnsatz};
        for (size_t i = 0; i < std::size(kKinds); ++i) {
            TStdDbPtr db(new TStdDb("DB", CoNimPathType::Create(' '), CoNimDBType::Create(kKinds[i])->GetKey(), '9',
                                    kKeyLength));
            db->SetDbPath(folder);
            db->SetDbRecLen(kLengths[i]);
            *globals[i] = db->AsInterface<IStdDB>();
            FDbs.push_back(std::move(db));
        }
    }
    ~TFolderDatabases() {
        gDbLvEx.reset(), gDbTexte.reset(), gDbAnsatz.reset();
        FDbs.clear();
        for (int h = 1; h <= DK_MAX_HANDLES; ++h)
            if (DbSlot(h)) iDK_DbClose(h);
    }
    TFolderDatabases(const TFolderDatabases&) = delete;
    TFolderDatabases& operator=(const TFolderDatabases&) = delete;

private:
    std::vector<TStdDbPtr> FDbs;
};

// A sub-quantity table that stops between numbering a new row and writing it until told to go on.
class TPausingLvTeilmenge : public TTbLvTeilmenge {
public:
    TPausingLvTeilmenge(const std::shared_ptr<IStdDB>& db, Turn& numbered, Turn& go)
        : TTbLvTeilmenge(db, 'B', 1264, sizeof(t_LvTeilmenge)), FNumbered(numbered), FGo(go) {}
    bool ValidateRecordBeforeUpdate(void* record) override {
        FNumbered.Give();
        if (!FGo.Take()) _exit(9);
        return TTbLvTeilmenge::ValidateRecordBeforeUpdate(record);
    }

private:
    Turn& FNumbered;
    Turn& FGo;
};

class SubQuantityProcesses : public ::testing::Test {
protected:
    StdDbHost Files;
    TScopedSystemConfiguration Configuration;  // the lock wait asks the system information
    std::string Folder = Files.dir + "P1/";
    std::vector<TDatabaseTypeEntry> SavedTypes;
    TDeleteFindingHook OldFindingHook;

    void SetUp() override {
        std::filesystem::create_directories(Folder);
        InstallTableClasses(Files.tables.Registry.get());
        for (TNimDBFileTyp kind : kKinds) {
            const char letter = CoNimDBType::Create(kind)->GetKey();
            SavedTypes.push_back(GetDatabaseType(letter));
            TDatabaseTypeEntry entry;
            entry.Registered = true;
            entry.Extension = std::string(".Y") + letter;
            entry.KeyLength = kKeyLength;
            entry.Locking = true;
            SetDatabaseType(letter, entry);
            DK_SetLockingType(letter, true);
        }
        OldFindingHook = SetDeleteFindingHook([](const TDeleteFinding&) {});
    }
    void TearDown() override {
        SetDeleteFindingHook(std::move(OldFindingHook));
        for (size_t i = 0; i < std::size(kKinds); ++i)
            SetDatabaseType(CoNimDBType::Create(kKinds[i])->GetKey(), SavedTypes[i]);
    }

    static t_LvTeilmenge Row() {
        t_LvTeilmenge r;
        TStdTBPtr(TTbLvTeilmenge::Create(nullptr))->InitRec(&r);
        return r;
    }
    // Writes a new row through `table`; its id, or NoId when the write failed.
    static int32_t Insert(TStdTB& table, t_LvTeilmenge r) {
        table.UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        return table.GetLastError() == 0 ? r.ID : NoId;
    }
    // Every row as "id element number", in the order of index '1'.
    static std::vector<std::string> Rows() {
        TStdTBPtr table(TTbLvTeilmenge::Create(gDbLvEx));
        t_LvTeilmenge r = Row();
        std::vector<std::string> rows;
        std::string filter;
        for (std::string k = table->GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = table->GetNextKey(&r, '1', '1', filter, true))
            rows.push_back(std::to_string(r.ID) + " " + std::to_string(r.IdBT) + " " + std::to_string(r.SzBT));
        return rows;
    }
};

TEST_F(SubQuantityProcesses, TwoProcessesNumberingUnderOneParentBothKeepTheirRow) {
    int32_t first = 0;
    {
        TFolderDatabases dbs(Folder);
        TStdTBPtr table(TTbLvTeilmenge::Create(gDbLvEx));
        t_LvTeilmenge r = Row();
        r.IdBT = 10, r.SzBT = 3;
        first = Insert(*table, r);
        ASSERT_NE(first, NoId);
    }
    Turn numbered, go;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TFolderDatabases dbs(Folder);
        TPausingLvTeilmenge table(gDbLvEx, numbered, go);
        t_LvTeilmenge r = Row();
        r.IdBT = 10;
        table.UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        _exit(table.GetLastError() != 0 ? 1 : r.SzBT != 4 ? 2 : 0);
    }
    // The other process has taken 4 (the last number, 3, + 1) and waits before its write; this one
    // numbers and writes now and takes 4 as well.
    ASSERT_TRUE(numbered.Take());
    int32_t mine = 0;
    {
        TFolderDatabases dbs(Folder);
        TStdTBPtr table(TTbLvTeilmenge::Create(gDbLvEx));
        t_LvTeilmenge r = Row();
        r.IdBT = 10;
        table->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        ASSERT_EQ(table->GetLastError(), 0);
        EXPECT_EQ(+r.SzBT, 4);
        mine = r.ID;
    }
    go.Give();
    ASSERT_EQ(WaitChild(pid), 0);

    TFolderDatabases dbs(Folder);
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);  // no row lost
    std::set<std::string> ids;
    for (const std::string& row : rows) ids.insert(row.substr(0, row.find(' ')));
    EXPECT_EQ(ids.size(), 3u);  // no row written over another: each under its own id
    EXPECT_EQ(rows[0], std::to_string(first) + " 10 3");
    EXPECT_EQ(rows[1], std::to_string(mine) + " 10 4");
    EXPECT_EQ(rows[2].substr(rows[2].find(' ')), " 10 4");  // the same number twice, as the rule gives
    // Both are found under the parent's number.
    TStdTBPtr table(TTbLvTeilmenge::Create(gDbLvEx));
    t_LvTeilmenge r = Row();
    int under4 = 0;
    std::string filter = IntToKey(11, 10) + WordToKey(6, 4);
    for (std::string k = table->GetFirstKey(&r, '1', '2', filter, true); !k.empty();
         k = table->GetNextKey(&r, '1', '2', filter, true))
        ++under4;
    EXPECT_EQ(under4, 2);
}

TEST_F(SubQuantityProcesses, ADetachWhoseWriteIsLockedOutByAnotherProcessStopsThere) {
    int32_t ids[3];
    {
        TFolderDatabases dbs(Folder);
        TStdTBPtr table(TTbLvTeilmenge::Create(gDbLvEx));
        for (uint16_t i = 0; i < 3; ++i) {
            t_LvTeilmenge r = Row();
            r.IdBT = 10, r.SzBT = static_cast<uint16_t>(i + 1), r.IdLkt = 30;
            ids[i] = Insert(*table, r);
            ASSERT_NE(ids[i], NoId);
        }
    }
    const std::vector<std::string> before = {std::to_string(ids[0]) + " 10 1", std::to_string(ids[1]) + " 10 2",
                                             std::to_string(ids[2]) + " 10 3"};
    // The other process holds the billing database locked for writing.
    Turn locked, release;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TFolderDatabases dbs(Folder);
        if (gDbLvEx->LockDb(false) != 0) _exit(1);
        locked.Give();
        if (!release.Take()) _exit(2);
        gDbLvEx->UnLockDb();
        _exit(0);
    }
    ASSERT_TRUE(locked.Take());
    {
        TFolderDatabases dbs(Folder);
        // The user gives up waiting: the first write fails, the walk ends there (it would take the
        // same row again for ever otherwise) and no row is changed.
        gLockWaitCanceled = true;
        EXPECT_FALSE(UnlinkLvTeilmengeRecs('2', IntToKey(11, 10)));
        gLockWaitCanceled = false;
        EXPECT_EQ(Rows(), before);
    }
    release.Give();
    ASSERT_EQ(WaitChild(pid), 0);
    TFolderDatabases dbs(Folder);
    EXPECT_TRUE(UnlinkLvTeilmengeRecs('2', IntToKey(11, 10)));
    EXPECT_EQ(Rows(), (std::vector<std::string>{std::to_string(ids[0]) + " 2147483647 1", std::to_string(ids[1]) + " 2147483647 2",
                                                std::to_string(ids[2]) + " 2147483647 3"}));
}

}  // namespace
