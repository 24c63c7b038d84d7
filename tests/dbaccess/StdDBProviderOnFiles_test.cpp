// The database provider with real database objects: copies of a template found by folder, the
// list the databases enter when opened and leave when freed, closing, and the info table reading
// the row a new file carries.

#include "StdDbHost.h"

#include "dbaccess/c_StdDBProvider.h"
#include "dbaccess/tb_Info.h"
#include "foundation/YGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace stddbtest;

namespace {

// Uses the provider of the process and not a local one, because real databases enter and leave
// that provider's list when they open and are freed.
class ProviderOnFiles : public ::testing::Test {
protected:
    void SetUp() override {
        InitStdDBProvider();
        provider = GetAppContext();
        ASSERT_NE(provider, nullptr);
        // Later checks count entries or expect an empty list, so an entry left by an earlier test
        // has to stop the test here.
        ASSERT_TRUE(provider->YDataBases().empty());
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when provider may still be null.
        if (provider) provider->YDataBases().clear();
    }
    bool Listed(IStdDB* db) {
        auto& list = provider->YDataBases();
        return std::find(list.begin(), list.end(), db) != list.end();
    }

    StdDbHost host;
    // Declared after host, so the template is destroyed while the host still exists.
    TStdDbPtr templ{new TStdDb("LV", CoNimPathType::Create(' '), kTestDbLetter, '9', kKeyLength)};
    std::shared_ptr<IStdDBProvider> provider;
};

// Gives null for a null pointer as well as for an object of another class, so one null check by
// the caller covers both.
TStdDb* Own(IStdDB* db) { return dynamic_cast<TStdDb*>(db); }

TEST_F(ProviderOnFiles, ADatabaseIsListedWhileOpenAndFoundByItsFolder) {
    IStdDB* found = provider->FindDataBase(host.dir, kTestDbLetter, templ.get());
    ASSERT_NE(Own(found), nullptr);
    // The lookup hands the object out with one use, and the smart pointer takes that use over
    // without adding its own, hence the count of 1 below.
    TStdDbPtr db(Own(found));
    EXPECT_NE(found, static_cast<IStdDB*>(templ.get()));
    EXPECT_EQ(db->GetDbPath(), host.dir);
    EXPECT_EQ(db->GetReferenceCount(), 1);
    EXPECT_FALSE(db->GetDbOffen());
    EXPECT_FALSE(Listed(found)) << "listed only once opened";

    ASSERT_TRUE(db->DbOpen(nullptr));
    EXPECT_TRUE(Listed(found));
    EXPECT_TRUE(provider->DatabaseAlive(db.get()));
    // Opening an open database succeeds but must not list it twice.
    ASSERT_TRUE(db->DbOpen(nullptr));
    EXPECT_EQ(std::count(provider->YDataBases().begin(), provider->YDataBases().end(), found), 1);

    // Another spelling of the same folder: the match goes by the folder meant, not by the text.
    const std::string sameFolder = host.dir + "./";
    EXPECT_EQ(provider->FindDataBase(sameFolder, kTestDbLetter, templ.get()), found);
    EXPECT_EQ(db->GetReferenceCount(), 2);
    // The hit above was counted for a raw pointer, so it is released by hand; otherwise db.reset()
    // would not be the last use.
    db->Release();  // the second user lets go
    EXPECT_TRUE(Listed(found));

    db.reset();  // the last user: the database closes and leaves the list
    EXPECT_TRUE(provider->YDataBases().empty());
    EXPECT_EQ(GetStdDbDatas().Count(), 0u);
}

TEST_F(ProviderOnFiles, ClosingAFolderKeepsItsDatabasesListedClosingAllEmptiesTheList) {
    const std::string other = host.dir + "other/";
    std::filesystem::create_directories(other);
    TStdDbPtr here(Own(provider->FindDataBase(host.dir, kTestDbLetter, templ.get())));
    TStdDbPtr there(Own(provider->FindDataBase(other, kTestDbLetter, templ.get())));
    ASSERT_TRUE(here && there);
    ASSERT_TRUE(here->DbOpen(nullptr));
    ASSERT_TRUE(there->DbOpen(nullptr));

    provider->CloseYDataBases(host.dir, false);
    EXPECT_FALSE(here->GetDbOffen());
    EXPECT_TRUE(there->GetDbOffen());
    EXPECT_EQ(provider->YDataBases().size(), 2u);
    EXPECT_EQ(here->GetDbPath(), host.dir);

    // An empty path stands for every folder, and closing that way also empties the list.
    provider->CloseYDataBases("", true);
    EXPECT_FALSE(there->GetDbOffen());
    EXPECT_TRUE(provider->YDataBases().empty());
    ASSERT_TRUE(here->DbOpen(nullptr)) << "a closed database opens again";
    EXPECT_TRUE(Listed(here.get()));
}

TEST_F(ProviderOnFiles, TheLastReferenceToAProviderClosesWhatItLists) {
    TStdDbPtr db(Own(provider->FindDataBase(host.dir, kTestDbLetter, templ.get())));
    ASSERT_TRUE(db->DbOpen(nullptr));
    {
        TStdDBProvider closing;
        // Both lists now name the same database. Leaving the scope destroys the local provider,
        // which closes the database but takes only its own list along.
        closing.YDataBases() = provider->YDataBases();
    }
    EXPECT_FALSE(db->GetDbOffen());
    EXPECT_TRUE(Listed(db.get())) << "the process's provider still lists it";
}

TEST_F(ProviderOnFiles, NotifiedDataIsDroppedByTheDatabasesUsingIt) {
    TStdDbPtr a(Own(provider->FindDataBase(host.dir, kTestDbLetter, templ.get())));
    // Nothing is listed before it is opened, so this second lookup makes a second object; once
    // open, both share one file data.
    TStdDbPtr b(Own(provider->FindDataBase(host.dir, kTestDbLetter, templ.get())));
    ASSERT_TRUE(a->DbOpen(nullptr));
    ASSERT_TRUE(b->DbOpen(nullptr));
    auto data = a->GetDbData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(b->GetDbData(), data);
    provider->NotifyDatabase(data.get());
    EXPECT_EQ(a->GetDbData(), nullptr);
    EXPECT_EQ(b->GetDbData(), nullptr);

    // Freed as the list of shared data frees it, so the next test finds the list empty.
    auto* raw = dynamic_cast<TStdDbData*>(data.get());
    data.reset();
    // The lock id is released through the handle, so this has to come before the handle is closed.
    iDK_ReleaseLockId(raw->GetnDbHandle(), raw->GetuDbLockID());
    iDK_DbClose(raw->GetnDbHandle());
    raw->SetnDbHandle(-1);
    raw->SetuDbLockID(kNoLockId);
    // Both databases used the data, so one release may not be enough. The loop stops once raw
    // turns null, and after three rounds at the latest.
    for (int users = 0; raw && users < 3; ++users) GetStdDbDatas().ReleaseDBdata(raw);
    EXPECT_EQ(GetStdDbDatas().Count(), 0u);
}

TEST_F(ProviderOnFiles, TheInfoTableReadsTheRowOfANewFile) {
    TStdDbPtr db(Own(provider->FindDataBase(host.dir, kTestDbLetter, templ.get())));
    const TDateTime before = Now();
    // The database's own info table.
    TStdTB* info = db->GetTable(kInfoTableLetter);
    ASSERT_NE(dynamic_cast<TTbInfo*>(info), nullptr);

    t_DbInfo row;
    std::memset(static_cast<void*>(&row), 0, sizeof row);
    ASSERT_EQ(info->GetRec(&row, '1', kInfoKey), 0);
    const int32_t version = row.Version;
    const TDateTime created = row.CreateDate;
    EXPECT_EQ(version, 812);
    // A TDateTime counts days, so 1.0 / 86400 allows the stored time to lie up to one second
    // before the one taken above.
    EXPECT_GE(created, before - 1.0 / 86400);
    EXPECT_LE(created, Now());
    EXPECT_EQ(info->GetRecCount(&row, '1', ""), 1);
}

}  // namespace
