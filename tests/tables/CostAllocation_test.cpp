// Cost allocations of catalogue descriptions and the delete of table 'T' of a catalogue database.

#include "CatalogueTestHost.h"

#include "dbaccess/RcrdHeader.h"
#include "tables/general/tb_Kostenverteilung.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using R = t_Kostenverteilung;

class CostAllocation : public CatalogueTest {
protected:
    TStdTBPtr Table{TTbKostenverteilung::Create(KatDb->Interface())};

    static R Row(char kz, int32_t id, int16_t nr) {
        R r = New<TTbKostenverteilung, R>();
        r.Kz = kz;
        r.Id = id;
        r.Nr = nr;
        return r;
    }
    void PutT(TFakeStdDb* db, int32_t beschr, int count) {
        for (int n = 1; n <= count; ++n) {
            t_TableT t{};
            t.IdBeschr = beschr;
            t.Nr = n;
            Put<TTbTableT>(db, t);
        }
    }
};

TEST_F(CostAllocation, KeysOfNewAndSetRows) {
    struct Case {
        char kz;
        int32_t id;
        int16_t nr;
        const char* key;
    } cases[] = {
        {'K', 12, 3, "K00000000012000003"},
        {'\x04', NoId, NoSmallInt, "##################"},  // a new row
        {'A', 7, -4, "A00000000007-00004"},
    };
    for (const Case& c : cases) {
        R r = Row(c.kz, c.id, c.nr);
        Table->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(Shown(Table->GetKeyString('1')), c.key);
    }
    R fresh;
    std::memset(static_cast<void*>(&fresh), 0x55, sizeof fresh);
    Table->InitRecord(&fresh);
    Table->SetKeyString(&fresh, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(Shown(Table->GetKeyString('1')), "##################");
    EXPECT_EQ(+fresh.Wert, 0.0);
    EXPECT_EQ(Table->GetLenIndex('1'), 18);
    EXPECT_EQ(Table->GetLenIndex('2'), 0);
    EXPECT_EQ(Table->GetKeyString('2'), "");
    EXPECT_EQ(Table->GetMaxIndex(), '1');
    EXPECT_EQ(Table->GetNextFreeKey(&fresh, '1', "K0000000001"), "K0000000001");
}

TEST_F(CostAllocation, OldRowsComeOutWithDefaultKeyFieldsAndZeroValues) {
    for (int version : {800, 810, 811}) {
        R r = Row('K', 5, 2);
        r.Text = "Rohbau";
        r.Wert = 12.5;
        r.Header.Version = 700;
        r.Header.RecLen = 80;
        auto view = CoCreateRcrdHeader::Create(&r, 4345);
        EXPECT_TRUE(Table->ConvertRecord(version, *view, *view));
        if (version <= 810) {
            EXPECT_EQ(uint16_t{r.Header.Version}, 811);
            EXPECT_EQ(int32_t{r.Header.RecLen}, 91);
            EXPECT_EQ(r.Kz, '\x04');
            EXPECT_EQ(r.Id, NoId);
            EXPECT_EQ(+r.Nr, NoSmallInt);
            EXPECT_EQ(r.Text.Len, 0);
            EXPECT_EQ(+r.Wert, 0.0);
        } else {
            EXPECT_EQ(uint16_t{r.Header.Version}, 700);
            EXPECT_EQ(r.Id, 5);
            EXPECT_EQ(r.Text.Str(), "Rohbau");
        }
    }
}

TEST_F(CostAllocation, DeleteRoutines) {
    for (char kz : {'K', 'A'})
        for (int32_t id : {7, 70}) Put<TTbKostenverteilung>(KatDb.get(), Row(kz, id, 1));
    Put<TTbKostenverteilung>(KatDb.get(), Row('0', 70, 1));  // its key begins "00000000007"
    // By the index key: the kind character comes first.
    EXPECT_TRUE(DeleteKostenverteilungRecs('1', "A00000000070"));
    EXPECT_EQ(Keys<TTbKostenverteilung>(KatDb.get()),
              (std::vector<std::string>{"000000000070000001", "A00000000007000001", "K00000000007000001",
                                        "K00000000070000001"}));
    // An empty key is refused, not taken as every row.
    EXPECT_TRUE(DeleteKostenverteilungRecs('1', ""));
    EXPECT_EQ(Keys<TTbKostenverteilung>(KatDb.get()).size(), 4u);
    // A description's rows, whatever their kind, and no other.
    EXPECT_TRUE(DeleteKostenverteilungOfBeschr('1', Id11(7)));
    EXPECT_EQ(Keys<TTbKostenverteilung>(KatDb.get()),
              (std::vector<std::string>{"000000000070000001", "K00000000070000001"}));
    EXPECT_TRUE(DeleteKostenverteilungOfBeschr('1', std::string(11, KeyFiller)));
    EXPECT_EQ(Keys<TTbKostenverteilung>(KatDb.get()).size(), 2u);
}

TEST_F(CostAllocation, TableTDeleteTakesEveryRowOfTheKeySmallAndLargeBatches) {
    for (int rows : {3, 150}) {
        PutT(KatDb.get(), 7, rows);
        PutT(KatDb.get(), 8, 2);
        const int deletes = KatDb->Deletes;
        EXPECT_TRUE(DeleteTableTRecs('1', Id11(7)));
        EXPECT_EQ(KatDb->Deletes - deletes, rows);
        EXPECT_EQ(Keys<TTbTableT>(KatDb.get()),
                  (std::vector<std::string>{"0000000000800000000001", "0000000000800000000002"}));
        EXPECT_EQ(KatDb->LockCount, 0);
        EXPECT_TRUE(DeleteTableTRecs('1', Id11(8)));
    }
}

TEST_F(CostAllocation, TableTDeleteRefusesWildcardsUnlessForced) {
    PutT(KatalogDb.get(), 7, 2);
    PutT(KatalogDb.get(), 8, 1);
    EXPECT_TRUE(DeleteKatTableTRecs('1', std::string(1, KeyFiller)));
    EXPECT_TRUE(DeleteKatTableTRecs('1', ""));
    EXPECT_EQ(Keys<TTbTableT>(KatalogDb.get()).size(), 3u);
    EXPECT_TRUE(DeleteKatTableTRecs('1', Id11(8)));
    EXPECT_EQ(Keys<TTbTableT>(KatalogDb.get()).size(), 2u);
    EXPECT_TRUE(DeleteKatDbTableTRecs(KatalogDb->Interface(), '1', std::string(1, KeyFiller), true));
    EXPECT_TRUE(Keys<TTbTableT>(KatalogDb.get()).empty());
    // A row whose key field is unset is not deleted by a wildcard.
    t_TableT t{};
    t.IdBeschr = NoId;
    t.Nr = 1;
    TStdTBPtr tableT(TTbTableT::Create(KatalogDb->Interface()));
    KatalogDb->Put(*tableT, &t, sizeof t);  // laid down as it stands
    ASSERT_EQ(Keys<TTbTableT>(KatalogDb.get()).size(), 1u);
    EXPECT_FALSE(DeleteKatDbTableTRecs(KatalogDb->Interface(), '1', "", true));
    EXPECT_EQ(Keys<TTbTableT>(KatalogDb.get()).size(), 1u);
    // Without a table 'T' class, or without a database, nothing happens.
    EXPECT_TRUE(DeleteKatDbTableTRecs(nullptr, '1', Id11(7), false));
}

}  // namespace
