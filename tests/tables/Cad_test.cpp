// CAD keys (variable-length texts with the CAD project name), CAD links and material groups: keys,
// stored records, stored lengths that lie, the CAD project name operations, checks and the
// conversion of old links.

#include "CatalogueTestHost.h"
#include "TableCases.h"

#include "tables/general/Tb_MatR.h"
#include "tables/general/tb_CadKey.h"
#include "tables/general/tb_CadLink.h"
#include "tables/general/tb_Pg.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs the CAD key, CAD link and material group tables against in-memory databases and compares
// what they store, read, rename, check and convert with literal expectations. Keys and links share
// TolvyDb, which SetUp also publishes as gDbTolvy; groups live in the base fixture's KRDb. A CAD
// key record points to its own text, so tests take one from Key, which notes it in Owned until
// TearDown frees it. Store saves a key through the table, and Rows walks index '1' into "id=text"
// strings, the form in which the rename and delete tests state their results.
class Cad : public CatalogueTest {
protected:
    TFakeStdDbPtr TolvyDb{new TFakeStdDb(CoNimDBType::Create(dfTolvy)->GetKey(), 4153)};
    TStdTBPtr Keys_{TTbCadKey::Create(TolvyDb->Interface())};
    TStdTBPtr Links{TTbCadLink::Create(TolvyDb->Interface())};
    TStdTBPtr Groups{TTbPg::Create(KRDb->Interface())};
    TTbCadKey& K_() { return static_cast<TTbCadKey&>(*Keys_); }
    std::vector<t_CadKey*> Owned;

    void SetUp() override {
        CatalogueTest::SetUp();
        gDbTolvy = TolvyDb->Interface();
    }
    // FreeRecord has to come before the delete, because it reaches the text copy through the
    // record's pointer. Both run while Keys_ still exists, since members are destroyed only after
    // TearDown.
    void TearDown() override {
        for (t_CadKey* r : Owned) {
            K_().FreeRecord(r);
            delete r;
        }
        gDbTolvy.reset();
        CatalogueTest::TearDown();
    }
    // A caller's record whose text copy the fixture frees.
    t_CadKey& Key(int32_t id, std::string_view text = "") {
        // The record lives on the heap so that the reference stays valid while Owned grows: the
        // vector moves its pointers, not the records.
        auto* r = new t_CadKey;
        K_().InitRec(r);
        r->Id = id;
        if (!text.empty()) SetText(*r, text);
        Owned.push_back(r);
        return *r;
    }
    // The rows as "id=text" in the order of their ids.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        // One record serves the whole walk and is overwritten by each step, so a row is turned
        // into a string before the next call. An empty key text ends the loop.
        t_CadKey& r = Key(NoId);
        std::string filter;
        for (std::string k = K_().GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = K_().GetNextKey(&r, '1', '1', filter, true))
            rows.push_back(std::to_string(r.Id) + "=" + TextOf(r));
        return rows;
    }
    void Store(int32_t id, std::string_view text) { K_().UpDateRec(&Key(id, text), '1', Id11(id)); }
};

TEST_F(Cad, KeyTextsOfEveryIndexAndRowsReadBackByEach) {
    t_CadKey& key = Key(4, "Haus");
    auto link = New<TTbCadLink, t_CadLink>();
    link.Id = 5;
    link.Int52 = 40;
    link.SmallInt56 = 3;
    link.IdCadKey = 4;
    auto group = New<TTbPg, t_Pg>();
    group.IdMatgr = 12;
    group.Int109 = 77;
    // Numbers are zero-padded, 11 digits for a 32-bit field and 6 for a 16-bit one. Link index '2'
    // is Int52 followed by SmallInt56, so 40 and 3 give 00000000040 and 000003; IdCadKey, 4 here,
    // is not part of it.
    const TKeyCase cases[] = {
        {Keys_.get(), &key, '1', "00000000004"},   {Links.get(), &link, '1', "00000000005"},
        {Links.get(), &link, '2', "00000000040000003"}, {Groups.get(), &group, '1', "00000000012"},
        {Groups.get(), &group, '2', "00000000077"},
    };
    ExpectKeyTexts(cases);
    EXPECT_EQ(Keys_->GetMaxIndex(), '1');
    EXPECT_EQ(Links->GetMaxIndex(), '2');
    EXPECT_EQ(Groups->GetMaxIndex(), '2');
    const auto fresh = New<TTbCadLink, t_CadLink>();
    EXPECT_EQ(+fresh.SmallInt56, 32767);
    // With the high bit set in the index character the key is built from the record's fields and
    // not from the text argument. Both parts hold their defaults, so 11 + 6 = 17 fillers come out.
    Links->SetKeyString(const_cast<t_CadLink*>(&fresh), char('2' | 0x80), "");
    EXPECT_EQ(Shown(Links->GetKeyString('2')), "#################");

    Store(4, "Haus");
    Put<TTbCadLink>(TolvyDb.get(), link);
    Put<TTbPg>(KRDb.get(), group);
    ExpectRowsReadBack(cases);
    t_CadKey& back = Key(0);
    ASSERT_EQ(Keys_->GetRec(&back, '1', Id11(4)), 0);
    EXPECT_EQ(TextOf(back), "Haus");
}

// The fixed part takes 56 bytes, with the text length as a 32-bit number at offset 52, and the
// text follows without a terminator. "Haus.s12" has 8 characters and so makes 56 + 8 = 64 bytes.
TEST_F(Cad, AKeyIsStoredAsTheFixedPartAndItsText) {
    struct Case {
        std::string text;
        size_t stored;
    } cases[] = {{"", 56}, {"Haus.s12", 64}, {"Haus|Ebene 1|Wand 7", 75}, {std::string(5000, 'x'), 5056}};
    int32_t id = 1;
    for (const Case& k : cases) {
        Store(id, k.text);
        const auto bytes = TolvyDb->Stored(Keys_->GetLastRecPos());
        ASSERT_EQ(bytes.size(), k.stored);
        EXPECT_EQ(std::string(bytes.begin() + 56, bytes.end()), k.text);
        int32_t length;
        std::memcpy(&length, bytes.data() + 52, 4);
        EXPECT_EQ(length, static_cast<int32_t>(k.text.size()));
        ++id;
    }
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=", "2=Haus.s12", "3=Haus|Ebene 1|Wand 7", "4=" + std::string(5000, 'x')}));
    // A caller's copy that holds more is kept; a terminating #0 follows the text.
    t_CadKey& r = Key(0, std::string(100, 'a'));
    const char* copy = r.Text;
    ASSERT_EQ(Keys_->GetRec(&r, '1', Id11(2)), 0);
    // EXPECT_EQ compares char pointers by address, which is the point here: the buffer made for
    // 100 characters must still be in use after an 8-character text was read into it.
    EXPECT_EQ(+r.Text, copy);
    EXPECT_EQ(r.Laenge, 8);
    // Nine characters are compared so that the terminator counts; the buffer was full of 'a', so a
    // missing zero would show in the ninth place.
    EXPECT_EQ(std::string(r.Text, 9), std::string("Haus.s12\0", 9));
}

TEST_F(Cad, StoredLengthsBeyondTheRecordAreCutToWhatItHolds) {
    // The text is limited by the claimed length and by the bytes stored behind offset 56: 500
    // claimed in 66 bytes gives 10 characters, 1 << 30 in 61 gives 5. A negative length gives no
    // text, although 60 stored bytes leave 4 there.
    struct Case {
        int32_t claimed;
        size_t stored;  // bytes of the stored record
        std::string text;
    } cases[] = {
        {500, 66, "0123456789"},
        {1 << 30, 61, "01234"},
        {-7, 60, ""},
        {20, 40, ""},  // shorter than the fixed part
    };
    int32_t id = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.claimed);
        // The buffer has at least 64 bytes even when fewer are stored, so both copies below stay
        // inside it. For the 40-byte record the text copy is min(10, 64 - 56) = 8 bytes, and Put
        // passes on just the first 40.
        std::vector<uint8_t> stored(std::max<size_t>(k.stored, 64), 0);
        t_CadKey& laid = Key(id);
        std::memcpy(stored.data(), &laid, 56);
        std::memcpy(stored.data() + 52, &k.claimed, 4);
        std::memcpy(stored.data() + 56, "0123456789", std::min<size_t>(10, stored.size() - 56));
        TolvyDb->Put(*Keys_, stored.data(), static_cast<int>(k.stored));
        t_CadKey& r = Key(0);
        ASSERT_EQ(Keys_->GetRec(&r, '1', Id11(id)), 0);
        EXPECT_EQ(TextOf(r), k.text);
        EXPECT_EQ(r.Laenge, static_cast<int32_t>(k.text.size()));
        ++id;
    }
}

TEST_F(Cad, CADProjectNamesAreAddedReplacedAndDeleted) {
    // A trailing .s12 is dropped in either letter case, while .dwg stays part of the name. The
    // empty name adds no row.
    for (const char* name : {"Haus.S12", "Garage.s12", "Halle.dwg", ""}) K_().AddCADProjectName(name);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=Haus", "2=Garage", "3=Halle.dwg"}));
    Store(4, "HAUS|Ebene 1");
    Store(5, "Haus|");
    Store(6, "Hausboot|Deck");
    K_().AddCADProjectName("Haus");  // no existing key is looked for
    EXPECT_EQ(Rows().size(), 7u);

    // Every key of the name, in any letter case, keeps the rest of its text.
    K_().ReplaceCADProjectName("haus.s12", "Villa.S12");
    // The name is what precedes the first '|' and is compared as a whole: "HAUS|Ebene 1" matches,
    // "Hausboot|Deck" does not. "Haus|" comes out as "Villa", since an empty rest leaves no
    // separator behind.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=Villa", "2=Garage", "3=Halle.dwg", "4=Villa|Ebene 1", "5=Villa",
                                                "6=Hausboot|Deck", "7=Villa"}));
    // The same name (after the extension is gone) or an empty one changes nothing; names that
    // differ in letter case only are replaced.
    const int updates = TolvyDb->Updates;
    K_().ReplaceCADProjectName("Villa", "Villa.s12");
    K_().ReplaceCADProjectName("", "Villa");
    K_().ReplaceCADProjectName("Villa", "");
    // The counter also catches a write that leaves the text the same, which comparing Rows() would
    // not show.
    EXPECT_EQ(TolvyDb->Updates, updates);
    K_().ReplaceCADProjectName("Villa", "VILLA");
    EXPECT_EQ(Rows()[3], "4=VILLA|Ebene 1");

    K_().DeleteCADProjectName("Scheune");
    EXPECT_EQ(Rows().size(), 7u);
    K_().DeleteCADProjectName("villa.S12");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2=Garage", "3=Halle.dwg", "6=Hausboot|Deck"}));
    // A failed delete does not stop the others.
    Store(8, "Garage|Tor");
    // One delete is scripted to fail. The name has the keys 2 and 8: key 2 meets the failure and
    // stays, key 8 is still deleted.
    TolvyDb->DeleteFailures = {4627};
    K_().DeleteCADProjectName("Garage");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2=Garage", "3=Halle.dwg", "6=Hausboot|Deck"}));
    EXPECT_EQ(NormalizeCADProjectName("a.b/c.S12"), "a.b/c");
    EXPECT_EQ(NormalizeCADProjectName(".s12"), "");
    EXPECT_EQ(CADProjectNameOf("a|b|c"), "a");
}

// The keys of a CAD project that could not all be collected delete and rename none; a key that
// could not be read stops the renaming there (a key gone meanwhile is passed). The table's
// LastError tells the caller.
TEST_F(Cad, KeysThatCannotBeReadAreNeitherDeletedNorRenamed) {
    const std::vector<std::string> stored{"1=Haus", "2=Garage", "3=Haus|Keller", "4=Halle"};
    const auto lay = [&] {
        for (const std::string& row : Rows()) K_().DeleteRec('1', Id11(std::stoi(row)));
        for (const std::string& row : stored) Store(std::stoi(row), row.substr(row.find('=') + 1));
    };
    struct Case {
        const char* what;
        bool rename;
        TFakeReadScript script;
        std::vector<std::string> rows;
    } cases[] = {
        // The walk reads the four rows and its end (reads 1 to 5), the renaming then each key.
        {"delete, the first row", false, {.FailAt = 1}, stored},
        {"delete, a later row", false, {.FailAt = 3}, stored},
        {"rename, a later row", true, {.FailAt = 4}, stored},
        {"rename, the first key's row", true, {.FailAt = 6}, stored},
        {"rename, every read", true, {.FailAt = 1, .FromThenOn = true}, stored},
    };
    for (const Case& c : cases) {
        lay();
        // The script is set only after lay(), so the reads that rebuild the table are not counted.
        // FailAt = 6 is then the first read after the five of the walk.
        TolvyDb->ReadScript = std::make_shared<TFakeReadScript>(c.script);
        if (c.rename)
            K_().ReplaceCADProjectName("Haus", "Villa");
        else
            K_().DeleteCADProjectName("Haus");
        // The error is taken before Rows() runs, because that walk goes through the same table.
        EXPECT_EQ(K_().GetLastError(), 4320) << c.what;
        TolvyDb->ReadScript.reset();
        EXPECT_EQ(Rows(), c.rows) << c.what;
    }
    lay();
    K_().ReplaceCADProjectName("Haus", "Villa");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1=Villa", "2=Garage", "3=Villa|Keller", "4=Halle"}));
    K_().DeleteCADProjectName("Villa");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"2=Garage", "4=Halle"}));
}

TEST_F(Cad, MaterialGroupsKeepTheirKeyAndOldLinksAreWidened) {
    auto group = New<TTbPg, t_Pg>();
    EXPECT_EQ(+group.IdMatgr, NoId);
    EXPECT_EQ(group.KzArt, ' ');
    EXPECT_EQ(+group.Int109, 0x7FFFFFFE);
    Put<TTbPg>(KRDb.get(), [] {
        auto g = New<TTbPg, t_Pg>();
        g.IdMatgr = 50;
        return g;
    }());
    group.IdMatgr = 12;  // below the last one: still its own key
    Groups->UpDateRec(&group, '1', Id11(12));
    EXPECT_EQ(Keys<TTbPg>(KRDb.get()), (std::vector<std::string>{Id11(12), Id11(50)}));
    EXPECT_FALSE(Groups->GetRebuildUnique());
    EXPECT_TRUE(Links->GetRebuildUnique());

    auto& links = static_cast<TSpecTable&>(*Links);
    for (int version : {776, 777}) {
        SCOPED_TRACE(version);
        // The old row is 17 bytes: length at 0, table letter at 4, id at 5, value at 9, CAD key at
        // 13. The record length is set to 62 first, which leaves room for the two bytes the
        // conversion adds.
        links.SetTbVarRecLen(62);
        auto* r = static_cast<uint8_t*>(links.GetDbRecord());
        const int32_t length = 17, id = 5, value = 40, key = 9;
        std::memcpy(r, &length, 4);
        r[4] = kTableLetterCadLink;
        std::memcpy(r + 5, &id, 4);
        std::memcpy(r + 9, &value, 4);
        std::memcpy(r + 13, &key, 4);
        const std::vector<uint8_t> before(r, r + 17);
        ASSERT_TRUE(links.Convert(version));
        r = static_cast<uint8_t*>(links.GetDbRecord());
        // At 777 the row must stay as it was. At 776 a 16-bit field goes in at 13 with 32767, the
        // default of a new link, and the CAD key moves from 13 to 15, so 17 bytes become 19.
        if (version == 777) {
            EXPECT_EQ(std::vector<uint8_t>(r, r + 17), before);
            continue;
        }
        int32_t now, cadKey;
        int16_t between;
        std::memcpy(&now, r, 4);
        std::memcpy(&between, r + 13, 2);
        std::memcpy(&cadKey, r + 15, 4);
        EXPECT_EQ(now, 19);
        EXPECT_EQ(links.GetTbVarRecLen(), 19);
        EXPECT_EQ(std::vector<uint8_t>(r + 4, r + 13), std::vector<uint8_t>(before.begin() + 4, before.begin() + 13));
        EXPECT_EQ(between, 32767);
        EXPECT_EQ(cadKey, 9);
    }
}

TEST_F(Cad, CheckPrograms) {
    TRecordingCheck check;
    check.ClassNames[typeid(TTbCadKey)] = "TTbCadKey";
    check.ClassNames[typeid(TTbMatR)] = "TTbMatR";
    check.Existing = {{"TTbCadKey", 4}};
    auto run = [&](TStdTB& table, const TTableSpec& spec, const void* row, size_t size, bool withPredecessor) {
        return RunCheck(check, table, spec, row, size, withPredecessor);
    };
    t_CadKey& key = Key(4);
    run(*Keys_, TTbCadKey::Spec(), &key, 56, false);  // a key is checked with its predecessor only
    run(*Keys_, TTbCadKey::Spec(), &key, 56, true);
    auto link = New<TTbCadLink, t_CadLink>();
    link.Id = 5;
    link.IdCadKey = 4;
    run(*Links, TTbCadLink::Spec(), &link, sizeof link, false);
    auto group = New<TTbPg, t_Pg>();
    group.IdMatgr = 12;
    group.KzArt = 'Q';
    auto checked = run(*Groups, TTbPg::Spec(), &group, sizeof group, false);
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 4", "checkid Id 4 after 4", "id 5",
                                                     "fk IdCadKey 4 def 2147483647 D TTbCadKey", "id 12",
                                                     "fk IdMatgr 12 def 2147483647 R TTbMatR", "domain KzArt 'Q' def ' '"}));
    // The row went in as const, so the corrections are read from the record the check hands back.
    // Material 12 is not listed in Existing, hence NoId.
    const auto* corrected = static_cast<const t_Pg*>(checked->GetRecordPointer());
    EXPECT_EQ(+corrected->IdMatgr, NoId);
    EXPECT_EQ(corrected->KzArt, ' ');
}

}  // namespace
