// Groups, positions and markup sub-quantities of a bill of quantities: defaults and save rules of
// the part they share and of their own, next free keys, check programs, the currency pass, every
// conversion step and the header conversion, and their deletes with what they own.

#include "LvTablesTestHost.h"

#include "dbaccess/RcrdHeader.h"
#include "foundation/GuidEx.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_Bieter.h"
#include "tables/boq/tb_LvBeschr.h"
#include "tables/boq/tb_LvBg.h"
#include "tables/boq/tb_MarkupSubQty.h"
#include "tables/general/Tb_Vertrag.h"
#include "tables/general/tb_Lkt.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {
using G = t_LvBg;
using P = t_LvBeschr;
using M = t_MarkupSubQty;

// The fixture opens a group, a position and a markup table on the same bill database. Groups and
// positions both carry the LvBgBeschr part, so the helpers that take that part serve both, and
// many tests run one set of expectations over the two tables.
class LvRows : public LvTablesTest {
protected:
    static constexpr int16_t kFolderCurrency = kBaseCurrency;
    TStdTBPtr Groups{TTbLvBg::Create(LvDb->Interface())};
    TStdTBPtr Positions{TTbLvBeschr::Create(LvDb->Interface())};
    TStdTBPtr Markups{TTbMarkupSubQty::Create(LvDb->Interface())};

    // Starts from the table's defaults and sets just the two ids, so whatever a test does not set
    // itself has its default value. Leaving out beschr gives NoId, which the delete tests rely on
    // as "has no description".
    static G Group(int32_t id, int32_t beschr = NoId) {
        G r = New<TTbLvBg, G>();
        r.LvBgBeschr.ID = id;
        r.LvBgBeschr.IDBeschr = beschr;
        return r;
    }
    static P Position(int32_t id, int32_t beschr = NoId) {
        P r = New<TTbLvBeschr, P>();
        r.LvBgBeschr.ID = id;
        r.LvBgBeschr.IDBeschr = beschr;
        return r;
    }
    // The row hangs on a position through three fields: KzBezug 'P', the position's id and a
    // running number. Together they form the key of index '2', so Markup(131, 13, 1) is found
    // there as P00000000013000001, whatever its own ID is.
    static M Markup(int32_t id, int32_t position, uint16_t nr) {
        M r = New<TTbMarkupSubQty, M>();
        r.ID = id;
        r.KzBezug = 'P';
        r.IDBezug = position;
        r.SzBezug = nr;
        return r;
    }
    // Descriptions live in the KatDb database, not in the bill's, so a delete that takes a
    // description along has to work across two databases.
    void Description(int32_t id) {
        auto d = New<TTbBeschr, t_Beschr_DB_VERSION_201601>();
        d.Id = id;
        Put<TTbBeschr>(KatDb.get(), d);
    }
    // The amounts of the common part whose currency stays -1 on save.
    static std::vector<t_WaeBetrag> KeptAmounts(const t_LvBgBeschr_3000& c) { return {c.SchaetzGPDeckung, c.Dummy}; }
    // The order of this list is part of the tests: the save test compares currencies position by
    // position, so VergabeGP has to stay second for its expected 4 to line up. The same holds for
    // the group and position lists below.
    static std::vector<t_WaeBetrag> CommonAmounts(const t_LvBgBeschr_3000& c) {
        return {c.SchaetzGP, c.VergabeGP, c.AngebotsGP, c.AbrechnungsGP, c.EinzelkostenGP, c.NotContractedNachtragGP};
    }
    // Ten single amounts come first, then the six shares of GPAnteil, so GPAnteil[5] is the
    // sixteenth and last entry.
    static std::vector<t_WaeBetrag> GroupAmounts(const t_LvBg2_DB_VERSION_201401& g) {
        std::vector<t_WaeBetrag> a = {g.NachlassAbs, g.SummePsch, g.VergabeSum, g.AngebotsSum, g.NachtrSum,
                                      g.AbrechnungsSum, g.PauschalAbrechnungsSum, g.EinzelkostenSum,
                                      g.NotContractedNachtragSum, g.VergabeSumExclNachlass};
        a.insert(a.end(), g.GPAnteil.begin(), g.GPAnteil.end());
        return a;
    }
    // Five single amounts come first, then the six shares, which puts EPAnteil[0] at index 5 of
    // the result.
    static std::vector<t_WaeBetrag> PositionAmounts(const t_LvBeschr2_DB_VERSION_201401& p) {
        std::vector<t_WaeBetrag> a = {p.SchaetzEP, p.VergabeEP, p.AngebotsEP, p.AbrechnungsEP, p.EinzelkostenEP};
        a.insert(a.end(), p.EPAnteil.begin(), p.EPAnteil.end());
        return a;
    }
};

// Compares the bits because -0.0 == 0.0 is true in floating point; an ordinary comparison could
// not tell the filler's default from a plain zero.
bool IsNegativeZero(double d) { return std::bit_cast<uint64_t>(d) == 0x8000000000000000ull; }

// Both records are filled with 0x55 before InitRecord runs, so a checked field that InitRecord
// leaves out shows up as garbage instead of passing by luck as zero.
TEST_F(LvRows, DefaultsOfTheSharedPartAndOfEachTable) {
    G g;
    std::memset(static_cast<void*>(&g), 0x55, sizeof g);
    Groups->InitRecord(&g);
    P p;
    std::memset(static_cast<void*>(&p), 0x55, sizeof p);
    Positions->InitRecord(&p);
    for (const t_LvBgBeschr_3000& c : {g.LvBgBeschr, p.LvBgBeschr}) {
        EXPECT_EQ(+c.ID, NoId);
        EXPECT_EQ(+c.IDBeschr, NoId);
        EXPECT_EQ(c.OZ.Len, 0);
        // The five one-character fields are joined in the order listed: the first four default to
        // a blank and Status alone to 'N'.
        EXPECT_EQ(std::string({c.Beauftragt, c.NachtrStatus, c.Bedarf, c.Titelart, c.Status}), "    N");
        EXPECT_EQ(+c.IdLkt, NoId);
        EXPECT_EQ(+c.IdVertrag, NoId);
        EXPECT_EQ(+c.IdAngebot, NoId);
        EXPECT_FALSE(c.KzEntfaellt);
        EXPECT_EQ(c.AlterBidStatus, absNONE);
        EXPECT_TRUE(TGuidEx::IsEmptyGuid(c.GUID));
        EXPECT_TRUE(IsNegativeZero(c.Dummy.Betrag));
        for (const t_WaeBetrag& a : CommonAmounts(c)) EXPECT_EQ(+a.IdWaehrung, -1);
        for (const t_WaeBetrag& a : KeptAmounts(c)) EXPECT_EQ(+a.IdWaehrung, -1);
    }
    for (const t_WaeBetrag& a : GroupAmounts(g.LvBg)) EXPECT_EQ(+a.IdWaehrung, -1);
    EXPECT_EQ(+g.LvBg.Ust, 0.0);
    EXPECT_EQ(p.LvBeschr.ZuschArt, ' ');
    EXPECT_EQ(+p.LvBeschr.IdBezug, NoId);
    EXPECT_EQ(+p.LvBeschr.ZeitFaktor, 1.0);
    EXPECT_EQ(+p.LvBeschr.FMenge, 0.0);
    EXPECT_EQ(p.LvBeschr.HoldOutType, hotNONE);
    for (const t_WaeBetrag& a : PositionAmounts(p.LvBeschr)) EXPECT_EQ(+a.IdWaehrung, -1);
}

// The currency is filled in only where it is still -1. Each record gets one or two amounts with a
// currency of their own beforehand, which shows that the save does not overwrite them. The rows
// are read back into separate records, so the checks look at what was stored.
TEST_F(LvRows, ASaveGivesTheFolderCurrencyAndAGuidButNotToTheCoverAndFiller) {
    G g = Group(1);
    g.LvBgBeschr.VergabeGP.IdWaehrung = 4;  // a set currency stays
    g.LvBg.GPAnteil[5].IdWaehrung = 5;
    Groups->UpDateRec(&g, '1', Id11(1));
    G storedGroup;
    ASSERT_EQ(Groups->GetRec(&storedGroup, '1', Id11(1)), 0);
    P p = Position(2);
    p.LvBeschr.EPAnteil[0].IdWaehrung = 6;
    Positions->UpDateRec(&p, '1', Id11(2));
    P storedPosition;
    ASSERT_EQ(Positions->GetRec(&storedPosition, '1', Id11(2)), 0);

    auto currencies = [](const std::vector<t_WaeBetrag>& amounts) {
        std::vector<int16_t> c;
        for (const t_WaeBetrag& a : amounts) c.push_back(a.IdWaehrung);
        return c;
    };
    const int16_t F = kFolderCurrency;
    for (const t_LvBgBeschr_3000& c : {storedGroup.LvBgBeschr, storedPosition.LvBgBeschr}) {
        EXPECT_FALSE(TGuidEx::IsEmptyGuid(c.GUID));
        EXPECT_EQ(currencies(KeptAmounts(c)), (std::vector<int16_t>{-1, -1}));
    }
    // VergabeGP is the second entry and keeps its 4; the other five had -1 and now carry the
    // folder currency.
    EXPECT_EQ(currencies(CommonAmounts(storedGroup.LvBgBeschr)), (std::vector<int16_t>{F, 4, F, F, F, F}));
    EXPECT_EQ(currencies(GroupAmounts(storedGroup.LvBg)),
              (std::vector<int16_t>{F, F, F, F, F, F, F, F, F, F, F, F, F, F, F, 5}));
    EXPECT_EQ(currencies(CommonAmounts(storedPosition.LvBgBeschr)), (std::vector<int16_t>(6, F)));
    EXPECT_EQ(currencies(PositionAmounts(storedPosition.LvBeschr)),
              (std::vector<int16_t>{F, F, F, F, F, 6, F, F, F, F, F}));
    // The group and the position were saved one after the other without a GUID, so equal values
    // here would mean that the save hands out a fixed GUID instead of a new one for each row.
    EXPECT_FALSE(TGuidEx::EqualGuids(storedGroup.LvBgBeschr.GUID, storedPosition.LvBgBeschr.GUID));

    // A set GUID stays.
    const TGUID guid = storedGroup.LvBgBeschr.GUID;
    // Saves the row that was just read, which by now has a GUID, and reads it into g. The GUID has
    // to survive repeated saves, since only an empty one is replaced.
    Groups->UpDateRec(&storedGroup, '1', Id11(1));
    ASSERT_EQ(Groups->GetRec(&g, '1', Id11(1)), 0);
    EXPECT_TRUE(TGuidEx::EqualGuids(g.LvBgBeschr.GUID, guid));
}

TEST_F(LvRows, GroupsAndPositionsAreStoredUnderTheKeyTheCallerGives) {
    for (int32_t id : {1, 2, 3}) Put<TTbLvBg>(LvDb.get(), Group(id));
    for (int32_t id : {1, 2}) Put<TTbLvBeschr>(LvDb.get(), Position(id));
    G g = Group(NoId);
    P p = Position(NoId);
    // The two records have different layouts, so the loop picks the one that belongs to the table
    // at hand; handing a group record to the position table would have its fields read at the
    // wrong places.
    for (TStdTB* t : {Groups.get(), Positions.get()}) {
        void* r = t == Groups.get() ? static_cast<void*>(&g) : static_cast<void*>(&p);
        EXPECT_EQ(t->GetNextFreeKey(r, '1', Id11(12)), Id11(12)) << t->ClassName();
        EXPECT_EQ(t->GetNextFreeKey(r, '1', " 12 "), " 12 ") << t->ClassName();
    }
    // A key that names nothing gets the next free id of the table.
    for (const std::string& nothing : {std::string(), std::string("  "), K("###########"), std::string("\x01 ")}) {
        // The next id is one above the highest stored one and is counted per table: groups 1 to 3
        // give 4, while positions 1 and 2 in the same database give 3. An empty key, blanks, a key
        // of fillers only and a control character followed by a blank all count as naming nothing.
        EXPECT_EQ(Groups->GetNextFreeKey(&g, '1', nothing), Id11(4)) << Shown(nothing);
        EXPECT_EQ(Positions->GetNextFreeKey(&p, '1', nothing), Id11(3)) << Shown(nothing);
    }
}

// The check program reports each question to a recorder, and the recorded list has to match in
// content and order. Each combination of table and existence runs on fresh records. The questions
// are the same whether or not the referred rows exist; only the values left in the record differ.
TEST_F(LvRows, CheckProgramsAskForEveryFieldInOrder) {
    const std::string kat(1, KatLetter), lv(1, LvLetter), contracts(1, CoNimDBType::Create(dfLvEx)->GetKey()),
        tolvy(1, CoNimDBType::Create(dfTolvy)->GetKey());
    struct Case {
        char table;
        bool exists;
        std::vector<std::string> calls;
        int32_t idBeschr;  // afterwards
    };
    // The questions for the part shared by both tables. Each foreign key entry holds the field,
    // its value, the default 2147483647 (NoId), the letter of the database searched and the table
    // class. The letters come from the host and the database types, so they are not fixed in the
    // text.
    const std::vector<std::string> common = {
        "id 8", "checkid Id 8 after 6", "fk IDBeschr 3 def 2147483647 " + kat + " TTbBeschr",
        "domain Beauftragt 'B' def ' '", "domain NachtrStatus 'Z' def ' '", "domain Bedarf ' ' def ' ' list bedarf",
        "domain Titelart 'Q' def ' '",   "fk IdLkt 5 def 2147483647 " + tolvy + " TTbLkt",
        "domain Status 'V' def 'N' list STATUS",
        "fk IdVertrag 6 def 2147483647 " + contracts + " TTbVertrag",
    };
    std::vector<std::string> position = common;
    // A position is asked everything a group is, and its two own fields come after that, so its
    // list is the common one with these entries appended.
    position.insert(position.end(), {"domain ZuschArt 'Z' def ' '", "fk IdBezug 4 def 2147483647 " + kat + " TTbBeschr"});
    for (char table : {'D', 'E'}) {
        for (bool exists : {true, false}) {
            auto record = Host.Registry->NewRecordObject(LvLetter, table);
            auto before = Host.Registry->NewRecordObject(LvLetter, table);
            ASSERT_TRUE(record && before);
            TStdTBPtr t(table == 'D' ? static_cast<TStdTB*>(TTbLvBg::Create(gDbLV)) : TTbLvBeschr::Create(gDbLV));
            t->InitRecord(record->GetRecordPointer());
            // The shared part is reached through the common row type, so these lines work for a
            // group and a position record alike. The reference points into the record object, so
            // after the check it shows the corrected values.
            auto& c = static_cast<t_LvBgBeschrRow*>(record->GetRecordPointer())->LvBgBeschr;
            static_cast<t_LvBgBeschrRow*>(before->GetRecordPointer())->LvBgBeschr.ID = 6;
            c.ID = 8;
            c.IDBeschr = 3;
            c.Beauftragt = 'B';
            c.NachtrStatus = 'Z';
            c.Titelart = 'Q';  // not in the domain
            c.Status = 'V';
            c.IdLkt = 5;
            c.IdVertrag = 6;
            if (table == 'E') {
                auto& own = static_cast<P*>(record->GetRecordPointer())->LvBeschr;
                own.ZuschArt = 'Z';
                own.IdBezug = 4;
            }
            TRecordingCheck check;
            check.ClassNames = {{typeid(TTbBeschr), "TTbBeschr"}, {typeid(TTbVertrag), "TTbVertrag"}, {typeid(TTbLkt), "TTbLkt"}};
            // Without this list no referred row is found, and the check has to replace each
            // reference with NoId. TTbBeschr needs both 3 and 4, because a position refers to it
            // twice, through IDBeschr and through IdBezug.
            if (exists) check.Existing = {{"TTbBeschr", 3}, {"TTbBeschr", 4}, {"TTbVertrag", 6}, {"TTbLkt", 5}};
            t->DoValidateRecord(check, record, before);
            EXPECT_EQ(check.Calls, table == 'D' ? common : position) << table << exists;
            EXPECT_EQ(+c.IDBeschr, exists ? 3 : NoId) << table;
            EXPECT_EQ(c.Titelart, ' ');
            EXPECT_EQ(+c.IdLkt, exists ? 5 : NoId) << table;
            EXPECT_EQ(+c.IdVertrag, exists ? 6 : NoId) << table;
            if (table == 'E') {
                EXPECT_EQ(+static_cast<P*>(record->GetRecordPointer())->LvBeschr.IdBezug, exists ? 4 : NoId);
            }
        }
    }

    // Markup sub-quantities: the message names the kind; the position and the referred row are checked.
    auto record = Host.Registry->NewRecordObject(LvLetter, 'M');
    auto before = Host.Registry->NewRecordObject(LvLetter, 'M');
    ASSERT_TRUE(record && before);
    M& m = *static_cast<M*>(record->GetRecordPointer());
    m = Markup(3, 13, 1);
    m.IdRef = 2;
    static_cast<M*>(before->GetRecordPointer())->ID = 2;
    TRecordingCheck check;
    check.ClassNames = {{typeid(TTbLvBeschr), "TTbLvBeschr"}, {typeid(TTbMarkupSubQty), "TTbMarkupSubQty"}};
    check.Existing = {{"TTbMarkupSubQty", 2}};
    Markups->DoValidateRecord(check, record, before);
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 3", "msg KzBezug='P'", "checkid Id 3 after 2",
                                                     "domain KzBezug 'P' def '\x04'",
                                                     "fk IDBezug 13 def 2147483647 " + lv + " TTbLvBeschr",
                                                     "fk IdRef 2 def 2147483647 " + lv + " TTbMarkupSubQty"}));
    EXPECT_EQ(+m.IDBezug, NoId);  // no such position
    EXPECT_EQ(+m.IdRef, 2);

    // A record object of another table is not checked.
    TRecordingCheck other;
    // A group record has another layout than a markup row, so the check has to turn back before it
    // reads any field; the recorder stays empty, without even the id question.
    Markups->DoValidateRecord(other, Host.Registry->NewRecordObject(LvLetter, 'D'), before);
    EXPECT_TRUE(other.Calls.empty());
}

// The converted amounts start in currency 3 and have to come out multiplied by the rate and marked
// with the target currency. The cover and the filler start in currency 3 as well, so their
// unchanged values show that they were left out on purpose and not for want of a currency.
TEST_F(LvRows, TheCurrencyPassLeavesTheCoverAndTheFiller) {
    G g = Group(1);
    g.LvBgBeschr.SchaetzGP = {10.0, 3};
    g.LvBgBeschr.SchaetzGPDeckung = {4.0, 3};
    g.LvBgBeschr.Dummy = {4.0, 3};
    g.LvBg.GPAnteil[2] = {5.0, 3};
    // The index with its high bit set and an empty key takes the key from the record itself and
    // leaves the record in the table's buffer. Convert works on that buffer, so nothing has to be
    // stored first, and the result is read from GetDbRecord.
    Groups->SetKeyString(&g, static_cast<char>('1' | 0x80), "");
    ASSERT_TRUE(Groups->Convert(kCurrencyPassVersion));
    const G& after = *static_cast<const G*>(Groups->GetDbRecord());
    const t_WaeBetrag converted = after.LvBgBeschr.SchaetzGP, share = after.LvBg.GPAnteil[2];
    const t_WaeBetrag cover = after.LvBgBeschr.SchaetzGPDeckung, filler = after.LvBgBeschr.Dummy;
    EXPECT_EQ(+converted.Betrag, 10.0 * TFakeStdDb::kRate);
    EXPECT_EQ(+converted.IdWaehrung, LvDb->TargetCurrency);
    EXPECT_EQ(+share.Betrag, 5.0 * TFakeStdDb::kRate);
    EXPECT_EQ(+cover.Betrag, 4.0);
    EXPECT_EQ(+cover.IdWaehrung, 3);
    EXPECT_EQ(+filler.IdWaehrung, 3);

    P p = Position(2);
    p.LvBeschr.EPAnteil[5] = {1.5, 3};
    p.LvBgBeschr.SchaetzGPDeckung = {4.0, 3};
    Positions->SetKeyString(&p, static_cast<char>('1' | 0x80), "");
    ASSERT_TRUE(Positions->Convert(kCurrencyPassVersion));
    const P& pa = *static_cast<const P*>(Positions->GetDbRecord());
    EXPECT_EQ(+pa.LvBeschr.EPAnteil[5].Betrag, 1.5 * TFakeStdDb::kRate);
    EXPECT_EQ(+pa.LvBgBeschr.SchaetzGPDeckung.IdWaehrung, 3);
}

// A database whose currency conversion fails for amounts of one currency.
class TFailingConversionDb : public TFakeStdDb {
public:
    using TFakeStdDb::TFakeStdDb;
    // Only currency 5 throws; other amounts go through the normal conversion. A row with mixed
    // currencies can therefore fail after some of its amounts have been converted.
    t_WaeBetrag AssignCurrency(const t_WaeBetrag& data) override {
        if (data.IdWaehrung == 5) throw Exception("no rate");
        return TFakeStdDb::AssignCurrency(data);
    }
};

// SchaetzGP in currency 3 can be converted and the last amount in currency 5 cannot. The pass has
// to answer false instead of letting the exception out, and the whole record has to equal its
// earlier bytes, so a half-converted row with mixed currencies is ruled out.
TEST_F(LvRows, AFailedCurrencyPassLeavesTheRowAsItWas) {
    TFakeStdDbPtr db{new TFailingConversionDb(LvLetter, 1916)};
    TStdTBPtr groups(TTbLvBg::Create(db->Interface()));
    G g = Group(1);
    g.LvBgBeschr.SchaetzGP = {10.0, 3};
    g.LvBg.VergabeSumExclNachlass = {1.0, 5};  // the last amount cannot be converted
    groups->SetKeyString(&g, static_cast<char>('1' | 0x80), "");
    const G before = *static_cast<const G*>(groups->GetDbRecord());
    EXPECT_FALSE(groups->Convert(kCurrencyPassVersion));
    EXPECT_EQ(std::memcmp(groups->GetDbRecord(), &before, sizeof before), 0);
}

// ---- Conversion steps ----

// What the step to 803 makes of a record of the layout before it (405 bytes for a group, 413 for a
// position) whose older texts stand at 55, 65, 86, 111, 196 and 215.
std::vector<uint8_t> OldRecordWithTexts(int length, char letter) {
    std::vector<uint8_t> old = OldRecord(length, letter);
    PutText(old, 55, 9, "T55");
    PutText(old, 65, 20, "Code 65");
    PutText(old, 86, 20, "Lkt 86");
    PutText(old, 111, 20, "Text 111");
    PutText(old, 196, 9, "T196");
    PutText(old, 215, 9, "T215");
    return old;
}
// The texts at 86, 111, 196 and 215 are blanked where they stood; those at 55 and 65 stay and are
// copied as well. Behind old byte 235 come five filled texts of 51 bytes, five empty ones, a
// 31-byte text and 4 zeros: 236 + 255 + 255 + 31 + 4 = 781. Old byte 236 is dropped and the rest
// follows from 237, so 405 bytes become 781 + 168 = 949.
std::vector<uint8_t> Expected803(const std::vector<uint8_t>& old) {
    TExpected e(old);
    e.OldUpTo(0, 86).Zeros(21).OldUpTo(107, 111).Zeros(21).OldUpTo(132, 196).Zeros(10).OldUpTo(206, 215).Zeros(10);
    e.OldUpTo(225, 236);
    e.Text(50, "T55").Text(50, "T196").Text(50, "T215").Text(50, "Code 65").Text(50, "Text 111");
    e.Zeros(5 * 51).Text(30, "Lkt 86").Zeros(4);
    e.OldUpTo(237, old.size());
    return e.WithLength();
}

// Each row gives the version a step leads to, a record of the layout before it and the bytes
// expected afterwards. The steps form a chain in which the output length of one is the input
// length of the next: 334, 344, 352, 362, 363, 373, 405 and finally 949. A new step has to start
// from the last length.
TEST_F(LvRows, EachGroupConversionStepMakesItsRecord) {
    auto& t = static_cast<TSpecTable&>(*Groups);
    const double zero = 0;
    ExpectSteps(t, {
        {735, OldRecord(334, 'D'), [](auto& o) { return TExpected(o).Old(0, 186).Zeros(10).OldUpTo(186, 334).WithLength(); }},
        {775, OldRecord(344, 'D'), [&](auto& o) { return TExpected(o).Old(0, 196).Value(zero).OldUpTo(196, 344).WithLength(); }},
        {776, OldRecord(352, 'D'), [](auto& o) { return TExpected(o).Old(0, 34).Zeros(10).OldUpTo(34, 352).WithLength(); }},
        {785, OldRecord(362, 'D'), [](auto& o) { return TExpected(o).Old(0, 214).Zeros(1).OldUpTo(214, 362).WithLength(); }},
        {791, OldRecord(363, 'D'), [](auto& o) { return TExpected(o).Old(0, 215).Zeros(10).OldUpTo(215, 363).WithLength(); }},
        {802, OldRecord(373, 'D'),
         [](auto& o) {
             // An amount takes 10 bytes, 8 for the value and 2 for the currency. This step adds 1
             // + 10 + 1 bytes at 225 and two amounts at the end, so 373 + 32 = 405.
             return TExpected(o).Old(0, 225).Zeros(1).Amount(0, -1).Zeros(1).OldUpTo(225, 373).Amount(0, -1).Amount(0, -1).WithLength();
         }},
        {803, OldRecordWithTexts(405, 'D'), Expected803},
    });
    // Ties the last step to the current struct: G takes 992 bytes and the converted record 949.
    // The 43 bytes between them are the header, which has 5 bytes in these old records and 48 in
    // the struct. A field added to G without a matching step breaks this line.
    EXPECT_EQ(RunStep(t, 803, OldRecordWithTexts(405, 'D')).size(), sizeof(G) - 43);
}

TEST_F(LvRows, AGroupRecordAlreadyGrownSkipsTheStepTo791) {
    // Stored as of 790 but already 373 bytes long: the step to 791 leaves it, the later ones run.
    const std::vector<uint8_t> old = OldRecord(373, 'D');
    // The length is set well above the final 949 bytes before the old bytes are copied in, because
    // the record grows inside this buffer.
    Groups->SetTbVarRecLen(1916);
    std::memcpy(Groups->GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(Groups->Convert(790));
    const auto* r = static_cast<const uint8_t*>(Groups->GetDbRecord());
    int32_t length;
    std::memcpy(&length, r, 4);
    // 373 bytes plus 32 from the step to 802 plus 544 from the step to 803 make 949. Had the step
    // to 791 run as well, its 10 bytes would make the record longer and shift all that follows.
    EXPECT_EQ(length, 949);
    // The group part (from 225 on before the step to 802) stands at 781 unshifted.
    EXPECT_EQ(std::memcmp(r + 781, old.data() + 225, 373 - 225), 0);
    // Compares from byte 5 because the first four hold the length, which has changed, and stops at
    // 55, where the first of the older texts begins.
    EXPECT_EQ(std::memcmp(r + 5, old.data() + 5, 50), 0);

    // At 807 and later the version steps change nothing.
    std::vector<uint8_t> current = OldRecord(949, 'D');
    std::memcpy(Groups->GetDbRecord(), current.data(), current.size());
    ASSERT_TRUE(Groups->Convert(807));
    EXPECT_EQ(std::memcmp(Groups->GetDbRecord(), current.data(), current.size()), 0);
}

// The chain for positions runs 295, 299, 337, 347, 350, 366, 376, 377, 387, 413 and ends at 957
// bytes. It starts earlier than the one for groups and has steps of its own, to 720, 729 and 759.
TEST_F(LvRows, EachPositionConversionStepMakesItsRecord) {
    auto& t = static_cast<TSpecTable&>(*Positions);
    const int16_t F = kFolderCurrency;
    const int32_t noId = NoId;
    const double zero = 0, one = 1;
    std::vector<uint8_t> before759 = OldRecord(347, 'E');
    PutText(before759, 191, 9, "Kurz");
    // Turns plain 8-byte values into amounts by putting the 2-byte folder currency behind each.
    // Sixteen values gain 32 bytes, and the 1 and 5 zero bytes make 38, so 299 becomes 337. All
    // offsets are those of the old record, so they advance by 8 and not by 10.
    auto step729 = [](const std::vector<uint8_t>& o) {
        TExpected e(o);
        e.Old(0, 123);
        for (int at : {123, 131, 139, 147}) e.Old(at, 8).Value(F);
        // These eight bytes lie between amounts and look like one more, but they are copied
        // without a currency. Treating them as an amount would shift everything behind them by two
        // bytes.
        e.Old(155, 8);  // no amount
        e.Old(163, 8).Value(F).Old(171, 4).Zeros(1).OldUpTo(175, 210);
        for (int at : {210, 218, 226, 234, 242, 250, 258, 266, 274, 282}) e.Old(at, 8).Value(F);
        e.Old(290, 1).Old(291, 8).Value(F).Zeros(5);
        return e.WithLength();
    };
    ExpectSteps(t, {
        {720, OldRecord(295, 'E'), [&](auto& o) { return TExpected(o).Old(0, 171).Value(noId).OldUpTo(171, 295).WithLength(); }},
        {729, OldRecord(299, 'E'), step729},
        {735, OldRecord(337, 'E'), [](auto& o) { return TExpected(o).Old(0, 191).Zeros(10).OldUpTo(191, 337).WithLength(); }},
        // The first five data bytes go, the header stays; the length field is written afresh.
        {759, before759,
         [](auto& o) { return TExpected(o).Old(0, 5).OldUpTo(10, 191).Text(9, "Kurz").OldUpTo(201, 347).Zeros(8).WithLength(); }},
        {775, OldRecord(350, 'E'),
         [&](auto& o) { return TExpected(o).Old(0, 196).Value(zero).OldUpTo(196, 350).Value(one).WithLength(); }},
        {776, OldRecord(366, 'E'), [](auto& o) { return TExpected(o).Old(0, 34).Zeros(10).OldUpTo(34, 366).WithLength(); }},
        {785, OldRecord(376, 'E'), [](auto& o) { return TExpected(o).Old(0, 214).Zeros(1).OldUpTo(214, 376).WithLength(); }},
        {791, OldRecord(377, 'E'), [](auto& o) { return TExpected(o).Old(0, 215).Zeros(10).OldUpTo(215, 377).WithLength(); }},
        {802, OldRecord(387, 'E'),
         [](auto& o) { return TExpected(o).Old(0, 225).Zeros(1).Amount(0, -1).Zeros(1).OldUpTo(225, 387).Zeros(14).WithLength(); }},
        {803, OldRecordWithTexts(413, 'E'), Expected803},
    });
    // The same tie as for groups: 957 converted bytes plus the 43 by which the header is larger
    // make the 1000 of P.
    EXPECT_EQ(RunStep(t, 803, OldRecordWithTexts(413, 'E')).size(), sizeof(P) - 43);
}

// Three starting versions show where each change applies: a record of 807 gets a new GUID and the
// defaults, one of 808 keeps its GUID and gets the defaults, and one of 809 stays as it is byte
// for byte.
TEST_F(LvRows, HeaderConversionGivesAGuidAndTheDefaultsOf809) {
    struct Case {
        int version;
        bool newGuid;
        bool changed;
    } cases[] = {{807, true, true}, {808, false, true}, {809, false, false}};
    for (const Case& c : cases) {
        for (bool group : {true, false}) {
            // The buffer has the size of a position in both cases, as the larger of the two
            // records; the header's RecLen tells a group of 992 bytes from a position of 1000.
            std::vector<uint8_t> record(sizeof(P), 0);
            auto& common = *reinterpret_cast<t_LvBgBeschrRow*>(record.data());
            const TGUID guid = TGuidEx::NewGuid();
            common.Header.RecLen = group ? 992 : 1000;
            common.Header.Version = static_cast<uint16_t>(c.version);
            common.LvBgBeschr.GUID = guid;
            // The fields that the conversion resets are first given values other than their
            // defaults, so a reset that does not happen is seen.
            common.LvBgBeschr.Deckungsbeitrag = 3.5;
            common.LvBgBeschr.SchaetzGPDeckung = {2.0, 4};
            common.LvBgBeschr.Dummy = {2.0, 4};
            common.LvBgBeschr.IdAngebot = 17;
            common.LvBgBeschr.Reserve1 = {1, 2, 3};
            common.LvBgBeschr.Reserve4 = {1, 2, 3, 4, 5, 6};
            auto view = CoCreateRcrdHeader::Create(record.data(), 4345);
            const std::vector<uint8_t> before = record;
            TStdTB& t = group ? *Groups : *Positions;
            // The same view is passed for both arguments, so the record is converted in place and
            // the checks below read the result through common, which refers to the same bytes.
            EXPECT_TRUE(t.ConvertRecord(c.version, *view, *view));
            const std::string what = std::to_string(c.version) + (group ? " group" : " position");
            if (!c.changed) {
                EXPECT_EQ(record, before) << what;
                continue;
            }
            const t_LvBgBeschr_3000& after = common.LvBgBeschr;
            EXPECT_EQ(uint16_t{common.Header.Version}, 809) << what;
            EXPECT_EQ(int32_t{common.Header.RecLen}, group ? 992 : 1000) << what;
            // The GUID has to be equal exactly when no new one is due: at 807 the comparison has
            // to fail, at 808 it has to hold.
            EXPECT_EQ(TGuidEx::EqualGuids(after.GUID, guid), !c.newGuid) << what;
            EXPECT_FALSE(TGuidEx::IsEmptyGuid(after.GUID));
            EXPECT_EQ(+after.Deckungsbeitrag, 0.0);
            const t_WaeBetrag cover = after.SchaetzGPDeckung, filler = after.Dummy;
            EXPECT_EQ(+cover.Betrag, 0.0);
            EXPECT_EQ(+cover.IdWaehrung, -1);
            EXPECT_TRUE(IsNegativeZero(filler.Betrag));
            EXPECT_EQ(+filler.IdWaehrung, -1);
            EXPECT_EQ(+after.IdAngebot, NoId);
            // Groups clear their reserves; positions keep them.
            EXPECT_EQ(after.Reserve1 == decltype(after.Reserve1){}, group) << what;
            EXPECT_EQ(after.Reserve4 == decltype(after.Reserve4){}, group) << what;
        }
    }
}

// ---- Deletes ----

class LvRowDeletes : public LvRows {
protected:
    // The position `id` with description `beschr` (stored when it is a real id) and two markup
    // sub-quantities.
    void PositionWithMarkups(int32_t id, int32_t beschr) {
        // Both 0 and NoId stand for "no description", so no row is stored for them. The position
        // still carries the value it was given, which lets a test try either form.
        if (beschr != NoId && beschr != 0) Description(beschr);
        Put<TTbLvBeschr>(LvDb.get(), Position(id, beschr));
        // The markup ids are built from the position's id, 131 and 132 for position 13, so that
        // the rows of several positions do not collide.
        Put<TTbMarkupSubQty>(LvDb.get(), Markup(id * 10 + 1, id, 1));
        Put<TTbMarkupSubQty>(LvDb.get(), Markup(id * 10 + 2, id, 2));
    }
    // Lists the rows of all four tables as text, so that one comparison shows both what a delete
    // took and that it took nothing else. Markups are listed by index '2', whose key names the
    // position they belong to.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const auto& k : Keys<TTbLvBeschr>(LvDb.get())) rows.push_back("position " + k);
        for (const auto& k : Keys<TTbLvBg>(LvDb.get())) rows.push_back("group " + k);
        for (const auto& k : Keys<TTbMarkupSubQty>(LvDb.get(), '2')) rows.push_back("markup " + k);
        for (const auto& k : Keys<TTbBeschr>(KatDb.get())) rows.push_back("description " + k);
        return rows;
    }
};

// Position 14 has the same kinds of rows as 13 and has to stay complete after the first delete.
// Rows of other tables are not stored here; recorders stand in for their delete routines and note
// the index and key they are called with.
TEST_F(LvRowDeletes, APositionGoesWithWhatItOwns) {
    PositionWithMarkups(13, 7);
    PositionWithMarkups(14, 8);
    TRoutineRecorder measurements(TDeleteRoutineId::TTbAufmass_DeleteRecs),
        subQuantities(TDeleteRoutineId::TTbLvTeilmenge_DeleteRecs), calculation(TDeleteRoutineId::TTbRebAnsatz_DeleteRecs),
        variables(TDeleteRoutineId::DeleteVariableRecs);
    const std::vector<std::string> before = Rows();

    EXPECT_TRUE(DeleteLvBeschrRecs('1', Id11(13)));
    EXPECT_EQ(Rows(), RemoveRows(before, {"position 00000000013", "markup P00000000013000001", "markup P00000000013000002",
                                       "description 00000000007"}));
    EXPECT_EQ(measurements.Calls, std::vector<std::string>{"2 00000000013"});
    EXPECT_EQ(subQuantities.Calls, std::vector<std::string>{"4 00000000013"});
    // The calculation rows are deleted in two calls that differ only in the last letter of the
    // key, so both have to be made for a position to leave none behind.
    EXPECT_EQ(calculation.Calls, (std::vector<std::string>{"2 00000000013L", "2 00000000013V"}));
    EXPECT_EQ(variables.Calls, std::vector<std::string>{"2 00000000013LT"});

    // Without its description: the description stays, the rest goes.
    TStdTBPtr positions(TTbLvBeschr::Create(gDbLV));
    EXPECT_TRUE(static_cast<TTbLvBeschr&>(*positions).DeleteRecEx('1', Id11(14), false));
    // The comparison is with the state before the first delete, so the rows of position 13 are
    // listed again. Description 8 is absent from the list because the false argument keeps it,
    // while the markups and the variables of position 14 go all the same.
    EXPECT_EQ(Rows(), RemoveRows(before, {"position 00000000013", "markup P00000000013000001", "markup P00000000013000002",
                                       "description 00000000007", "position 00000000014", "markup P00000000014000001",
                                       "markup P00000000014000002"}));
    EXPECT_EQ(variables.Calls, (std::vector<std::string>{"2 00000000013LT", "2 00000000014LT"}));
}

TEST_F(LvRowDeletes, AnEntryWithoutDescriptionIsDeletedAlone) {
    // Only a position with a description has dependants: rows that carry the id of an entry
    // without one stay.
    PositionWithMarkups(13, 0);
    PositionWithMarkups(14, NoId);
    TRoutineRecorder measurements(TDeleteRoutineId::TTbAufmass_DeleteRecs);
    const std::vector<std::string> before = Rows();
    EXPECT_TRUE(DeleteLvBeschrRecs('1', Id11(13)));
    EXPECT_TRUE(DeleteLvBeschrRecs('1', Id11(14)));
    EXPECT_EQ(Rows(), RemoveRows(before, {"position 00000000013", "position 00000000014"}));
    EXPECT_TRUE(measurements.Calls.empty());
}

// Group 1 has a description, group 2 has none, and group 3 with description 8 is there to show
// that neither delete reaches further than its own row.
TEST_F(LvRowDeletes, AGroupGoesWithItsDescription) {
    Description(7);
    Description(8);
    Put<TTbLvBg>(LvDb.get(), Group(1, 7));
    Put<TTbLvBg>(LvDb.get(), Group(2, NoId));
    Put<TTbLvBg>(LvDb.get(), Group(3, 8));
    // A bidder row of the same id lives in the same database under another table letter.
    auto bidder = New<TTbBieter, t_Bieter_DB_VERSION_3100>();
    bidder.ID = 1;
    Put<TTbBieter>(LvDb.get(), bidder);
    const std::vector<std::string> before = Rows();
    EXPECT_TRUE(DeleteLvBgRecs('1', Id11(1)));
    EXPECT_TRUE(DeleteLvBgRecs('1', Id11(2)));  // no description: none is touched
    EXPECT_EQ(Rows(), RemoveRows(before, {"group 00000000001", "description 00000000007", "group 00000000002"}));
    EXPECT_EQ(Keys<TTbBieter>(LvDb.get()), std::vector<std::string>{Id11(1)});
}

// The position goes last, after its dependants have answered true. While it exists it still names
// its description 7, so a second delete treats it as having dependants and clears the remaining
// ones. The description already being gone must not make that second run fail.
TEST_F(LvRowDeletes, AFailedDependantKeepsThePositionAndADeleteAgainFinishes) {
    PositionWithMarkups(13, 7);
    TRoutineRecorder variables(TDeleteRoutineId::DeleteVariableRecs);
    variables.Answer = false;
    const std::vector<std::string> before = Rows();
    EXPECT_FALSE(DeleteLvBeschrRecs('1', Id11(13)));
    // The description went before the failing step; the position and its markups stay.
    EXPECT_EQ(Rows(), RemoveRows(before, {"description 00000000007"}));
    variables.Answer = true;
    EXPECT_TRUE(DeleteLvBeschrRecs('1', Id11(13)));
    EXPECT_EQ(Rows(), RemoveRows(before, {"description 00000000007", "position 00000000013", "markup P00000000013000001",
                                       "markup P00000000013000002"}));
}

// The table method and the routine answer differently: DeleteRec returns false when it finds no
// row, whereas the routine takes an empty key, a filler key or a missing row as nothing to do and
// returns true. Only a key longer than the index makes the routine return false, and it is not cut
// down to 11 characters, which would have deleted group 1.
TEST_F(LvRowDeletes, KeysThatNameNoRowDeleteNothing) {
    PositionWithMarkups(13, 7);
    Put<TTbLvBg>(LvDb.get(), Group(1, 7));
    const std::vector<std::string> before = Rows();
    TRoutineRecorder measurements(TDeleteRoutineId::TTbAufmass_DeleteRecs);
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool result;
    } cases[] = {
        {"position that does not exist", [] { return TStdTBPtr(TTbLvBeschr::Create(gDbLV))->DeleteRec('1', Id11(99)); }, false},
        {"empty key", [] { return TStdTBPtr(TTbLvBeschr::Create(gDbLV))->DeleteRec('1', ""); }, false},
        {"wildcard key", [] { return TStdTBPtr(TTbLvBg::Create(gDbLV))->DeleteRec('1', K("###########")); }, false},
        {"markup, empty key", [] { return TStdTBPtr(TTbMarkupSubQty::Create(gDbLV))->DeleteRec('2', ""); }, false},
        {"markup, wildcard kind", [] { return TStdTBPtr(TTbMarkupSubQty::Create(gDbLV))->DeleteRec('2', K("#00000000013")); }, false},
        {"routine, empty key", [] { return DeleteLvBeschrRecs('1', ""); }, true},
        {"routine, wildcard key", [] { return DeleteLvBgRecs('1', K("#")); }, true},
        {"routine, unset part in the middle", [] { return DeleteMarkupSubQtyRecs('2', K("P###########000001")); }, true},
        {"routine, key longer than the index", [] { return DeleteLvBgRecs('1', Id11(1) + "7"); }, false},
        {"routine, no such row", [] { return DeleteLvBeschrRecs('1', Id11(99)); }, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(Rows(), before) << c.what;
    }
    EXPECT_TRUE(measurements.Calls.empty());
    // Markups of one position by the position's key.
    PositionWithMarkups(14, NoId);
    // P and the 11 digits are only the first 12 characters of an 18-character key, so they select
    // both numbers of position 14 at once. Those of position 13 have to remain.
    EXPECT_TRUE(DeleteMarkupSubQtyRecs('2', std::string("P").append(Id11(14))));
    EXPECT_EQ(Keys<TTbMarkupSubQty>(LvDb.get(), '2'),
              (std::vector<std::string>{"P00000000013000001", "P00000000013000002"}));
}

TEST_F(LvRowDeletes, AShortRecordReadsWithItsMissingFieldsZero) {
    // A group stored shorter than its layout (a damaged or older file): what it holds is read, the
    // rest is zero, and it is deleted by its key.
    G full = Group(2, NoId);
    full.LvBg.Ust = 19.0;
    Put<TTbLvBg>(LvDb.get(), full);
    G shortRow = Group(1, NoId);
    shortRow.LvBgBeschr.OZ = "01.";
    shortRow.LvBg.Ust = 16.0;  // beyond what is stored
    // Stores only the first 600 bytes of the row. OZ lies within them and is read back, while Ust
    // lies behind them and is lost.
    LvDb->Put(*Groups, &shortRow, 600);
    G read;
    // The complete row with Ust 19.0 is read first and into the same record. The short row read
    // next therefore finds old values in place, and Ust comes out as 0.0 only if the missing part
    // is really cleared.
    ASSERT_EQ(Groups->GetRec(&read, '1', Id11(2)), 0);
    ASSERT_EQ(Groups->GetRec(&read, '1', Id11(1)), 0);
    EXPECT_EQ(read.LvBgBeschr.OZ.Str(), "01.");
    EXPECT_EQ(+read.LvBg.Ust, 0.0);
    EXPECT_TRUE(DeleteLvBgRecs('1', Id11(1)));
    EXPECT_EQ(Keys<TTbLvBg>(LvDb.get()), std::vector<std::string>{Id11(2)});

    // A length field beyond the record buffer converts nothing.
    std::vector<uint8_t> damaged = OldRecord(334, 'D');
    // The record really has 334 bytes but claims 100000. Version 700 lies before all the steps, so
    // each of them would be due; Convert has to look at the length first, answer false and leave
    // the bytes as they are.
    const int32_t claimed = 100000;
    std::memcpy(damaged.data(), &claimed, 4);
    Groups->SetTbVarRecLen(1916);
    std::memcpy(Groups->GetDbRecord(), damaged.data(), damaged.size());
    EXPECT_FALSE(Groups->Convert(700));
    EXPECT_EQ(std::memcmp(Groups->GetDbRecord(), damaged.data(), damaged.size()), 0);
}

}  // namespace
