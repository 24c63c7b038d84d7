// Locations and what hangs on them: location costs, flag rows, relations, link rows, location sums
// and data blocks. Keys per index, rows read back, defaults and save rules, checks, conversions of
// old records, the location's delete cascade and the property-set routines.

#include "CatalogueTestHost.h"
#include "TableCases.h"

#include "dbaccess/RcrdHeader.h"
#include "foundation/GuidEx.h"
#include "platform/streams.h"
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

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace {

// The fixture for the tests below: one fake database in memory and a table object on it for each
// kind of row. The tests lay rows with Put straight into the database and read or delete them
// through the table objects, so a table has to find rows that it did not write itself.
class Locations : public CatalogueTest {
protected:
    // The order of the members matters: C++ initialises them as they are declared, and each table
    // below asks this database for its Interface(). The database is also destroyed last, after the
    // tables made on it.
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
        // The global is set after the base set-up and cleared before the base tear-down. It has to
        // be cleared there, because the database it refers to is a member of the fixture and goes
        // when the test ends.
        gDbTolvy = TolvyDb->Interface();
    }
    void TearDown() override {
        gDbTolvy.reset();
        CatalogueTest::TearDown();
    }

    // The default parent is NoId - 1, not the NoId that a new row carries in ZuLkt. The location
    // check takes this value as the mark of a root and does not look for a parent, so a test that
    // wants the parent looked up has to pass a real id.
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
    // The largest 16-bit value is the one that turns into six #4 in the key of index '2'. The
    // number that a new block carries is one less, 32766, so it has to be set here by hand.
    unnumbered.Nr = 32767;
    // The expected texts follow the fields in index order: a 32-bit id takes eleven digits, a
    // 16-bit number six, a character stands as it is and the code is padded with blanks to 30.
    // Index '3' of the location is parent 2 and position 3, so "00000000002" and "000003". Index
    // '4' puts IdEntity before IdCadApp.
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

    // Each row of `cases` has to be stored before the read back, which looks it up by its expected
    // key. The fresh location and the unnumbered block had only their key texts compared and are
    // not stored.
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
    // The records are packed, and the EXPECT macros take their arguments by reference, which a
    // packed field wider than a byte may not be bound to. The unary plus makes a value of the
    // field first. Single characters have no alignment to miss and go without it.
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
    // A block's owner and number start one below the largest value of their types, unlike the ids
    // of the other tables, which start at NoId. The check of a block falls back to the same
    // 2147483646 when its owner is not found.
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
    // Of the two amounts only the one without a currency is filled: Kosten keeps its 3, while
    // KostenSum went in with -1 and comes back with the base currency.
    EXPECT_EQ(+back.Kosten.IdWaehrung, 3);
    EXPECT_EQ(+back.KostenSum.IdWaehrung, kBaseCurrency);
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(back.UniqueID));
    // The GUID is copied out before `back` is saved and read into again, otherwise the comparison
    // below would hold the field against itself. The second save meets a GUID that is already set
    // and has to leave it.
    const TGUID guid = back.UniqueID;
    Lkt->UpDateRec(&back, '1', Id11(5));
    ASSERT_EQ(Lkt->GetRec(&back, '1', Id11(5)), 0);
    EXPECT_TRUE(TGuidEx::EqualGuids(back.UniqueID, guid));

    auto costs = New<TTbLktKosten, t_LktKosten>();
    costs.IdLkt = 5;
    Put<TTbLktKosten>(TolvyDb.get(), costs);
    // The stored row is read back over the record that was written, so the loop below sees the
    // currencies that the save put in and not the -1 of the new record.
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
    // The base still records the call, so the expected lists stay the same; only its answer is
    // dropped. The base may answer with the default instead: in the location check a Zeilenart of
    // 'Q' comes back as '9', and a check that branches on the value would then never see it.
    char CheckDomain(const std::string& field, char value, char def, const std::string& domain,
                     const std::string& flags) override {
        TRecordingCheck::CheckDomain(field, value, def, domain, flags);
        return value;
    }
};

// Runs the check program of `spec` on a row and returns the row as the check leaves it. The row
// passed in is const and stays as it was. The result is copied out while the record handle still
// lives, since GetRecordPointer points into that record.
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
    // Only these ids are found by the checker. Parent 2 and the two TTbMatR ids therefore stay,
    // while group 3 and reference location 8 are missing and come back as NoId.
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
    // The list is compared whole, so it fixes the order of the checks as well as their arguments.
    // The number after "def" is the value a field gets when its reference is missing: 2147483647
    // is NoId, and the 16-bit IdCadApp has 32767.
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
    // The text is set beforehand so that the hint can be seen to be appended to the message and
    // not to replace it.
    root.Message = "Lkt 6";
    Checked(root, *Lkt, TTbLkt::Spec(), Location(6));
    // Place 2 is where the run above recorded the lookup of ZuLkt, behind the "id" and "checkid"
    // entries. For a root the message stands there instead.
    EXPECT_EQ(root.Calls[2], std::string("msg Lkt 6") + kLktRootHint);
    EXPECT_EQ(root.Message, std::string("Lkt 6") + kLktRootHint);
    // The check needs the record before it too.
    TRecordingCheck alone;
    RunCheck(alone, *Lkt, TTbLkt::Spec(), &lkt, sizeof lkt, false);
    EXPECT_TRUE(alone.Calls.empty());
}

TEST_F(Locations, CheckProgramsOfCostsSumsBlocksFlagsAndLinks) {
    const std::string tolvy = Letter(dfTolvy);
    // Each tag type makes its own instance of the template, so the two have different Class values
    // and `names` can map each to its own table name.
    TStandInTable<struct BauteilTag> bauteil("TTbBauteil");
    TStandInTable<struct TeilmengeTag> teilmenge("TTbTeilmenge");
    auto names = [&](TRecordingCheck& c) {
        c.ClassNames[typeid(TTbLkt)] = "TTbLkt";
        c.ClassNames[bauteil.Class] = "TTbBauteil";
        c.ClassNames[teilmenge.Class] = "TTbTeilmenge";
        // Location 5 and the TTbTeilmenge row 30 are found, nothing else. That decides the results
        // below: the sums with location 6 and the link with IdTL 31 lose those ids to NoId, and
        // the other references stay.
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
    // The copy is taken while the id is still 5, and only its kind is unset. The case can then
    // show that the id survives because no table is looked into, not because a lookup succeeded.
    auto unsetFlags = flags;
    unsetFlags.KzBezug = '\x04';
    // Each case names the full list of checker calls in their order, so a check that is added,
    // dropped or moved shows up here. A block's owner has its own fallback, 2147483646, where the
    // other ids have 2147483647.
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
        // A fresh checker for each case: its Calls grow with each check, and the comparison
        // expects the calls of this case alone.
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
    // The kind comes before the id on both sides, the other way round from the order of the fields
    // in the key. The helper of the same name in the delete tests takes the id first.
    auto relation = [](char kzQuelle, int32_t idQuelle, char kzZiel, int32_t idZiel) {
        auto r = New<TTbBeziehung, t_Beziehung>();
        r.KzQuelle = kzQuelle;
        r.IdQuelle = idQuelle;
        r.KzZiel = kzZiel;
        r.IdZiel = idZiel;
        return r;
    };
    // Each side is checked as kind, then id, and an "isdefault" entry after each step decides
    // whether the check goes on. With source ('O', 99) the lookup misses, IdQuelle becomes NoId,
    // "isdefault IdQuelle" holds and the check ends there. The target keeps its 5 although it was
    // never looked at.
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
        // The checker that keeps kinds is needed for the last case: only if 'Z' survives the
        // domain check does the check get as far as choosing a table for it and dropping the id.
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
    // Traced for the first row: #1 reads as 'X', #0 as '0', 'Q' and the blank as 'N', while 'x',
    // '0', 'N' and 'n' stay as stored. The same bytes under kind 'O' differ in one place, where #0
    // reads as 'N'. The lengths are given because a text built from a plain literal would end at
    // its #0.
    struct Case {
        char kz;
        std::string stored;  // the first flags; the rest 'X'
        std::string read;
    } cases[] = {
        {'T', std::string("\x01\x00Q x0Nn", 8), "X0NNx0Nn"},
        {'O', std::string("\x01\x00Q x0Nn", 8), "XNNNx0Nn"},
        {'B', std::string("\x7F\x1F\xE4X", 4), "NNNX"},
    };
    // Each case gets its own id, so no row takes the place of another.
    int32_t id = 1;
    for (const Case& k : cases) {
        auto row = New<TTbCtryRel, t_CtryRel>();
        row.IdBezug = id;
        row.KzBezug = k.kz;
        // Only the first flags are overwritten. The others keep the 'X' of a new row, which is why
        // the expected text is filled up with 'X' to 31 characters.
        std::memcpy(row.Flags.data(), k.stored.data(), k.stored.size());
        Put<TTbCtryRel>(TolvyDb.get(), row);
        auto back = New<TTbCtryRel, t_CtryRel>();
        ASSERT_EQ(Flags->GetRec(&back, '1', Id11(id) + k.kz), 0);
        EXPECT_EQ(std::string(back.Flags.begin(), back.Flags.end()), k.read + std::string(31 - k.read.size(), 'X'));
        ++id;
    }
    // A row that is not there reads as a new one: every flag 'X'; the read's status stays.
    auto missing = New<TTbCtryRel, t_CtryRel>();
    // New already fills the flags with 'X'. They are zeroed here so that the 'X' found below can
    // only come from the read that fails.
    std::memset(missing.Flags.data(), 0, missing.Flags.size());
    EXPECT_NE(Flags->GetRec(&missing, '1', Id11(77) + 'O'), 0);
    EXPECT_EQ(std::string(missing.Flags.begin(), missing.Flags.end()), std::string(31, 'X'));
}

// ---------------------------------------------------------------------------------------------
// Conversions of old records (5-byte core header: offsets of the current layout less 43)

// An old record of `length` bytes with its length field and table letter.
std::vector<uint8_t> OldRecord(int32_t length, char letter) {
    // The bytes start as zero, so a field that a test does not set reads as 0 or as an empty text.
    // The first five bytes are the length and the table letter; the fields begin at 5.
    std::vector<uint8_t> r(static_cast<size_t>(length), 0);
    std::memcpy(r.data(), &length, 4);
    r[4] = static_cast<uint8_t>(letter);
    return r;
}
template <class V>
void Poke(std::vector<uint8_t>& r, size_t at, V value) {
    // The offsets are not aligned for their types (an int32_t at 5, a double at 69), so values are
    // copied bytewise here and in Peek instead of going through a typed pointer.
    std::memcpy(r.data() + at, &value, sizeof value);
}
void PokeText(std::vector<uint8_t>& r, size_t at, std::string_view text) {
    // Texts are stored with their length in the first byte, then the characters and no end mark. A
    // text takes one byte more than its characters and can hold at most 255 of them.
    r[at] = static_cast<uint8_t>(text.size());
    std::memcpy(r.data() + at + 1, text.data(), text.size());
}
template <class V>
V Peek(const uint8_t* r, size_t at) {
    V v;
    std::memcpy(&v, r + at, sizeof v);
    return v;
}
std::string PeekText(const uint8_t* r, size_t at) { return std::string(reinterpret_cast<const char*>(r) + at + 1, r[at]); }

// Runs Convert(version) on `old` as the table's current record; the record afterwards.
std::vector<uint8_t> Converted(TStdTB& table, const std::vector<uint8_t>& old, int version, bool& ok) {
    // The buffer has to be sized before it is filled, and an old record may have at most these
    // 1000 bytes.
    table.SetTbVarRecLen(1000);
    std::memset(table.GetDbRecord(), 0xEE, 1000);  // what the buffer held before is no part of the result
    std::memcpy(table.GetDbRecord(), old.data(), old.size());
    ok = table.Convert(version);
    // The pointer is fetched again after the conversion and not kept from before it. The length
    // comes from the first four bytes of the record itself, so the returned bytes end where the
    // converted record says it ends, even when the conversion has left the record alone.
    const auto* r = static_cast<const uint8_t*>(table.GetDbRecord());
    return std::vector<uint8_t>(r, r + Peek<int32_t>(r, 0));
}

TEST_F(Locations, ALocationOfVersion700GrowsToTheCurrentLayout) {
    // Before 712: up to 147 bytes; the text at 56, Kosten without a currency at 69, IdCad one
    // Integer at 79, the room data behind it.
    auto old = OldRecord(140, kTableLetterLkt);
    Poke<int32_t>(old, 5, 5);
    PokeText(old, 17, "Flur");
    PokeText(old, 56, "alter Text");
    Poke<double>(old, 69, 12.5);
    old[77] = '9';
    old[78] = 'G';
    Poke<int32_t>(old, 79, 4711);
    Poke<int32_t>(old, 83, 8);
    old[87] = 'X';
    PokeText(old, 88, "1.OG");
    PokeText(old, 95, "R12");
    PokeText(old, 106, "12,5/3");  // up to 139: the record ends before the coordinates' place does
    bool ok = false;
    const auto r = Converted(*Lkt, old, 700, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), 277u);
    const uint8_t* p = r.data();
    // Turns an offset of the current layout, whose header takes 48 bytes, into one of a record
    // with the 5-byte header: the id at 48 is found at 5, and Kosten at 180 is found at 137.
    auto at = [](size_t current) { return current - 43; };
    EXPECT_EQ(Peek<int32_t>(p, at(48)), 5);
    EXPECT_EQ(PeekText(p, at(60)), "Flur");
    EXPECT_EQ(PeekText(p, at(99)), "alter Text");  // into the unused place
    EXPECT_EQ(Peek<double>(p, at(180)), 12.5);
    // The old record held an amount without a currency, so the conversion has to supply one, and
    // it takes the base currency. The summed costs at 262 had no place at all and arrive as 0.0 in
    // the base currency.
    EXPECT_EQ(Peek<int16_t>(p, at(188)), kBaseCurrency);
    EXPECT_EQ(p[at(190)], '9');
    EXPECT_EQ(p[at(191)], 'G');
    // The old IdCad was one number, which becomes IdEntity. The IdCadApp in front of it has no
    // source and gets its unset value, the same 32767 that a new row carries.
    EXPECT_EQ(Peek<int16_t>(p, at(192)), 32767);
    EXPECT_EQ(Peek<int32_t>(p, at(194)), 4711);
    EXPECT_EQ(Peek<int32_t>(p, at(198)), 8);
    EXPECT_EQ(p[at(202)], 'X');
    EXPECT_EQ(PeekText(p, at(203)), "1.OG");
    EXPECT_EQ(PeekText(p, at(210)), "R12");
    EXPECT_EQ(PeekText(p, at(221)), "12,5/3");
    EXPECT_EQ(Peek<double>(p, at(262)), 0.0);
    EXPECT_EQ(Peek<int16_t>(p, at(270)), kBaseCurrency);
    EXPECT_EQ(PeekText(p, at(272)), "");
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(Peek<TGUID>(p, at(303))));
    // Nothing of the buffer's old content leaks into the bytes the steps leave.
    EXPECT_EQ(p[at(99) + 11], 0);
    EXPECT_EQ(p[at(221) + 7], 0);
}

TEST_F(Locations, ALocationOfVersion800KeepsItsRoomDataAndSummedCosts) {
    // 800: 192 bytes; the text at 56, Kosten at 69, IdCad at 81, the room data from 92, KostenSum at 151.
    auto old = OldRecord(192, kTableLetterLkt);
    Poke<int32_t>(old, 5, 6);
    PokeText(old, 56, "Text");
    Poke<double>(old, 69, 3.0);
    Poke<int16_t>(old, 77, 4);
    Poke<int16_t>(old, 81, 2);
    Poke<int32_t>(old, 83, 99);
    PokeText(old, 92, "EG");
    PokeText(old, 99, "R1");
    PokeText(old, 110, "0/0/0");
    Poke<double>(old, 151, 250.0);
    Poke<int16_t>(old, 159, 4);
    PokeText(old, 161, "Raum 7");
    bool ok = false;
    const auto r = Converted(*Lkt, old, 800, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), 277u);
    const uint8_t* p = r.data();
    auto at = [](size_t current) { return current - 43; };
    EXPECT_EQ(PeekText(p, at(99)), "Text");
    EXPECT_EQ(Peek<double>(p, at(180)), 3.0);
    // This layout already has a currency behind each of its two amounts. The 4 has to be carried
    // over, where a record of version 700 gets the base currency.
    EXPECT_EQ(Peek<int16_t>(p, at(188)), 4);
    EXPECT_EQ(Peek<int16_t>(p, at(192)), 2);
    EXPECT_EQ(Peek<int32_t>(p, at(194)), 99);
    EXPECT_EQ(PeekText(p, at(203)), "EG");
    EXPECT_EQ(PeekText(p, at(210)), "R1");
    EXPECT_EQ(PeekText(p, at(221)), "0/0/0");
    EXPECT_EQ(Peek<double>(p, at(262)), 250.0);
    EXPECT_EQ(Peek<int16_t>(p, at(270)), 4);
    EXPECT_EQ(PeekText(p, at(272)), "Raum 7");
    // A record of the current layout is left alone.
    auto current = r;
    const auto again = Converted(*Lkt, current, 807, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(again, current);
}

TEST_F(Locations, ConvertRecordStampsVersion809AndClearsTheUnusedPlace) {
    // The two versions lie on either side of the step. From 808 the new record is stamped 809 and
    // its unused bytes are cleared. From 809 nothing may be touched, which the values 900 and 0x41
    // show by still being there.
    for (int version : {808, 809}) {
        auto oldRec = Location(5), newRec = Location(5);
        newRec.Unused.fill(0x41);
        newRec.Header.Version = 900;
        newRec.Header.RecLen = sizeof newRec;
        auto oldView = CoCreateRcrdHeader::Create(&oldRec, 4345), newView = CoCreateRcrdHeader::Create(&newRec, 4345);
        EXPECT_TRUE(Lkt->ConvertRecord(version, *oldView, *newView));
        EXPECT_EQ(uint16_t{newRec.Header.Version}, version < 809 ? 809 : 900);
        EXPECT_EQ(newRec.Unused[40], version < 809 ? 0 : 0x41);
    }
}

TEST_F(Locations, LinksSumsAndTheCurrencyPassConvert) {
    // Link rows: up to 730 the three texts behind the code character are dropped; later ones move
    // into the first, fourth and fifth assignment code; the record is 589 bytes either way.
    auto link = OldRecord(74, 'J');
    Poke<int32_t>(link, 5, 30);
    Poke<int32_t>(link, 9, 31);
    Poke<double>(link, 13, 2.5);
    link[21] = 'K';
    PokeText(link, 22, "A-123");
    PokeText(link, 32, "Vier");
    // Twenty characters and their length byte fill the places 53 to 73, exactly to the end of the
    // 74-byte record. This text would lose its end if the conversion stopped a byte early.
    PokeText(link, 53, std::string(20, 'f'));
    // The same old bytes are converted twice; only the version passed in decides whether the three
    // texts are kept or dropped.
    for (int version : {730, 760}) {
        bool ok = false;
        const auto r = Converted(*Links, link, version, ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(r.size(), 589u) << version;
        const uint8_t* p = r.data();
        EXPECT_EQ(Peek<int32_t>(p, 9), 31);
        EXPECT_EQ(Peek<double>(p, 13), 2.5);
        EXPECT_EQ(p[21], 'K');
        const bool kept = version > 730;
        EXPECT_EQ(PeekText(p, 117 - 43), kept ? "A-123" : "") << version;
        EXPECT_EQ(PeekText(p, 270 - 43), kept ? "Vier" : "") << version;
        EXPECT_EQ(PeekText(p, 321 - 43), kept ? std::string(20, 'f') : "") << version;
        // The old places of the texts, 22 up to 73, are 52 bytes, and all of them have to be zero
        // for both versions. Moved texts leave no copy behind, since their new places begin at 74.
        EXPECT_EQ(std::count(p + 22, p + 74, 0), 52);
    }
    // Sums: the second block arrives zeroed at 321; a record long enough is left alone.
    auto sums = OldRecord(321, 'K');
    Poke<int32_t>(sums, 5, 5);
    Poke<double>(sums, 9, 1.5);
    // The last number of the old block: it takes the bytes 313 to 320, right before the place
    // where the new block begins. 321 old bytes and 240 zeroed ones make the 561 of the result.
    Poke<double>(sums, 313, 7.0);
    bool ok = false;
    const auto r = Converted(*Sums, sums, 770, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), 561u);
    EXPECT_EQ(Peek<double>(r.data(), 9), 1.5);
    EXPECT_EQ(Peek<double>(r.data(), 313), 7.0);
    EXPECT_EQ(std::count(r.begin() + 321, r.end(), 0), 240);
    // The bytes are the same as before and only the version differs, so from 771 on the record
    // keeps its 321 bytes.
    EXPECT_EQ(Converted(*Sums, sums, 771, ok).size(), 321u);

    // The currency pass converts both amounts of a location.
    TolvyDb->TargetCurrency = 2;
    auto lkt = Location(5);
    lkt.Kosten = t_WaeBetrag{10.0, 1};
    lkt.KostenSum = t_WaeBetrag{20.0, 1};
    // The record length has to be set before the copy, so that the table's buffer has room for the
    // whole location.
    Lkt->SetTbVarRecLen(sizeof lkt);
    std::memcpy(Lkt->GetDbRecord(), &lkt, sizeof lkt);
    ASSERT_TRUE(Lkt->Convert(kCurrencyPassVersion));
    const auto* converted = static_cast<const t_Lkt_3000*>(Lkt->GetDbRecord());
    EXPECT_EQ(+converted->Kosten.IdWaehrung, 2);
    EXPECT_EQ(+converted->KostenSum.IdWaehrung, 2);
}

// ---------------------------------------------------------------------------------------------
// Deletes

// Stands in for the routines of tables this test does not lay rows into: records their calls
// ("name index key", '#' for #4) and answers True; the routines before come back afterwards.
class TRoutineRecorder {
public:
    std::vector<std::string> Calls;
    // Each id may be listed only once. A second entry would save the recorder's own routine as the
    // one before, and the destructor would put that one back last, with a pointer to a recorder
    // that is gone.
    explicit TRoutineRecorder(std::initializer_list<TDeleteRoutineId> ids) {
        for (TDeleteRoutineId id : ids) {
            // Registering answers with the routine that was there before. Null is registered first
            // to get hold of that one, and the recording routine takes its place in the next
            // statement.
            FSaved.emplace_back(id, RegisterDeleteRoutine(id, nullptr));
            RegisterDeleteRoutine(id, [this, id](char index, const std::string& key, const TDeleteArgs&) {
                Calls.push_back(std::string(DeleteRoutineName(id)) + " " + index + " " + Shown(key));
                return true;
            });
        }
    }
    // The recording routines hold a pointer to this object, so they have to be out of the registry
    // before it goes.
    ~TRoutineRecorder() {
        for (auto& [id, routine] : FSaved) RegisterDeleteRoutine(id, routine);
    }

private:
    std::vector<std::pair<TDeleteRoutineId, TDeleteRoutine>> FSaved;
};

}  // namespace

// The host's tables of property-set links and property sets, as a host would lay them out.
#pragma pack(push, 1)
#define t_TestPsLink_FIELDS(X, R)            \
    X(R, FIELD, 0, Header, TDbRecordHeader)  \
    X(R, FIELD, 48, IdLkt, TDbEntityId)      \
    X(R, FIELD, 52, IdPs, TShortString<22>)
// The sizes add up without gaps because of the packing: a header of 48 bytes, an id of 4 and a
// text of 22 characters with its length byte, 23, make the 75 that NIM_LAYOUT states. The property
// set below has no id and comes to 71.
struct t_TestPsLink {
    NIM_FIELDS(t_TestPsLink_FIELDS)
};
NIM_LAYOUT(t_TestPsLink, 75, t_TestPsLink_FIELDS)
#define t_TestPs_FIELDS(X, R)               \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, IdPs, TShortString<22>)
struct t_TestPs {
    NIM_FIELDS(t_TestPs_FIELDS)
};
NIM_LAYOUT(t_TestPs, 71, t_TestPs_FIELDS)
#pragma pack(pop)

namespace {

// Index '1' is the location and then the set, so the links of a location lie together and its id
// alone is enough to begin a walk over them. Index '2' is the set alone and finds links whatever
// their location.
class TTbTestPsLink : public TSpecTableClass<TTbTestPsLink> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        // The key parts and indexes are static because the spec refers to them and outlives the
        // call.
        static constexpr TKeyPart kKey1[] = {NIM_KEY_INT(t_TestPsLink, IdLkt), NIM_KEY_STR(t_TestPsLink, IdPs, 22)};
        static constexpr TKeyPart kKey2[] = {NIM_KEY_STR(t_TestPsLink, IdPs, 22)};
        static constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};
        static const TTableSpec spec{.ClassName = "TTbTestPsLink", .DbKind = dfTolvy, .TableLetter = 'V',
                                     .DbRecLen = 4153, .RecordSize = sizeof(t_TestPsLink),
                                     .Layout = &LayoutOf<t_TestPsLink>(), .Indexes = kIndexes,
                                     .CallerChosenKeys = "1"};
        return spec;
    }
};
// The table has its own letter, 'W' against the 'V' of the links. Both tables lie in the same host
// database, and their rows have to be told apart there.
class TTbTestPs : public TSpecTableClass<TTbTestPs> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        static constexpr TKeyPart kKey1[] = {NIM_KEY_STR(t_TestPs, IdPs, 22)};
        static constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
        static const TTableSpec spec{.ClassName = "TTbTestPs", .DbKind = dfTolvy, .TableLetter = 'W',
                                     .DbRecLen = 4153, .RecordSize = sizeof(t_TestPs),
                                     .Layout = &LayoutOf<t_TestPs>(), .Indexes = kIndexes,
                                     .CallerChosenKeys = "1"};
        return spec;
    }
};

class LocationDeletes : public Locations {
protected:
    // The host's tables lie in a database of their own. A read made to fail here meets only the
    // reads of links and property sets, and the count of reads does not include those of the
    // locations.
    TFakeStdDbPtr HostDb{new TFakeStdDb(CoNimDBType::Create(dfTolvy)->GetKey(), 4153)};
    // Only the routines listed here are replaced by recorders. Those for costs, sums, flags and
    // data blocks are not among them and delete real rows, which the tests check through Rows().
    TRoutineRecorder Others{TDeleteRoutineId::DeleteVariableRecs,   TDeleteRoutineId::DeleteTextHeaderRecs,
                            TDeleteRoutineId::DeleteTextErgHeaderRecs, TDeleteRoutineId::DeleteDokumentRecs,
                            TDeleteRoutineId::DeleteTexteRecs,      TDeleteRoutineId::DeleteTeilmengeRecs,
                            TDeleteRoutineId::UnlinkLvTeilmengeRecs};

    void SetUp() override {
        Locations::SetUp();
        // The tables are given back with Release and not with delete, hence the deleter. They are
        // assigned to globals because the property-set routines take no link table as an argument.
        gTbLktPropertySetLink.reset(TTbTestPsLink::Create(HostDb->Interface()), [](TStdTB* t) { t->Release(); });
        gTbPropertySet.reset(TTbTestPs::Create(HostDb->Interface()), [](TStdTB* t) { t->Release(); });
    }
    void TearDown() override {
        // The globals would outlive the test, while the database their tables were made on goes
        // with the fixture. They have to be emptied before that.
        gTbLktPropertySetLink.reset();
        gTbPropertySet.reset();
        Locations::TearDown();
    }
    // Counts on over all locations of a test, because the first index of a block is its own id
    // alone. Locations 5 and 6 laid one after the other get blocks 1, 2 and 3, 4; starting again
    // at 1 would give two blocks the same key.
    int32_t NextBlockId = 0;
    // A location with a row in every table that hangs on it.
    void LayLocation(int32_t id, int32_t parent = NoId - 1, const char* code = "") {
        StoreLocation(Location(id, parent, code));
        auto costs = New<TTbLktKosten, t_LktKosten>();
        costs.IdLkt = id;
        Put<TTbLktKosten>(TolvyDb.get(), costs);
        auto sums = New<TTbFlriSum, t_FlriSum>();
        sums.IdLkt = id;
        Put<TTbFlriSum>(TolvyDb.get(), sums);
        auto flags = New<TTbCtryRel, t_CtryRel>();
        flags.IdBezug = id;
        flags.KzBezug = 'O';
        Put<TTbCtryRel>(TolvyDb.get(), flags);
        flags.KzBezug = 'B';  // an element's flags under the same number
        Put<TTbCtryRel>(TolvyDb.get(), flags);
        for (int16_t nr : {1, 2}) {
            auto block = New<TTbPB, t_PB>();
            block.Id = ++NextBlockId;
            block.IDBezug = id;
            block.Nr = nr;
            Put<TTbPB>(TolvyDb.get(), block);
        }
    }
    void Link(int32_t location, const char* propertySet) {
        t_TestPsLink link{};
        link.IdLkt = location;
        link.IdPs = propertySet;
        Put<TTbTestPsLink>(HostDb.get(), link);
    }
    void PropertySet(const char* id) {
        t_TestPs ps{};
        ps.IdPs = id;
        Put<TTbTestPs>(HostDb.get(), ps);
    }
    // All rows as texts, table by table in a fixed order, so that one comparison shows both what
    // went and what stayed. The blocks are listed by index '2', which shows their owner and number
    // where index '1' would show only their running id.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const auto& k : Keys<TTbLkt>(TolvyDb.get())) rows.push_back("Lkt " + k);
        for (const auto& k : Keys<TTbLktKosten>(TolvyDb.get())) rows.push_back("Kosten " + k);
        for (const auto& k : Keys<TTbFlriSum>(TolvyDb.get())) rows.push_back("Sum " + k);
        for (const auto& k : Keys<TTbCtryRel>(TolvyDb.get())) rows.push_back("Flags " + k);
        for (const auto& k : Keys<TTbPB>(TolvyDb.get(), '2')) rows.push_back("PB " + k);
        return rows;
    }
    std::vector<std::string> HostRows() {
        std::vector<std::string> rows;
        for (const auto& k : Keys<TTbTestPsLink>(HostDb.get())) rows.push_back("Link " + k);
        for (const auto& k : Keys<TTbTestPs>(HostDb.get())) rows.push_back("Set " + k);
        return rows;
    }
};

// The set's part of a key as the host tables build it: the id filled up with blanks to 22
// characters. The id may not be longer than that, since the difference is unsigned and would wrap
// to a huge count.
std::string Ps(const char* id) { return std::string(id) + std::string(22 - std::strlen(id), ' '); }

TEST_F(LocationDeletes, DeletingALocationTakesWhatHangsOnItAndLeavesItsChildren) {
    LayLocation(5);
    LayLocation(6, 5);  // a child of 5
    Link(5, "A");
    Link(5, "B");
    Link(6, "B");
    // "A" hangs on location 5 alone, "B" on both, and "C" on none from the start. "C" still has to
    // stay, because the delete looks only at the sets whose links it removed and does not search
    // for other orphans.
    for (const char* id : {"A", "B", "C"}) PropertySet(id);

    EXPECT_TRUE(Lkt->DeleteRec('1', Id11(5)));
    // The text headers are addressed by the location's text id and not by its own: 5 + 1073741823
    // = 1073741828. The eleven #4 behind the kind leave the rest of that key open. The other
    // routines get the plain id, with 'O' where the rows can belong to other kinds of owners.
    EXPECT_EQ(Others.Calls, (std::vector<std::string>{
                                "DeleteVariableRecs 2 00000000005O",
                                "DeleteTextHeaderRecs 2 01073741828K###########",
                                "DeleteTextHeaderRecs 2 01073741828L###########",
                                "DeleteTextErgHeaderRecs 2 01073741828K###########",
                                "DeleteTextErgHeaderRecs 2 01073741828L###########",
                                "DeleteDokumentRecs 2 00000000005O",
                                "DeleteTexteRecs 1 00000000005O",
                                "DeleteTeilmengeRecs 3 00000000005",
                                "UnlinkLvTeilmengeRecs 3 00000000005",
                            }));
    // The child stays and still names its parent; the element's flags under the same number stay.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Lkt 00000000006", "Kosten 00000000006", "Sum 00000000006",
                                                "Flags 00000000005B", "Flags 00000000006B", "Flags 00000000006O",
                                                "PB 00000000006000001", "PB 00000000006000002"}));
    auto child = New<TTbLkt, t_Lkt_3000>();
    ASSERT_EQ(Lkt->GetRec(&child, '1', Id11(6)), 0);
    EXPECT_EQ(+child.ZuLkt, 5);
    // The links of 5 are gone, and the set only 5 linked to; the one 6 links to stays.
    EXPECT_EQ(HostRows(), (std::vector<std::string>{"Link 00000000006" + Ps("B"), "Set " + Ps("B"), "Set " + Ps("C")}));
}

TEST_F(LocationDeletes, ALocationFoundByAnotherIndexGoesTheSameWay) {
    LayLocation(5, NoId - 1, "Keller");
    LayLocation(7, NoId - 1, "Dach");
    // The id is not part of this key, so the location has to be read first to learn it. The
    // routines then get the id 5 just as in a delete by index '1', and the same nine calls follow.
    EXPECT_TRUE(Lkt->DeleteRec('6', HostStrToKey("Keller", 30)));
    EXPECT_EQ(Others.Calls.front(), "DeleteVariableRecs 2 00000000005O");
    EXPECT_EQ(Others.Calls.size(), 9u);
    EXPECT_EQ(Keys<TTbLkt>(TolvyDb.get()), (std::vector<std::string>{"00000000007"}));
    EXPECT_EQ(Keys<TTbLktKosten>(TolvyDb.get()), (std::vector<std::string>{"00000000007"}));
    // A code that names no location deletes nothing.
    EXPECT_FALSE(Lkt->DeleteRec('6', HostStrToKey("Garage", 30)));
    EXPECT_EQ(Keys<TTbLkt>(TolvyDb.get()).size(), 1u);
}

TEST_F(LocationDeletes, RefusedDeletesLeaveEverything) {
    LayLocation(1);
    LayLocation(0x3FFFFFFF);  // text id 2147483646: the last that fits
    LayLocation(0x40000000);  // text id 2147483647 would address every owner
    // Adding 1073741823 to this id goes past the 32-bit range, where the id before it only reaches
    // NoId. Both have to be refused.
    LayLocation(0x7FFFFFF0);
    const auto before = Rows();
    // The keys fail for different reasons and so at different points. The literal with the
    // wildcard in the middle is written in two parts, because the digits after \x04 would
    // otherwise be read as part of the hex number; the key has its full eleven characters, 5 + 1 +
    // 5.
    struct Case {
        char index;
        std::string key;
        const char* finding;  // of the location's own refusal; null: the framework's
    } cases[] = {
        {'1', Id11(1), kLktProtectedKept},
        {'1', Id11(0x40000000), kLktTextIdTooLarge},
        {'1', Id11(0x7FFFFFF0), kLktTextIdTooLarge},
        {'1', "", nullptr},
        {'1', std::string(11, '\x04'), nullptr},
        {'1', Id11(5).substr(0, 5) + "\x04" "12345", nullptr},  // a wildcard in the middle
        {'1', Id11(1) + "7", nullptr},                          // longer than the index
        {'3', Id11(99) + "000001", nullptr},                    // no such row
    };
    for (const Case& k : cases) {
        // The findings are cleared for each case, so the first one found below belongs to this
        // delete.
        Findings.clear();
        EXPECT_FALSE(Lkt->DeleteRec(k.index, k.key)) << Shown(k.key);
        EXPECT_EQ(Rows(), before) << Shown(k.key);
        if (k.finding) {
            ASSERT_FALSE(Findings.empty());
            EXPECT_EQ(Findings.front().What, k.finding) << Shown(k.key);
        }
    }
    // No refusal came after a dependent routine had run: what forbids the delete is tested before
    // the first row that hangs on the location is touched.
    EXPECT_TRUE(Others.Calls.empty());
    // The text id is the location's id plus 0x3FFFFFFF. The sum must stay below NoId: 0x3FFFFFFF
    // gives 0x7FFFFFFE and fits, 0x40000000 gives 0x7FFFFFFF and has no answer. A negative id
    // still has one, -5 giving 0x3FFFFFFA.
    EXPECT_EQ(LktTextId(5), 1073741828);
    EXPECT_EQ(LktTextId(0x3FFFFFFF), 0x7FFFFFFE);
    EXPECT_EQ(LktTextId(0x40000000), std::nullopt);
    EXPECT_EQ(LktTextId(NoId), std::nullopt);
    EXPECT_EQ(LktTextId(-5), 0x3FFFFFFA);
    // The last location whose texts can be addressed goes.
    EXPECT_TRUE(Lkt->DeleteRec('1', Id11(0x3FFFFFFF)));
    // Place 1 follows the call for the variables. The refused deletes above recorded nothing, so
    // the calls of this delete start at 0.
    EXPECT_EQ(Others.Calls[1], "DeleteTextHeaderRecs 2 02147483646K###########");
}

TEST_F(LocationDeletes, PropertySetRoutinesWithAndWithoutTheHostsTables) {
    Link(5, "A");
    Link(5, "B");
    Link(6, "B");
    for (const char* id : {"A", "B"}) PropertySet(id);
    // The id of location 5 and the wildcard for the set: the key that stands for all links of that
    // location.
    const std::string all = Id11(5) + HostStrToKey("\x04", 22);
    // Only index '1'; never without a location id.
    EXPECT_FALSE(DeleteLktPropertySetLinks('2', all));
    EXPECT_FALSE(DeleteLktPropertySetLinks('1', std::string(11, '\x04') + "A"));
    EXPECT_FALSE(DeleteLktPropertySetLinks('1', "0005"));
    EXPECT_EQ(HostRows().size(), 5u);
    // Its answer is False also when it deleted.
    EXPECT_FALSE(DeleteLktPropertySetLinks('1', all));
    EXPECT_EQ(HostRows(), (std::vector<std::string>{"Link 00000000006" + Ps("B"), "Set " + Ps("B")}));
    // Sets still linked stay; unlinked ones go, counted per listed id.
    EXPECT_EQ(DeleteOrphanPropertySets({"B"}), 0);
    EXPECT_EQ(DeleteOrphanPropertySets({}), 0);
    PropertySet("C");
    // Only one row goes, yet the answer is 2, because the second "C" is counted although its row
    // is gone by then. The answer is therefore no count of deleted rows.
    EXPECT_EQ(DeleteOrphanPropertySets({"C", "C"}), 2);
    EXPECT_EQ(HostRows().size(), 2u);
    EXPECT_EQ(DeleteOrphanPropertySets({""}), 0);  // an empty id would match every link
    EXPECT_FALSE(DeletePropertySetRec(gTbPropertySet.get(), ""));
    // This routine does not ask for links: "B" goes although location 6 still links to it. Whoever
    // calls it has to have made sure first that the set is an orphan.
    EXPECT_TRUE(DeletePropertySetRec(gTbPropertySet.get(), "B"));

    // Without the host's tables nothing runs: False (0) and a finding, never a crash.
    gTbLktPropertySetLink.reset();
    // Cleared so that the count below holds one finding for each of the three calls that follow.
    Findings.clear();
    EXPECT_FALSE(DeleteLktPropertySetLinks('1', all));
    EXPECT_EQ(DeleteOrphanPropertySets({"B"}), 0);
    EXPECT_FALSE(DeletePropertySetRec(nullptr, "B"));
    ASSERT_EQ(Findings.size(), 3u);
    for (const auto& f : Findings) EXPECT_EQ(f.What, kPropertySetTableUnassigned);
    // The location's delete goes on without them.
    LayLocation(9);
    EXPECT_TRUE(Lkt->DeleteRec('1', Id11(9)));
    EXPECT_TRUE(Keys<TTbLkt>(TolvyDb.get()).empty());
}

// A location whose property-set links cannot all be read stays, and so does every one of its links
// and property sets: the walk over its two links (reads 1 to 3: the first, the second, the end)
// deletes none before it has read them all. Run again without the failure, the delete finishes.
TEST_F(LocationDeletes, ALocationWhoseLinksCannotBeReadKeepsThemAll) {
    // Taken while the host's database is still empty. Each round goes back to it and lays the same
    // links again, since the round before ended with a delete that worked. The locations need no
    // such step: that delete took location 5 and left their table empty.
    const auto state = HostDb->Save();
    for (int failAt : {1, 2, 3}) {
        SCOPED_TRACE("read " + std::to_string(failAt) + " of the links fails");
        HostDb->Restore(*state);
        LayLocation(5);
        Link(5, "A");
        Link(5, "B");
        Link(6, "B");
        for (const char* id : {"A", "B"}) PropertySet(id);
        const std::vector<std::string> before = HostRows();
        Findings.clear();
        // The script is set only now, after the rows are laid and listed, so that the reads it
        // counts begin with those of the delete. It is taken off again before the rows are
        // compared, as that comparison reads too.
        HostDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = failAt});
        EXPECT_FALSE(Lkt->DeleteRec('1', Id11(5)));
        HostDb->ReadScript.reset();
        EXPECT_EQ(Keys<TTbLkt>(TolvyDb.get()), (std::vector<std::string>{Id11(5)}));
        EXPECT_EQ(HostRows(), before);
        EXPECT_TRUE(std::any_of(Findings.begin(), Findings.end(), [](const TDeleteFinding& f) {
            return f.Routine == "DeleteLktPropertySetLinks" && f.What == std::string(kDeleteReadFailed) && f.Status == 4320;
        })) << ::testing::PrintToString(FindingLines());

        // The failed attempt must leave the location in a state from which the same call can
        // finish the work. Nothing is laid again in between.
        EXPECT_TRUE(Lkt->DeleteRec('1', Id11(5)));
        EXPECT_TRUE(Keys<TTbLkt>(TolvyDb.get()).empty());
        EXPECT_EQ(HostRows(), (std::vector<std::string>{"Link 00000000006" + Ps("B"), "Set " + Ps("B")}));
    }
}

// The property-set routines on their own, each with a read of the host's links made to fail: the
// link walk deletes no link (the location's answer False, the routine's own False as always) and
// the orphan test keeps the property set and does not count it, each reported with the read's
// status. The same call without the failure does the work.
TEST_F(LocationDeletes, PropertySetRoutinesDeleteNothingPastAReadThatFails) {
    const std::string all = Id11(5) + HostStrToKey("\x04", 22);
    struct Case {
        const char* What;
        int FailAt;
        std::function<int()> Run;
        // For the routine that always answers False both values are 0. Its success and its failure
        // then differ only in the rows and the findings, which is why both are compared as well.
        int Failed, Done;  // the answers with and without the failure
        const char* Routine;
        const char* Finding;
        std::vector<std::string> After;  // the host's rows after the call without the failure
    } cases[] = {
        {"the location's link walk, its second read", 2, [&] { return int{DeleteLktPropertySetLinksRead('1', all)}; },
         0, 1, "DeleteLktPropertySetLinks", kDeleteReadFailed,
         {"Link 00000000006" + Ps("B"), "Set " + Ps("B"), "Set " + Ps("C")}},
        {"the link walk that always answers False, its second read", 2,
         [&] { return int{DeleteLktPropertySetLinks('1', all)}; }, 0, 0, "DeleteLktPropertySetLinks",
         kDeleteReadFailed, {"Link 00000000006" + Ps("B"), "Set " + Ps("B"), "Set " + Ps("C")}},
        {"the orphan test", 1, [] { return DeleteOrphanPropertySets({"C"}); }, 0, 1, "DeleteOrphanPropertySets",
         kPropertySetLinksUnread,
         {"Link 00000000005" + Ps("A"), "Link 00000000005" + Ps("B"), "Link 00000000006" + Ps("B"), "Set " + Ps("A"),
          "Set " + Ps("B")}},
    };
    const auto state = HostDb->Save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        HostDb->Restore(*state);
        Link(5, "A");
        Link(5, "B");
        Link(6, "B");
        // "C" has no link. The link walks leave it, as they look only at sets whose links they
        // deleted, while the orphan test is asked for it by name and deletes it.
        for (const char* id : {"A", "B", "C"}) PropertySet(id);
        const std::vector<std::string> before = HostRows();
        Findings.clear();
        HostDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.FailAt});
        EXPECT_EQ(c.Run(), c.Failed);
        HostDb->ReadScript.reset();
        EXPECT_EQ(HostRows(), before);
        ASSERT_EQ(Findings.size(), 1u) << ::testing::PrintToString(FindingLines());
        EXPECT_EQ(Findings[0].Routine, c.Routine);
        EXPECT_EQ(Findings[0].What, c.Finding);
        EXPECT_EQ(Findings[0].Status, 4320);

        // The same call runs again on the rows the failed one left, without a restore. It has to
        // do the whole work and report nothing.
        Findings.clear();
        EXPECT_EQ(c.Run(), c.Done);
        EXPECT_EQ(HostRows(), c.After);
        EXPECT_TRUE(Findings.empty()) << ::testing::PrintToString(FindingLines());
    }
}

TEST_F(LocationDeletes, UnitRoutinesDeleteTheirRowsOnly) {
    LayLocation(5);
    LayLocation(6);
    // Here the id comes before the kind, in the order of the key: relation(7, 'B', 5, 'O') has the
    // key "00000000007B00000000005O".
    auto relation = [&](int32_t from, char kzFrom, int32_t to, char kzTo) {
        auto r = New<TTbBeziehung, t_Beziehung>();
        r.IdQuelle = from;
        r.KzQuelle = kzFrom;
        r.IdZiel = to;
        r.KzZiel = kzTo;
        Put<TTbBeziehung>(TolvyDb.get(), r);
    };
    relation(7, 'B', 5, 'O');
    relation(7, 'B', 8, 'B');
    relation(8, 'B', 7, 'B');
    relation(9, 'T', 7, 'B');
    for (int32_t tl : {31, 32}) {
        auto link = New<TTbTLanTM, t_TLanTM>();
        link.IdTM = 30;
        link.IdTL = tl;
        Put<TTbTLanTM>(TolvyDb.get(), link);
    }
    // Eleven of the 17 characters of index '2' are given, so both numbered blocks of owner 5 go.
    EXPECT_TRUE(DeletePBRecs('2', Id11(5)));
    EXPECT_EQ(Keys<TTbPB>(TolvyDb.get(), '2'), (std::vector<std::string>{"00000000006000001", "00000000006000002"}));
    // An empty key and one of nothing but wildcards would match all blocks. Both answer True and
    // delete nothing; the two blocks of location 6 are still there afterwards.
    EXPECT_TRUE(DeletePBRecs('2', ""));
    EXPECT_TRUE(DeletePBRecs('2', std::string(17, '\x04')));
    EXPECT_EQ(Keys<TTbPB>(TolvyDb.get()).size(), 2u);
    // An element's outgoing relations by index '1', its incoming ones by index '2'.
    EXPECT_TRUE(DeleteBeziehungRecs('1', "00000000007B"));
    EXPECT_EQ(Keys<TTbBeziehung>(TolvyDb.get()),
              (std::vector<std::string>{"00000000008B00000000007B", "00000000009T00000000007B"}));
    EXPECT_TRUE(DeleteBeziehungRecs('2', "00000000007B"));
    EXPECT_TRUE(Keys<TTbBeziehung>(TolvyDb.get()).empty());
    // The links of one pair, inside a lock of the database that is released again.
    EXPECT_TRUE(DeleteTLanTMRecs('1', Id11(30) + Id11(31)));
    EXPECT_EQ(Keys<TTbTLanTM>(TolvyDb.get()), (std::vector<std::string>{Id11(30) + Id11(32)}));
    // The count is back at 0, so the lock was released, and the highest count of at least 1 shows
    // that it had been held meanwhile.
    EXPECT_EQ(TolvyDb->LockCount, 0);
    EXPECT_GE(TolvyDb->MaxLockCount, 1);
    // A lock that is not had is not given back: another holder's lock stays.
    TolvyDb->LockDb(true);
    // From here on a request for the lock fails, while the one taken above still counts. Had the
    // routine released a lock it did not get, the count would fall to 0. The result is set back
    // before the test gives up its own lock.
    TolvyDb->LockDbResult = 4319;
    Links->DeleteRec('1', Id11(30) + Id11(32));
    EXPECT_EQ(TolvyDb->LockCount, 1);
    TolvyDb->LockDbResult = 0;
    TolvyDb->UnLockDb();
    // Keys of the wrong length with set characters past the index delete nothing.
    EXPECT_FALSE(DeleteCtryRelRecs('1', "00000000005O1"));
    EXPECT_FALSE(DeleteLktKostenRecs('1', Id11(5) + "9"));
    // Each of these routines takes the rows of one table only: the flags of 5 under 'O', the costs
    // of 5 and the sums of 6. The flags of 5 under 'B', its sums and both locations are still in
    // the list below.
    EXPECT_TRUE(DeleteCtryRelRecs('1', "00000000005O"));
    EXPECT_TRUE(DeleteLktKostenRecs('1', Id11(5)));
    EXPECT_TRUE(DeleteFlriSumRecs('1', Id11(6)));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Lkt 00000000005", "Lkt 00000000006", "Kosten 00000000006",
                                                "Sum 00000000005", "Flags 00000000005B", "Flags 00000000006B",
                                                "Flags 00000000006O", "PB 00000000006000001", "PB 00000000006000002"}));
}

// ---------------------------------------------------------------------------------------------
// Data blocks

class LocationBlocks : public Locations {
protected:
    // The cast holds because the fixture makes Blocks with TTbPB::Create.
    TTbPB& PB() { return static_cast<TTbPB&>(*Blocks); }
    // Pointers and not records: Block hands out references, which have to stay good while the
    // vector grows. Each record owns a block of memory besides itself, so it is freed in two
    // steps, and that before the base tear-down, while the table is still there.
    std::vector<t_PB*> Owned;
    void TearDown() override {
        for (t_PB* r : Owned) {
            PB().FreeRecord(r);
            delete r;
        }
        Locations::TearDown();
    }
    // A caller's record whose block the fixture frees.
    t_PB& Block(int32_t id, std::string_view data = {}) {
        auto* r = new t_PB;
        // A new t_PB has no defined content. InitRec has to come first, because it sets the data
        // pointer to null and the length to 0, and SetData and the later free rely on both.
        PB().InitRec(r);
        r->Id = id;
        r->IDBezug = 5;
        r->Nr = static_cast<int16_t>(id);
        if (!data.empty()) {
            EXPECT_TRUE(SetData(*r, data));
        }
        Owned.push_back(r);
        return *r;
    }
    void Store(t_PB& r) { PB().UpDateRec(&r, '1', Id11(r.Id)); }
    bool Reported(std::string_view text) const {
        for (const std::string& line : Host.Host->DebugLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Bytes that show a misplaced block. The first term repeats after 256 bytes and the second
    // shifts it a little each 251, so byte 0 is 0 but byte 256 is 1 (1792 + 1, cut to eight bits).
    static std::string Pattern(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return s;
    }
};

TEST_F(LocationBlocks, BlocksOfEveryLengthAreStoredBehindTheFixedPartAndReadBack) {
    int32_t id = 1;
    for (size_t length : {size_t{0}, size_t{1}, size_t{1000}, static_cast<size_t>(kPBMaxDataLen)}) {
        SCOPED_TRACE(length);
        const std::string data = Pattern(length);
        t_PB& r = Block(id, data);
        Store(r);
        ASSERT_EQ(PB().GetLastError(), 0);
        const auto stored = TolvyDb->Stored(PB().GetLastRecPos());
        ASSERT_EQ(stored.size(), kPBFixedLen + length);
        // The length is the last field of the fixed part: four bytes at 71, with the data right
        // behind them at 75.
        EXPECT_EQ(Peek<int32_t>(stored.data(), 71), static_cast<int32_t>(length));
        // Compared as a truth value, so that a failure does not print thousands of bytes.
        EXPECT_TRUE(std::string(stored.begin() + kPBFixedLen, stored.end()) == data);
        // A record made only to be read into; its id 0 is never stored, and the read replaces it.
        t_PB& back = Block(0);
        ASSERT_EQ(PB().GetRec(&back, '1', Id11(id)), 0);
        EXPECT_EQ(+back.DataLen, static_cast<int32_t>(length));
        EXPECT_TRUE(DataOf(back) == data);
        ++id;
    }
    // A block larger than a record takes is refused; the record keeps its own.
    t_PB& r = Block(9, "abc");
    EXPECT_FALSE(SetData(r, std::string(static_cast<size_t>(kPBMaxDataLen) + 1, 'x')));
    EXPECT_EQ(DataOf(r), "abc");
}

TEST_F(LocationBlocks, ReadingKeepsALargerCopyAndFreesItForAnEmptyBlock) {
    Store(Block(1, Pattern(10)));
    Store(Block(2));
    // The record already holds 100 bytes when the block of 10 is read into it. The same memory is
    // used again and only DataLen goes down, so the memory behind Data can be larger than DataLen
    // says. Reading the empty block then frees it and leaves null.
    t_PB& r = Block(0, Pattern(100));
    const char* copy = r.Data;
    ASSERT_EQ(PB().GetRec(&r, '1', Id11(1)), 0);
    EXPECT_EQ(+r.Data, copy);
    EXPECT_EQ(+r.DataLen, 10);
    EXPECT_EQ(DataOf(r), Pattern(10));
    ASSERT_EQ(PB().GetRec(&r, '1', Id11(2)), 0);
    EXPECT_EQ(+r.Data, nullptr);
    EXPECT_EQ(+r.DataLen, 0);
    // By index '2' too.
    ASSERT_EQ(PB().GetRec(&r, '2', Id11(5) + "000001"), 0);
    EXPECT_EQ(DataOf(r), Pattern(10));
}

TEST_F(LocationBlocks, StoredLengthsPastTheRecordAreCutAndReported) {
    // What is read is limited by the bytes that are really there behind the 75 of the fixed part:
    // a record of 85 bytes yields 10 though it claims 500, and one of 80 yields 5. A negative
    // length yields none.
    struct Case {
        int32_t claimed;
        size_t stored;  // bytes of the stored record
        std::string data;
    } cases[] = {
        {500, 85, "0123456789"},
        {1 << 30, 80, "01234"},
        {-7, 85, ""},
        {20, 40, ""},  // shorter than the fixed part
    };
    int32_t id = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.claimed);
        Host.Host->DebugLines.clear();
        // At least 96 bytes, since the fixed part and ten data bytes are always copied in, 85 in
        // all, even where fewer are stored afterwards.
        std::vector<uint8_t> stored(std::max<size_t>(k.stored, 96), 0);
        t_PB& laid = Block(id);
        std::memcpy(stored.data(), &laid, kPBFixedLen);
        std::memcpy(stored.data() + 71, &k.claimed, 4);
        std::memcpy(stored.data() + kPBFixedLen, "0123456789", 10);
        TolvyDb->Put(*Blocks, stored.data(), static_cast<int>(k.stored));
        // The record holds old data before the read, so a case that expects an empty block also
        // shows that the old one does not stay.
        t_PB& r = Block(0, "old");
        ASSERT_EQ(PB().GetRec(&r, '1', Id11(id)), 0);
        EXPECT_EQ(DataOf(r), k.data);
        EXPECT_EQ(+r.DataLen, static_cast<int32_t>(k.data.size()));
        // A record shorter than its fixed part holds no length to report.
        if (k.stored >= static_cast<size_t>(kPBFixedLen)) {
            EXPECT_TRUE(Reported("stored data length " + std::to_string(k.claimed)));
        }
        ++id;
    }
    // A sound record is not reported.
    Host.Host->DebugLines.clear();
    Store(Block(50, "abc"));
    t_PB& r = Block(0);
    ASSERT_EQ(PB().GetRec(&r, '1', Id11(50)), 0);
    EXPECT_FALSE(Reported("stored data length"));
}

TEST_F(LocationBlocks, ARecordWhoseLengthAndBlockDisagreeIsNotWritten) {
    // A length without a block, two negative lengths, and a length above the most that a record
    // takes. Writing any of them as it stands would copy from null or from memory past the one
    // byte held.
    struct Case {
        int32_t length;
        bool withBlock;
    } cases[] = {{5, false}, {-1, false}, {-1, true}, {kPBMaxDataLen + 1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        Host.Host->DebugLines.clear();
        t_PB& r = Block(7, k.withBlock ? "x" : "");
        r.DataLen = k.length;
        Store(r);
        EXPECT_NE(PB().GetLastError(), 0);
        EXPECT_TRUE(Keys<TTbPB>(TolvyDb.get()).empty());
        EXPECT_TRUE(Reported("record 7 not written"));
        r.DataLen = k.withBlock ? 1 : 0;  // for the fixture's free
    }
}

// A memory stream that moves only half of what a read or write asks for.
class THalfStream : public TMemoryStream {
public:
    // Both start switched off, so that a test can fill the stream whole and only then make its
    // reads fall short. A request for one byte moves none, as 1 / 2 is 0.
    bool HalfReads = false, HalfWrites = false;
    int64_t Read(void* buffer, int64_t count) override {
        return TMemoryStream::Read(buffer, HalfReads ? count / 2 : count);
    }
    int64_t Write(const void* buffer, int64_t count) override {
        return TMemoryStream::Write(buffer, HalfWrites ? count / 2 : count);
    }
};

TEST_F(LocationBlocks, StreamsCarryTheWholeBlockOrNothing) {
    const std::string data = Pattern(5000);
    t_PB& source = Block(1, data);
    TMemoryStream stream;
    // Leaves the stream with old content and its position at 13. The block has to replace that
    // content and not follow it, and the stream has to be set back to its start, so that it can be
    // handed on for reading as it is.
    stream.WriteBuffer("stale content", 13);
    ASSERT_TRUE(TTbPB::GetVarDataAsStream(source, &stream));
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_TRUE(stream.View() == data);
    t_PB& target = Block(2, "held before");
    ASSERT_TRUE(TTbPB::SetStreamAsVarData(target, &stream));
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_TRUE(DataOf(target) == data);
    EXPECT_EQ(+target.DataLen, 5000);
    // An empty stream empties the block.
    TMemoryStream empty;
    ASSERT_TRUE(TTbPB::SetStreamAsVarData(target, &empty));
    EXPECT_EQ(DataOf(target), "");
    EXPECT_FALSE(TTbPB::GetVarDataAsStream(source, nullptr));
    EXPECT_FALSE(TTbPB::SetStreamAsVarData(target, nullptr));

    // A stream that cannot be read whole leaves the record as it was.
    THalfStream shortReads;
    shortReads.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    shortReads.HalfReads = true;
    t_PB& kept = Block(3, "kept");
    Host.Host->DebugLines.clear();
    EXPECT_FALSE(TTbPB::SetStreamAsVarData(kept, &shortReads));
    // The old block is still whole, so the stream has to be read completely before the record's
    // own data is given up.
    EXPECT_EQ(DataOf(kept), "kept");
    EXPECT_TRUE(Reported("the stream was not taken"));
    // A stream that cannot be written whole holds nothing afterwards.
    THalfStream shortWrites;
    shortWrites.HalfWrites = true;
    EXPECT_FALSE(TTbPB::GetVarDataAsStream(source, &shortWrites));
    // Half of the block did get written, and it must not stay in the stream, where it could be
    // taken for a whole one.
    EXPECT_EQ(shortWrites.Size(), 0);
    EXPECT_TRUE(Reported("the block was not written"));
}

}  // namespace
