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
#include "tables/general/tb_YAdrBez.h"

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

// ---------------------------------------------------------------------------------------------
// Checks

std::string Letter(TNimDBFileTyp kind) { return std::string(1, CoNimDBType::Create(kind)->GetKey()); }

// A checker that takes every domain value as valid, so that the checks behind it see it.
class TKeepingCheck : public TRecordingCheck {
public:
    char CheckDomain(const std::string& field, char value, char def, const std::string& domain, int flags) override {
        TRecordingCheck::CheckDomain(field, value, def, domain, flags);
        return value;
    }
};

template <class R>
R Checked(IDataCheck& check, TStdTB& table, const TTableSpec& spec, const R& row) {
    auto record = RunCheck(check, table, spec, &row, sizeof row);
    R out;
    std::memcpy(&out, record->GetRecordPointer(), sizeof out);
    return out;
}

TEST_F(Locations, LocationCheckTellsARootAndChecksEveryReference) {
    const std::string tolvy = Letter(dfTolvy), kr = Letter(dfKR), contro = Letter(dfContro);
    TRecordingCheck check;
    check.ClassNames[typeid(TTbLkt)] = "TTbLkt";
    check.ClassNames[typeid(TTbGruppenRechte)] = "TTbGruppenRechte";
    check.ClassNames[typeid(TTbMatR)] = "TTbMatR";
    check.Existing = {{"TTbLkt", 2}, {"TTbMatR", 1}, {"TTbMatR", 77}};
    auto lkt = Location(5, 2);
    lkt.IdGruppe = 3;
    lkt.Zeilenart = 'Q';
    lkt.KzLevel = 'G';
    lkt.IdCad.IdCadApp = 1;
    lkt.IdCad.IdEntity = 77;
    lkt.ReferenzLkt = 8;
    lkt.SatzArt = 'X';
    const auto out = Checked(check, *Lkt, TTbLkt::Spec(), lkt);
    EXPECT_EQ(check.Calls, (std::vector<std::string>{
                               "id 5",
                               "checkid Id 5 after 5",
                               "fk ZuLkt 2 def 2147483647 " + tolvy + " TTbLkt",
                               "fk IdGruppe 3 def 2147483647 " + contro + " TTbGruppenRechte",
                               "domain Zeilenart 'Q' def '9'",
                               "domain KzLevel 'G' def ' '",
                               "fk IdCAD.IdDrawing 1 def 32767 " + kr + " TTbMatR",
                               "fk IdCAD.IdEntity 77 def 2147483647 " + kr + " TTbMatR",
                               "fk ReferenzLkt 8 def 2147483647 " + tolvy + " TTbLkt",
                               "domain SatzArt 'X' def ' '",
                           }));
    EXPECT_EQ(+out.ZuLkt, 2);
    EXPECT_EQ(+out.IdGruppe, NoId);
    EXPECT_EQ(out.Zeilenart, '9');
    EXPECT_EQ(+out.IdCad.IdCadApp, 1);
    EXPECT_EQ(+out.ReferenzLkt, NoId);
    EXPECT_EQ(out.SatzArt, 'X');

    // A root is no fault: its parent is not looked for and the message says why.
    TRecordingCheck root;
    root.Message = "Lkt 6";
    Checked(root, *Lkt, TTbLkt::Spec(), Location(6));
    EXPECT_EQ(root.Calls[2], std::string("msg Lkt 6") + kLktRootHint);
    EXPECT_EQ(root.Message, std::string("Lkt 6") + kLktRootHint);
    // The check needs the record before it too.
    TRecordingCheck alone;
    RunCheck(alone, *Lkt, TTbLkt::Spec(), &lkt, sizeof lkt, false);
    EXPECT_TRUE(alone.Calls.empty());
}

TEST_F(Locations, CheckProgramsOfCostsSumsBlocksFlagsAndLinks) {
    const std::string tolvy = Letter(dfTolvy);
    TStandInTable<struct BauteilTag> bauteil("TTbBauteil");
    TStandInTable<struct TeilmengeTag> teilmenge("TTbTeilmenge");
    auto names = [&](TRecordingCheck& c) {
        c.ClassNames[typeid(TTbLkt)] = "TTbLkt";
        c.ClassNames[bauteil.Class] = "TTbBauteil";
        c.ClassNames[teilmenge.Class] = "TTbTeilmenge";
        c.Existing = {{"TTbLkt", 5}, {"TTbTeilmenge", 30}};
    };
    struct Case {
        const char* what;
        std::function<void(IDataCheck&)> run;
        std::vector<std::string> calls;
    };
    auto costs = New<TTbLktKosten, t_LktKosten>();
    costs.IdLkt = 5;
    auto sums = New<TTbFlriSum, t_FlriSum>();
    sums.IdLkt = 6;
    auto block = New<TTbPB, t_PB>();
    block.Id = 9;
    block.IDBezug = 5;
    auto link = New<TTbTLanTM, t_TLanTM>();
    link.IdTM = 30;
    link.IdTL = 31;
    auto flags = New<TTbCtryRel, t_CtryRel>();
    flags.IdBezug = 5;
    flags.KzBezug = 'O';
    auto unsetFlags = flags;
    unsetFlags.KzBezug = '\x04';
    const Case cases[] = {
        {"costs", [&](IDataCheck& c) { Checked(c, *Kosten, TTbLktKosten::Spec(), costs); },
         {"id 5", "fk IdLkt 5 def 2147483647 " + tolvy + " TTbLkt", "isdefault IdLkt"}},
        {"sums", [&](IDataCheck& c) { EXPECT_EQ(+Checked(c, *Sums, TTbFlriSum::Spec(), sums).IdLkt, NoId); },
         {"id 6", "fk IdLkt 6 def 2147483647 " + tolvy + " TTbLkt", "isdefault IdLkt"}},
        {"block", [&](IDataCheck& c) { Checked(c, *Blocks, TTbPB::Spec(), block); },
         {"id 9", "checkid Id 9 after 9", "fk IDBezug 5 def 2147483646 " + tolvy + " TTbLkt"}},
        {"link", [&](IDataCheck& c) { EXPECT_EQ(+Checked(c, *Links, TTbTLanTM::Spec(), link).IdTL, NoId); },
         {"id 30", "msg IdTL=31", "fk IdTM 30 def 2147483647 " + tolvy + " TTbTeilmenge",
          "fk IdTL 31 def 2147483647 " + tolvy + " TTbBauteil"}},
        {"flags", [&](IDataCheck& c) { Checked(c, *Flags, TTbCtryRel::Spec(), flags); },
         {"id 5", "msg KzBezug='O'", "domain KzBezug 'O' def '\x04'", "fk IdBezug 5 def 2147483647 " + tolvy + " TTbLkt",
          "isdefault IdBezug"}},
        // An unset kind leaves the id alone.
        {"unset flags", [&](IDataCheck& c) { EXPECT_EQ(+Checked(c, *Flags, TTbCtryRel::Spec(), unsetFlags).IdBezug, 5); },
         {"id 5", "msg KzBezug='\x04'", "domain KzBezug '\x04' def '\x04'", "isdefault IdBezug"}},
    };
    for (const Case& k : cases) {
        TRecordingCheck check;
        names(check);
        k.run(check);
        EXPECT_EQ(check.Calls, k.calls) << k.what;
    }
    // A kind the checker lets through but that names no table: the id is dropped.
    TKeepingCheck keeping;
    names(keeping);
    flags.KzBezug = 'Q';
    EXPECT_EQ(+Checked(keeping, *Flags, TTbCtryRel::Spec(), flags).IdBezug, NoId);
}

TEST_F(Locations, RelationCheckStopsAtAnUnsetSide) {
    const std::string tolvy = Letter(dfTolvy), office = Letter(dfYOffice);
    auto relation = [](char kzQuelle, int32_t idQuelle, char kzZiel, int32_t idZiel) {
        auto r = New<TTbBeziehung, t_Beziehung>();
        r.KzQuelle = kzQuelle;
        r.IdQuelle = idQuelle;
        r.KzZiel = kzZiel;
        r.IdZiel = idZiel;
        return r;
    };
    struct Case {
        t_Beziehung row;
        std::vector<std::string> calls;
        int32_t idQuelle, idZiel;
    } cases[] = {
        {relation(' ', 5, 'O', 5), {"domain KzQuelle ' ' def ' '", "isdefault KzQuelle"}, 5, 5},
        // The source is checked and found missing: the target side is not looked at.
        {relation('O', 99, 'O', 5),
         {"domain KzQuelle 'O' def ' '", "isdefault KzQuelle", "fk IdQuelle 99 def 2147483647 " + tolvy + " TTbLkt",
          "isdefault IdQuelle"},
         NoId, 5},
        {relation('O', 5, 'A', 12),
         {"domain KzQuelle 'O' def ' '", "isdefault KzQuelle", "fk IdQuelle 5 def 2147483647 " + tolvy + " TTbLkt",
          "isdefault IdQuelle", "domain KzZiel 'A' def ' '", "isdefault KzZiel",
          "fk IdZiel 12 def 2147483647 " + office + " TTbYAdrBez", "isdefault IdZiel"},
         5, 12},
        // A target kind outside the six letters that the checker keeps names no table.
        {relation('O', 5, 'Z', 7),
         {"domain KzQuelle 'O' def ' '", "isdefault KzQuelle", "fk IdQuelle 5 def 2147483647 " + tolvy + " TTbLkt",
          "isdefault IdQuelle", "domain KzZiel 'Z' def ' '", "isdefault KzZiel", "isdefault IdZiel"},
         5, NoId},
    };
    for (const Case& k : cases) {
        TKeepingCheck check;
        check.ClassNames[typeid(TTbLkt)] = "TTbLkt";
        check.ClassNames[typeid(TTbYAdrBez)] = "TTbYAdrBez";
        check.Existing = {{"TTbLkt", 5}, {"TTbYAdrBez", 12}};
        const auto out = Checked(check, *Relations, TTbBeziehung::Spec(), k.row);
        EXPECT_EQ(check.Calls, k.calls) << k.row.KzQuelle << k.row.KzZiel;
        EXPECT_EQ(+out.IdQuelle, k.idQuelle);
        EXPECT_EQ(+out.IdZiel, k.idZiel);
    }
}

// ---------------------------------------------------------------------------------------------
// Flags read back

TEST_F(Locations, FlagsAreNormalisedOnEveryRead) {
    struct Case {
        char kz;
        std::string stored;  // the first flags; the rest 'X'
        std::string read;
    } cases[] = {
        {'T', std::string("\x01\x00Q x0Nn", 8), "X0NNx0Nn"},
        {'O', std::string("\x01\x00Q x0Nn", 8), "XNNNx0Nn"},
        {'B', std::string("\x7F\x1F\xE4X", 4), "NNNX"},
    };
    int32_t id = 1;
    for (const Case& k : cases) {
        auto row = New<TTbCtryRel, t_CtryRel>();
        row.IdBezug = id;
        row.KzBezug = k.kz;
        std::memcpy(row.Flags.data(), k.stored.data(), k.stored.size());
        Put<TTbCtryRel>(TolvyDb.get(), row);
        auto back = New<TTbCtryRel, t_CtryRel>();
        ASSERT_EQ(Flags->GetRec(&back, '1', Id11(id) + k.kz), 0);
        EXPECT_EQ(std::string(back.Flags.begin(), back.Flags.end()), k.read + std::string(31 - k.read.size(), 'X'));
        ++id;
    }
    // A row that is not there reads as a new one: every flag 'X'; the read's status stays.
    auto missing = New<TTbCtryRel, t_CtryRel>();
    std::memset(missing.Flags.data(), 0, missing.Flags.size());
    EXPECT_NE(Flags->GetRec(&missing, '1', Id11(77) + 'O'), 0);
    EXPECT_EQ(std::string(missing.Flags.begin(), missing.Flags.end()), std::string(31, 'X'));
}

}  // namespace
