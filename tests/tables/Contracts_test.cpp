// Contracts, invoices and deductions: keys, defaults and fills on save, the warranty-unit rule, the
// check programs, conversions of old rows, dumps, and the deletes (a contract takes exactly its own
// invoices, deductions, texts, documents and address references).

#include "BillingTestHost.h"
#include "TableCases.h"

#include "dbaccess/RcrdHeader.h"
#include "foundation/YGlobals.h"
#include "tables/general/tb_YProjekt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Puts contract, invoice and deduction rows into the in-memory database LvExDb and checks what the
// three tables make of them, from key texts and saves to conversions and deletes. Contract,
// Invoice and Deduction build rows on top of the table defaults; Put saves them through the table,
// while LvExDb->Put lays down bytes that skip the save's rules. The fixture is extended twice: one
// extension writes old rows into a table's current buffer and calls Convert, the other stores two
// contracts with dependants and looks at what a delete leaves. Key widths matter throughout, since
// the delete routines select rows by key prefix.
class Contracts : public BillingTest {
protected:
    TStdTBPtr Vertrag{TTbVertrag::Create(LvExDb->Interface())};
    TStdTBPtr Rechnung{TTbRechnung::Create(LvExDb->Interface())};
    TStdTBPtr Abzug{TTbAbzug::Create(LvExDb->Interface())};

    // Sz repeats the id so that rows stay distinct in index '4'. The project is fixed at 7, which
    // the check tests leave out of their existing rows.
    static t_Vertrag_3300 Contract(int32_t id, int32_t lv, uint16_t szLv = 1) {
        auto r = New<TTbVertrag, t_Vertrag_3300>();
        r.ID = id;
        r.IdLv = lv;
        r.SzLv = szLv;
        r.IdProjekt = 7;
        r.Sz = id;
        return r;
    }
    static t_Rechnung_3200 Invoice(int32_t id, int32_t contract, int32_t lv) {
        auto r = New<TTbRechnung, t_Rechnung_3200>();
        r.ID = id;
        r.IdVertrag = contract;
        r.SzVertrag = 1;
        r.IdLv = lv;
        r.SzLv = 1;
        r.IdProjekt = 7;
        r.Sort = id;
        return r;
    }
    // KzBezug names the kind of owner and IDBezug its id: 'V' with 1 is contract 1, 'R' with 10 is
    // invoice 10. Together with the subtype and SzBezug they form index '2'.
    static t_Abzug Deduction(int32_t id, char kind, int32_t owner, char subType = 'L') {
        auto r = New<TTbAbzug, t_Abzug>();
        r.ID = id;
        r.KzBezug = kind;
        r.IDBezug = owner;
        r.SubTyp = subType;
        r.SzBezug = 1;
        return r;
    }
    // Walks index '1' through Keys and turns each zero-padded 11-digit text back into its number,
    // so the ids come out in ascending order.
    template <class T>
    static std::vector<int32_t> Ids(TFakeStdDb* db) {
        std::vector<int32_t> ids;
        for (const std::string& k : Keys<T>(db)) ids.push_back(KeyToInt(k, 11, 1));
        return ids;
    }
};

TEST_F(Contracts, KeyTextsOfEveryIndexAndRowsReadBackByEach) {
    t_Vertrag_3300 c = Contract(12, 40, 2);
    c.Sz = 3;
    t_Rechnung_3200 i = Invoice(20, 12, 40);
    i.SzVertrag = 4;
    i.Sort = 5;
    t_Abzug d = Deduction(30, 'R', 20);
    d.SzBezug = 4;
    // A key is its fields in fixed widths: 11 digits for an id, 6 for a 16-bit number, one
    // character for a kind. Contract index '3' is project 7, LV 40 and SzLv 2, hence 11 + 11 + 6 =
    // 28 characters. The deduction's index '2' is 'R', owner 20, 'L' and SzBezug 4, which makes 1
    // + 11 + 1 + 6 = 19.
    const TKeyCase cases[] = {
        {Vertrag.get(), &c, '1', "00000000012"},
        {Vertrag.get(), &c, '2', "00000000040000002"},
        {Vertrag.get(), &c, '3', "0000000000700000000040000002"},
        {Vertrag.get(), &c, '4', "00000000003"},
        {Rechnung.get(), &i, '1', "00000000020"},
        {Rechnung.get(), &i, '2', "00000000012000004"},
        {Rechnung.get(), &i, '3', "0000000000700000000040000001"},
        {Rechnung.get(), &i, '4', "00000000040000001"},
        {Rechnung.get(), &i, '5', "00000000005"},
        {Abzug.get(), &d, '1', "00000000030"},
        {Abzug.get(), &d, '2', "R00000000020L000004"},
    };
    ExpectKeyTexts(cases);
    EXPECT_EQ(Vertrag->GetMaxIndex(), '4');
    EXPECT_EQ(Rechnung->GetMaxIndex(), '5');
    EXPECT_EQ(Abzug->GetMaxIndex(), '2');
    // '5' lies past the contracts' last index '4'. Asking for it is no error: the length is 0 and
    // the key text empty.
    EXPECT_EQ(Vertrag->GetLenIndex('5'), 0);
    EXPECT_EQ(Vertrag->GetKeyString('5'), "");
    // Unset sort numbers and kinds are fillers.
    t_Vertrag_3300 fresh = New<TTbVertrag, t_Vertrag_3300>();
    // The high bit in the index character makes the key from the record's fields. The unset IdLv
    // gives 11 fillers, but the default SzLv of 65534 is written as a number, so the key ends in
    // 065534.
    Vertrag->SetKeyString(&fresh, char('2' | 0x80), "");
    EXPECT_EQ(Shown(Vertrag->GetKeyString('2')), "###########065534");
    t_Abzug none = New<TTbAbzug, t_Abzug>();
    // Here the default of SzBezug, 65535, does turn into six fillers. The 12 before the blank are
    // one for KzBezug and 11 for IDBezug; the blank itself is the default SubTyp.
    Abzug->SetKeyString(&none, char('2' | 0x80), "");
    EXPECT_EQ(Shown(Abzug->GetKeyString('2')), "############ ######");

    Put<TTbVertrag>(LvExDb.get(), c);
    Put<TTbRechnung>(LvExDb.get(), i);
    Put<TTbAbzug>(LvExDb.get(), d);
    ExpectRowsReadBack(cases);
    // A key read back into the fields.
    t_Abzug fields = New<TTbAbzug, t_Abzug>();
    // Without the high bit the text is taken apart instead: 'V', 11 digits for 12, 'S' and 6
    // digits for 7. The result lands in the table's current record, which is why GetDbRecord is
    // read below and not the local record.
    Abzug->SetKeyString(&fields, '2', "V00000000012S000007");
    const auto& cur = *static_cast<const t_Abzug*>(Abzug->GetDbRecord());
    EXPECT_EQ(cur.KzBezug, 'V');
    EXPECT_EQ(+cur.IDBezug, 12);
    EXPECT_EQ(cur.SubTyp, 'S');
    EXPECT_EQ(+cur.SzBezug, 7);
    // A key longer than its index, with something set past it, is refused.
    EXPECT_FALSE(Vertrag->SetKeyString(&c, '1', "00000000012X"));
}

TEST_F(Contracts, DefaultsOfNewRows) {
    t_Vertrag_3300 c;
    // The bytes start as 0x55, so a field that InitRecord leaves alone fails its check instead of
    // passing by a chance zero. The cast to void* tells the compiler that overwriting the object's
    // bytes is meant.
    std::memset(static_cast<void*>(&c), 0x55, sizeof c);
    Vertrag->InitRecord(&c);
    for (int32_t id : {+c.ID, +c.Sz, +c.IdProjekt, +c.IdLv, +c.IdFormularsatz, +c.IdHauptauftrag, +c.IdAdresse, +c.IdBieter})
        EXPECT_EQ(id, NoId);
    EXPECT_EQ(+c.SzProjekt, 65534);
    EXPECT_EQ(+c.SzLv, 65534);
    EXPECT_EQ(+c.IdWaehrung, -1);
    EXPECT_EQ(c.Auftragsart, ' ');
    EXPECT_EQ(c.RechLegung, 'S');
    EXPECT_TRUE(c.Kumulativ);
    EXPECT_TRUE(c.SRKumulativ);
    EXPECT_FALSE(c.ERKumulativ);
    EXPECT_EQ(c.BasisForBrutto, ' ');
    EXPECT_EQ(c.GwlEinheit.Str(), "Months");
    for (const t_WaeBetrag a : {c.Auftragssumme, c.Rechnungssumme, c.SicherheitsbuergschaftsBetrag,
                                c.GewaehrbuergschaftsBetrag, c.NachlassAbs, c.SummeAusLV, c.SummeAusLVKum, c.SummePsch,
                                c.SummeNachNL, c.SummeBrutto, c.AuftragssummeKum})
        EXPECT_EQ(a.IdWaehrung, -1);
    for (const TCashDiscount d : c.CashDiscount) {
        EXPECT_EQ(d.DiscountPcnt, 0.0);
        EXPECT_EQ(d.CashDiscDays.TypeOfDays, cddtCalendarDays);
        EXPECT_EQ(+d.CashDiscDays.Days, 0);
    }
    EXPECT_EQ(c.KundenNr.Str(), "");

    // ProgramKind is a global that picks the module letter of a new invoice: 'B' for Kestor, 'A'
    // for kProgramKind. The old value is put back after the loop, or later tests in the same
    // process would run with the changed one.
    const uint8_t oldKind = ProgramKind;
    for (auto [kind, module] : {std::pair{static_cast<uint8_t>(t_Modul::Kestor), 'B'}, std::pair{kProgramKind, 'A'}}) {
        ProgramKind = kind;
        t_Rechnung_3200 i;
        std::memset(static_cast<void*>(&i), 0x55, sizeof i);
        Rechnung->InitRecord(&i);
        EXPECT_EQ(i.RechModul, module);
        EXPECT_EQ(i.CalcDataVersion[0], 255);
        EXPECT_EQ(+i.SzVertrag, 65534);
        EXPECT_EQ(+i.Sort, NoId);
        EXPECT_EQ(i.Rechnungstyp, ' ');
        EXPECT_EQ(+i.GewaehrlFreigabeZuRechnungsId, 0);
        EXPECT_EQ(i.BudgetDept.Str(), "");
        for (const t_WaeBetrag a : i.Werte) EXPECT_EQ(a.IdWaehrung, -1);
        for (const t_WaeBetrag a : {i.BereitsAngewiesenNetto, i.Abzuege1Netto, i.AnzuweisenSkontoBrutto})
            EXPECT_EQ(a.IdWaehrung, -1);
        EXPECT_EQ(i.CashDiscount[2].CashDiscDays.TypeOfDays, cddtCalendarDays);
    }
    ProgramKind = oldKind;

    t_Abzug d;
    std::memset(static_cast<void*>(&d), 0x55, sizeof d);
    Abzug->InitRecord(&d);
    EXPECT_EQ(+d.ID, NoId);
    EXPECT_EQ(+d.IDBezug, NoId);
    EXPECT_EQ(d.KzBezug, KeyFiller);
    EXPECT_EQ(+d.SzBezug, 65535);
    EXPECT_EQ(d.Rechnungstyp.Len, 0);
    const t_WaeBetrag amount = d.AbzugBetrag;
    EXPECT_EQ(amount.Betrag, 0.0);
    EXPECT_EQ(amount.IdWaehrung, -1);
    EXPECT_EQ(d.KzBruttoNetto, ' ');
    EXPECT_EQ(d.Typ, ' ');
    EXPECT_EQ(d.SubTyp, ' ');
}

TEST_F(Contracts, WarrantyUnitRuleOnReadAndOnSave) {
    // A duration of 11 or more in "Years" turns into "Months" on read and on save alike, while 10
    // stays. An empty unit becomes "Months" on read only if the duration is not 0, but on save in
    // both cases. "years" in small letters is left alone, so the comparison is exact about case.
    struct Case {
        uint16_t years;
        const char* unit;
        const char* read;   // after a read
        const char* saved;  // after a save
    } cases[] = {
        {12, "Years", "Months", "Months"}, {11, "Years", "Months", "Months"}, {10, "Years", "Years", "Years"},
        {5, "Years", "Years", "Years"},    {3, "", "Months", "Months"},       {0, "", "", "Months"},
        {12, "years", "years", "years"},   {12, "Months", "Months", "Months"},
    };
    int32_t id = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.years) + " " + k.unit);
        t_Vertrag_3300 c = Contract(id, 40);
        c.Gewaehrdauer = k.years;
        c.GwlEinheit = k.unit;
        LvExDb->Put(*Vertrag, &c, sizeof c);  // as stored, past the save's rules
        t_Vertrag_3300 back = New<TTbVertrag, t_Vertrag_3300>();
        ASSERT_EQ(Vertrag->GetRec(&back, '1', Id11(id)), 0);
        EXPECT_EQ(back.GwlEinheit.Str(), k.read);
        // The read went into back, so c still holds the unit as given and the save rule is tried
        // on that, not on a value the read already changed. The rule changes c in place.
        ASSERT_TRUE(Vertrag->ValidateRecordBeforeUpdate(&c));
        EXPECT_EQ(c.GwlEinheit.Str(), k.saved);
        ++id;
    }
}

TEST_F(Contracts, AContractReadWithoutBasisForGrossGetsABlank) {
    t_Vertrag_3300 c = Contract(1, 40);
    // A new contract has a blank here, so the zero character must be set by hand, and Put takes it
    // into the stored row without a save. The read then gives the same blank as the default.
    c.BasisForBrutto = '\0';
    LvExDb->Put(*Vertrag, &c, sizeof c);
    t_Vertrag_3300 back = New<TTbVertrag, t_Vertrag_3300>();
    ASSERT_EQ(Vertrag->GetRec(&back, '1', Id11(1)), 0);
    EXPECT_EQ(back.BasisForBrutto, ' ');
}

TEST_F(Contracts, SavesFillCurrenciesAndTheNetAmountsOfOldCalculations) {
    t_Vertrag_3300 c = Contract(1, 40);
    // -1 is the unset currency of a new record. The save replaces it with the configured base
    // currency 9, in the contract itself and in its amounts, but a currency already set, here 3,
    // is kept.
    c.Rechnungssumme.IdWaehrung = 3;
    Vertrag->UpDateRec(&c, '1', Id11(1));
    t_Vertrag_3300 storedContract = New<TTbVertrag, t_Vertrag_3300>();
    ASSERT_EQ(Vertrag->GetRec(&storedContract, '1', Id11(1)), 0);
    EXPECT_EQ(+storedContract.IdWaehrung, kBaseCurrency);
    EXPECT_EQ(t_WaeBetrag(storedContract.Auftragssumme).IdWaehrung, kBaseCurrency);
    EXPECT_EQ(t_WaeBetrag(storedContract.AuftragssummeKum).IdWaehrung, kBaseCurrency);
    EXPECT_EQ(t_WaeBetrag(storedContract.Rechnungssumme).IdWaehrung, 3);

    // With versions 3 and 255 the net amounts are not derived: one with a currency is kept, one
    // without becomes 0 in the base currency, so {7, -1} loses its 7. Up to version 2 they are
    // computed from the gross even if already set, 119 / 1.19 = 100, and only a currency that is
    // set survives.
    struct Case {
        uint8_t calcVersion;
        t_WaeBetrag net;       // as given
        double expectedNet;
        int16_t expectedCurrency;
    } cases[] = {
        {255, {0, -1}, 0, kBaseCurrency},
        {255, {5, 4}, 5, 4},             // set already: kept
        {3, {7, -1}, 0, kBaseCurrency},
        {2, {0, -1}, 100, kBaseCurrency},  // derived from the gross 119 at 19 %
        {2, {5, 4}, 100, 4},
        {0, {0, -1}, 100, kBaseCurrency},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.calcVersion));
        t_Rechnung_3200 i = Invoice(10, 1, 40);
        i.CalcDataVersion[0] = k.calcVersion;
        i.Mwst = 19;
        i.Abzuege1Brutto = t_WaeBetrag{119, 9};
        i.Abzuege2Brutto = t_WaeBetrag{238, 9};
        i.Abzuege1Netto = k.net;
        i.Abzuege2Netto = k.net;
        i.AnzuweisenSkonto = t_WaeBetrag{50, 9};
        ASSERT_TRUE(Rechnung->ValidateRecordBeforeUpdate(&i));
        const t_WaeBetrag net1 = i.Abzuege1Netto, net2 = i.Abzuege2Netto;
        EXPECT_NEAR(net1.Betrag, k.expectedNet, 1e-9);
        // The second gross amount is twice the first, so its derived net is 238 / 1.19 = 200.
        // Where nothing is derived, both nets were given the same value and are expected to match.
        EXPECT_NEAR(net2.Betrag, k.calcVersion <= 2 ? 2 * k.expectedNet : k.expectedNet, 1e-9);
        EXPECT_EQ(net1.IdWaehrung, k.expectedCurrency);
        const t_WaeBetrag gross = i.AnzuweisenSkontoBrutto;
        // The gross discount is computed the other way, 50 * 1.19 = 59.5. This happens at each
        // calculation version listed, because the invoice starts without a currency in that
        // amount.
        EXPECT_NEAR(gross.Betrag, 59.5, 1e-9);
        EXPECT_EQ(gross.IdWaehrung, kBaseCurrency);
        EXPECT_EQ(t_WaeBetrag(i.BereitsAngewiesenNetto).IdWaehrung, -1);  // left alone
        EXPECT_EQ(t_WaeBetrag(i.Rechnungsbetrag).IdWaehrung, kBaseCurrency);
        EXPECT_EQ(t_WaeBetrag(i.Werte[14]).IdWaehrung, kBaseCurrency);
    }
    // A gross discount amount with a currency is the caller's.
    t_Rechnung_3200 i = Invoice(10, 1, 40);
    i.AnzuweisenSkontoBrutto = t_WaeBetrag{3, 2};
    Rechnung->ValidateRecordBeforeUpdate(&i);
    EXPECT_EQ(t_WaeBetrag(i.AnzuweisenSkontoBrutto).Betrag, 3.0);

    t_Abzug d = Deduction(1, 'V', 1);
    Abzug->ValidateRecordBeforeUpdate(&d);
    EXPECT_EQ(t_WaeBetrag(d.AbzugBetrag).IdWaehrung, kBaseCurrency);
}

// A checker that takes every value as valid, so that a check goes on with what the record holds.
class AcceptingCheck : public TRecordingCheck {
public:
    char CheckDomain(const std::string& field, char value, char def, const std::string& domain,
                     const std::string& r) override {
        // The base is called for its entry in Calls. Its result is dropped, since it can be the
        // default in place of the value.
        TRecordingCheck::CheckDomain(field, value, def, domain, r);
        return value;
    }
};

TEST_F(Contracts, CheckProgramsOfTheThreeRecords) {
    // These two objects supply type ids for the LV and the form-set table, under which the checker
    // finds the names it reports for foreign keys into them.
    TStandInTable<struct Lv> lv("TTbLV");
    TStandInTable<struct Formular> formular("TTbFormular");
    // The checker's type is left open so that both TRecordingCheck and AcceptingCheck can be
    // passed. The class names are entered on each call because a checker is a new object with its
    // own map.
    auto check = [&](auto& checker, TStdTB& table, const TTableSpec& spec, const void* row, size_t size,
                     bool withPredecessor = true) {
        checker.ClassNames[typeid(TTbVertrag)] = "TTbVertrag";
        checker.ClassNames[typeid(TTbYProjekt)] = "TTbYProjekt";
        checker.ClassNames[typeid(TTbRechnung)] = "TTbRechnung";
        checker.ClassNames[lv.Class] = "TTbLV";
        checker.ClassNames[formular.Class] = "TTbFormular";
        return RunCheck(checker, table, spec, row, size, withPredecessor);
    };

    TRecordingCheck contractCheck;
    contractCheck.Existing = {{"TTbLV", 40}};
    t_Vertrag_3300 c = Contract(12, 40);
    c.IdFormularsatz = 3;
    c.Auftragsart = 'X';
    auto checkedContract = check(contractCheck, *Vertrag, TTbVertrag::Spec(), &c, sizeof c);
    const auto* corrected = static_cast<t_Vertrag_3300*>(checkedContract->GetRecordPointer());
    EXPECT_EQ(corrected->Auftragsart, ' ');       // outside its domain
    EXPECT_EQ(+corrected->IdFormularsatz, NoId);  // no such form set
    EXPECT_EQ(+corrected->IdLv, 40);
    EXPECT_EQ(contractCheck.Calls,
              (std::vector<std::string>{"id 12", "checkid Id 12 after 12", "fk IdProjekt 7 def 2147483647 W TTbYProjekt",
                                        "fk IdLv 40 def 2147483647 A TTbLV", "fk IdFormularsatz 3 def 2147483647 N TTbFormular",
                                        "fk IdHauptauftrag 2147483647 def 2147483647 M TTbVertrag",
                                        "domain Auftragsart 'X' def ' ' list Auftrag", "domain RechLegung 'S' def 'S'",
                                        "domain BasisForBrutto ' ' def ' '"}));
    // Without the predecessor's view nothing is checked.
    TRecordingCheck none;
    check(none, *Vertrag, TTbVertrag::Spec(), &c, sizeof c, false);
    EXPECT_TRUE(none.Calls.empty());

    TRecordingCheck invoiceCheck;
    // Contract 12 and LV 40 are known, project 7 is not. A foreign key without a match is replaced
    // by its default, so IdLv keeps 40 and IdProjekt ends as NoId.
    invoiceCheck.Existing = {{"TTbVertrag", 12}, {"TTbLV", 40}};
    t_Rechnung_3200 i = Invoice(20, 12, 40);
    i.Rechnungstyp = 'S';
    auto checkedInvoice = check(invoiceCheck, *Rechnung, TTbRechnung::Spec(), &i, sizeof i);
    EXPECT_EQ(invoiceCheck.Calls,
              (std::vector<std::string>{"id 20", "checkid Id 20 after 20", "fk IdVertrag 12 def 2147483647 M TTbVertrag",
                                        "domain Rechnungstyp 'S' def ' '", "domain Zahlungstyp ' ' def ' '",
                                        "fk IdLv 40 def 2147483647 A TTbLV", "fk IdProjekt 7 def 2147483647 W TTbYProjekt",
                                        "domain RechModul 'A' def ' '"}));
    EXPECT_EQ(+static_cast<t_Rechnung_3200*>(checkedInvoice->GetRecordPointer())->IdLv, 40);
    EXPECT_EQ(+static_cast<t_Rechnung_3200*>(checkedInvoice->GetRecordPointer())->IdProjekt, NoId);

    // KzBezug decides how far the check goes. A blank kind ends it right after the kind and leaves
    // the owner id as it was. 'R' sends the id to the invoices, where 12 exists, and the check
    // goes on to the remaining domains.
    struct Case {
        char kind;
        std::vector<std::string> calls;
        int32_t owner;  // after the check
    } cases[] = {
        {' ', {"id 30", "checkid Id 30 after 30", "domain KzBezug ' ' def ' '", "isdefault KzBezug"}, 12},
        {'R',
         {"id 30", "checkid Id 30 after 30", "domain KzBezug 'R' def ' '", "isdefault KzBezug",
          "fk IdBezug 12 def 2147483647 M TTbRechnung", "isdefault IdBezug", "domain KzBruttoNetto ' ' def ' '",
          "domain Typ ' ' def ' '", "domain SubTyp 'L' def ' '"},
         12},
        // A kind the domain check lets pass but that has no owner table: no id, and the check ends.
        {'T', {"id 30", "checkid Id 30 after 30", "domain KzBezug 'T' def ' '", "isdefault KzBezug", "isdefault IdBezug"},
         NoId},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        // A new checker for each case keeps Calls to that case alone. Because it accepts any
        // domain value, 'T' gets as far as the step that picks the owner table.
        AcceptingCheck deductionCheck;
        deductionCheck.Existing = {{"TTbRechnung", 12}};
        t_Abzug d = Deduction(30, k.kind, 12);
        auto checked = check(deductionCheck, *Abzug, TTbAbzug::Spec(), &d, sizeof d);
        EXPECT_EQ(deductionCheck.Calls, k.calls);
        EXPECT_EQ(+static_cast<t_Abzug*>(checked->GetRecordPointer())->IDBezug, k.owner);
    }
}

// ---- Conversions: the rows as stored before 807, with the 5-byte core header ----

class ContractConversion : public Contracts {
protected:
    // `length` bytes of `table`'s current buffer: the stored row, the rest of the buffer `filler`.
    static uint8_t* Stored(TStdTB& table, int32_t length, uint8_t filler = 0) {
        auto& t = static_cast<TSpecTable&>(table);
        // The record length is raised before the buffer is fetched, so that the row still fits
        // after it has grown; the invoice of 800 becomes 1221 bytes long.
        t.SetTbVarRecLen(1400);
        auto* r = static_cast<uint8_t*>(t.GetDbRecord());
        // The whole buffer takes the filler first and the row alone is zeroed after it, so a
        // conversion that reads past the stored length picks up bytes that stand out. The row
        // begins with its length in 4 bytes and the table letter at 4; fields start at 5.
        std::memset(r, filler, t.CurrentBufferSize());
        std::memset(r, 0, static_cast<size_t>(length));
        std::memcpy(r, &length, 4);
        r[4] = t.GetTbTyp();
        return r;
    }
    template <class V>
    static V At(const uint8_t* r, size_t at) {
        // Values are copied with memcpy because the offsets follow no alignment: a double at 175
        // must not be read through a cast pointer.
        V v;
        std::memcpy(&v, r + at, sizeof v);
        return v;
    }
    template <class V>
    static void Set(uint8_t* r, size_t at, V v) {
        std::memcpy(r + at, &v, sizeof v);
    }
    // A text is a length byte followed by its characters. A nonzero claimed puts a false length
    // into that byte, while the characters copied stay those of the text; 0 means the true length.
    static void SetText(uint8_t* r, size_t at, std::string_view text, uint8_t claimed = 0) {
        r[at] = claimed ? claimed : static_cast<uint8_t>(text.size());
        std::memcpy(r + at + 1, text.data(), text.size());
    }
    static std::string TextAt(const uint8_t* r, size_t at) { return std::string(reinterpret_cast<const char*>(r + at + 1), r[at]); }
};

TEST_F(ContractConversion, Version802ContractGetsCashDiscountsAndAWarrantyUnit) {
    uint8_t* r = Stored(*Vertrag, 525);
    Set<int32_t>(r, 5, 12);             // ID
    Set<double>(r, 175, 2.5);           // xSkonto
    // 40000 does not fit a signed 16-bit number, so it shows whether the days are carried over as
    // unsigned.
    Set<uint16_t>(r, 183, 40000);       // xSkontofrist
    SetText(r, 45, "A-17");             // AuftragsNr
    const std::vector<uint8_t> before(r, r + 525);
    ASSERT_TRUE(Vertrag->Convert(802));
    // The buffer is fetched again after Convert, so the test does not depend on the conversion
    // working in place.
    r = static_cast<uint8_t*>(Vertrag->GetDbRecord());
    EXPECT_EQ(At<int32_t>(r, 0), 573);
    EXPECT_EQ(Vertrag->GetTbVarRecLen(), 573);
    EXPECT_EQ(TextAt(r, 281), "Months");
    // Three discounts of 17 bytes from 478 reach to 529, and zeros follow up to 573. The first
    // takes its values from the old fields at 175 and 183; the other two have no percentage and no
    // days, but still calendar days as their kind.
    for (size_t e = 0; e < 3; ++e) {
        const auto d = At<TCashDiscount>(r, 478 + e * 17);
        EXPECT_EQ(d.DiscountPcnt, e == 0 ? 2.5 : 0.0);
        EXPECT_EQ(+d.CashDiscDate, 0);
        EXPECT_EQ(d.CashDiscDays.TypeOfDays, cddtCalendarDays);
        EXPECT_EQ(+d.CashDiscDays.Days, e == 0 ? 40000 : 0);
    }
    for (size_t b = 529; b < 573; ++b) EXPECT_EQ(r[b], 0) << b;
    // Everything else is the old row.
    EXPECT_EQ(std::memcmp(r + 4, before.data() + 4, 281 - 4), 0);
    // The comparison leaves out 281 to 287, which now hold the length byte and six letters of
    // "Months", and stops at 478, where the discounts begin.
    EXPECT_EQ(std::memcmp(r + 288, before.data() + 288, 478 - 288), 0);
    // A warranty unit already there stays.
    r = Stored(*Vertrag, 525);
    SetText(r, 281, "Years");
    ASSERT_TRUE(Vertrag->Convert(802));
    EXPECT_EQ(TextAt(static_cast<uint8_t*>(Vertrag->GetDbRecord()), 281), "Years");
}

TEST_F(ContractConversion, OldestContractRunsEveryStep) {
    uint8_t* r = Stored(*Vertrag, 200, 0xEE);  // version 700: 200 bytes, garbage behind them
    Set<int32_t>(r, 5, 7);
    SetText(r, 45, "A-1");
    ASSERT_TRUE(Vertrag->Convert(700));
    r = static_cast<uint8_t*>(Vertrag->GetDbRecord());
    EXPECT_EQ(At<int32_t>(r, 0), 573);
    EXPECT_EQ(At<int32_t>(r, 5), 7);
    EXPECT_EQ(TextAt(r, 45), "A-1");
    EXPECT_EQ(At<uint16_t>(r, 218), 0);
    // The stored row ended at 200, so these bytes had to be written as zeros. Had a step taken
    // them from the buffer as it was, they would read 0xEE.
    for (size_t b = 200; b < 218; ++b) EXPECT_EQ(r[b], 0) << "past the old row: " << b;
    EXPECT_EQ(r[390], 1);  // (389 with it, until the currency at 388 took its place)
    // The amount at 380 is no number worth keeping: 0 in the folder's currency.
    EXPECT_EQ(At<double>(r, 380), 0.0);
    for (size_t at : {388, 419, 429, 439, 452, 462}) EXPECT_EQ(At<int16_t>(r, at), kBaseCurrency) << at;
    EXPECT_EQ(r[441], ' ');
    EXPECT_EQ(r[471], 0);
    EXPECT_EQ(r[472], 0);
    EXPECT_EQ(TextAt(r, 281), "Months");
    for (size_t b = 529; b < 573; ++b) EXPECT_EQ(r[b], 0) << b;

    // A row of 794 keeps an amount at 380 that is one.
    r = Stored(*Vertrag, 522);
    // With a usable amount and currency 4 in place, neither is replaced, in contrast to the row
    // above, which got 0 and the base currency 9.
    Set<double>(r, 380, 12.5);
    Set<int16_t>(r, 388, 4);
    ASSERT_TRUE(Vertrag->Convert(794));
    r = static_cast<uint8_t*>(Vertrag->GetDbRecord());
    EXPECT_EQ(At<double>(r, 380), 12.5);
    EXPECT_EQ(At<int16_t>(r, 388), 4);
}

TEST_F(ContractConversion, InvoiceOf800TakesNetDeductionsTextsAndTheGrossDiscount) {
    uint8_t* r = Stored(*Rechnung, 474);
    Set<int32_t>(r, 5, 20);
    SetText(r, 17, "R-2019/1");                       // the invoice number, later at 1125
    Set<double>(r, 60, 19.0);                         // Mwst
    Set<t_WaeBetrag>(r, 128, {119.0, 9});             // Abzuege1Brutto
    Set<t_WaeBetrag>(r, 138, {238.0, 9});             // Abzuege2Brutto
    Set<double>(r, 336, 3.0);                         // xSkonto
    // The 30 characters take 345 to 374, which ends before the Word at 377, so neither write
    // disturbs the other.
    SetText(r, 344, std::string(30, 'F'));            // the release number, later at 973
    Set<t_WaeBetrag>(r, 379, {100.0, 9});             // AnzuweisenSkonto
    Set<int16_t>(r, 377, 5);
    ASSERT_TRUE(Rechnung->Convert(800));
    r = static_cast<uint8_t*>(Rechnung->GetDbRecord());
    // The row grows from 474 to 1221 bytes. Texts that move leave zeros behind: the invoice number
    // goes from 17 to 1125, the release number from 344 to 973.
    EXPECT_EQ(At<int32_t>(r, 0), 1221);
    EXPECT_EQ(TextAt(r, 1125), "R-2019/1");
    EXPECT_EQ(At<int32_t>(r, 17), 0);
    EXPECT_EQ(r[21], 0);
    EXPECT_EQ(TextAt(r, 973), std::string(30, 'F'));
    for (size_t b = 344; b <= 364; ++b) EXPECT_EQ(r[b], 0) << b;
    EXPECT_EQ(At<int16_t>(r, 437), 5);  // the Word of 377
    EXPECT_EQ(At<int16_t>(r, 971), -1);
    // Both nets come from the gross amounts and the rate of 19 at offset 60: 119 / 1.19 = 100 and
    // 238 / 1.19 = 200. The first is checked to keep the currency 9 of its gross.
    const auto net1 = At<t_WaeBetrag>(r, 1054), net2 = At<t_WaeBetrag>(r, 1064);
    EXPECT_NEAR(net1.Betrag, 100.0, 1e-9);
    EXPECT_NEAR(net2.Betrag, 200.0, 1e-9);
    EXPECT_EQ(net1.IdWaehrung, 9);
    EXPECT_EQ(At<TCashDiscount>(r, 1074).DiscountPcnt, 3.0);
    EXPECT_EQ(At<TCashDiscount>(r, 1091).CashDiscDays.TypeOfDays, cddtCalendarDays);
    EXPECT_EQ(At<TCashDiscount>(r, 1108).CashDiscDays.TypeOfDays, cddtCalendarDays);
    // Computed upwards this time, 100 * 1.19 = 119. The amount takes ten bytes, 1206 to 1215, and
    // the five zero bytes behind it complete the 1221.
    const auto gross = At<t_WaeBetrag>(r, 1206);
    EXPECT_NEAR(gross.Betrag, 119.0, 1e-9);
    EXPECT_EQ(gross.IdWaehrung, 9);
    for (size_t b = 1216; b < 1221; ++b) EXPECT_EQ(r[b], 0) << b;
}

TEST_F(ContractConversion, StoredTextLengthsAreCutToTheRowRead) {
    // A damaged row of 801 that ends inside its release number; its length byte claims 80
    // characters. Only what the row holds is taken, never the buffer's bytes behind it.
    uint8_t* r = Stored(*Rechnung, 400, 'Z');
    // The characters start at 345, behind the length byte, and the row ends at 400, which leaves
    // 400 - 345 = 55 of the 80 claimed. The buffer behind the row is full of 'Z', so one character
    // too many would be visible.
    SetText(r, 344, std::string(55, 'F'), 80);
    SetText(r, 17, "R-1", 200);  // claims more than its 80 characters
    ASSERT_TRUE(Rechnung->Convert(801));
    r = static_cast<uint8_t*>(Rechnung->GetDbRecord());
    EXPECT_EQ(TextAt(r, 973), std::string(55, 'F'));
    const std::string number = TextAt(r, 1125);
    // The claimed 200 is cut to 80 characters. Those after "R-1" are the zeros of the row itself,
    // since 18 + 80 = 98 lies well before its end at 400.
    EXPECT_EQ(number.size(), 80u);
    EXPECT_EQ(number.substr(0, 3), "R-1");
    EXPECT_EQ(number.find('Z'), std::string::npos);
    // A stored length beyond the buffer is refused.
    r = Stored(*Rechnung, 474);
    Set<int32_t>(r, 0, 1 << 24);
    EXPECT_FALSE(Rechnung->Convert(800));
}

TEST_F(ContractConversion, InvoiceOf794MovesItsAmountsBehindTheWordAt380) {
    uint8_t* r = Stored(*Rechnung, 477);
    Set<int16_t>(r, 380, 6);
    for (uint8_t b = 0; b < 10; ++b) r[382 + b] = static_cast<uint8_t>(0xA0 + b);
    ASSERT_TRUE(Rechnung->Convert(794));
    r = static_cast<uint8_t*>(Rechnung->GetDbRecord());
    // The step takes the Word at 390 first and the ten bytes from 382 after it: their last two
    // are that Word. (Later steps clear what lies from 429 on.)
    EXPECT_EQ(At<int16_t>(r, 390), 6);
    // Traced: the Word 6 goes to 390 over A8 and A9, then 382 to 391 are copied to 392. That puts
    // A0 to A7 at 392 to 399 and 06 00 at 400, which reads as 6. Copying before writing the Word
    // would have left A8 and A9 at 400.
    for (uint8_t b = 0; b < 8; ++b) EXPECT_EQ(r[392 + b], 0xA0 + b);
    EXPECT_EQ(At<int16_t>(r, 400), 6);
    // Further amounts follow at 402 and 412, each with 8 bytes of value before its currency. The
    // currencies at 410 and 420 are again the Word that stood at 380.
    EXPECT_EQ(At<double>(r, 402), 0.0);
    EXPECT_EQ(At<int16_t>(r, 410), 6);
    EXPECT_EQ(At<int16_t>(r, 420), 6);
}

TEST_F(ContractConversion, HeadersAreStamped) {
    // Each table is tried at a version that still has a step and at the one after it, where
    // nothing may change. A 0 in stamped marks the second kind, and length then has no meaning.
    struct Case {
        TStdTB* table;
        int version;
        uint16_t stamped;  // 0: left as it was
        int32_t length;
    } cases[] = {{Vertrag.get(), 811, 812, 616}, {Vertrag.get(), 812, 0, 0},
                 {Rechnung.get(), 810, 811, 1264}, {Rechnung.get(), 811, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.table->ClassName() + " " + std::to_string(k.version));
        // The buffer has the longer of the two record lengths, 1264. It gets a contract's bytes in
        // the invoice cases too, because those look at the header alone.
        std::vector<uint8_t> row(1264, 0);
        t_Vertrag_3300 c = Contract(1, 40);
        c.KundenNr = "K-1";
        c.LieferantenNr = "L-1";
        c.SizePadding = {7, 7};
        std::memcpy(row.data(), &c, sizeof c);
        // Both headers are made on the same row. Version 1 and length 2 are markers that no step
        // is expected to write, so an untouched header can be told from a stamped one.
        TDbEntityHeader2600 before(row.data()), after(row.data());
        after.SetVersion(1);
        after.SetRecLen(2);
        ASSERT_TRUE(k.table->ConvertRecord(k.version, before, after));
        EXPECT_EQ(after.GetVersion(), k.stamped ? k.stamped : 1);
        EXPECT_EQ(after.GetRecLen(), k.stamped ? k.length : 2);
        std::memcpy(&c, row.data(), sizeof c);
        // The step from 811 empties both numbers and clears the padding, whatever was in them; at
        // 812 the same bytes stay. This holds for contracts only, so the invoice cases skip it.
        if (k.table == Vertrag.get()) {
            EXPECT_EQ(c.KundenNr.Str(), k.stamped ? "" : "K-1");
            EXPECT_EQ(c.LieferantenNr.Str(), k.stamped ? "" : "L-1");
            EXPECT_EQ(c.SizePadding[0], k.stamped ? 0 : 7);
        }
    }
}

TEST_F(ContractConversion, ARowOfAnotherTableIsNotConverted) {
    uint8_t* r = Stored(*Vertrag, 525);
    r[4] = 'F';  // an invoice's letter in the contracts' conversion
    EXPECT_THROW(Vertrag->Convert(802, 4300), Exception);
    // The currency pass converts the amounts (a rate of 2 into currency 1).
    t_Abzug d = Deduction(1, 'V', 1);
    d.AbzugBetrag = t_WaeBetrag{10, 9};
    // Convert works on the table's current buffer, so the row is copied there and never stored. 10
    // in currency 9 comes back as 20 in currency 1.
    std::memcpy(Abzug->GetDbRecord(), &d, sizeof d);
    EXPECT_TRUE(Abzug->Convert(kCurrencyPassVersion));
    const t_WaeBetrag converted = static_cast<t_Abzug*>(Abzug->GetDbRecord())->AbzugBetrag;
    EXPECT_EQ(converted.Betrag, 20.0);
    EXPECT_EQ(converted.IdWaehrung, 1);
    EXPECT_TRUE(Abzug->Convert(700));  // nothing else to convert
}

// ---- Texts of rows ----

TEST_F(Contracts, DumpsOfInvoicesAndDeductions) {
    Put<TTbRechnung>(LvExDb.get(), Invoice(1, 1, 41));
    Put<TTbRechnung>(LvExDb.get(), Invoice(2, 1, 40));
    // The list starts with a line of its own. The size of 3 expected after the dump, a heading and
    // two invoices, shows that Dump replaces what was there.
    TStrings lines{"old"};
    Rechnung->Dump(lines, ';');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], t_Rechnung_3200::FieldNames(';'));
    // In the order of index '4' (LV, then sort number): invoice 2 of LV 40 first.
    EXPECT_EQ(lines[1].substr(0, 17), "          2;  255");
    // The 17 characters are the id right-aligned in 11 places, the separator, and the calculation
    // version 255 in 5 places.
    EXPECT_EQ(lines[2].substr(0, 17), "          1;  255");

    t_Abzug onInvoice = Deduction(1, 'R', 2, 'S');
    onInvoice.Rechnungstyp = "A";
    onInvoice.AbzugBetrag = t_WaeBetrag{5, 9};
    onInvoice.KzBruttoNetto = 'B';
    onInvoice.Typ = 'E';
    t_Abzug onSubQuantity = Deduction(2, 'T', 3);
    onSubQuantity.SetOpeningLimit(1.5);
    onSubQuantity.SetNicheLimit(0.25);
    t_Abzug onContract = Deduction(3, 'V', 12, 'S');
    onContract.AbzugBetrag = t_WaeBetrag{7, 9};
    onContract.KzBruttoNetto = 'N';
    onContract.Typ = 'U';
    for (const t_Abzug& d : {onInvoice, onSubQuantity, onContract}) Put<TTbAbzug>(LvExDb.get(), d);
    Abzug->Dump(lines, ';');
    // A deduction of kind 'T' shows its two limits where the others show an amount, so its line
    // ends after 5 fields instead of 8. The deduction on the contract leaves the field for the
    // invoice type empty. Numbers are written with a decimal comma.
    EXPECT_EQ(lines, (TStrings{t_Abzug::FieldNames(';'), "00000000001;00000000002;R;A;  5,000;B;E;S",
                               "00000000002;00000000003;T;  1,500;  0,250", "00000000003;00000000012;V;;  7,000;N;U;S"}));

    Put<TTbVertrag>(LvExDb.get(), Contract(12, 40));
    t_Vertrag_3300 c = New<TTbVertrag, t_Vertrag_3300>();
    // CurrentRecordToString describes the table's current record, so the read has to come before
    // it.
    ASSERT_EQ(Vertrag->GetRec(&c, '1', Id11(12)), 0);
    const std::string text = static_cast<TTbVertrag&>(*Vertrag).CurrentRecordToString();
    EXPECT_EQ(text.substr(0, 11), "TTbVertrag\t");
    EXPECT_NE(text.find("ID: 12\t"), std::string::npos);
    t_Rechnung_3200 i = New<TTbRechnung, t_Rechnung_3200>();
    ASSERT_EQ(Rechnung->GetRec(&i, '1', Id11(1)), 0);
    EXPECT_EQ(static_cast<TTbRechnung&>(*Rechnung).CurrentRecordToString().substr(0, 12), "TTbRechnung\t");
}

// ---- Deletes ----

class ContractDeletes : public Contracts {
protected:
    // Contract 1 (LV 40) with invoices 10 and 11, contract 2 (LV 41) with invoice 12; deductions,
    // texts and text headers of each.
    void SetUp() override {
        Contracts::SetUp();
        // The identifier becomes part of the keys of the address references; without one they
        // cannot be formed, as a later test shows.
        ActivateProject().SetIdentifier("PRJ-1");
        Put<TTbVertrag>(LvExDb.get(), Contract(1, 40));
        Put<TTbVertrag>(LvExDb.get(), Contract(2, 41));
        Put<TTbRechnung>(LvExDb.get(), Invoice(10, 1, 40));
        Put<TTbRechnung>(LvExDb.get(), Invoice(11, 1, 40));
        Put<TTbRechnung>(LvExDb.get(), Invoice(12, 2, 41));
        Put<TTbAbzug>(LvExDb.get(), Deduction(20, 'V', 1));
        Put<TTbAbzug>(LvExDb.get(), Deduction(21, 'R', 10));
        Put<TTbAbzug>(LvExDb.get(), Deduction(22, 'R', 11, 'S'));
        Put<TTbAbzug>(LvExDb.get(), Deduction(23, 'V', 2));
        Put<TTbAbzug>(LvExDb.get(), Deduction(24, 'R', 12));
        // A deduction's text goes by a letter of its own: 20 on a contract has 'A', 21 on an
        // invoice has 'X', and 22 with subtype 'S' has 'S'. Invoice 11 and deduction 24 get no
        // text, so the deletes also meet owners without one.
        for (auto [owner, kind] : {std::pair{1, 'J'}, std::pair{2, 'J'}, std::pair{10, 'R'}, std::pair{12, 'R'},
                                   std::pair{20, 'A'}, std::pair{21, 'X'}, std::pair{22, 'S'}, std::pair{23, 'A'}})
            PutText(owner, kind);
        for (int32_t owner : {1, 2}) {
            auto h = New<TTbTextHeader, t_TextHeader>();
            h.Id = owner;
            h.IdBezug = owner;
            h.KzBezug = 'J';
            h.IdLang = 1;
            Put<TTbTextHeader>(TexteDb.get(), h);
        }
        // The tests judge a delete by what is left, so the starting rows are confirmed first.
        // Findings is emptied last, which leaves a test with just those of its own deletes.
        ASSERT_EQ(Ids<TTbVertrag>(LvExDb.get()), (std::vector<int32_t>{1, 2}));
        ASSERT_EQ(Ids<TTbAbzug>(LvExDb.get()), (std::vector<int32_t>{20, 21, 22, 23, 24}));
        Findings.clear();
    }
    // Spells out the call expected for one kind of address reference: index '1', the kind, the
    // project identifier as a 20-character key, the contract id in 11 digits and three blanks.
    std::string References(char kind, int32_t contract) {
        return "1 " + std::string(1, kind) + Shown(HostStrToKey("PRJ-1", 20)) + Id11(contract) + "   ";
    }
};

TEST_F(ContractDeletes, AContractTakesExactlyItsInvoicesDeductionsTextsDocumentsAndAddressReferences) {
    // The delete runs down two levels: contract 1 has deduction 20 and the invoices 10 and 11, and
    // these have the deductions 21 and 22. Deduction 24 stays because its invoice 12 belongs to
    // contract 2.
    EXPECT_TRUE(Vertrag->DeleteRec('1', Id11(1)));
    EXPECT_EQ(Ids<TTbVertrag>(LvExDb.get()), std::vector<int32_t>{2});
    EXPECT_EQ(Ids<TTbRechnung>(LvExDb.get()), std::vector<int32_t>{12});
    EXPECT_EQ(Ids<TTbAbzug>(LvExDb.get()), (std::vector<int32_t>{23, 24}));
    EXPECT_EQ(TextOwners(), (std::vector<std::string>{Id11(2) + "J", Id11(12) + "R", Id11(23) + "A"}));
    EXPECT_EQ(Keys<TTbTextHeader>(TexteDb.get()), std::vector<std::string>{Id11(2)});
    // The invoices' documents, each by the invoice's own id, last invoice first.
    EXPECT_EQ(DocumentCalls, (std::vector<std::string>{"2 " + Id11(11) + "Q wx", "2 " + Id11(10) + "Q wx"}));
    // The references are asked for once under 'A' and once under 'V', each with the project and
    // the contract in the key, so those of contract 2 are not touched.
    EXPECT_EQ(AddressCalls, (std::vector<std::string>{References('A', 1), References('V', 1)}));
    // A count of 0 shows that each lock taken during the nested deletes was given back.
    EXPECT_EQ(LvExDb->LockCount, 0);
}

TEST_F(ContractDeletes, TheRoutinesDeleteTheDocumentsOfEachRowNotOfTheirKey) {
    Put<TTbVertrag>(LvExDb.get(), Contract(3, 40));
    Put<TTbRechnung>(LvExDb.get(), Invoice(13, 3, 40));
    // The contracts of LV 40 (as the LV's delete asks for them): 3 and 1, last first.
    EXPECT_TRUE(DeleteVertragRecs('2', Id11(40)));
    EXPECT_EQ(Ids<TTbVertrag>(LvExDb.get()), std::vector<int32_t>{2});
    // Each contract's own documents, 'N' behind its id, come before those of its invoices, 'Q'
    // behind theirs. The 'N' calls come from DeleteVertragRecs: DeleteRec on a contract, as in the
    // test before, makes none.
    EXPECT_EQ(DocumentCalls, (std::vector<std::string>{"2 " + Id11(3) + "N WX", "2 " + Id11(13) + "Q wx",
                                                        "2 " + Id11(1) + "N WX", "2 " + Id11(11) + "Q wx",
                                                        "2 " + Id11(10) + "Q wx"}));
    // The invoices of LV 41 directly.
    DocumentCalls.clear();
    EXPECT_TRUE(DeleteRechnungRecs('4', Id11(41)));
    EXPECT_TRUE(Ids<TTbRechnung>(LvExDb.get()).empty());
    EXPECT_EQ(DocumentCalls, std::vector<std::string>{"2 " + Id11(12) + "Q wx"});
    // Invoice 12 took its deduction 24 along. Deduction 23 hangs on contract 2 itself, which was
    // not deleted here, and stays.
    EXPECT_EQ(Ids<TTbAbzug>(LvExDb.get()), std::vector<int32_t>{23});
    // The deductions of a sub-quantity ('T' + its key + 'M').
    for (const t_Abzug& d : {Deduction(30, 'T', 5, 'M'), Deduction(31, 'T', 50, 'M')}) LvExDb->Put(*Abzug, &d, sizeof d);
    // The key is a prefix of index '2'. The 11-digit owner keeps 5 apart from 50: T00000000005M
    // does not begin the key of deduction 31, which holds T00000000050M.
    EXPECT_TRUE(DeleteAbzugRecs('2', "T" + Id11(5) + "M"));
    EXPECT_EQ(Ids<TTbAbzug>(LvExDb.get()), (std::vector<int32_t>{23, 31}));
}

TEST_F(ContractDeletes, ADocumentDeleteThatFailsKeepsItsRow) {
    // This routine answers false for the documents of contract 2 alone. They are asked for before
    // rows go, so the contract and its invoice 12 both stay and the caller gets false.
    RegisterDeleteRoutine(TDeleteRoutineId::DeleteDokumentRecs,
                          [](char, const std::string& key, const TDeleteArgs&) { return key != Id11(2) + "N"; });
    EXPECT_FALSE(DeleteVertragRecs('2', Id11(41)));
    EXPECT_EQ(Ids<TTbVertrag>(LvExDb.get()), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Ids<TTbRechnung>(LvExDb.get()), (std::vector<int32_t>{10, 11, 12}));
}

TEST_F(ContractDeletes, AContractThatCannotBeReadDeletesNothing) {
    // An id and an LV that no contract has, a key of nothing but fillers, and an empty key: by
    // none of them can a contract be read, so DeleteRec returns false before it turns to
    // dependants.
    struct Case {
        char index;
        std::string key;
    } cases[] = {{'1', Id11(99)}, {'2', Id11(42)}, {'1', std::string(11, KeyFiller)}, {'1', ""}};
    for (const Case& k : cases) EXPECT_FALSE(Vertrag->DeleteRec(k.index, k.key)) << Shown(k.key);
    EXPECT_EQ(Ids<TTbVertrag>(LvExDb.get()), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Ids<TTbAbzug>(LvExDb.get()).size(), 5u);
    EXPECT_EQ(TextOwners().size(), 8u);
    // No dependant was asked for, least of all the address references of an unread id.
    EXPECT_TRUE(AddressCalls.empty());
    EXPECT_TRUE(DocumentCalls.empty());
    for (TStdTB* t : {Rechnung.get(), Abzug.get()}) {
        EXPECT_FALSE(t->DeleteRec('1', Id11(99)));
        EXPECT_FALSE(t->DeleteRec('1', ""));
    }
}

TEST_F(ContractDeletes, WithoutAnActiveProjectTheAddressReferencesArePassed) {
    for (bool withProject : {false, true}) {
        SCOPED_TRACE(withProject);
        if (withProject)
            ActivateProject();  // a project without identifier
        else
            Project.reset();
        // Each run needs a contract of its own, because the delete succeeds both times: contract 1
        // goes without a project, contract 2 with a project that has no identifier.
        const int32_t id = withProject ? 2 : 1;
        Findings.clear();
        EXPECT_TRUE(Vertrag->DeleteRec('1', Id11(id)));
        EXPECT_TRUE(AddressCalls.empty());
        int passed = 0;
        for (const TDeleteFinding& f : Findings)
            passed += f.Routine == "DeleteYAdrBezRecs" && f.What == std::string(kDeleteUnsetKeyPart);
        // One finding stands for 'A' and one for 'V'. A reference whose key has an unset part is
        // reported and left out, and the delete of the contract still returns true.
        EXPECT_EQ(passed, 2);
    }
    EXPECT_TRUE(Ids<TTbVertrag>(LvExDb.get()).empty());
}

TEST_F(ContractDeletes, RoutinesRefuseWildcardsAndOverlongKeys) {
    // Here true means that there was nothing to delete: an empty key, or one with a filler in its
    // id, selects no row and is not taken as a wildcard. A key longer than its index gives false,
    // 11 + 1 characters on '1' or 17 + 1 on '2'.
    struct Case {
        bool (*routine)(char, const std::string&);
        char index;
        std::string key;
        bool result;
    } cases[] = {
        {DeleteVertragRecs, '2', "", true},
        {DeleteVertragRecs, '2', std::string(1, KeyFiller) + "0000000040", true},
        {DeleteVertragRecs, '2', std::string(11, KeyFiller) + "000001", true},
        {DeleteVertragRecs, '1', Id11(1) + "X", false},         // longer than the index
        {DeleteRechnungRecs, '2', Id11(1) + "000001X", false},
        {DeleteRechnungRecs, '2', std::string(1, KeyFiller) + Id11(1), true},
        {DeleteAbzugRecs, '2', std::string(1, KeyFiller), true},
        {DeleteAbzugRecs, '2', "R" + std::string(11, KeyFiller) + "L", true},  // an owner left unset
    };
    for (const Case& k : cases) EXPECT_EQ(k.routine(k.index, k.key), k.result) << Shown(k.key);
    // The counts are those of the set-up, so the calls that returned true removed no row either.
    EXPECT_EQ(Ids<TTbVertrag>(LvExDb.get()), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Ids<TTbRechnung>(LvExDb.get()).size(), 3u);
    EXPECT_EQ(Ids<TTbAbzug>(LvExDb.get()).size(), 5u);
    EXPECT_TRUE(DocumentCalls.empty());
}

}  // namespace
