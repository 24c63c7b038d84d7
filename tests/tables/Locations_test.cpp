// Locations and what hangs on them: location costs, flag rows, relations, link rows, location sums
// and data blocks. Keys per index, rows read back, defaults and save rules, checks, conversions of
// old records, the location's delete cascade and the property-set routines.

#include "CatalogueTestHost.h"
#include "TableCases.h"

#include "dbaccess/RcrdHeader.h"
#include "foundation/GuidEx.h"
#include "tables/general/Tb_GruppenRechte.h"
#include "tables/general/Tb_MatR.h"
#include "tables/general/pf_LktPropertySet.h"
#include "tables/general/tb_Beziehung.h"
#include "tables/general/tb_CtryRel.h"
#include "tables/general/tb_FlriSum.h"
#include "tables/general/tb_Lkt.h"
#include "tables/general/tb_LktKosten.h"
#include "tables/general/tb_PB.h"
#include "tables/general/tb_TLanTM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

class Locations : public CatalogueTest {
protected:
    TFakeStdDbPtr TolvyDb{new TFakeStdDb(CoNimDBType::Create(dfTolvy)->GetKey(), 4153)};
    TStdTBPtr Lkt{TTbLkt::Create(TolvyDb->Interface())};
    TStdTBPtr Kosten{TTbLktKosten::Create(TolvyDb->Interface())};
    TStdTBPtr Flags{TTbCtryRel::Create(TolvyDb->Interface())};
    TStdTBPtr Relations{TTbBeziehung::Create(TolvyDb->Interface())};
    TStdTBPtr Links{TTbTLanTM::Create(TolvyDb->Interface())};
    TStdTBPtr Sums{TTbFlriSum::Create(TolvyDb->Interface())};
    TStdTBPtr Blocks{TTbPB::Create(TolvyDb->Interface())};

    void SetUp() override {
        CatalogueTest::SetUp();
        gDbTolvy = TolvyDb->Interface();
    }
    void TearDown() override {
        gDbTolvy.reset();
        CatalogueTest::TearDown();
    }

    static t_Lkt_3000 Location(int32_t id, int32_t parent = NoId - 1, const char* code = "") {
        auto r = New<TTbLkt, t_Lkt_3000>();
        r.Id = id;
        r.ZuLkt = parent;
        r.Code = code;
        return r;
    }
    void StoreLocation(const t_Lkt_3000& r) { Put<TTbLkt>(TolvyDb.get(), r); }
    template <class T>
    size_t Count() {
        return Keys<T>(TolvyDb.get()).size();
    }
};

// ---------------------------------------------------------------------------------------------
// Keys, rows, defaults

TEST_F(Locations, KeyTextsOfEveryIndexAndRowsReadBackByEach) {
    auto lkt = Location(5, 2, "EG-Flur");
    lkt.SzPrj = 12;
    lkt.SzLkt = 3;
    lkt.IdCad.IdEntity = 4711;
    lkt.IdCad.IdCadApp = 2;
    lkt.Typ = "RAU";
    lkt.KzLevel = 'G';
    auto costs = New<TTbLktKosten, t_LktKosten>();
    costs.IdLkt = 5;
    auto flags = New<TTbCtryRel, t_CtryRel>();
    flags.IdBezug = 5;
    flags.KzBezug = 'O';
    auto relation = New<TTbBeziehung, t_Beziehung>();
    relation.IdQuelle = 7;
    relation.KzQuelle = 'B';
    relation.IdZiel = 5;
    relation.KzZiel = 'O';
    auto link = New<TTbTLanTM, t_TLanTM>();
    link.IdTM = 30;
    link.IdTL = 31;
    auto sums = New<TTbFlriSum, t_FlriSum>();
    sums.IdLkt = 5;
    auto block = New<TTbPB, t_PB>();
    block.Id = 9;
    block.IDBezug = 5;
    block.Nr = 2;
    auto unnumbered = New<TTbPB, t_PB>();
    unnumbered.Id = 10;
    unnumbered.IDBezug = 5;
    unnumbered.Nr = 32767;
    const TKeyCase cases[] = {
        {Lkt.get(), &lkt, '1', "00000000005"},
        {Lkt.get(), &lkt, '2', "000012"},
        {Lkt.get(), &lkt, '3', "00000000002000003"},
        {Lkt.get(), &lkt, '4', "00000004711000002"},
        {Lkt.get(), &lkt, '5', "RAUG"},
        {Lkt.get(), &lkt, '6', "EG-Flur                       "},
        {Kosten.get(), &costs, '1', "00000000005"},
        {Flags.get(), &flags, '1', "00000000005O"},
        {Relations.get(), &relation, '1', "00000000007B00000000005O"},
        {Relations.get(), &relation, '2', "00000000005O"},
        {Links.get(), &link, '1', "00000000030" "00000000031"},
        {Sums.get(), &sums, '1', "00000000005"},
        {Blocks.get(), &block, '1', "00000000009"},
        {Blocks.get(), &block, '2', "00000000005000002"},
    };
    ExpectKeyTexts(cases);
    EXPECT_EQ(Lkt->GetMaxIndex(), '6');
    EXPECT_EQ(Relations->GetMaxIndex(), '2');
    EXPECT_EQ(Blocks->GetMaxIndex(), '2');
    for (TStdTB* one : {Kosten.get(), Flags.get(), Links.get(), Sums.get()}) EXPECT_EQ(one->GetMaxIndex(), '1');
    // The link rows have one length for every index character; the others none where they have no index.
    EXPECT_EQ(Links->GetLenIndex('2'), 22);
    EXPECT_EQ(Links->GetLenIndex('7'), 22);
    EXPECT_EQ(Relations->GetLenIndex('3'), 0);
    EXPECT_EQ(Flags->GetLenIndex('2'), 0);
    // A fresh location keys its unset fields as #4; 65534 is a position like any other.
    auto fresh = New<TTbLkt, t_Lkt_3000>();
    const TKeyCase unset[] = {{Lkt.get(), &fresh, '2', "065534"}, {Lkt.get(), &fresh, '3', "###########065534"},
                              {Lkt.get(), &fresh, '4', "#################"},
                              {Blocks.get(), &unnumbered, '2', "00000000005######"}};
    ExpectKeyTexts(unset);

    StoreLocation(lkt);
    Put<TTbLktKosten>(TolvyDb.get(), costs);
    Put<TTbCtryRel>(TolvyDb.get(), flags);
    Put<TTbBeziehung>(TolvyDb.get(), relation);
    Put<TTbTLanTM>(TolvyDb.get(), link);
    Put<TTbFlriSum>(TolvyDb.get(), sums);
    Put<TTbPB>(TolvyDb.get(), block);
    ExpectRowsReadBack(cases);
}

TEST_F(Locations, NewRowsCarryTheirDefaults) {
    const auto lkt = New<TTbLkt, t_Lkt_3000>();
    EXPECT_EQ(+lkt.Id, NoId);
    EXPECT_EQ(+lkt.SzPrj, 65534);
    EXPECT_EQ(+lkt.ZuLkt, NoId);
    EXPECT_EQ(+lkt.SzLkt, 65534);
    EXPECT_EQ(+lkt.IdGruppe, NoId);
    EXPECT_EQ(lkt.Zeilenart, '9');
    EXPECT_EQ(lkt.KzLevel, ' ');
    EXPECT_EQ(+lkt.IdCad.IdCadApp, 32767);
    EXPECT_EQ(+lkt.IdCad.IdEntity, NoId);
    EXPECT_EQ(+lkt.ReferenzLkt, NoId);
    EXPECT_EQ(lkt.SatzArt, ' ');
    EXPECT_EQ(+lkt.Kosten.IdWaehrung, -1);
    EXPECT_EQ(+lkt.KostenSum.IdWaehrung, -1);
    const auto costs = New<TTbLktKosten, t_LktKosten>();
    EXPECT_EQ(costs.Kz, ' ');
    for (const t_WaeBetrag& k : costs.Kosten) EXPECT_EQ(+k.IdWaehrung, -1);
    const auto flags = New<TTbCtryRel, t_CtryRel>();
    EXPECT_EQ(flags.KzBezug, '\x04');
    EXPECT_EQ(std::string(flags.Flags.begin(), flags.Flags.end()), std::string(31, 'X'));
    const auto relation = New<TTbBeziehung, t_Beziehung>();
    EXPECT_EQ(relation.KzQuelle, ' ');
    EXPECT_EQ(relation.KzZiel, ' ');
    const auto link = New<TTbTLanTM, t_TLanTM>();
    EXPECT_EQ(link.Kz, ' ');
    EXPECT_EQ(+link.IdTL, NoId);
    const auto block = New<TTbPB, t_PB>();
    EXPECT_EQ(+block.IDBezug, NoId - 1);
    EXPECT_EQ(+block.Nr, 32766);
    EXPECT_EQ(+block.DataLen, 0);
    EXPECT_EQ(+block.Data, nullptr);
}

TEST_F(Locations, SavesFillCurrenciesOfThePathAndTheRowGuid) {
    auto lkt = Location(5);
    lkt.Kosten.IdWaehrung = 3;  // a currency set stays
    StoreLocation(lkt);
    auto back = New<TTbLkt, t_Lkt_3000>();
    ASSERT_EQ(Lkt->GetRec(&back, '1', Id11(5)), 0);
    EXPECT_EQ(+back.Kosten.IdWaehrung, 3);
    EXPECT_EQ(+back.KostenSum.IdWaehrung, kBaseCurrency);
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(back.UniqueID));
    const TGUID guid = back.UniqueID;
    Lkt->UpDateRec(&back, '1', Id11(5));
    ASSERT_EQ(Lkt->GetRec(&back, '1', Id11(5)), 0);
    EXPECT_TRUE(TGuidEx::EqualGuids(back.UniqueID, guid));

    auto costs = New<TTbLktKosten, t_LktKosten>();
    costs.IdLkt = 5;
    Put<TTbLktKosten>(TolvyDb.get(), costs);
    ASSERT_EQ(Kosten->GetRec(&costs, '1', Id11(5)), 0);
    for (const t_WaeBetrag& k : costs.Kosten) EXPECT_EQ(+k.IdWaehrung, kBaseCurrency);
    // Rows of the caller-keyed tables keep the key they are given.
    EXPECT_EQ(Kosten->GetNextFreeKey(&costs, '1', Id11(40)), Id11(40));
    EXPECT_EQ(Sums->GetNextFreeKey(&costs, '1', Id11(40)), Id11(40));
    EXPECT_EQ(Flags->GetNextFreeKey(&costs, '1', "00000000040O"), "00000000040O");
}

}  // namespace
