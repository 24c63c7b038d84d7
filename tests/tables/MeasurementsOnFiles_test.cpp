// Measurement rows and headers on the database object over files: detaching them from an invoice
// while another process holds the database takes nothing and answers False; run again after the
// lock is gone, it finishes.

#include "dbaccess/StdDbHost.h"
#include "TablesTestHost.h"

#include "dbaccess/DbGlobals.h"
#include "dbaccess/NimDBType.h"
#include "foundation/KeyTexts.h"
#include "tables/general/Tb_Vertrag.h"
#include "tables/general/tb_AufmassHeader.h"
#include "tables/UnlinkWalk.h"
#include "tables/general/tb_aufmass.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

using namespace stddbtest;
namespace fs = std::filesystem;
using A = t_Aufmass_DB_VERSION_3000;
constexpr uint8_t kKeyLength = 90;

class MeasurementsOnFiles : public ::testing::Test {
protected:
    StdDbHost Files;
    // The lock wait's message names the holder from the system configuration.
    TScopedSystemConfiguration Configuration;
    std::string Folder = Files.dir + "P1/";
    TDatabaseTypeEntry SavedType;
    TDeleteFindingHook OldFindingHook;
    std::vector<TDeleteFinding> Findings;
    const char Letter = CoNimDBType::Create(dfLvEx)->GetKey();

    void SetUp() override {
        fs::create_directories(Folder);
        InstallTableClasses(Files.tables.Registry.get());
        SavedType = GetDatabaseType(Letter);
        TDatabaseTypeEntry entry;
        entry.Registered = true;
        entry.Extension = std::string(".Y") + Letter;
        entry.KeyLength = kKeyLength;
        entry.Locking = true;
        SetDatabaseType(Letter, entry);
        DK_SetLockingType(Letter, true);
        OldFindingHook = SetDeleteFindingHook([this](const TDeleteFinding& f) { Findings.push_back(f); });
    }
    void TearDown() override {
        SetDeleteFindingHook(std::move(OldFindingHook));
        SetDatabaseType(Letter, SavedType);
    }

    // The billing database of the folder as the template database while it lives.
    struct Database {
        TStdDbPtr Db;
        Database(const std::string& folder, char letter) {
            Db.reset(new TStdDb("DB", CoNimPathType::Create(' '), letter, '9', kKeyLength));
            Db->SetDbPath(folder);
            Db->SetDbRecLen(kLvExDbRecLen);
            gDbLvEx = Db->AsInterface<IStdDB>();
        }
        ~Database() {
            gDbLvEx.reset();
            Db.reset();
            for (int h = 1; h <= DK_MAX_HANDLES; ++h)
                if (DbSlot(h)) iDK_DbClose(h);
        }
    };

    static void Write(int32_t id, int32_t invoice) {
        TStdTBPtr t(TTbAufmass::Create(gDbLvEx));
        A r;
        t->InitRec(&r);
        r.ID = id;
        r.IDLvBeschr = 300;
        r.IdAufmassHeader = 1;
        r.IdRechnung = invoice;
        ASSERT_FALSE(t->UpDateRec(&r, '1', IntToKey(11, id)).empty());
        ASSERT_EQ(t->GetLastError(), 0);
    }
    // The rows as "id:invoice".
    static std::vector<std::string> Links() {
        TStdTBPtr t(TTbAufmass::Create(gDbLvEx));
        A r;
        t->InitRec(&r);
        std::vector<std::string> out;
        std::string filter;
        for (std::string k = t->GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = t->GetNextKey(&r, '1', '1', filter, true))
            out.push_back(std::to_string(r.ID) + ":" + (r.IdRechnung == NoId ? "-" : std::to_string(r.IdRechnung)));
        return out;
    }
};

TEST_F(MeasurementsOnFiles, AnUnlinkWhileAnotherProcessHoldsTheDatabaseTakesNothing) {
    // The walk used to go on without the lock it asked for.
    {
        Database db(Folder, Letter);
        for (int32_t id : {10, 11, 12, 13}) Write(id, id == 13 ? 21 : 20);
    }
    Turn locked, release;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Database db(Folder, Letter);
        if (gDbLvEx->LockDb(false) != 0) _exit(2);
        locked.Give();
        if (!release.Take()) _exit(3);
        gDbLvEx->UnLockDb();
        _exit(0);
    }
    ASSERT_TRUE(locked.Take());
    {
        Database db(Folder, Letter);
        gLockWaitCanceled = true;  // the user gives up waiting
        EXPECT_FALSE(UnlinkAufmassRecs(IntToKey(11, 20), 'R'));
        EXPECT_FALSE(UnlinkAufmassHeaderRecs(IntToKey(11, 20)));
        gLockWaitCanceled = false;
        ASSERT_FALSE(Findings.empty());
        EXPECT_EQ(Findings.back().What, kUnlinkLockRefused);
        EXPECT_EQ(gDbLvEx->GetLocked(), 0);
    }
    release.Give();
    ASSERT_EQ(WaitChild(pid), 0);
    {
        Database db(Folder, Letter);
        EXPECT_EQ(Links(), (std::vector<std::string>{"10:20", "11:20", "12:20", "13:21"}));
        EXPECT_TRUE(UnlinkAufmassRecs(IntToKey(11, 20), 'R'));
        EXPECT_EQ(Links(), (std::vector<std::string>{"10:-", "11:-", "12:-", "13:21"}));
    }
}

// A row lock of another process does not hold off writes under the whole-database lock (the
// database object checks row locks only for a write outside it): the walk detaches that row too.
TEST_F(MeasurementsOnFiles, ARowLockedByAnotherProcessIsDetachedUnderTheDatabaseLock) {
    {
        Database db(Folder, Letter);
        for (int32_t id : {10, 11, 12}) Write(id, 20);
    }
    Turn locked, release;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Database db(Folder, Letter);
        TStdTBPtr t(TTbAufmass::Create(gDbLvEx));
        A r;
        t->InitRec(&r);
        if (t->GetRec(&r, '1', IntToKey(11, 11)) != 0 || t->LockRec(IntToKey(11, 11)) != 0) _exit(2);
        locked.Give();
        if (!release.Take()) _exit(3);
        t->UnLockRec(IntToKey(11, 11));
        _exit(0);
    }
    ASSERT_TRUE(locked.Take());
    {
        Database db(Folder, Letter);
        EXPECT_TRUE(UnlinkAufmassRecs(IntToKey(11, 20), 'R'));
        EXPECT_EQ(Links(), (std::vector<std::string>{"10:-", "11:-", "12:-"}));
    }
    release.Give();
    ASSERT_EQ(WaitChild(pid), 0);
}

}  // namespace
