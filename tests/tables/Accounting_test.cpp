// The accounting tables: charts of accounts, cost centres, tax rates, accounts, payments and
// postings: keys, defaults, fills on save, deletes, checks and the conversion of old postings.

#include "BillingTestHost.h"
#include "TableCases.h"

#include "tables/general/tb_Buchung.h"
#include "tables/general/tb_KntPlan.h"
#include "tables/general/tb_KoSt.h"
#include "tables/general/tb_Konto.h"
#include "tables/general/tb_RechZahlung.h"
#include "tables/general/tb_Steuer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Drives the table objects for the accounting data against one test database and checks what they
// build, store, change and delete. The fixture creates a table object per kind of record on the
// database's interface; the tests fill plain record structs with defaults, set the fields that
// matter and pass them to those objects. Results are read back as key texts, as stored rows, or as
// raw bytes of a table's current record, so several tests depend on fixed byte offsets. The last
// two tests go beyond storage: one compares the ordered calls of the check programs, the other
// converts records of earlier versions in place.
class Accounting : public BillingTest {
protected:
    TStdTBPtr KntPlan{TTbKntPlan::Create(RvDb->Interface())};
    TStdTBPtr KoSt{TTbKoSt::Create(RvDb->Interface())};
    TStdTBPtr Steuer{TTbSteuer::Create(RvDb->Interface())};
    TStdTBPtr Konto{TTbKonto::Create(RvDb->Interface())};
    TStdTBPtr Zahlung{TTbRechZahlung::Create(RvDb->Interface())};
    TStdTBPtr Buchung{TTbBuchung::Create(RvDb->Interface())};

    // Only the keys and the kind are set; the other fields keep what New gives them.
    static t_Buchung Posting(int32_t id, int32_t invoice, int32_t payment, char kind = 'F') {
        auto r = New<TTbBuchung, t_Buchung>();
        r.Id = id;
        r.IdRechnung = invoice;
        r.IdZahlung = payment;
        r.KzBuchArt = kind;
        return r;
    }
};

// The key texts are compared first on records in memory, then the rows are stored once each and
// looked up through the same cases. A case added here therefore needs its record among the stored
// ones too.
TEST_F(Accounting, KeyTextsOfEveryIndexAndRowsReadBackByEach) {
    auto plan = New<TTbKntPlan, t_KntPlan>();
    plan.Id = 1;
    auto centre = New<TTbKoSt, t_KoSt>();
    centre.Id = 2;
    centre.Nummer = "4711";
    auto tax = New<TTbSteuer, t_Steuer>();
    tax.Id = 5;
    tax.Nummer = "V1";
    auto account = New<TTbKonto, t_Konto>();
    account.Id = 3;
    account.IdKntPlan = 1;
    auto payment = New<TTbRechZahlung, t_RechZahlung>();
    payment.Id = 4;
    t_Buchung posting = Posting(6, 10, 4);
    // An id takes 11 digits with leading zeros, and a secondary key puts its own part before it,
    // so that rows sharing that part still differ. Cost centre "4711" is padded with blanks to 11
    // characters, tax number "V1" to 3; account 3 under chart 1 gives 22 digits, the chart first.
    const TKeyCase cases[] = {
        {KntPlan.get(), &plan, '1', "00000000001"},
        {KoSt.get(), &centre, '1', "00000000002"},
        {KoSt.get(), &centre, '2', "4711       00000000002"},
        {Steuer.get(), &tax, '1', "00000000005"},
        {Steuer.get(), &tax, '2', "V1 00000000005"},
        {Konto.get(), &account, '1', "00000000003"},
        {Konto.get(), &account, '2', "0000000000100000000003"},
        {Zahlung.get(), &payment, '1', "00000000004"},
        {Buchung.get(), &posting, '1', "00000000006"},
        {Buchung.get(), &posting, '2', "0000000001000000000006"},
        {Buchung.get(), &posting, '3', "0000000000400000000006"},
    };
    ExpectKeyTexts(cases);
    // Cost centres and tax rates build the key of index '2' but name '1' as their highest.
    EXPECT_EQ(KoSt->GetMaxIndex(), '1');
    EXPECT_EQ(Steuer->GetMaxIndex(), '1');
    EXPECT_EQ(Konto->GetMaxIndex(), '2');
    EXPECT_EQ(Buchung->GetMaxIndex(), '3');
    // An index that the table does not have answers length 0.
    EXPECT_EQ(Buchung->GetLenIndex('4'), 0);

    Put<TTbKntPlan>(RvDb.get(), plan);
    Put<TTbKoSt>(RvDb.get(), centre);
    Put<TTbSteuer>(RvDb.get(), tax);
    Put<TTbKonto>(RvDb.get(), account);
    Put<TTbRechZahlung>(RvDb.get(), payment);
    Put<TTbBuchung>(RvDb.get(), posting);
    ExpectRowsReadBack(cases);
}

// Reads index '2' keys back into the fields at byte level. In both records the id lies at 48, the
// number's length byte at 52 and its characters from 53. The description follows directly: 53 + 10
// = 63 for a cost centre, 53 + 2 = 55 for a tax rate, so one character too many would overwrite
// its length byte.
TEST_F(Accounting, TextKeysReadBackWithinTheirFields) {
    // The number's key part is wider than its field: what the field cannot hold is left out, and
    // nothing is written past it.
    struct Case {
        TStdTB* table;
        std::string key;
        std::string number;
        int32_t id;
    } cases[] = {
        {KoSt.get(), "4711       00000000002", "4711", 2},
        {KoSt.get(), "ABCDEFGHIJK00000000009", "ABCDEFGHIJ", 9},
        {Steuer.get(), "V1 00000000005", "V1", 5},
        {Steuer.get(), "XYZ00000000012", "XY", 12},
        {Steuer.get(), "##############", "", NoId},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        std::vector<uint8_t> r(200, 0);
        k.table->InitRec(r.data());
        const bool centre = k.table == KoSt.get();
        // The description behind the number is set; the key must leave it.
        uint8_t* description = static_cast<uint8_t*>(k.table->GetDbRecord()) + (centre ? 63 : 55);
        // The description is written after this call, so that nothing the call does to the table's
        // record can replace it.
        k.table->SetKeyString(r.data(), char('1' | 0x80), "");
        description[0] = 4;
        std::memcpy(description + 1, "Text", 4);
        // The table's own record is passed as the source, so the description just written is in
        // the row that the key is read into. For "XYZ00000000012" the number part is 3 wide and
        // the field 2: "XY" stays, "Z" is dropped, and the id is still taken from behind all
        // three, giving 12.
        ASSERT_TRUE(k.table->SetKeyString(k.table->GetDbRecord(), '2', K(k.key)));
        const auto* cur = static_cast<const uint8_t*>(k.table->GetDbRecord());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cur + 53), cur[52]), k.number);
        int32_t id;
        std::memcpy(&id, cur + 48, 4);
        EXPECT_EQ(id, k.id);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(description + 1), description[0]), "Text");
    }
    // A stored number length beyond the field does not reach into the description.
    auto tax = New<TTbSteuer, t_Steuer>();
    tax.Id = 1;
    // The length claims 9 characters where the field holds 2. The key must use just those two,
    // padded to its width of 3: "AB " and then the id.
    tax.Nummer.Len = 9;
    std::memcpy(tax.Nummer.Chars, "AB", 2);
    tax.Bezeichnung = "Mwst";
    Steuer->SetKeyString(&tax, char('1' | 0x80), "");
    EXPECT_EQ(Steuer->GetKeyString('2'), "AB 00000000001");
}

TEST_F(Accounting, DefaultsAndCurrencyOnSave) {
    const auto plan = New<TTbKntPlan, t_KntPlan>();
    // The unary plus makes a temporary value, so the macro, which takes its arguments by
    // reference, does not bind to the field itself. The one-byte fields are passed without it.
    EXPECT_EQ(+plan.Id, NoId);
    EXPECT_EQ(+plan.SmallInt93, 5);
    EXPECT_EQ(plan.Byte95, 0);
    EXPECT_EQ(plan.TypAusgabe, '1');
    const auto tax = New<TTbSteuer, t_Steuer>();
    EXPECT_EQ(tax.typ, ' ');
    EXPECT_EQ(+tax.Satz, 0.0);
    const auto account = New<TTbKonto, t_Konto>();
    for (int32_t id : {+account.Id, +account.IdKntPlan, +account.Int56, +account.IdSteuer, +account.IdKoSt}) EXPECT_EQ(id, NoId);
    EXPECT_EQ(account.Art, ' ');
    auto payment = New<TTbRechZahlung, t_RechZahlung>();
    EXPECT_EQ(+payment.IdAG, NoId);
    EXPECT_EQ(t_WaeBetrag(payment.Betrag).IdWaehrung, -1);
    EXPECT_EQ(payment.Art, ' ');
    auto posting = New<TTbBuchung, t_Buchung>();
    // This default is 2147483646, one below NoId, so a posting without an invoice does not carry
    // the same value as one without a payment.
    EXPECT_EQ(+posting.IdRechnung, 0x7FFFFFFE);
    EXPECT_EQ(+posting.IdZahlung, NoId);
    EXPECT_EQ(posting.KzBuchArt, ' ');

    // The first payment is saved with currency -1, which must come back as the base currency; the
    // second names currency 3, which the save must keep.
    payment.Id = 1;
    Zahlung->UpDateRec(&payment, '1', Id11(1));
    payment.Id = 2;
    payment.Betrag = t_WaeBetrag{10, 3};
    Zahlung->UpDateRec(&payment, '1', Id11(2));
    posting.Id = 1;
    Buchung->UpDateRec(&posting, '1', Id11(1));
    for (auto [id, currency] : {std::pair{1, kBaseCurrency}, std::pair{2, int16_t{3}}}) {
        t_RechZahlung back = New<TTbRechZahlung, t_RechZahlung>();
        ASSERT_EQ(Zahlung->GetRec(&back, '1', Id11(id)), 0);
        EXPECT_EQ(t_WaeBetrag(back.Betrag).IdWaehrung, currency);
    }
    t_Buchung back = New<TTbBuchung, t_Buchung>();
    ASSERT_EQ(Buchung->GetRec(&back, '1', Id11(1)), 0);
    EXPECT_EQ(t_WaeBetrag(back.BuchBetrag).IdWaehrung, kBaseCurrency);
}

// Of the texts of posting 7 only the 'Y' one goes with it; its 'Z' text and the 'Y' text of owner
// 70 must stay, which shows that both the whole owner id and the kind are matched.
TEST_F(Accounting, DeletingAPostingTakesItsNotesAndAPaymentHoldsTheLock) {
    Put<TTbBuchung>(RvDb.get(), Posting(7, 1, 1));
    Put<TTbBuchung>(RvDb.get(), Posting(8, 1, 1));
    PutText(7, 'Y');
    PutText(7, 'Z');
    PutText(70, 'Y');
    EXPECT_TRUE(Buchung->DeleteRec('1', Id11(7)));
    EXPECT_EQ(Keys<TTbBuchung>(RvDb.get()), std::vector<std::string>{Id11(8)});
    EXPECT_EQ(TextOwners(), (std::vector<std::string>{Id11(7) + "Z", Id11(70) + "Y"}));
    EXPECT_FALSE(Buchung->DeleteRec('1', Id11(99)));  // no row: nothing
    EXPECT_EQ(TextOwners().size(), 2u);

    auto payment = New<TTbRechZahlung, t_RechZahlung>();
    payment.Id = 1;
    Put<TTbRechZahlung>(RvDb.get(), payment);
    // The highest lock depth is reset here so that the value checked at the end comes from the
    // deletes alone.
    RvDb->MaxLockCount = 0;
    // With the lock refused, the delete must report failure and leave the row in place.
    RvDb->LockDbResult = 4625;
    EXPECT_FALSE(Zahlung->DeleteRec('1', Id11(1)));
    EXPECT_EQ(Keys<TTbRechZahlung>(RvDb.get()).size(), 1u);
    RvDb->LockDbResult = 0;
    EXPECT_TRUE(Zahlung->DeleteRec('1', Id11(1)));
    EXPECT_TRUE(Keys<TTbRechZahlung>(RvDb.get()).empty());
    EXPECT_EQ(RvDb->MaxLockCount, 2);  // its own lock around the delete's
    EXPECT_EQ(RvDb->LockCount, 0);
}

TEST_F(Accounting, CheckPrograms) {
    // Returns a copy of the record's bytes as they are after the check, since the record pointer
    // is local to the lambda.
    auto run = [](TRecordingCheck& checker, TStdTB& table, const TTableSpec& spec, const void* row, size_t size) {
        auto record = RunCheck(checker, table, spec, row, size);
        std::vector<uint8_t> out(size);
        std::memcpy(out.data(), record->GetRecordPointer(), size);
        return out;
    };
    // One checker serves all five runs, so its calls add up in the order of the runs; moving a run
    // means moving its lines in the expected list.
    TRecordingCheck check;
    for (auto& [type, name] : {std::pair<std::type_index, const char*>{typeid(TTbKntPlan), "TTbKntPlan"},
                               {typeid(TTbSteuer), "TTbSteuer"}, {typeid(TTbKoSt), "TTbKoSt"},
                               {typeid(TTbRechnung), "TTbRechnung"}, {typeid(TTbRechZahlung), "TTbRechZahlung"},
                               {typeid(TTbKonto), "TTbKonto"}})
        check.ClassNames.emplace(type, name);
    // Tax rate 4 is left out on purpose: the account below refers to it, and the check must set
    // that reference back to NoId. Chart 1 and cost centre 3 exist.
    check.Existing = {{"TTbKntPlan", 1}, {"TTbKoSt", 3}, {"TTbRechnung", 10}};

    auto plan = New<TTbKntPlan, t_KntPlan>();
    plan.Id = 1;
    plan.TypAusgabe = '3';
    auto out = run(check, *KntPlan, TTbKntPlan::Spec(), &plan, sizeof plan);
    // '3' is outside the allowed values, so the check puts the default '1' in its place.
    EXPECT_EQ(out[97], '1');
    auto account = New<TTbKonto, t_Konto>();
    account.Id = 2;
    account.IdKntPlan = 1;
    account.IdSteuer = 4;
    account.IdKoSt = 3;
    account.Art = '7';
    out = run(check, *Konto, TTbKonto::Spec(), &account, sizeof account);
    int32_t steuer;
    std::memcpy(&steuer, out.data() + 215, 4);
    EXPECT_EQ(steuer, NoId);  // no such tax rate
    auto posting = New<TTbBuchung, t_Buchung>();
    posting.Id = 3;
    posting.KzBuchArt = 'S';
    run(check, *Buchung, TTbBuchung::Spec(), &posting, sizeof posting);
    auto tax = New<TTbSteuer, t_Steuer>();
    tax.Id = 4;
    tax.typ = '2';
    run(check, *Steuer, TTbSteuer::Spec(), &tax, sizeof tax);
    auto payment = New<TTbRechZahlung, t_RechZahlung>();
    payment.Id = 5;
    payment.Art = 'H';
    run(check, *Zahlung, TTbRechZahlung::Spec(), &payment, sizeof payment);
    // The order inside a run counts as well: an account's Art is checked between its chart and its
    // tax rate. References that are unset still reach the checker, with NoId as their value.
    EXPECT_EQ(check.Calls,
              (std::vector<std::string>{
                  "id 1", "checkid Id 1 after 1", "domain TypAusgabe '3' def '1'",
                  "id 2", "checkid Id 2 after 2", "fk IdKntPlan 1 def 2147483647 N TTbKntPlan", "domain Art '7' def ' '",
                  "fk IdSteuer 4 def 2147483647 N TTbSteuer", "fk IdKoSt 3 def 2147483647 N TTbKoSt",
                  // A new posting's invoice is its default.
                  "id 3", "checkid Id 3 after 3", "fk IdRechnung 2147483646 def 2147483646 M TTbRechnung",
                  "domain KzBuchArt 'S' def ' '", "fk IdZahlung 2147483647 def 2147483647 N TTbRechZahlung",
                  "fk IdKonto 2147483647 def 2147483647 N TTbKonto",
                  "id 4", "checkid Id 4 after 4", "domain typ '2' def ' '",
                  "id 5", "checkid Id 5 after 5", "domain Art 'H' def ' '"}));
}

// The limit lies between 729 and 730: kind 'S' becomes 'E' in rows stored up to 729 and stays 'S'
// from 730 on, while 'F' is left alone even at 720.
TEST_F(Accounting, OldDiscountPostingsBecomeFinalInvoiceClaims) {
    struct Case {
        int version;
        char stored, converted;
    } cases[] = {{720, 'S', 'E'}, {729, 'S', 'E'}, {730, 'S', 'S'}, {720, 'F', 'F'}, {806, 'S', 'S'}};
    auto& table = static_cast<TSpecTable&>(*Buchung);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        table.SetTbVarRecLen(79);
        std::vector<uint8_t> old(36, 0);  // the row as stored: 5-byte core header, 36 bytes
        const int32_t length = 36;
        std::memcpy(old.data(), &length, 4);
        old[4] = kTableLetterBuchung;
        old[13] = static_cast<uint8_t>(k.stored);
        // Convert works in place on the table's current record, so the old bytes are put there
        // directly and the result is read from the same buffer.
        std::memcpy(table.GetDbRecord(), old.data(), old.size());
        ASSERT_TRUE(table.Convert(k.version));
        const auto* r = static_cast<const uint8_t*>(table.GetDbRecord());
        EXPECT_EQ(r[13], k.converted);
        int32_t after;
        std::memcpy(&after, r, 4);
        EXPECT_EQ(after, 36);  // the length stays
    }
    // The currency pass converts the amounts of payments and postings (a rate of 2 into currency 1).
    for (TStdTB* t : {Zahlung.get(), Buchung.get()}) {
        const size_t at = t == Zahlung.get() ? offsetof(t_RechZahlung, Betrag) : offsetof(t_Buchung, BuchBetrag);
        // One buffer size serves both tables; it must be at least the static record length of
        // each, because that many bytes are copied out of it below.
        std::vector<uint8_t> row(336, 0);
        t->InitRec(row.data());
        const t_WaeBetrag amount{10, 9};
        std::memcpy(row.data() + at, &amount, sizeof amount);
        std::memcpy(t->GetDbRecord(), row.data(), static_cast<size_t>(t->GetTbStaticRecLen()));
        // This value stands in the place of a stored version and selects the currency pass: 10 in
        // currency 9 becomes 10 * 2 = 20 in currency 1.
        EXPECT_TRUE(t->Convert(kCurrencyPassVersion));
        t_WaeBetrag converted;
        std::memcpy(&converted, static_cast<uint8_t*>(t->GetDbRecord()) + at, sizeof converted);
        EXPECT_EQ(converted.Betrag, 20.0);
        EXPECT_EQ(converted.IdWaehrung, 1);
    }
}

}  // namespace
