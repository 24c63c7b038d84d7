// Catalogue prices, price levels and the STLB-Bau header and id rows of a description.

#include "CatalogueTestHost.h"

#include "dbaccess/RcrdHeader.h"
#include "foundation/NumberTexts.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_Bieter.h"
#include "tables/boq/tb_KatPreis.h"
#include "tables/boq/tb_PrNiveau.h"
#include "tables/boq/tb_StlbBauId.h"
#include "tables/boq/tb_StlbBauKopf.h"
#include "tables/general/tb_YProjekt.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs the price, price level and description row tables against in-memory fake databases and
// checks defaults, key texts, deletion by description, conversion of old rows and the order of
// validation. Prices live in the base fixture's KatDb, price levels in this fixture's own PrDb. A
// test builds a record with a helper, writes it through its table or through Put, then reads it
// back with GetRec or lists the stored keys. The conversion tests skip storage: they copy raw
// bytes into the table's record buffer and call Convert there, so the buffer length has to be set
// before the copy.
class Prices : public CatalogueTest {
protected:
    // Declared before Levels, whose initializer takes this database's interface. Members are built
    // in this order and destroyed in reverse, so the table goes before the database it works on.
    TFakeStdDbPtr PrDb{new TFakeStdDb(CoNimDBType::Create(dfYPR)->GetKey(), kDbRecLenYPR)};
    TStdTBPtr Table{TTbKatPreis::Create(KatDb->Interface())};
    TStdTBPtr Levels{TTbPrNiveau::Create(PrDb->Interface())};

    // Project and bidder default to NoId, the value for no reference, so a test names just the
    // links it cares about. All other fields keep what New gives them.
    static t_KatPreis Price(int32_t id, int32_t beschr, int32_t project = NoId, int32_t bidder = NoId) {
        auto r = New<TTbKatPreis, t_KatPreis>();
        r.ID = id;
        r.IdBeschr = beschr;
        r.IdProjekt = project;
        r.IdBieter = bidder;
        return r;
    }
    // A level stored under its own id (the record travels with the call).
    void PutLevel(int32_t id) {
        t_PrNiveau r = Level(id);
        // The high bit on the index character makes the table take the key from the record passed
        // in, which is why the key text can be empty. Level(5) is stored under Id11(5), and
        // reserved ids such as NoId - 3 get in the same way, without the search for a free id.
        Levels->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
    }
    static t_PrNiveau Level(int32_t id) {
        auto r = New<TTbPrNiveau, t_PrNiveau>();
        r.Id = id;
        return r;
    }
};

TEST_F(Prices, DefaultsAndKeysOfPrices) {
    t_KatPreis r;
    // Filled with 0x55 first, so a checked field that InitRecord leaves alone shows up as garbage
    // instead of passing by chance.
    std::memset(static_cast<void*>(&r), 0x55, sizeof r);
    Table->InitRecord(&r);
    EXPECT_EQ(r.ID, NoId);
    EXPECT_EQ(r.SzBeschr, 32766);
    EXPECT_EQ(+r.IdPreisNiveau, NoId);
    EXPECT_EQ(+r.Index, -1.0f);
    EXPECT_EQ(+r.Datum, TodayToInt());
    EXPECT_FALSE(r.markiert);
    EXPECT_EQ(+r.MittelwertCounter, 0);
    const t_WaeBetrag ep = r.EP;
    EXPECT_EQ(ep.IdWaehrung, -1);
    for (const t_WaeBetrag& a : r.EPAnteil) EXPECT_EQ(a.IdWaehrung, -1);

    r = Price(5, 7, 3);
    r.IdPreisNiveau = 2;
    r.SzBeschr = -4;
    Table->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    // The four indexes of one record: its own id 5; description 7, project 3 and bidder, where the
    // missing bidder (NoId) shows as a run of #; description 7 and level 2; description 7 and
    // SzBeschr -4, whose sign takes the first place of its field.
    struct Case {
        char index;
        const char* key;
    } cases[] = {{'1', "00000000005"},
                 {'2', "0000000000700000000003###########"},
                 {'3', "0000000000700000000002"},
                 {'4', "00000000007-00004"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Shown(Table->GetKeyString(c.index)), c.key);
        EXPECT_EQ(Table->GetLenIndex(c.index), static_cast<int>(std::strlen(c.key)));
    }
    EXPECT_EQ(Table->GetMaxIndex(), '4');
    t_KatPreis back = Price(0, 0);
    // Without the high bit the key text is the source. Index 4 is taken apart into the table's own
    // record: 00000000007 gives IdBeschr 7 and -00004 gives SzBeschr -4, while the record passed
    // along carries neither value.
    Table->SetKeyString(&back, '4', "00000000007-00004");
    const auto& cur = *static_cast<const t_KatPreis*>(Table->GetDbRecord());
    EXPECT_EQ(cur.IdBeschr, 7);
    EXPECT_EQ(cur.SzBeschr, -4);
}

TEST_F(Prices, ANewPriceGetsTheFoldersCurrencyWhereItHasNone) {
    t_KatPreis r = Price(1, 7);
    // Only share 2 names a currency. EP and the other five shares still hold the default -1, so
    // the write must give those the base currency and leave the 4 alone.
    r.EPAnteil[2] = {3.0, 4};
    Table->UpDateRec(&r, '1', Id11(1));
    t_KatPreis stored;
    ASSERT_EQ(Table->GetRec(&stored, '1', Id11(1)), 0);
    const t_WaeBetrag ep = stored.EP;
    EXPECT_EQ(ep.IdWaehrung, kBaseCurrency);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(stored.EPAnteil[i].IdWaehrung, i == 2 ? 4 : kBaseCurrency) << i;
}

TEST_F(Prices, DeletingByDescriptionTakesEveryPriceOfIt) {
    Put<TTbKatPreis>(KatDb.get(), Price(1, 7, 3, 1));
    Put<TTbKatPreis>(KatDb.get(), Price(2, 7, 4, NoId));
    Put<TTbKatPreis>(KatDb.get(), Price(3, 7, NoId, 2));
    // The near misses. Description 70 differs from 7 because keys are padded to a fixed width, and
    // row 5 has its 7 in the project, not in the description; both must survive the deletion.
    Put<TTbKatPreis>(KatDb.get(), Price(4, 70, 3, 1));
    Put<TTbKatPreis>(KatDb.get(), Price(5, 8, 7, 1));
    EXPECT_TRUE(DeleteKatPreisRecs('2', Id11(7)));
    EXPECT_EQ(Keys<TTbKatPreis>(KatDb.get()), (std::vector<std::string>{Id11(4), Id11(5)}));
    // The catalogue folder's routine works on its own database.
    Put<TTbKatPreis>(KatalogDb.get(), Price(1, 8));
    EXPECT_TRUE(DeleteKatKatPreisRecs('2', Id11(8)));
    EXPECT_TRUE(Keys<TTbKatPreis>(KatalogDb.get()).empty());
    // Row 5 in KatDb also belongs to description 8, so the count would drop to 1 if the routine
    // had worked on this database.
    EXPECT_EQ(Keys<TTbKatPreis>(KatDb.get()).size(), 2u);
}

TEST_F(Prices, OldPriceRecordsAreConverted) {
    // Up to version 779 the rows end at 170 bytes, whether they start shorter (164, 168) or longer
    // (172). At version 775 an SzBeschr of 0xFFFE becomes 32766 while an ordinary 12 stays; at
    // version 780 even 0xFFFE is left as it is.
    struct Case {
        int version;
        int32_t storedLength;
        uint16_t szBeschr;
        int32_t lengthAfter;
        uint16_t szAfter;
    } cases[] = {
        {775, 170, 0xFFFE, 170, 32766}, {775, 170, 12, 170, 12}, {780, 170, 0xFFFE, 170, 0xFFFE},
        {739, 164, 0xFFFE, 170, 32766}, {775, 168, 0xFFFE, 170, 32766}, {779, 172, 12, 170, 12},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> old(static_cast<size_t>(c.storedLength), 0xAB);
        std::memcpy(old.data(), &c.storedLength, 4);
        std::memcpy(old.data() + 13, &c.szBeschr, 2);
        // The length is set to 256 before the copy, above the longest stored row of 172 bytes and
        // the converted length of 170.
        Table->SetTbVarRecLen(256);
        std::memcpy(Table->GetDbRecord(), old.data(), old.size());
        // Convert answers true for a row it has nothing to change in as well, as at version 780.
        ASSERT_TRUE(Table->Convert(c.version));
        const auto* r = static_cast<const uint8_t*>(Table->GetDbRecord());
        int32_t length;
        uint16_t sz;
        std::memcpy(&length, r, 4);
        std::memcpy(&sz, r + 13, 2);
        EXPECT_EQ(length, c.lengthAfter) << c.version;
        EXPECT_EQ(sz, c.szAfter) << c.version;
        // Of the cases only 739 falls here. Its 164 bytes gain a four-byte level at 164 and a
        // two-byte counter at 168, which makes 170; both must be set to their empty values, not
        // left as buffer contents.
        if (c.version < 740) {
            int32_t level;
            int16_t counter;
            std::memcpy(&level, r + 164, 4);
            std::memcpy(&counter, r + 168, 2);
            EXPECT_EQ(level, NoId);
            EXPECT_EQ(counter, 0);
        }
    }
}

TEST_F(Prices, CheckProgramOfAPrice) {
    auto rec = std::dynamic_pointer_cast<TSpecRecord>(Host.Registry->NewRecordObject(KatLetter, 'L'));
    auto pred = std::dynamic_pointer_cast<TSpecRecord>(Host.Registry->NewRecordObject(KatLetter, 'L'));
    ASSERT_TRUE(rec && pred);
    // A reference into the record object that is validated: assigning to r below sets the input,
    // and reading r.IdBeschr afterwards shows what validation wrote into it.
    auto& r = *static_cast<t_KatPreis*>(rec->GetRecordPointer());
    static_cast<t_KatPreis*>(pred->GetRecordPointer())->ID = 4;
    const std::string kat(1, KatLetter);
    // The calls are compared as a list, so their order counts too. In the second case nothing
    // exists, so description 7 is reset to NoId, the isdefault question is then true, and the
    // project, bidder and level are not looked up.
    struct Case {
        int32_t beschr;
        bool exists;
        std::vector<std::string> calls;
    } cases[] = {
        {7, true, {"id 5", "checkid Id 5 after 4", "fk IdBeschr 7 def 2147483647 " + kat + " TTbBeschr", "isdefault IdBeschr",
                   "fk IdProjekt 3 def 2147483647 " + std::string(1, CoNimDBType::Create(dfYProjekt)->GetKey()) +
                       " TTbYProjekt",
                   "fk IdBieter 2147483647 def 2147483647 " + std::string(1, CoNimDBType::Create(dfLV)->GetKey()) +
                       " TTbBieter",
                   "fk IdPreisNiveau 1 def 2147483647 " + std::string(1, CoNimDBType::Create(dfYPR)->GetKey()) +
                       " TTbPrNiveau"}},
        // A price of a description that does not exist loses its description; nothing else is asked.
        {7, false, {"id 5", "checkid Id 5 after 4", "fk IdBeschr 7 def 2147483647 " + kat + " TTbBeschr", "isdefault IdBeschr"}},
    };
    for (const Case& c : cases) {
        r = Price(5, c.beschr, 3);
        r.IdPreisNiveau = 1;
        TRecordingCheck check;
        // What typeid prints depends on the compiler, so the check is given the names that the
        // expected texts use.
        check.ClassNames = {{typeid(TTbBeschr), "TTbBeschr"},
                           {typeid(TTbPrNiveau), "TTbPrNiveau"},
                           {typeid(TTbYProjekt), "TTbYProjekt"},
                           {typeid(TTbBieter), "TTbBieter"}};
        if (c.exists) check.Existing = {{"TTbBeschr", 7}, {"TTbPrNiveau", 1}, {"TTbYProjekt", 3}};
        Table->DoValidateRecord(check, rec, pred);
        EXPECT_EQ(check.Calls, c.calls) << c.exists;
        EXPECT_EQ(r.IdBeschr, c.exists ? 7 : NoId);
    }
}

TEST_F(Prices, NextFreePriceLevel) {
    t_PrNiveau caller = Level(42);
    EXPECT_EQ(Levels->GetNextFreeKey(&caller, '1', ""), Id11(1));  // empty table
    for (int32_t id : {NoId - 3, NoId - 1}) PutLevel(id);
    EXPECT_EQ(Levels->GetNextFreeKey(&caller, '1', ""), Id11(1));  // only reserved ids
    // The gap at 3 and 4 is not filled: the answer is the highest id below the reserved ones plus
    // one, here 5 + 1 = 6. The reserved ids sort last and must not be counted on from.
    for (int32_t id : {1, 2, 5}) PutLevel(id);
    ASSERT_EQ(Keys<TTbPrNiveau>(PrDb.get()), (std::vector<std::string>{Id11(1), Id11(2), Id11(5), Id11(NoId - 3),
                                                                        Id11(NoId - 1)}));
    EXPECT_EQ(Levels->GetNextFreeKey(&caller, '1', ""), Id11(6));
    // With the high bit the key comes from the caller's record, so its own 42 is the answer and no
    // free id is looked for.
    EXPECT_EQ(Levels->GetNextFreeKey(&caller, static_cast<char>('1' | 0x80), ""), Id11(42));
    EXPECT_EQ(caller.Id, 42);  // not set into the record
}

// Over levels that could not all be read no id is handed out, and a new level is not written.
TEST_F(Prices, NoPriceLevelIdIsHandedOutOverLevelsThatCouldNotBeRead) {
    // The walk from the end passes the reserved ids first.
    for (int32_t id : {1, 2, 5, NoId - 3, NoId - 1}) PutLevel(id);
    // failAt counts reads, with 0 for no failure. The second read is still among the two reserved
    // ids; if its failure passed for the end of the table, the answer would be id 1, which is
    // taken. Hence an empty key together with status 4320.
    struct Case {
        const char* what;
        int failAt;
        std::string key;
        int status;
    } cases[] = {
        {"no read fails", 0, Id11(6), 0},
        {"the first read fails", 1, "", 4320},
        {"a later read fails", 2, "", 4320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        t_PrNiveau caller = Level(42);
        EXPECT_EQ(Levels->GetNextFreeKey(&caller, '1', ""), c.key);
        EXPECT_EQ(Levels->GetLastError(), c.status);
    }
    // The insert that needed the id writes nothing, and says why.
    PrDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = 2});
    t_PrNiveau fresh = Level(NoId);
    // An id of NoId and a key that is just the filler leave the choice of id to the table, so this
    // write depends on the same walk over the levels.
    Levels->UpDateRec(&fresh, '1', std::string(1, KeyFiller));
    EXPECT_EQ(Levels->GetLastError(), 4320);
    // The script has to go first, because listing the keys reads the same database. Five keys are
    // the five levels put in at the start.
    PrDb->ReadScript.reset();
    EXPECT_EQ(Keys<TTbPrNiveau>(PrDb.get()).size(), 5u);
}

TEST_F(Prices, PriceLevelsKeepTheirFirstUser) {
    t_PrNiveau r = Level(1);
    EXPECT_EQ(r.ZuPrNiveau, NoId - 1);
    EXPECT_EQ(r.AnlageUserId, -1);
    EXPECT_EQ(r.AnlageDatum, TodayToInt());
    EXPECT_EQ(r.AenderDatum, TodayToInt());
    Levels->UpDateRec(&r, '1', Id11(1));
    t_PrNiveau stored;
    ASSERT_EQ(Levels->GetRec(&stored, '1', Id11(1)), 0);
    EXPECT_EQ(stored.AnlageUserId, 255);
    EXPECT_EQ(stored.AenderUserId, 255);
    EXPECT_EQ(stored.AnlageUserName.Str(), "Tester");
    EXPECT_EQ(stored.AenderUserName.Str(), "Tester");

    // Another user saves it again: the stamps stay.
    class TOtherUser : public TTestUser {
    public:
        // Longer than ten characters on purpose, for the cut checked at the end of this test.
        std::string CurrentUserName() override { return "Zweiter Bearbeiter"; }
        int32_t CurrentUserId() override { return 7; }
    };
    auto old = SetSystemInfoServices(std::make_shared<TOtherUser>());
    stored.Bezeichnung = "Stufe 1";
    Levels->UpDateRec(&stored, '1', Id11(1));
    // Put back before the ASSERT below, which leaves the test function on failure and would
    // otherwise keep the second user in place for later tests.
    SetSystemInfoServices(old);
    ASSERT_EQ(Levels->GetRec(&stored, '1', Id11(1)), 0);
    EXPECT_EQ(stored.Bezeichnung.Str(), "Stufe 1");
    // The record read back already carries 255, so the second user's 7 does not replace it, not
    // even as the changing user. The new level below starts from the default -1 and does get 7.
    EXPECT_EQ(stored.AenderUserId, 255);
    EXPECT_EQ(stored.AenderUserName.Str(), "Tester");

    // A new level by that user: the name is cut to ten characters.
    old = SetSystemInfoServices(std::make_shared<TOtherUser>());
    t_PrNiveau second = Level(2);
    Levels->UpDateRec(&second, '1', Id11(2));
    SetSystemInfoServices(old);
    ASSERT_EQ(Levels->GetRec(&stored, '1', Id11(2)), 0);
    EXPECT_EQ(stored.AnlageUserName.Str(), "Zweiter Be");
    EXPECT_EQ(stored.AnlageUserId, 7);
}

// ---- STLB-Bau rows ----

TEST_F(Prices, StlbBauRowsDefaultsKeysAndDelete) {
    TStdTBPtr kopf(TTbStlbBauKopf::Create(KatDb->Interface()));
    TStdTBPtr ids(TTbStlbBauId::Create(KatDb->Interface()));
    auto k = New<TTbStlbBauKopf, t_STLBBauKopf_DB_VERSION_3000>();
    EXPECT_TRUE(k.KzGueltig);
    EXPECT_TRUE(k.KzVollst);
    EXPECT_EQ(+k.IndexBP, -1);
    EXPECT_EQ(k.IDBeschr, NoId);
    auto i = New<TTbStlbBauId, t_StlbBauId>();
    i.IdBeschr = 7;
    ids->SetKeyString(&i, static_cast<char>('1' | 0x80), "");
    // Four numbers of eleven places side by side: description 7, then the three ids at their
    // default 32767.
    EXPECT_EQ(ids->GetKeyString('1'), "00000000007000000327670000003276700000032767");
    for (TStdTB* t : {kopf.get(), ids.get()}) {
        EXPECT_EQ(t->GetNextFreeKey(&i, '1', "abc"), "abc");
        EXPECT_EQ(t->GetNextFreeKey(&i, '1', ""), "");
        EXPECT_EQ(t->GetMaxIndex(), '1');
    }
    for (int32_t beschr : {7, 7, 70}) {
        i.IdBeschr = beschr;
        // The number of rows stored so far (0, 1, 2) keeps the two rows of description 7 from
        // sharing a key. The row of description 70 gets 2, which is the one left after the
        // deletion.
        i.StlbId1 = static_cast<int32_t>(Keys<TTbStlbBauId>(KatDb.get()).size());
        Put<TTbStlbBauId>(KatDb.get(), i);
    }
    EXPECT_TRUE(DeleteStlbBauIdRecs('1', Id11(7)));
    EXPECT_EQ(Keys<TTbStlbBauId>(KatDb.get()),
              std::vector<std::string>{"00000000070000000000020000003276700000032767"});
}

TEST_F(Prices, StlbBauHeaderConversion) {
    TStdTBPtr kopf(TTbStlbBauKopf::Create(KatDb->Interface()));
    // Version 800, 38 bytes: grows to 64 (empty WCtg and CostGrp, flag False), then 69.
    std::vector<uint8_t> old(38, 0x11);
    const int32_t len = 38;
    std::memcpy(old.data(), &len, 4);
    kopf->SetTbVarRecLen(128);
    // With 0xEE behind the 38 old bytes, the zeros expected from 38 to 68 can only come from the
    // conversion writing them.
    std::memset(kopf->GetDbRecord(), 0xEE, 128);
    std::memcpy(kopf->GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(kopf->Convert(800));
    const auto* r = static_cast<const uint8_t*>(kopf->GetDbRecord());
    int32_t newLen;
    std::memcpy(&newLen, r, 4);
    EXPECT_EQ(newLen, 69);
    EXPECT_EQ(kopf->GetTbVarRecLen(), 69);
    EXPECT_EQ(r[37], 0x11);
    for (int b = 38; b < 69; ++b) EXPECT_EQ(r[b], 0) << b;

    // Version 700, 30 bytes: IndexBP -1 and BPFaktor 0 first.
    std::vector<uint8_t> older(30, 0x22);
    const int32_t len30 = 30;
    std::memcpy(older.data(), &len30, 4);
    std::memset(kopf->GetDbRecord(), 0xEE, 128);
    std::memcpy(kopf->GetDbRecord(), older.data(), older.size());
    ASSERT_TRUE(kopf->Convert(700));
    r = static_cast<const uint8_t*>(kopf->GetDbRecord());
    int16_t indexBP;
    double faktor;
    // IndexBP takes bytes 28 and 29, inside the old 30 bytes, and BPFaktor takes 30 to 37. That
    // gives the 38 bytes the version 800 row above starts from; byte 27 is the last one that keeps
    // its old content.
    std::memcpy(&indexBP, r + 28, 2);
    std::memcpy(&faktor, r + 30, 8);
    EXPECT_EQ(indexBP, -1);
    EXPECT_EQ(faktor, 0.0);
    EXPECT_EQ(r[27], 0x22);

    // The header step: version 809, length 120, empty SBOPreisRegionID, whatever the version.
    for (int version : {700, 812}) {
        auto rec = New<TTbStlbBauKopf, t_STLBBauKopf_DB_VERSION_3000>();
        rec.SBOPreisRegionID = "R-12";
        rec.Header.RecLen = 69;
        auto view = CoCreateRcrdHeader::Create(&rec, 4345);
        // The same view serves as source and target, so the step works in place on rec. The region
        // id was filled beforehand so that its emptying can be seen.
        EXPECT_TRUE(kopf->ConvertRecord(version, *view, *view));
        EXPECT_EQ(uint16_t{rec.Header.Version}, 809);
        EXPECT_EQ(int32_t{rec.Header.RecLen}, 120);
        EXPECT_EQ(rec.SBOPreisRegionID.Len, 0);
    }
}

TEST_F(Prices, StlbBauIdConversionWidensTheIds) {
    TStdTBPtr ids(TTbStlbBauId::Create(KatDb->Interface()));
    std::vector<uint8_t> old(15, 0);
    const int32_t len = 15, beschr = 9;
    // The old row is 4 length bytes, 1 letter, a four-byte description and three two-byte ids, 15
    // in all. Widening the ids to four bytes gives 4 + 1 + 4 * 4 = 21. The -2 shows that the sign
    // is carried over, and 32767 is the largest old value.
    const int16_t small[] = {-2, 300, 32767};
    std::memcpy(old.data(), &len, 4);
    std::memcpy(old.data() + 5, &beschr, 4);
    std::memcpy(old.data() + 9, small, sizeof small);
    ids->SetTbVarRecLen(64);
    std::memcpy(ids->GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(ids->Convert(788));
    const auto* r = static_cast<const uint8_t*>(ids->GetDbRecord());
    int32_t v[4];
    std::memcpy(v, r + 5, sizeof v);
    EXPECT_EQ(v[0], 9);
    EXPECT_EQ(v[1], -2);
    EXPECT_EQ(v[2], 300);
    EXPECT_EQ(v[3], 32767);
    std::memcpy(v, r, 4);
    EXPECT_EQ(v[0], 21);
    // From 789 on nothing changes.
    EXPECT_TRUE(ids->Convert(789));
    std::memcpy(v, ids->GetDbRecord(), 4);
    EXPECT_EQ(v[0], 21);
}

}  // namespace
