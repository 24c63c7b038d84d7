// The Bm tables: keys of every index, the text of any length moved between the stored record and the
// caller's buffer, and the user stamps a content gets on saving.

#include "HandedOutKeys.h"
#include "TablesTestHost.h"

#include "foundation/KeyTexts.h"
#include "tables/boq/tb_BmContent.h"
#include "tables/boq/tb_BmLink.h"
#include "tables/boq/tb_BmLocation.h"
#include "tables/boq/tb_BmPath.h"
#include "tables/boq/tb_BmRelation.h"
#include "tables/boq/tb_BmText.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class BmTables : public TablesTest {
protected:
    TFakeStdDbPtr BmDb{new TFakeStdDb('Q', kBmDbRecLen)};
    std::shared_ptr<IStdDB> Db() { return BmDb->Interface(); }
};

TEST_F(BmTables, KeyTextsOfEveryIndex) {
    TStdTBPtr locations(TTbBmLocation::Create(Db()));
    t_BmLocation l;
    locations->InitRec(&l);
    EXPECT_EQ(+l.Byte137, 5);
    EXPECT_EQ(+l.Byte138, 6);
    l.Id = 5, l.OwnerTable = "UC", l.OwnerKey = "00000000009";
    locations->SetKeyString(&l, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(Shown(locations->GetKeyString('1')), "00000000005");
    const std::string key2 = locations->GetKeyString('2');
    ASSERT_EQ(key2.size(), 85u);
    EXPECT_EQ(locations->GetLenIndex('2'), 85);
    EXPECT_EQ(key2[73], KeyFiller) << "kind 0 at position 74";
    l.Kind = 2;
    locations->SetKeyString(&l, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(locations->GetKeyString('2')[73], 'C');
    // Read back: a #4 kind gives 0.
    t_BmLocation back;
    locations->InitRec(&back);
    back.Kind = 7;
    ASSERT_TRUE(locations->SetKeyString(&back, '2', key2));
    EXPECT_EQ(+static_cast<const t_BmLocation*>(locations->GetDbRecord())->Kind, 0);

    TStdTBPtr paths(TTbBmPath::Create(Db()));
    t_BmPath p;
    paths->InitRec(&p);
    p.IdLocation = 5, p.SzPath = 2;
    paths->SetKeyString(&p, static_cast<char>('1' | 0x80), "");
    // The index is longer than its fields: the key text fills it with #4, as the key file does.
    EXPECT_EQ(Shown(paths->GetKeyString('1')), "00000000005000002#####");
    EXPECT_EQ(paths->GetLenIndex('1'), 22);

    TStdTBPtr relations(TTbBmRelation::Create(Db()));
    t_BmRelation r;
    relations->InitRec(&r);
    r.Kind = 1, r.IdA = 5, r.SzA = 1, r.IdB = 6, r.SzB = 2;
    relations->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(relations->GetKeyString('1'), "B0000000000500000100000000006000002");
    EXPECT_EQ(relations->GetKeyString('2'), "B0000000000600000200000000005000001");
    EXPECT_EQ(relations->GetKeyString('3'), "B0000000000500000000006");
    EXPECT_EQ(relations->GetKeyString('4'), "B0000000000600000000005");
    EXPECT_EQ(relations->GetMaxIndex(), '4');

    TStdTBPtr links(TTbBmLink::Create(Db()));
    t_BmLink k;
    links->InitRec(&k);
    k.Id = 11, k.IdContent = 6, k.SzLink = 1;
    links->SetKeyString(&k, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(links->GetKeyString('2'), "00000000006000001");

    TStdTBPtr texts(TTbBmText::Create(Db()));
    t_BmText t{};
    texts->InitRec(&t);
    t.Kind = 3, t.IdOwner = 6, t.SzText = 4;
    texts->SetKeyString(&t, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(texts->GetKeyString('1'), "D00000000006000004");
    // Paths, relations and texts are keyed by their owners: the key given stays.
    EXPECT_EQ(texts->GetNextFreeKey(&t, '1', "given"), "given");
    EXPECT_EQ(relations->GetNextFreeKey(&r, '1', "given"), "given");
}

TEST_F(BmTables, TextsOfAnyLengthThroughTheCallersBuffer) {
    TStdTBPtr texts(TTbBmText::Create(Db()));
    t_BmText t{};
    texts->InitRec(&t);
    t.Kind = 3, t.IdOwner = 6, t.SzText = 1;
    SetText(t, std::string(300, 'x'));
    texts->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
    ASSERT_EQ(texts->GetLastError(), 0);
    t.SzText = 2;
    SetText(t, "");
    texts->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
    ASSERT_EQ(texts->GetLastError(), 0);
    texts->FreeRecord(&t);
    EXPECT_EQ(+t.Text, nullptr);
    EXPECT_EQ(+t.TextLen, 0);

    // A caller with a smaller buffer gets it grown, the text and a #0 behind it.
    t_BmText small{};
    texts->InitRec(&small);
    SetText(small, std::string(100, 'y'));
    ASSERT_EQ(texts->GetRec(&small, '1', "D00000000006000001"), 0);
    EXPECT_EQ(+small.TextLen, 300);
    EXPECT_EQ(TextOf(small), std::string(300, 'x'));
    EXPECT_EQ(small.Text[300], '\0');
    // The empty text: length 0, the buffer kept until FreeRecord.
    char* const buffer = small.Text;
    ASSERT_EQ(texts->GetRec(&small, '1', "D00000000006000002"), 0);
    EXPECT_EQ(+small.TextLen, 0);
    EXPECT_EQ(+small.Text, buffer);
    texts->FreeRecord(&small);
    EXPECT_EQ(+small.Text, nullptr);
}

TEST_F(BmTables, ASavedContentGetsTheUserStampsItLacks) {
    TStdTBPtr contents(TTbBmContent::Create(Db()));
    t_BmContent fresh;
    contents->InitRec(&fresh);
    EXPECT_EQ(+fresh.Byte52, 5);
    EXPECT_EQ(+fresh.CreatedById, -1);
    EXPECT_EQ(+fresh.ChangedById, -1);
    Host.Host->LockUserEntry = "a|b|c|17|e";
    t_BmContent c = fresh;
    c.Id = 1;
    ASSERT_TRUE(contents->ValidateRecordBeforeUpdate(&c));
    EXPECT_EQ(+c.CreatedById, 17);
    EXPECT_EQ(c.CreatedByName.Str(), "Tester");
    EXPECT_EQ(+c.ChangedById, 17);
    // A stamp with an id keeps it, also with an empty name.
    t_BmContent kept = fresh;
    kept.CreatedById = 5;
    ASSERT_TRUE(contents->ValidateRecordBeforeUpdate(&kept));
    EXPECT_EQ(+kept.CreatedById, 5);
    EXPECT_EQ(kept.CreatedByName.Str(), "");
    EXPECT_EQ(+kept.ChangedById, 17);
    // Not a number in the user's line: no id.
    Host.Host->LockUserEntry = "a|b|c|x";
    t_BmContent none = fresh;
    ASSERT_TRUE(contents->ValidateRecordBeforeUpdate(&none));
    EXPECT_EQ(+none.CreatedById, NoId);
}

// The Bm tables' unused initialisation leaves the caller's record as it is; a table without a word of
// its own on it (the texts) sets the record up as InitRecord does.
TEST_F(BmTables, TheUnusedInitialisationLeavesTheRecordAlone) {
    struct Case {
        const char* Class;
        TSpecTable* Table;
        bool AsInitRecord;
    };
    const Case cases[] = {
        {"TTbBmLocation", TTbBmLocation::Create(Db()), false}, {"TTbBmPath", TTbBmPath::Create(Db()), false},
        {"TTbBmContent", TTbBmContent::Create(Db()), false},   {"TTbBmRelation", TTbBmRelation::Create(Db()), false},
        {"TTbBmLink", TTbBmLink::Create(Db()), false},         {"TTbBmText", TTbBmText::Create(Db()), false},
        {"TTbTexte", TTbTexte::Create(nullptr), true},
    };
    for (const Case& c : cases) {
        TStdTBPtr owner(c.Table);
        const size_t size = static_cast<size_t>(c.Table->Spec().RecordSize);
        std::vector<uint8_t> record(size, 0x55), initialised(size, 0x55);
        c.Table->NotUsedInitRec(record.data());
        if (c.AsInitRecord) c.Table->InitRecord(initialised.data());
        EXPECT_EQ(record, initialised) << c.Class;
        if (c.AsInitRecord) {
            EXPECT_NE(record, std::vector<uint8_t>(size, 0x55)) << c.Class;
        }
    }
}

// Relations of one location whose keys hold SzA unset before set fields, on the in-memory
// database: every key a walk hands out reads, updates and deletes its own relation.
TEST_F(BmTables, EveryKeyAWalkHandsOutNamesItsOwnRelation) {
    HandedOutKeys rows(BmRelationCase(), Db());
    rows.PutAll();
    rows.CheckEveryWalk();
}

}  // namespace
