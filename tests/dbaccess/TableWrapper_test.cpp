// The table wrapper over a provider of in-memory databases: nothing opened before first use, one
// connect for many operations, reconnecting after the table went, the error for a table without a
// class, what it frees, and the failure answers when no table can be had.

#include "FakeProvider.h"
#include "FakeStdDb.h"
#include "TableHost.h"

#include "dbaccess/c_StdDBProvider.h"
#include "dbaccess/c_StdTbWrapperImpl.h"
#include "foundation/YGlobals.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Index '1' keys are eleven characters wide, the length TTbTest::GetLenIndex gives for it, so
// Id(1) is the same text that GetKeyString builds for a record whose Id is 1.
std::string Id(int32_t id) { return IntToKey(11, id); }

class TableWrapper : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: first the installed provider goes,
    // then the template database, then the table host. Wrappers are locals of the test bodies, so
    // they are gone before any of these.
    TTableTestHost host;
    TFakeStdDbPtr templateDb{new TFakeStdDb(kTestDbLetter, 200)};
    TFakeProviderInstalled installed;

    TFakeProvider& provider() { return installed.Provider(); }
    std::shared_ptr<IStdTbWrapper> Wrapper(char letter = kTestTableLetter, const std::string& path = "/data/p1/") {
        return CoStdTbWrapper::Create(path, templateDb.get(), letter);
    }
    // r.Id is not set here because TTbTest::SetKeyString takes the Id out of the key. UpDateRec
    // answers with the key on success and with an empty string on failure, so comparing with
    // Id(id) checks the write too.
    void Insert(IStdTbWrapper& w, int32_t id) {
        t_TestRecord r;
        w.InitRec(&r);
        r.Gruppe = 1;
        EXPECT_EQ(w.UpDateRec(&r, '1', Id(id)), Id(id));
    }
};

TEST_F(TableWrapper, OpensNothingUntilUsedAndConnectsOnceForManyOperations) {
    // A wrapper made and dropped unused must not reach the provider, neither when it is created
    // nor when it is destroyed.
    Wrapper().reset();
    EXPECT_EQ(provider().FindDataBaseCalls, 0);

    auto w = Wrapper();
    Insert(*w, 1);
    t_TestRecord r;
    EXPECT_EQ(w->GetRec(&r, '1', Id(1)), 0);
    EXPECT_EQ(w->GetRecCount(&r, '1', ""), 1);
    EXPECT_EQ(provider().FindDataBaseCalls, 1);
    EXPECT_EQ(provider().FindTableCalls, 1);
    ASSERT_EQ(provider().Entries.size(), 1u);
    EXPECT_EQ(provider().Entries[0].Path, "/data/p1/");
    EXPECT_EQ(provider().Entries[0].Letter, kTestDbLetter);
    EXPECT_EQ(w->GetDb().get(), static_cast<IStdDB*>(provider().Entries[0].Db));
}

// Rows belong to the database and not to the table object, so row 1 can still be read through the
// table made by the second connect.
TEST_F(TableWrapper, ReconnectsAfterItsTableWasFreedElsewhere) {
    auto w = Wrapper();
    Insert(*w, 1);
    TFakeStdDb* db = provider().Entries[0].Db;
    db->SetReferenceCount(2);  // the database stays open for another user
    db->GetTable(kTestTableLetter)->Release();
    ASSERT_EQ(db->GetTable(kTestTableLetter), nullptr);
    t_TestRecord r;
    EXPECT_EQ(w->GetRec(&r, '1', Id(1)), 0);  // the same database, through a new table
    EXPECT_EQ(provider().FindTableCalls, 2);
    EXPECT_NE(db->GetTable(kTestTableLetter), nullptr);
    // Still 2 after reconnecting: the wrapper holds one reference, not one per connect. Dropping
    // the wrapper leaves 1, which the Release at the end gives back.
    EXPECT_EQ(db->GetReferenceCount(), 2);
    w.reset();
    db->Release();
}

// Creating the wrapper for 'Q' succeeds since nothing is opened yet; the exception comes with the
// first use, here InitRec. The message ends in the template's database letter, L.
TEST_F(TableWrapper, TableWithoutAClassRaisesNamingLetterFolderAndDatabase) {
    auto w = Wrapper('Q');
    try {
        t_TestRecord r;
        w->InitRec(&r);
        FAIL() << "no exception";
    } catch (const EStdTbWrapper& e) {
        EXPECT_EQ(e.Message(), "No Access to Table \"Q\" in DB: /data/p1/ - L");
    }
}

TEST_F(TableWrapper, FreesTheTableItWasMadeAndReleasesItsDatabase) {
    auto w = Wrapper();
    Insert(*w, 1);
    TFakeStdDb* db = provider().Entries[0].Db;
    db->SetReferenceCount(2);  // another user holds the database too
    // The connector is shared and outlives its table, so it can still be asked after the table is
    // gone. The table pointer itself could not be used for that.
    auto tableLink = db->GetTable(kTestTableLetter)->GetConnector();
    w.reset();
    EXPECT_FALSE(tableLink->IsConnected());
    EXPECT_EQ(db->GetReferenceCount(), 1);

    // A table that was open before the wrapper came stays.
    TStdTBPtr open(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    // This table is made by the test and not by the wrapper, so the wrapper finds it open and must
    // leave it open. The test frees it itself, and does so before giving back the last reference
    // to the database.
    auto openLink = open->GetConnector();
    w = Wrapper();
    Insert(*w, 2);
    w.reset();
    EXPECT_TRUE(openLink->IsConnected());
    EXPECT_EQ(db->GetReferenceCount(), 1);
    open.reset();
    db->Release();
    EXPECT_FALSE(provider().Entries[0].Alive->IsConnected());
}

// Each answer is the failure value of its return type: kWrapperNoRecord, false, an empty key, a
// count of 0 or a null pointer. No exception is raised, unlike for a letter without a table class.
TEST_F(TableWrapper, WithoutATableEveryOperationAnswersFailure) {
    auto w = Wrapper(kUnreachableLetter);
    t_TestRecord r{};
    std::string filter;
    TPointerList list, output;
    TStrings keys{Id(1)};
    void* buffer = nullptr;
    int count = 0;
    EXPECT_EQ(w->GetRec(&r, '1', Id(1)), kWrapperNoRecord);
    EXPECT_FALSE(w->GetBatch(&r, '1', '1', filter, &list));
    EXPECT_FALSE(w->GetBatchEx(&r, '1', '1', filter, buffer, count));
    EXPECT_FALSE(w->GetBatchMulti('1', &list, &output));
    EXPECT_FALSE(w->GetBatchFromKeys('1', &keys, &output));
    EXPECT_FALSE(w->GetKeyBatch(&r, '1', filter, &keys));
    EXPECT_FALSE(w->GetKeyBatchEx(&r, '1', filter, buffer, count));
    EXPECT_FALSE(w->UpdateBatch(&keys, &list));
    EXPECT_FALSE(w->DeleteRec('1', Id(1)));
    EXPECT_EQ(w->GetFirstKey(&r, '1', '1', filter, true), "");
    EXPECT_EQ(w->UpDateRec(&r, '1', Id(1)), "");
    EXPECT_EQ(w->GetRecCount(&r, '1', ""), 0);
    EXPECT_EQ(w->GetDb(), nullptr);
    EXPECT_EQ(w->GetBatchBuffer(), nullptr);
    ASSERT_FALSE(provider().Unreachable.empty());
    // The provider did make a table for this letter, but the record never got as far as its update
    // hook.
    EXPECT_EQ(+static_cast<TTbTest*>(provider().Unreachable[0])->BeforeUpdateCalls, 0);
}

// The process's own provider: the database copied from the template through the database factory,
// the table made through the table-class registry, both let go of when the wrapper dies.
TEST(TableWrapperOnTheProvider, ReachesItsTableThroughTheProcesssProvider) {
    InitStdDBProvider();
    TTableTestHost host;
    TFakeStdDbPtr templateDb{new TFakeStdDb(kTestDbLetter, 200)};
    std::vector<std::string> copiedFor;
    // The factory hands out an empty database with the source's letter and notes the folder it was
    // asked for. It refers to the local copiedFor, so the previous factory is put back at the end
    // of the test.
    const TStdDbFactory previous = SetStdDbFactory({[&](IStdDB& source, const std::string& path) -> IStdDB* {
                                                        copiedFor.push_back(path);
                                                        return new TFakeStdDb(source.GetDbTyp(), 200);
                                                    },
                                                    nullptr});
    auto w = CoStdTbWrapper::Create("/data/p1/", templateDb.get(), kTestTableLetter);
    t_TestRecord r;
    w->InitRec(&r);
    r.Gruppe = 1;
    EXPECT_EQ(w->UpDateRec(&r, '1', Id(4)), Id(4));
    EXPECT_EQ(w->GetRec(&r, '1', Id(4)), 0);
    // A single entry shows that the write and the read shared one copy of the database.
    EXPECT_EQ(copiedFor, std::vector<std::string>{"/data/p1/"});

    auto db = w->GetDb();
    ASSERT_NE(db, nullptr);
    auto dbLink = db->GetConnector();
    ASSERT_NE(db->GetTable(kTestTableLetter), nullptr);
    auto tableLink = db->GetTable(kTestTableLetter)->GetConnector();
    // The test's own reference has to go before the wrapper does. Otherwise it would keep the
    // database alive and dbLink would still be connected.
    db.reset();
    w.reset();
    EXPECT_FALSE(tableLink->IsConnected());
    EXPECT_FALSE(dbLink->IsConnected()) << "the wrapper's reference was the copy's last";
    SetStdDbFactory(previous);
}

}  // namespace
