// Keys of the bill-of-quantities row tables (groups, positions, markup sub-quantities, bidders,
// offers, documents, catalogue documents, GAEB rows): the key text of every index, keys read back
// into fields, the index value classes, and a row written and read back by every index.

#include "LvTablesTestHost.h"

#include "tables/boq/tb_Angebot.h"
#include "tables/boq/tb_Bieter.h"
#include "tables/boq/tb_Dokument.h"
#include "tables/boq/tb_Gaeb.h"
#include "tables/boq/tb_KatDokument.h"
#include "tables/boq/tb_LvBeschr.h"
#include "tables/boq/tb_LvBg.h"
#include "tables/boq/tb_MarkupSubQty.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Fixture for checking index keys as readable text. With() fills a new row, KeyText() loads it
// into a fresh table and returns the key of one index, so an expected key can stand as a plain
// literal. The tests check record to key, key to fields, the separate index value classes, and
// last a stored row found again through its table's indexes.
class LvTablesKeys : public LvTablesTest {
protected:
    // The key of `index` of `r` in a table of class T.
    template <class T, class Rec>
    std::string KeyText(Rec r, char index) {
        // T has to be named by the caller while Rec is deduced from `r`. Each call makes its own
        // table, so no key or record is left over from an earlier case.
        TStdTBPtr t(T::Create(LvDb->Interface()));
        // The letter '1' with its high bit set, passed with an empty key, makes the table take its
        // fields from `r` instead of parsing key text. One such call serves every index: the
        // bidder cases read index '2' and '3' after it and find IDLv, SzLv, ID and the marking in
        // place.
        t->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
        // Unset key parts consist of the unprintable byte '\x04'; Shown() turns it into '#', so an
        // unset 32-bit id appears as eleven '#'.
        return Shown(t->GetKeyString(index));
    }
    // Both template arguments must be given: a lambda is not a std::function, so Rec could not be
    // deduced from it.
    template <class T, class Rec>
    static Rec With(const std::function<void(Rec&)>& set) {
        // Starting from New() keeps every field that `set` leaves alone at its new-row value,
        // which is not always the unset value: a new bidder's SzLv is 65534 and appears as 065534.
        Rec r = New<T, Rec>();
        set(r);
        return r;
    }
};

TEST_F(LvTablesKeys, KeyTextsOfEveryIndex) {
    using G = t_LvBg;
    using P = t_LvBeschr;
    using M = t_MarkupSubQty;
    using B = t_Bieter_DB_VERSION_3100;
    using O = t_Angebot_DB_VERSION_201501;
    using D = t_Dokument;
    using C = t_KatDokument;
    using E = t_Gaeb;
    // A 32-bit id takes eleven characters, a sign place and ten digits: 12 gives 00000000012 and
    // -5 gives -0000000005. NoId gives filler instead of digits.
    auto group = [](int32_t id) { return With<TTbLvBg, G>([id](G& r) { r.LvBgBeschr.ID = id; }); };
    // The key of index '2' puts KzBezug first, then IDBezug in eleven characters and SzBezug in
    // six: 'P', -3 and 4 give P-0000000003000004, 18 characters.
    auto markup = [](char kz, int32_t pos, uint16_t sz) {
        return With<TTbMarkupSubQty, M>([=](M& r) { r.KzBezug = kz, r.IDBezug = pos, r.SzBezug = sz; });
    };
    // `marked` goes into the raw byte, not through a bool, so that values other than 0 and 1 can
    // be tested. In the key 0 becomes a space, 127 the filler, and 1 or 2 an X.
    auto bidder = [](int32_t lv, uint16_t sz, int32_t id, uint8_t marked) {
        return With<TTbBieter, B>([=](B& r) { r.IDLv = lv, r.SzLv = sz, r.ID = id, r.markiert.Value = marked; });
    };
    // SzBezug is signed here and its key keeps the sign: -2 gives -00002. The catalogue document's
    // Nr is also an int16_t but is keyed differently, so the two formats must not be merged.
    auto document = [](int32_t owner, char kz, int16_t sz, int32_t id, uint8_t marked) {
        return With<TTbDokument, D>([=](D& r) {
            r.IdBezug = owner, r.KzBezug = kz, r.SzBezug = sz, r.ID = id, r.markiert.Value = marked;
        });
    };
    // Nr is keyed as an unsigned 16-bit number: -1 gives 65536 - 1 = 065535 and -32768 gives
    // 032768. Both sort after 032766, the largest ordinary number, since 32767 is NoSmallInt and
    // gives filler.
    auto catalogueDocument = [](int16_t nr) { return With<TTbKatDokument, C>([nr](C& r) { r.Nr = nr; }); };
    struct Case {
        const char* what;
        // The key is built only when the loop below calls this, so a wrong key is reported with
        // the text of its own case.
        std::function<std::string()> key;
        const char* expected;
    } cases[] = {
        {"group", [&] { return KeyText<TTbLvBg>(group(12), '1'); }, "00000000012"},
        {"group, negative id", [&] { return KeyText<TTbLvBg>(group(-5), '1'); }, "-0000000005"},
        {"new group", [&] { return KeyText<TTbLvBg>(group(NoId), '1'); }, "###########"},
        {"group, no index 2", [&] { return KeyText<TTbLvBg>(group(12), '2'); }, ""},
        {"position",
         [&] { return KeyText<TTbLvBeschr>(With<TTbLvBeschr, P>([](P& r) { r.LvBgBeschr.ID = 7; }), '1'); },
         "00000000007"},
        {"markup of a position, no number", [&] { return KeyText<TTbMarkupSubQty>(markup('P', 7, NoWord), '2'); },
         "P00000000007######"},
        {"markup, negative position", [&] { return KeyText<TTbMarkupSubQty>(markup('P', -3, 4), '2'); },
         "P-0000000003000004"},
        {"new markup", [&] { return KeyText<TTbMarkupSubQty>(New<TTbMarkupSubQty, M>(), '2'); }, "##################"},
        {"new bidder", [&] { return KeyText<TTbBieter>(New<TTbBieter, B>(), '2'); }, "###########065534"},
        {"bidder of a bill", [&] { return KeyText<TTbBieter>(bidder(5, 2, 9, 0), '2'); }, "00000000005000002"},
        {"bidder not marked", [&] { return KeyText<TTbBieter>(bidder(5, 2, 9, 0), '3'); },
         "0000000000500000200000000009 "},
        {"bidder marked", [&] { return KeyText<TTbBieter>(bidder(5, 2, 9, 1), '3'); }, "0000000000500000200000000009X"},
        {"bidder, any other byte is marked", [&] { return KeyText<TTbBieter>(bidder(5, 2, 9, 2), '3'); },
         "0000000000500000200000000009X"},
        {"bidder, marking unknown", [&] { return KeyText<TTbBieter>(bidder(5, 2, 9, 127), '3'); },
         "0000000000500000200000000009#"},
        {"offer",
         [&] {
             // Two ids of eleven characters each follow one another without a separator, 22 in
             // all; the minus sign of the second takes its sign place.
             return KeyText<TTbAngebot>(With<TTbAngebot, O>([](O& r) { r.IdBieter = 3, r.IdLvBgBeschr = -1; }), '2');
         },
         "00000000003-0000000001"},
        {"new document", [&] { return KeyText<TTbDokument>(New<TTbDokument, D>(), '2'); }, "########### 032766"},
        {"document, negative sequence", [&] { return KeyText<TTbDokument>(document(4, 'L', -2, 9, 0), '2'); },
         "00000000004L-00002"},
        {"document marked", [&] { return KeyText<TTbDokument>(document(4, 'L', 1, 9, 1), '3'); },
         "00000000004L00000100000000009X"},
        {"document, marking unknown", [&] { return KeyText<TTbDokument>(document(4, 'L', 1, 9, 127), '4'); },
         "00000000009#"},
        {"document not marked", [&] { return KeyText<TTbDokument>(document(4, 'L', 1, 9, 0), '4'); }, "00000000009 "},
        {"catalogue document", [&] { return KeyText<TTbKatDokument>(catalogueDocument(5), '2'); }, "000005"},
        {"new catalogue document", [&] { return KeyText<TTbKatDokument>(New<TTbKatDokument, C>(), '2'); }, "032766"},
        {"catalogue document without number", [&] { return KeyText<TTbKatDokument>(catalogueDocument(NoSmallInt), '2'); },
         "######"},
        // Negative numbers sort after all others.
        {"catalogue document -1", [&] { return KeyText<TTbKatDokument>(catalogueDocument(-1), '2'); }, "065535"},
        {"catalogue document -32768", [&] { return KeyText<TTbKatDokument>(catalogueDocument(-32768), '2'); }, "032768"},
        {"GAEB row", [&] { return KeyText<TTbGaeb>(With<TTbGaeb, E>([](E& r) { r.IdLv = 42; }), '1'); }, "00000000042"},
        {"GAEB row, any index", [&] { return KeyText<TTbGaeb>(With<TTbGaeb, E>([](E& r) { r.IdLv = 42; }), '2'); },
         "00000000042"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.key(), c.expected) << c.what;

    struct Lengths {
        std::function<TStdTB*()> make;
        // Each length is the sum of its parts: 11 for a 32-bit id, 6 for a 16-bit number, 1 for a
        // character or marking. Bidder index '3' is 11 + 6 + 11 + 1 = 29. An index the table lacks
        // has length 0.
        std::vector<int> lengths;  // of the indexes '1' to '5'
        char maxIndex;
    } lengths[] = {
        {[] { return TTbLvBg::Create(gDbLV); }, {11, 0, 0, 0, 0}, '1'},
        {[] { return TTbLvBeschr::Create(gDbLV); }, {11, 0, 0, 0, 0}, '1'},
        {[] { return TTbMarkupSubQty::Create(gDbLV); }, {11, 18, 0, 0, 0}, '2'},
        {[] { return TTbBieter::Create(gDbLV); }, {11, 17, 29, 0, 0}, '3'},
        {[] { return TTbAngebot::Create(gDbLV); }, {11, 22, 0, 0, 0}, '2'},
        {[] { return TTbDokument::Create(gDbLV); }, {11, 18, 30, 12, 0}, '4'},
        {[] { return TTbKatDokument::Create(gDbKat); }, {11, 6, 0, 0, 0}, '2'},
        {[] { return TTbGaeb::Create(gDbLV); }, {11, 0, 0, 0, 0}, '1'},
    };
    for (const Lengths& l : lengths) {
        TStdTBPtr t(l.make());
        std::vector<int> got;
        // Running to '5' goes past the last index of every table listed, so the zero length of
        // missing indexes is checked too.
        for (char i = '1'; i <= '5'; ++i) got.push_back(t->GetLenIndex(i));
        EXPECT_EQ(got, l.lengths) << t->ClassName();
        EXPECT_EQ(t->GetMaxIndex(), l.maxIndex) << t->ClassName();
    }
}

// The opposite direction: with a plain index letter SetKeyString() cuts the key at the fixed part
// widths and puts the values into the table's own record.
TEST_F(LvTablesKeys, KeysReadBackIntoTheirFields) {
    TStdTBPtr bidders(TTbBieter::Create(gDbLV));
    t_Bieter_DB_VERSION_3100 b = New<TTbBieter, t_Bieter_DB_VERSION_3100>();
    // The parsed values are read from the table's record, not from `b`. The reference is taken
    // once and reused, so this test relies on the table keeping the same record across
    // SetKeyString() calls.
    const auto& bc = *static_cast<const t_Bieter_DB_VERSION_3100*>(bidders->GetDbRecord());
    struct Marking {
        char last;
        // Reading is looser than writing: a small x also counts as marked, and any character other
        // than space, X or x, the filler included, becomes 127, unknown. A stored 2 is written as
        // X and would therefore come back as 1.
        uint8_t stored;
    } markings[] = {{' ', 0}, {'X', 1}, {'x', 1}, {'?', 127}, {'\x04', 127}};
    for (const Marking& m : markings) {
        ASSERT_TRUE(bidders->SetKeyString(&b, '3', "0000000000500000200000000009" + std::string(1, m.last)));
        // The unary plus passes a copy of the value, so EXPECT_EQ does not bind a reference to the
        // record's member.
        EXPECT_EQ(+bc.IDLv, 5);
        EXPECT_EQ(+bc.SzLv, 2);
        EXPECT_EQ(+bc.ID, 9);
        EXPECT_EQ(bc.markiert.Value, m.stored) << m.last;
    }
    // K() is the counterpart of Shown(): it turns each '#' back into the filler byte. Filler in a
    // number part reads as that type's unset value, here NoWord.
    ASSERT_TRUE(bidders->SetKeyString(&b, '2', K("00000000005######")));
    EXPECT_EQ(+bc.SzLv, NoWord);

    TStdTBPtr documents(TTbDokument::Create(gDbLV));
    t_Dokument d = New<TTbDokument, t_Dokument>();
    const auto& dc = *static_cast<const t_Dokument*>(documents->GetDbRecord());
    // The key splits as 00000000004, L and -00002; the minus sign belongs to the six characters of
    // SzBezug.
    ASSERT_TRUE(documents->SetKeyString(&d, '2', "00000000004L-00002"));
    EXPECT_EQ(+dc.IdBezug, 4);
    EXPECT_EQ(dc.KzBezug, 'L');
    EXPECT_EQ(+dc.SzBezug, -2);
    ASSERT_TRUE(documents->SetKeyString(&d, '3', "00000000004R00000100000000009X"));
    EXPECT_EQ(dc.KzBezug, 'R');
    EXPECT_EQ(+dc.SzBezug, 1);
    EXPECT_EQ(+dc.ID, 9);
    EXPECT_EQ(dc.markiert.Value, 1);
    // Index '4' holds just the ID and the marking, and its trailing space is significant: it means
    // not marked.
    ASSERT_TRUE(documents->SetKeyString(&d, '4', "00000000008 "));
    EXPECT_EQ(+dc.ID, 8);
    EXPECT_EQ(dc.markiert.Value, 0);

    // A negative number's key reads back as that number: a search for it finds it, not every row.
    TStdTBPtr catalogue(TTbKatDokument::Create(gDbKat));
    t_KatDokument c = New<TTbKatDokument, t_KatDokument>();
    const auto& cc = *static_cast<const t_KatDokument*>(catalogue->GetDbRecord());
    // The first pair is spelled out because it fixes the element type of the list; the bare braces
    // after it convert to that type.
    for (const auto& [key, nr] : {std::pair{"065535", -1}, {"032768", -32768}, {"032766", 32766}, {"######", 32767}}) {
        ASSERT_TRUE(catalogue->SetKeyString(&c, '2', K(key)));
        EXPECT_EQ(+cc.Nr, nr) << key;
        // The key is built again from the parsed number, so a number that was read with the wrong
        // sign or width would show up here as well.
        EXPECT_EQ(Shown(catalogue->GetKeyString('2')), key);
    }

    // A GAEB row reads its key on index '1' only.
    TStdTBPtr gaeb(TTbGaeb::Create(gDbLV));
    t_Gaeb g = New<TTbGaeb, t_Gaeb>();
    ASSERT_TRUE(gaeb->SetKeyString(&g, '1', "00000000042"));
    EXPECT_EQ(static_cast<const t_Gaeb*>(gaeb->GetDbRecord())->IdLv, 42);

    // A key longer than its index is refused.
    EXPECT_FALSE(bidders->SetKeyString(&b, '2', "000000000050000021"));
}

TEST_F(LvTablesKeys, IndexValueClasses) {
    // These classes hold a key without a table or record. A new one is filler throughout, so each
    // getter returns the unset value of its type until a setter overwrites its part of the text.
    auto bidder = TTbBieter::Create_Index_3();
    EXPECT_EQ(Shown(bidder->GetRawRecord()), std::string(29, '#'));
    EXPECT_EQ(bidder->GetIDLv(), NoId);
    EXPECT_EQ(bidder->GetSzLv(), NoWord);
    EXPECT_EQ(bidder->Getmarkiert(), bsUnknown);
    bidder->SetIDLv(5);
    bidder->SetSzLv(2);
    bidder->SetID(-9);
    bidder->Setmarkiert(bsTRUE);
    EXPECT_EQ(bidder->GetRawRecord(), "00000000005000002-0000000009X");
    // Clone() returns a pointer to a base class, hence the cast. The copy is checked after
    // `bidder` has been overwritten twice, which shows that the two do not share their text.
    auto copy = std::dynamic_pointer_cast<ITbBieter_Index_3>(bidder->Clone());
    ASSERT_TRUE(copy);
    bidder->SetRawRecord("0000000000700000300000000004x");
    EXPECT_EQ(bidder->GetIDLv(), 7);
    EXPECT_EQ(bidder->GetSzLv(), 3);
    EXPECT_EQ(bidder->GetID(), 4);
    EXPECT_EQ(bidder->Getmarkiert(), bsTRUE);
    bidder->SetRawRecord("0000000000700000300000000004-");
    EXPECT_EQ(bidder->Getmarkiert(), bsUnknown);
    EXPECT_EQ(copy->GetRawRecord(), "00000000005000002-0000000009X");
    EXPECT_EQ(copy->GetRawLength(), 29);
    EXPECT_EQ(copy->GetToken(), '3');

    auto three = TTbDokument::Create_Index_3();
    EXPECT_EQ(Shown(three->GetRawRecord()), std::string(30, '#'));
    // A character part has no unset value of its own, so the getter returns the bare filler byte.
    EXPECT_EQ(three->GetKzBezug(), '\x04');
    EXPECT_EQ(three->GetSzBezug(), NoSmallInt);
    three->SetIdBezug(4);
    three->SetKzBezug('J');
    three->SetSzBezug(-2);
    three->SetID(9);
    three->Setmarkiert(bsFALSE);
    EXPECT_EQ(three->GetRawRecord(), "00000000004J-0000200000000009 ");
    // A space (bsFALSE) and filler (bsUnknown) are different markings, so the trailing space must
    // survive being copied as raw text.
    auto threeBack = TTbDokument::Create_Index_3();
    threeBack->SetRawRecord(three->GetRawRecord());
    EXPECT_EQ(threeBack->GetSzBezug(), -2);
    EXPECT_EQ(threeBack->Getmarkiert(), bsFALSE);
    EXPECT_EQ(threeBack->GetRawLength(), 30);

    auto four = TTbDokument::Create_Index_4();
    EXPECT_EQ(Shown(four->GetRawRecord()), std::string(12, '#'));
    four->SetID(9);
    four->Setmarkiert(bsTRUE);
    EXPECT_EQ(four->GetRawRecord(), "00000000009X");
    auto fourCopy = std::dynamic_pointer_cast<ITbDokument_Index_4>(four->Clone());
    // Changing the original after cloning must leave the copy's ID at 9.
    four->SetID(1);
    EXPECT_EQ(fourCopy->GetID(), 9);
    EXPECT_EQ(fourCopy->GetToken(), '4');
    EXPECT_EQ(fourCopy->GetRawLength(), 12);
}

// Writes `r` by its index-'1' key through a table of class T on `db`, then reads it back by the
// key of every index of the table: each read gives the row as stored.
template <class T, class Rec>
void WriteAndReadBackByEveryIndex(const std::shared_ptr<IStdDB>& db, Rec r) {
    TStdTBPtr table(T::Create(db));
    auto& t = static_cast<T&>(*table);
    // IndexOf('1') is dereferenced unchecked, so T must have an index '1'.
    const std::string key1 = TSpecTable::KeyOf(&r, t.IndexOf('1')->Parts);
    // A successful write returns the key it was given; any other result ends the check before
    // reading.
    ASSERT_EQ(t.UpDateRec(&r, '1', key1), key1) << t.ClassName();
    for (const TIndexSpec& index : T::Spec().Indexes) {
        const std::string key = TSpecTable::KeyOf(&r, index.Parts);
        Rec back;
        // Zeroing first means that a field GetRec() does not fill holds zero rather than leftover
        // stack bytes, so the comparison gives the same result on every run. The cast to void*
        // tells the compiler that the raw write over a class object is intended.
        std::memset(static_cast<void*>(&back), 0, sizeof back);
        // GetRec() returns 0 when the row was found and read.
        ASSERT_EQ(t.GetRec(&back, index.Letter, key), 0) << t.ClassName() << " " << index.Letter;
        EXPECT_TRUE(back == r) << t.ClassName() << " " << index.Letter;
    }
}

TEST_F(LvTablesKeys, ARowWrittenIsReadBackByEveryIndex) {
    auto group = New<TTbLvBg, t_LvBg>();
    group.LvBgBeschr.ID = 12;
    group.LvBgBeschr.OZ = "01.";
    group.LvBg.VergabeSum = {1234.5, 3};
    WriteAndReadBackByEveryIndex<TTbLvBg>(gDbLV, group);

    auto position = New<TTbLvBeschr, t_LvBeschr>();
    position.LvBgBeschr.ID = 13;
    position.LvBeschr.FMenge = 2.5;
    WriteAndReadBackByEveryIndex<TTbLvBeschr>(gDbLV, position);

    auto markup = New<TTbMarkupSubQty, t_MarkupSubQty>();
    markup.ID = 4;
    markup.KzBezug = 'P';
    // Refers to the position written just before; the offer below uses 13 too, and bidder 3.
    markup.IDBezug = 13;
    markup.SzBezug = 1;
    markup.Menge = 0.5;
    WriteAndReadBackByEveryIndex<TTbMarkupSubQty>(gDbLV, markup);

    auto bidder = New<TTbBieter, t_Bieter_DB_VERSION_3100>();
    bidder.ID = 3;
    bidder.IDLv = 1;
    bidder.SzLv = 2;
    // Index '3' then looks for 00000000001, 000002, 00000000003 and X, so the row is found only if
    // the marking was stored as well.
    bidder.markiert = true;
    bidder.Bietername = "Bau GmbH";
    WriteAndReadBackByEveryIndex<TTbBieter>(gDbLV, bidder);

    auto offer = New<TTbAngebot, t_Angebot_DB_VERSION_201501>();
    offer.ID = 8;
    offer.IdBieter = 3;
    offer.IdLvBgBeschr = 13;
    offer.EP = {9.5, 2};
    WriteAndReadBackByEveryIndex<TTbAngebot>(gDbLV, offer);

    auto document = New<TTbDokument, t_Dokument>();
    document.ID = 6;
    document.IdBezug = 1;
    document.KzBezug = 'L';
    document.SzBezug = 2;
    WriteAndReadBackByEveryIndex<TTbDokument>(gDbLV, document);

    auto catalogueDocument = New<TTbKatDokument, t_KatDokument>();
    catalogueDocument.ID = 2;
    // A negative number takes the lookup through the unsigned form of the key, 65536 - 4 = 065532,
    // and must still come back as -4. This row goes to the catalogue database, unlike the others.
    catalogueDocument.Nr = -4;
    catalogueDocument.DateiName = "Deckblatt.rtf";
    WriteAndReadBackByEveryIndex<TTbKatDokument>(gDbKat, catalogueDocument);

    auto gaeb = New<TTbGaeb, t_Gaeb>();
    // This table's key comes from IdLv, so the row is found by the bill it belongs to.
    gaeb.IdLv = 1;
    gaeb.Name = "Vergabe 2024";
    WriteAndReadBackByEveryIndex<TTbGaeb>(gDbLV, gaeb);
}

}  // namespace
