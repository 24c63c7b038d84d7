// Tables whose index-'1' keys hold an unset field (#4) before set ones, on real files: rows that
// differ only behind the unset field are each read, updated and deleted by every key a walk hands
// out for them, and a caller's own key with #4 in it is still a search whose #4 matches anything.

#include "DataModelOnFiles.h"
#include "HandedOutKeys.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbkernel/BmRecords.h"
#include "dbaccess/io_Y32.h"
#include "dbkernel/DbKernel.h"
#include "foundation/KeyTexts.h"
#include "tables/boq/tb_Einheit.h"
#include "tables/general/tb_Ansatz.h"
#include "tables/general/tb_MatIdent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The Bm database has no kind of the data model: the test gives it a letter of its own.
constexpr char kBmLetter = 'Q';

const std::vector<THandedOutKeysCase>& Cases() {
    static const std::vector<THandedOutKeysCase> cases{
        BmRelationCase(),
        // IdMat, IDKaGr, Nr1, Nr2.
        {"MatIdent",
         [](const std::shared_ptr<IStdDB>& db) -> TStdTB* { return TTbMatIdent::Create(db); },
         {IntPart(9) + IntPart(kUnset) + WordPart(1) + WordPart(2), IntPart(9) + IntPart(kUnset) + WordPart(1) + WordPart(kUnset),
          IntPart(9) + IntPart(kUnset) + WordPart(kUnset) + WordPart(2), IntPart(9) + IntPart(4) + WordPart(1) + WordPart(2),
          IntPart(9) + IntPart(kUnset) + WordPart(3) + WordPart(1)},
         offsetof(t_MatIdent, Id3), ""},
        // Gruppe, IdEinheit: a key whose first field is unset begins with #4.
        {"Einheit",
         [](const std::shared_ptr<IStdDB>& db) -> TStdTB* { return TTbEinheit::Create(db); },
         {SmallPart(kUnset) + SmallPart(1), SmallPart(kUnset) + SmallPart(2), SmallPart(3) + SmallPart(1)},
         offsetof(t_Einheit, Sortierung), ""},
        // IdBezug, KzBezug (unset: #4, its default), IdTeilmenge.
        {"Ansatz",
         [](const std::shared_ptr<IStdDB>& db) -> TStdTB* { return TTbAnsatz::Create(db); },
         {IntPart(5) + KeyFiller + IntPart(1), IntPart(5) + KeyFiller + IntPart(2), IntPart(5) + 'L' + IntPart(1),
          IntPart(5) + 'L' + IntPart(3)},
         offsetof(t_Ansatz, Formel), ""},
    };
    return cases;
}

TNimDBFileTyp KindOf(const THandedOutKeysCase& c) {
    const std::string name = c.Name;
    return name == "MatIdent" ? dfKR : name == "Einheit" ? dfStamm : dfAnsatz;
}

// The database of one case's table in the folder.
class TableOnFiles : public DataModelOnFiles {
protected:
    TStdDbPtr Db;
    std::vector<TStdTBPtr> Tables;

    virtual const THandedOutKeysCase& Case() = 0;

    void SetUp() override {
        DataModelOnFiles::SetUp();
        RegisterBmDatabaseType(kBmLetter);
        OpenDb();
    }
    void TearDown() override {
        CloseDb();
        SetDatabaseType(kBmLetter, {});
        DataModelOnFiles::TearDown();
    }
    void OpenDb() {
        if (std::string(Case().Name) == "BmRelation") {
            Db.reset(new TStdDb("BM", CoNimPathType::Create(' '), kBmLetter, kDataModelIndexCount, kDataModelKeyLength));
            Db->SetDbPath(Host.dir);
        } else {
            Db = Open("DB", KindOf(Case()));
        }
        Tables = MakeTablesOf(Db->Interface());
    }
    void CloseDb() {
        Tables.clear();
        Db->DbClose(true);
        Db.reset();
    }
};

class HandedOutKeysOnFiles : public TableOnFiles, public ::testing::WithParamInterface<THandedOutKeysCase> {
protected:
    const THandedOutKeysCase& Case() override { return GetParam(); }
};

TEST_P(HandedOutKeysOnFiles, EveryKeyOfEveryWalkReadsUpdatesAndDeletesItsOwnRow) {
    {
        HandedOutKeys rows(Case(), Db->Interface());
        rows.PutAll();
        rows.CheckEveryWalk();
    }
    // A new database object on the same files, as a new process opens them.
    CloseDb();
    OpenDb();
    HandedOutKeys rows(Case(), Db->Interface());
    rows.CheckEveryWalk();
}

INSTANTIATE_TEST_SUITE_P(Tables, HandedOutKeysOnFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<THandedOutKeysCase>& info) { return info.param.Name; });

}  // namespace

class CallersKeysOnFiles : public TableOnFiles {
protected:
    const THandedOutKeysCase& Case() override {
        static const THandedOutKeysCase relations = BmRelationCase();
        return relations;
    }
};

// The key a walk hands out for a relation with SzA unset names that relation; the same key as a
// caller writes it, #4 for #0, is a search: a read takes the first relation of the location, and a
// delete by it is refused and deletes nothing. A write by that full key writes the relation stored
// under it and adds none.
TEST_F(CallersKeysOnFiles, AWalksKeyNamesItsRowWhereACallersKeyWithTheWildcardSearches) {
    HandedOutKeys rows(Case(), Db->Interface());
    rows.PutAll();
    const std::map<std::string, std::string> before = rows.Rows();
    TStdTBPtr relations(TTbBmRelation::Create(Db->Interface()));
    t_BmRelation r;
    relations->InitRec(&r);
    const std::string own = RelationKey(1, 5, kUnset, 7, kUnset);
    // Every walk hands it out with #0 for the first #4.
    const std::string walked = own.substr(0, 12) + '\0' + own.substr(13);
    for (const auto& [walk, keys] : rows.Walks())
        EXPECT_NE(std::find(keys.begin(), keys.end(), walked), keys.end()) << walk;
    EXPECT_EQ(rows.Read(walked), own);
    EXPECT_EQ(rows.Read(own), RelationKey(1, 5, kUnset, kUnset, 3)) << "the location's first relation";

    EXPECT_FALSE(relations->DeleteRec('1', own));
    EXPECT_EQ(relations->GetLastError(), kIoKeyHoldsWildcard);
    EXPECT_EQ(rows.Rows(), before);

    relations->InitRec(&r);
    r.Kind = 1, r.IdA = 5, r.IdB = 7, r.CreatedDate = 0x3939;  // payload "99"
    relations->UpDateRec(&r, '1', own);
    EXPECT_EQ(relations->GetLastError(), 0);
    std::map<std::string, std::string> expected = before;
    expected[own] = "99";
    EXPECT_EQ(rows.Rows(), expected);

    EXPECT_TRUE(relations->DeleteRec('1', walked));
    expected.erase(own);
    EXPECT_EQ(rows.Rows(), expected);
}
