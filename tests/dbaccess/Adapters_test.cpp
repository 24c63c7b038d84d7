// Table adapters and proxies over the in-memory database: which modifying face a table gets, what
// each face writes, table ownership, and one adapter per table in a proxy.

#include "FakeProvider.h"
#include "FakeStdDb.h"
#include "TableHost.h"

#include "dbaccess/IStdTBConnector.h"
#include "dbaccess/c_CoVxNimIntfImpl.h"
#include "dbaccess/c_NimLvRecordImpl.h"
#include "dbaccess/c_StdTbAdapterImpl.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string Id(int32_t id) { return IntToKey(11, id); }

class Adapters : public ::testing::Test {
protected:
    TTableTestHost host;
    TFakeStdDbPtr lvDb{new TFakeStdDb('A', 2000)};
    TFakeStdDbPtr otherDb{new TFakeStdDb('A', 2000)};

    // A table object of the test class under a table letter of database 'A'.
    static TTbTest* NewTable(TFakeStdDb& db, char letter) {
        return new TTbTest(db.Interface(), letter, 2000, kTestRecordSize);
    }
    static std::shared_ptr<IStdTB> Ref(TStdTB* table) { return table->AsInterface<IStdTB>(); }
    // A bill-of-quantities record object whose test-table fields say id `id`.
    static std::shared_ptr<TNimLvRecord> LvRecord(int32_t id) {
        auto r = std::make_shared<TNimLvRecord>();
        std::memset(r->GetRecordPointer(), 0, TNimLvRecord::kSize);
        auto* fields = static_cast<t_TestRecord*>(r->GetRecordPointer());
        fields->Id = id;
        fields->Gruppe = 1;
        return r;
    }
};

TEST_F(Adapters, RecordTableGetsTheWritingFaceOthersTheNullFace) {
    TStdTBPtr lvTable(NewTable(*lvDb, 'A'));
    TStdTBPtr other(NewTable(*otherDb, 'B'));
    auto lv = std::make_shared<TStdTbAdapter>(Ref(lvTable.get()), false);
    auto plain = std::make_shared<TStdTbAdapter>(Ref(other.get()), false);
    auto lvFace = lv->StdTbModifying();
    auto nullFace = plain->StdTbModifying();
    EXPECT_NE(std::dynamic_pointer_cast<TStdTbLVRecordModifying>(lvFace), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<TNullStdTbModifying>(nullFace), nullptr);
    EXPECT_EQ(lv->StdTbModifying(), lvFace);  // kept while held

    EXPECT_EQ(lvFace->UpdateRec(LvRecord(5), '1', Id(5)), Id(5));
    EXPECT_EQ(+lvDb->Inserts, 1);
    // A record object that is no LV view is not written.
    EXPECT_EQ(lvFace->UpdateRec(std::make_shared<TTestRecordObject>(), '1', Id(6)), "");
    EXPECT_EQ(+lvDb->Inserts, 1);
    EXPECT_TRUE(lvFace->DeleteRec('1', Id(5)));
    EXPECT_EQ(+lvDb->Deletes, 1);

    EXPECT_EQ(nullFace->UpdateRec(LvRecord(5), '1', Id(5)), "");
    EXPECT_EQ(+otherDb->Inserts, 0);
}

TEST_F(Adapters, NullFaceReportsFailureForWritesItDoesNotMake) {
    TStdTBPtr other(NewTable(*otherDb, 'B'));
    t_TestRecord r;
    other->InitRec(&r);
    r.Gruppe = 1;
    other->UpDateRec(&r, '1', Id(1));
    ASSERT_EQ(other->GetLastError(), 0);

    auto face = std::make_shared<TStdTbAdapter>(Ref(other.get()), false)->StdTbModifying();
    TStrings keys;
    keys.push_back(Id(1));
    TPointerList input{&r};
    EXPECT_FALSE(face->DeleteRec('1', Id(1)));
    EXPECT_FALSE(face->UpdateBatch(&keys, &input));
    EXPECT_EQ(+otherDb->Deletes, 0);
    EXPECT_EQ(otherDb->KeyCount(), 2u);  // the record and its keys stay
}

TEST_F(Adapters, LockingFaceLocksNothing) {
    TStdTBPtr table(NewTable(*lvDb, 'A'));
    auto locking = std::make_shared<TStdTbAdapter>(Ref(table.get()), false)->StdTbLocking();
    EXPECT_EQ(locking->LockRec(Id(1)), 0);
    EXPECT_TRUE(lvDb->RecordLocks.empty());
    EXPECT_EQ(locking->UnLockRec(Id(1)), 0);
}

TEST_F(Adapters, OwningAdapterFreesItsTableWhenGivenAnotherOrWhenItDies) {
    TTbTest* owned = NewTable(*lvDb, 'A');
    auto ownedLink = owned->GetConnector();
    TStdTBPtr kept(NewTable(*otherDb, 'B'));
    auto keptLink = kept->GetConnector();
    {
        auto adapter = std::make_shared<TStdTbAdapter>(Ref(owned), true);
        adapter->SetTB(Ref(kept.get()));
        EXPECT_FALSE(adapter->GetIsOwner());
        EXPECT_FALSE(ownedLink->IsConnected());
    }
    EXPECT_TRUE(keptLink->IsConnected());  // never owned

    TTbTest* second = NewTable(*lvDb, 'C');
    auto secondLink = second->GetConnector();
    std::shared_ptr<IStdTbModifying> face;
    {
        auto adapter = std::make_shared<TStdTbAdapter>(Ref(second), true);
        face = adapter->StdTbModifying();
    }
    EXPECT_TRUE(secondLink->IsConnected());  // the face still holds its adapter
    face.reset();
    EXPECT_FALSE(secondLink->IsConnected());
}

TEST_F(Adapters, ProxyKeepsOneAdapterPerTable) {
    TStdTBPtr a(NewTable(*lvDb, 'A'));
    TStdTBPtr b(NewTable(*otherDb, 'B'));
    TStdTbProxy proxy;
    auto first = proxy.ModifyingForTable(Ref(a.get()));
    EXPECT_EQ(proxy.ModifyingForTable(Ref(a.get())), first);
    EXPECT_EQ(proxy.AdapterCount(), 1);
    auto locking = proxy.LockingForTable(Ref(a.get()));
    EXPECT_NE(locking, nullptr);
    EXPECT_EQ(proxy.AdapterCount(), 1);
    EXPECT_NE(proxy.ModifyingForTable(Ref(b.get())), first);
    EXPECT_EQ(proxy.AdapterCount(), 2);
}

TEST_F(Adapters, FactoryWrapsTheTableThatServesTheRecord) {
    TFakeProviderInstalled installed;
    EXPECT_EQ(TCoFactory::CoCreateStdTbAdapter(nullptr, lvDb->GetAsObject()), nullptr);
    // A record no table serves.
    EXPECT_EQ(TCoFactory::CoCreateStdTbAdapter(LvRecord(1), lvDb->GetAsObject()), nullptr);

    auto made = TCoFactory::CoCreateStdTbAdapter(std::make_shared<TTestRecordObject>(), lvDb->GetAsObject());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->GetIsOwner());
    TStdTB* table = lvDb->GetTable(kTestTableLetter);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(made->GetTB().get(), static_cast<IStdTB*>(table));
    // Asked for its faces, the adapter gives its delegates: the null one for this table.
    EXPECT_NE(std::dynamic_pointer_cast<TNullStdTbModifying>(ModifyingOf(made)), nullptr);
    EXPECT_EQ(ModifyingOf(made), ModifyingOf(made));
    EXPECT_NE(LockingOf(made), nullptr);

    // The table is open now: a second adapter finds it and leaves it to its owner.
    auto found = TCoFactory::CoCreateStdTbAdapter(std::make_shared<TTestRecordObject>(), lvDb->GetAsObject());
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(found->GetIsOwner());
    auto link = table->GetConnector();
    found.reset();
    EXPECT_TRUE(link->IsConnected());
    made.reset();
    EXPECT_FALSE(link->IsConnected());
}

}  // namespace
