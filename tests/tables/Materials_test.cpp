// Materials, cost-group rates and material identifications.

#include "CatalogueTestHost.h"

#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/c_StdDBProvider.h"
#include "foundation/YGlobals.h"
#include "tables/general/Tb_KaGrR.h"
#include "tables/general/Tb_MatR.h"
#include "tables/general/pf_Waehrung.h"
#include "tables/general/tb_MatIdent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Checks the material, cost-group and material identification tables against a fake database,
// KRDb, over which each table object is created. Rows go in through the Put helpers or UpDateRec;
// a test then calls a table routine and looks at the keys left in the fake, its LockCount and the
// entries in Findings. Conversion tests use no rows: they lay an old record's bytes into the
// table's own record buffer, which Convert rewrites in place. Failures of reads or deletes are
// scripted on the fake just before the call and taken away before the remaining rows are counted.
// CostGroups adds a currency source, put in by SetUp and taken out by TearDown.
class Materials : public CatalogueTest {
protected:
    // Created while the fixture is constructed, before SetUp runs, so KRDb has to exist by then.
    TStdTBPtr Table{TTbMatR::Create(KRDb->Interface())};
    TTbMatR& M() { return static_cast<TTbMatR&>(*Table); }

    // Without a sort argument SORT keeps NoId - 1, the value InitRecord gives it. Tests that walk
    // or delete by index 3 pass a sort of their own.
    static t_KrMAT_736 Material(char kind, int32_t supplier, int32_t id, int32_t sort = NoId - 1) {
        auto r = New<TTbMatR, t_KrMAT_736>();
        r.KZMD = kind;
        r.IDLIEF = supplier;
        r.ID = id;
        r.SORT = sort;
        return r;
    }
    // Nr1 and Nr2 stay at their defaults, so two identifications of one material need different
    // groups to get different keys.
    void PutIdent(int32_t mat, int32_t group) {
        auto r = New<TTbMatIdent, t_MatIdent>();
        r.IdMat = mat;
        r.IDKaGr = group;
        Put<TTbMatIdent>(KRDb.get(), r);
    }
};

TEST_F(Materials, DefaultsAndKeys) {
    t_KrMAT_736 r;
    // The fill of 0x55 makes a field that InitRecord forgets show up as a wrong value instead of a
    // chance zero.
    std::memset(static_cast<void*>(&r), 0x55, sizeof r);
    M().InitRecord(&r);
    EXPECT_EQ(r.KZMD, '\0');
    // The unary plus yields a temporary value, because the EXPECT macros take their arguments by
    // reference and would otherwise bind to the field inside the record. WMAN is copied to a local
    // below for the same purpose.
    EXPECT_EQ(+r.ID, NoId);
    EXPECT_EQ(+r.IDLIEF, NoId);
    EXPECT_EQ(+r.IDKAGR, NoId);
    EXPECT_EQ(r.FAKTOR, 2147483647.0);
    EXPECT_EQ(r.KZWMAN, 'N');
    const t_WaeBetrag wman = r.WMAN;
    EXPECT_EQ(wman.IdWaehrung, -1);
    EXPECT_EQ(+r.ZU, 0.0);
    EXPECT_EQ(+r.SORT, NoId - 1);

    r = Material('M', 4, 12, 30);
    r.CODE = "Z-100";
    // Bit 7 on the index letter means that the keys come from the record; the string argument is
    // then left empty. One call serves all three indexes read below.
    M().SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    // Index 1 is kind, supplier and id: 'M', then 4 and 12, each padded with zeros to 11 digits.
    // Index 2 is kind, CODE filled up with blanks, and supplier; index 3 is SORT alone.
    EXPECT_EQ(M().GetKeyString('1'), "M0000000000400000000012");
    EXPECT_EQ(M().GetKeyString('2'), "MZ-100                                   00000000004");
    EXPECT_EQ(M().GetKeyString('3'), "00000000030");
    EXPECT_EQ(M().GetMaxIndex(), '3');
    t_KrMAT_736 back = Material('D', 0, 0);
    // Without bit 7 the key string is taken apart into the table's own record. Hence the check
    // reads GetDbRecord, where the kind is the key's 'V' and not the 'D' of the record passed in,
    // and CODE has lost its padding.
    M().SetKeyString(&back, '2', "VZ-100                                   00000000004");
    const auto& cur = *static_cast<const t_KrMAT_736*>(M().GetDbRecord());
    EXPECT_EQ(cur.KZMD, 'V');
    EXPECT_EQ(cur.CODE.Str(), "Z-100");
    EXPECT_EQ(+cur.IDLIEF, 4);
}

TEST_F(Materials, NextFreeKeys) {
    // Supplier 4 of this record must not leak into the keys: without bit 7 an empty given key on
    // index 1 yields kind 'M' and supplier 1. On index 3 a given key comes back unchanged, and an
    // empty one starts at 0.
    t_KrMAT_736 caller = Material('M', 4, 0);
    struct Case {
        char index;
        std::string given;
        std::string expected;
    } empty[] = {
        {'1', "M" + Id11(4), "M" + Id11(4) + Id11(1)},
        {'1', "", "M" + Id11(1) + Id11(1)},
        {'1', "D", "D" + Id11(1) + Id11(1)},
        {'3', "", Id11(0)},
        {'3', Id11(40), Id11(40)},
    };
    for (const Case& c : empty) EXPECT_EQ(M().GetNextFreeKey(&caller, c.index, c.given), c.expected) << c.given;

    Put<TTbMatR>(KRDb.get(), Material('M', 4, 5, 20));
    Put<TTbMatR>(KRDb.get(), Material('M', 6, 9, 21));
    // The next id counts within one kind and supplier: supplier 4 has id 5 and gets 6, supplier 6
    // has 9 and gets 10, supplier 5 has no row and starts at 1 although rows lie on both sides of
    // it. Index 3 counts over the whole table, so the highest SORT 21 gives 22.
    Case filled[] = {
        {'1', "M" + Id11(4), "M" + Id11(4) + Id11(6)},
        {'1', "M" + Id11(6), "M" + Id11(6) + Id11(10)},
        {'1', "M" + Id11(5), "M" + Id11(5) + Id11(1)},
        {'3', "", Id11(22)},
    };
    for (const Case& c : filled) EXPECT_EQ(M().GetNextFreeKey(&caller, c.index, c.given), c.expected) << c.given;
    // With bit 7 the caller's record supplies the key and gets the new one.
    caller = Material('M', 6, NoId);
    EXPECT_EQ(M().GetNextFreeKey(&caller, static_cast<char>('1' | 0x80), ""), "M" + Id11(6) + Id11(10));
    EXPECT_EQ(+caller.ID, 10);
}

// A key follows from the last one: where it could not be read, no key is handed out (an insert
// by it writes nothing), on an empty table as on a filled one.
TEST_F(Materials, NoFreeKeyOverRowsThatCannotBeRead) {
    t_KrMAT_736 caller = Material('M', 4, 0);
    // The empty table has to come first, since the row put in for the second round stays.
    for (const bool filled : {false, true}) {
        if (filled) Put<TTbMatR>(KRDb.get(), Material('M', 4, 5, 20));
        for (const char index : {'1', '3'}) {
            // A new script for each call makes that call's own first read the one that fails.
            KRDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = 1});
            EXPECT_EQ(M().GetNextFreeKey(&caller, index, index == '1' ? "M" + Id11(4) : ""), "") << filled << index;
            EXPECT_EQ(M().GetLastError(), 4320);
        }
    }
    KRDb->ReadScript.reset();
    // The failed attempts leave nothing behind: the one row, with id 5 and SORT 20, now gives 6
    // and 21.
    EXPECT_EQ(M().GetNextFreeKey(&caller, '1', "M" + Id11(4)), "M" + Id11(4) + Id11(6));
    EXPECT_EQ(M().GetNextFreeKey(&caller, '3', ""), Id11(21));
}

TEST_F(Materials, DeletingAMaterialTakesItsIdentifications) {
    Put<TTbMatR>(KRDb.get(), Material('M', 4, 12));
    Put<TTbMatR>(KRDb.get(), Material('M', 4, 13));
    PutIdent(12, 1);
    PutIdent(12, 2);
    PutIdent(13, 1);
    // Id 120 starts with the digits of 12. Padded to 11 digits the two keys differ, so the delete
    // for 12 must leave this identification alone.
    PutIdent(120, 1);
    EXPECT_TRUE(M().DeleteRec('1', "M" + Id11(4) + Id11(12)));
    EXPECT_EQ(Keys<TTbMatR>(KRDb.get()), std::vector<std::string>{"M" + Id11(4) + Id11(13)});
    const auto idents = Keys<TTbMatIdent>(KRDb.get());
    ASSERT_EQ(idents.size(), 2u);
    EXPECT_TRUE(idents[0].starts_with(Id11(13)));
    EXPECT_TRUE(idents[1].starts_with(Id11(120)));
    // Locks taken during the delete have to be given back by the time it returns.
    EXPECT_EQ(KRDb->LockCount, 0);
    // A material that cannot be read is not deleted, nor are identifications of the key's id.
    EXPECT_FALSE(M().DeleteRec('1', "M" + Id11(4) + Id11(120)));
    EXPECT_EQ(Keys<TTbMatIdent>(KRDb.get()).size(), 2u);
}

// Only a delete by the material's id takes its identifications; one by another index deletes the
// material alone.
TEST_F(Materials, OnlyADeleteByIdTakesTheIdentifications) {
    struct Case {
        char index;
        int32_t id;
        size_t identsLeft;  // of the deleted material
    };
    PutIdent(99, 1);  // another material's, which stays
    for (const Case& c : {Case{'1', 21, 0}, Case{'2', 22, 2}, Case{'3', 23, 2}}) {
        SCOPED_TRACE(c.index);
        // Id, SORT and CODE all follow c.id, so whichever index the case uses, its key names this
        // one material.
        t_KrMAT_736 material = Material('M', 4, c.id, c.id);
        material.CODE = "Z-" + std::to_string(c.id);
        Put<TTbMatR>(KRDb.get(), material);
        PutIdent(c.id, 1);
        PutIdent(c.id, 2);
        M().SetKeyString(&material, static_cast<char>(c.index | 0x80), "");
        EXPECT_TRUE(M().DeleteRec(c.index, M().GetKeyString(c.index)));
        // Each round must end without materials, as the next one expects to find only its own.
        EXPECT_TRUE(Keys<TTbMatR>(KRDb.get()).empty());
        const auto idents = Keys<TTbMatIdent>(KRDb.get());
        // Counted by id prefix and not by the total, because the identifications kept in the round
        // for index 2 are still there in the round for index 3.
        EXPECT_EQ(std::count_if(idents.begin(), idents.end(),
                                [&](const std::string& k) { return k.starts_with(Id11(c.id)); }),
                  static_cast<std::ptrdiff_t>(c.identsLeft));
        EXPECT_EQ(std::count_if(idents.begin(), idents.end(), [](const std::string& k) { return k.starts_with(Id11(99)); }),
                  1);
        EXPECT_EQ(KRDb->LockCount, 0);
    }
}

// A conversion tells the database provider whether the rows predate the address ids of 734; the
// currency pass leaves that alone.
TEST_F(Materials, AConversionTellsTheProviderAboutOldAddressIds) {
    InitStdDBProvider();
    auto provider = GetAppContext();
    ASSERT_NE(provider, nullptr);
    struct Case {
        int version;
        bool before;  // the flag before the call
        bool after;
    };
    // For ordinary versions the flag starts at the opposite of the expected value, so a call that
    // did nothing would fail: 733 must turn it on, 734 must turn it off. The currency pass is
    // tried with both values, as it has to keep either.
    const Case cases[] = {
        {700, false, true},  {733, false, true},  {734, true, false},
        {812, true, false},  {kCurrencyPassVersion, true, true}, {kCurrencyPassVersion, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        provider->SetChangeAdrId(c.before);
        t_KrMAT_736 r = Material('M', 4, 12);
        M().SetTbVarRecLen(515);
        // Convert works on the table's own record buffer, so the record is laid there instead of
        // being passed in.
        std::memcpy(M().GetDbRecord(), &r, sizeof r);
        M().Convert(c.version);
        EXPECT_EQ(provider->GetChangeAdrId(), c.after);
    }
    // The test gives up its own pointer first, so that it holds none to the provider when that is
    // finalized.
    provider.reset();
    FinalizeStdDBProvider();
}

TEST_F(Materials, ControlTableKeepsOnlyTheKnownKinds) {
    int sort = 1;
    for (char kind : {'D', 'X', 'M', '\0', 'V'}) {
        // The counter serves as id and SORT, which keeps the keys distinct: 'X' gets 2 and the
        // kind #0 gets 4.
        const t_KrMAT_736 r = Material(kind, 1, sort, sort);
        KRDb->Put(M(), &r, sizeof r);
        ++sort;
    }
    // Belongs to the 'X' row, id 2. It must be gone afterwards, which shows that the clean-up
    // takes identifications along with the material.
    PutIdent(2, 1);
    EXPECT_TRUE(M().ControlTable());

    // The kind-#0 row goes too: the key the walk hands out for it names that row alone.
    std::vector<char> kinds;
    for (const std::string& k : Keys<TTbMatR>(KRDb.get())) kinds.push_back(k[0]);
    EXPECT_EQ(kinds, (std::vector<char>{'D', 'M', 'V'}));
    EXPECT_TRUE(Keys<TTbMatIdent>(KRDb.get()).empty());
    EXPECT_TRUE(Findings.empty());
}

// A search key that begins with #0 would be taken for the first row of all: refused, nothing goes.
TEST_F(Materials, ASearchKeyBeginningWithNulDeletesNothing) {
    Put<TTbMatR>(KRDb.get(), Material('D', 1, 1, 1));
    // The string is built by count because a literal "\0" converted to std::string would end at
    // the #0 and come out empty.
    EXPECT_FALSE(M().DeleteRec('1', std::string(1, '\0') + IntToKey(11, 1)));
    EXPECT_EQ(Keys<TTbMatR>(KRDb.get()).size(), 1u);
    ASSERT_EQ(Findings.size(), 1u);
    EXPECT_EQ(Findings[0].What, kDeleteRefusedKey);
}

TEST_F(Materials, ControlTableStopsAtADeleteThatFails) {
    Put<TTbMatR>(KRDb.get(), Material('D', 1, 1, 1));
    Put<TTbMatR>(KRDb.get(), Material('X', 1, 2, 2));
    KRDb->DeleteFailures = {4627, 4627, 4627};
    EXPECT_FALSE(M().ControlTable());  // would walk for ever, restarting at the last key
    KRDb->DeleteFailures.clear();
    // The 'X' row that should have gone is still there along with 'D': a failed delete takes
    // nothing.
    EXPECT_EQ(Keys<TTbMatR>(KRDb.get()).size(), 2u);
    ASSERT_FALSE(Findings.empty());
    EXPECT_EQ(Findings.back().Routine, "TTbMatR.ControlTable");
}

// A walk that could not read its rows is not at their end: the clean-up answers failure, says
// so, and the rows it did not reach stay.
TEST_F(Materials, ControlTableStopsAtARowsReadThatFails) {
    Put<TTbMatR>(KRDb.get(), Material('D', 1, 1, 1));
    Put<TTbMatR>(KRDb.get(), Material('X', 1, 2, 2));
    Put<TTbMatR>(KRDb.get(), Material('M', 1, 3, 3));
    struct Case {
        const char* what;
        TFakeReadScript script;
    } cases[] = {
        {"the first read", {.FailAt = 1}},
        {"the step back to the row to go", {.FailAt = 2}},
        {"every read", {.FailAt = 1, .FromThenOn = true}},
    };
    for (const Case& c : cases) {
        // Emptied for each case, since exactly one finding is expected per failed run.
        Findings.clear();
        KRDb->ReadScript = std::make_shared<TFakeReadScript>(c.script);
        EXPECT_FALSE(M().ControlTable()) << c.what;
        KRDb->ReadScript.reset();
        EXPECT_EQ(Keys<TTbMatR>(KRDb.get()).size(), 3u) << c.what;
        ASSERT_EQ(Findings.size(), 1u) << c.what;
        EXPECT_EQ(Findings[0].Routine, "TTbMatR.ControlTable");
        EXPECT_EQ(Findings[0].What, kDeleteReadFailed);
        EXPECT_EQ(Findings[0].Status, 4320);
    }
    // Read, the unknown kind goes as before.
    Findings.clear();
    EXPECT_TRUE(M().ControlTable());
    EXPECT_EQ(Keys<TTbMatR>(KRDb.get()).size(), 2u);
    EXPECT_TRUE(Findings.empty());
}

TEST_F(Materials, AManualPriceGetsTheFoldersCurrency) {
    t_KrMAT_736 r = Material('M', 1, 1);
    // The record goes in with the unset currency -1 from InitRecord. The check is made on the row
    // read back, so it covers what was stored and not only the caller's copy.
    M().UpDateRec(&r, '1', "M" + Id11(1) + Id11(1));
    t_KrMAT_736 stored;
    ASSERT_EQ(M().GetRec(&stored, '1', "M" + Id11(1) + Id11(1)), 0);
    const t_WaeBetrag wman = stored.WMAN;
    EXPECT_EQ(wman.IdWaehrung, kBaseCurrency);
}

TEST_F(Materials, OldMaterialRecordsAreConverted) {
    // Version 700, 396 bytes: WMAN gains its currency (398), then the article and EAN texts widen (468).
    std::vector<uint8_t> old(396, 0);
    const int32_t len = 396;
    std::memcpy(old.data(), &len, 4);
    // Texts are stored as a length byte followed by the characters: the article has its length 3
    // at 75 and its text from 76, and the EAN follows at 91.
    old[75] = 3;
    std::memcpy(old.data() + 76, "A-1", 3);
    old[91] = 2;
    std::memcpy(old.data() + 92, "E9", 2);
    old[107] = 4;
    std::memcpy(old.data() + 108, "Sand", 4);
    const double amount = 12.5, zu = 3.0;
    // Amount and ZU lie side by side at 376 and 384. The new 2-byte currency goes between them, so
    // ZU must be moved and not overwritten.
    std::memcpy(old.data() + 376, &amount, 8);
    std::memcpy(old.data() + 384, &zu, 8);
    M().SetTbVarRecLen(515);
    std::memcpy(M().GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(M().Convert(700));
    const auto* r = static_cast<const uint8_t*>(M().GetDbRecord());
    t_KrMAT_736 now;
    std::memset(static_cast<void*>(&now), 0, sizeof now);
    // The stored part of the struct begins at byte 43, so the 468 converted bytes fill bytes 43 to
    // 510 and can be read through the named fields.
    std::memcpy(reinterpret_cast<uint8_t*>(&now) + 43, r, 468);
    EXPECT_EQ(now.IDARTIKEL.Str(), "A-1");
    EXPECT_EQ(now.IDEAN.Str(), "E9");
    EXPECT_EQ(now.BEZ.Str(), "Sand");
    const t_WaeBetrag wman = now.WMAN;
    EXPECT_EQ(wman.Betrag, 12.5);
    EXPECT_EQ(wman.IdWaehrung, -1);
    EXPECT_EQ(+now.ZU, 3.0);
    int32_t newLen;
    // The first four bytes hold the record's own length, which Convert has to raise from 396 to
    // 468.
    std::memcpy(&newLen, r, 4);
    EXPECT_EQ(newLen, 468);
}

class CostGroups : public Materials {
protected:
    TStdTBPtr Groups{TTbKaGrR::Create(KRDb->Interface())};
    TFakeStdDbPtr StammCurrencies{new TFakeStdDb(CoNimDBType::Create(dfStamm)->GetKey(), 460)};
    std::string NationalCode;
    TNationalCurrencyCodeSource OldSource;

    void SetUp() override {
        Materials::SetUp();
        gDbStamm = StammCurrencies->Interface();
        ClearCurrencyList();
        // The source reads NationalCode at the time it is called, so a test can set the code after
        // SetUp. It holds this fixture's address, which is why TearDown must put the old source
        // back.
        OldSource = SetNationalCurrencyCodeSource([this] { return NationalCode; });
    }
    void TearDown() override {
        // The currency list outlives a single test, so it is emptied before and after; otherwise
        // entries loaded under one test could answer in another.
        ClearCurrencyList();
        SetNationalCurrencyCodeSource(std::move(OldSource));
        Materials::TearDown();
    }
    t_KrKAGR_729 SavedGroup() {
        auto r = New<TTbKaGrR, t_KrKAGR_729>();
        r.KZKA = 'A';
        r.ID = 1;
        // The one amount that already has a currency, 31; saving must leave it as it is while the
        // others are filled in.
        r.SOKOW = {2.0, 31};
        Groups->UpDateRec(&r, '1', "AD" + Id11(1));
        t_KrKAGR_729 stored;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(Groups->GetRec(&stored, '1', "AD" + Id11(1)), 0);
        return stored;
    }
};

TEST_F(CostGroups, AmountsWithoutCurrencyGetTheNationalOne) {
    // Written in lower case, the code must still lead to currency id 49.
    NationalCode = "dem";
    const t_KrKAGR_729 stored = SavedGroup();
    for (const t_WaeBetrag a : {stored.MATW, stored.RSVW, stored.MLAVR, stored.MLBS}) EXPECT_EQ(a.IdWaehrung, 49);
    const t_WaeBetrag kept = stored.SOKOW;
    EXPECT_EQ(kept.IdWaehrung, 31);
}

TEST_F(CostGroups, AnUnknownNationalCurrencyLeavesThemUnset) {
    NationalCode = "XYZ";
    const t_KrKAGR_729 stored = SavedGroup();
    for (const t_WaeBetrag a : {stored.MATW, stored.RSVW, stored.MLAVR, stored.MLBS})
        EXPECT_EQ(a.IdWaehrung, -1);  // not the 0 of the cache's empty row
}

TEST_F(CostGroups, KeysChecksAndOldRecords) {
    auto r = New<TTbKaGrR, t_KrKAGR_729>();
    EXPECT_EQ(r.KZTYP, 'D');
    r.KZKA = 'B';
    r.ID = 3;
    Groups->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(Groups->GetKeyString('1'), "BD" + Id11(3));
    // Unlike the material table, this one counts no id up: the given key comes back as it is.
    EXPECT_EQ(Groups->GetNextFreeKey(&r, '1', "given"), "given");

    auto rec = std::dynamic_pointer_cast<TSpecRecord>(
        Host.Registry->NewRecordObject(CoNimDBType::Create(dfKR)->GetKey(), kTableLetterKaGrR));
    auto pred = std::dynamic_pointer_cast<TSpecRecord>(
        Host.Registry->NewRecordObject(CoNimDBType::Create(dfKR)->GetKey(), kTableLetterKaGrR));
    ASSERT_TRUE(rec && pred);
    auto& g = *static_cast<t_KrKAGR_729*>(rec->GetRecordPointer());
    g = r;
    // A type outside the allowed values, to make the check fall back to the default. The
    // predecessor's ID 2 below is what ID 3 is compared with.
    g.KZTYP = 'Q';
    static_cast<t_KrKAGR_729*>(pred->GetRecordPointer())->ID = 2;
    TRecordingCheck check;
    Groups->DoValidateRecord(check, rec, pred);
    // The order of the calls is part of the expectation. KZKA has #0 as its default, which is
    // appended as a single character because a literal would end there.
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 3", std::string("domain KZKA 'B' def '") + '\0' + "'",
                                                     "checkid Id 3 after 2", "domain KZTYP 'Q' def 'D'"}));
    EXPECT_EQ(g.KZTYP, 'D');

    // Version 700, 387 bytes: each of the five amounts gains a currency -1 behind its 8 bytes.
    std::vector<uint8_t> old(387, 0);
    const int32_t len = 387;
    std::memcpy(old.data(), &len, 4);
    const double amounts[] = {1, 2, 3, 4, 5};
    const size_t oldAt[] = {18, 42, 58, 90, 98};
    // Each amount moves by 2 bytes for every currency inserted before it: the last, at 98, has
    // four before it and lands at 106. All five make 387 + 10 = 397 bytes, and the type at the old
    // end moves from 386 to 396.
    for (int i = 0; i < 5; ++i) std::memcpy(old.data() + oldAt[i], &amounts[i], 8);
    old[386] = 'D';
    Groups->SetTbVarRecLen(515);
    std::memcpy(Groups->GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(Groups->Convert(700));
    t_KrKAGR_729 now;
    std::memset(static_cast<void*>(&now), 0, sizeof now);
    std::memcpy(reinterpret_cast<uint8_t*>(&now) + 43, Groups->GetDbRecord(), 397);
    int i = 0;
    for (const t_WaeBetrag a : {now.MATW, now.RSVW, now.SOKOW, now.MLAVR, now.MLBS}) {
        EXPECT_EQ(a.Betrag, amounts[i++]);
        EXPECT_EQ(a.IdWaehrung, -1);
    }
    EXPECT_EQ(now.KZTYP, 'D');
}

TEST_F(Materials, IdentificationsKeysChecksAndOldRecords) {
    TStdTBPtr idents(TTbMatIdent::Create(KRDb->Interface()));
    auto r = New<TTbMatIdent, t_MatIdent>();
    EXPECT_EQ(r.KzArt, 'D');
    EXPECT_EQ(r.Id3, NoId);
    idents->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    // A record with nothing set still gives a key of full length, 11 + 11 + 6 + 6 = 34 places,
    // each shown as '#'.
    EXPECT_EQ(Shown(idents->GetKeyString('1')), std::string(34, '#'));
    r.IdMat = 12;
    r.IDKaGr = 3;
    r.Nr1 = 1;
    r.Nr2 = 2;
    idents->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(idents->GetKeyString('1'), Id11(12) + Id11(3) + "000001000002");
    // Index 2 holds the same parts with the material moved to the end, so rows are found by cost
    // group first.
    EXPECT_EQ(idents->GetKeyString('2'), Id11(3) + "000001000002" + Id11(12));

    // Version 700: 78 bytes, the two numbers swap places, KzArt 'D'.
    std::vector<uint8_t> old(60, 0);
    const int32_t len = 60;
    std::memcpy(old.data(), &len, 4);
    const uint16_t first = 7, second = 9;
    std::memcpy(old.data() + 17, &first, 2);
    std::memcpy(old.data() + 19, &second, 2);
    // A marker right behind the two numbers: it must stay at 21, so the swap touches just the four
    // bytes from 17 to 20. The record grows at its end from 60 to 78 bytes, with KzArt as the last
    // one at 77.
    old[21] = 0x5A;
    idents->SetTbVarRecLen(515);
    std::memcpy(idents->GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(idents->Convert(700));
    const auto* b = static_cast<const uint8_t*>(idents->GetDbRecord());
    uint16_t n1, n2;
    int32_t newLen;
    std::memcpy(&n1, b + 17, 2);
    std::memcpy(&n2, b + 19, 2);
    std::memcpy(&newLen, b, 4);
    EXPECT_EQ(n1, 9);
    EXPECT_EQ(n2, 7);
    EXPECT_EQ(newLen, 78);
    EXPECT_EQ(b[21], 0x5A);
    EXPECT_EQ(b[77], 'D');
}

}  // namespace
