// Bidders and their offer prices: defaults and save rules (the VAT rate of the bill the host is
// transferring), check programs, the currency pass, every conversion step and the header
// conversion, the bidder dump, and their deletes with what they own.

#include "LvTablesTestHost.h"
#include "BatchDeleteCases.h"

#include "dbaccess/DbGlobals.h"
#include "dbaccess/TableWalk.h"
#include "dbaccess/RcrdHeader.h"
#include "dbaccess/c_NimLvRecordImpl.h"
#include "foundation/c_NimSubjectImpl.h"
#include "tables/boq/tb_Angebot.h"
#include "tables/boq/tb_Bieter.h"
#include "tables/boq/tb_Dokument.h"
#include "tables/boq/tb_TextergHeader.h"
#include "tables/boq/tb_Texte.h"
#include "tables/general/tb_YAdrBez.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {
using B = t_Bieter_DB_VERSION_3100;
using O = t_Angebot_DB_VERSION_201501;

constexpr int32_t kToday = 45123;

// A host whose dates are one fixed day.
class TDatedHost : public TScriptedHost {
public:
    int DateStrToInt(const std::string&) override { return kToday; }
};

// The bill of quantities the host is transferring, handed out as its transfer subject.
class TTransferLv : public TNimLvRecord, public ISubject {
public:
    void Attach(const std::shared_ptr<IInterface>&) override {}
    void Detach(const std::shared_ptr<IInterface>&) override {}
    void Notify(uint8_t) override {}
};

class Bidders : public LvTablesTest {
protected:
    std::shared_ptr<TDatedHost> Dated = std::make_shared<TDatedHost>();
    std::shared_ptr<IModulDependentFunctions> OldHost;
    TStdTBPtr Table{TTbBieter::Create(LvDb->Interface())};
    TStdTBPtr Offers{TTbAngebot::Create(LvDb->Interface())};

    void SetUp() override {
        LvTablesTest::SetUp();
        Dated->KeyForm = Host.Host->KeyForm;
        OldHost = std::exchange(ModulDependentFunctions, Dated);
    }
    void TearDown() override {
        gLvTransferSubject.reset();
        ModulDependentFunctions = OldHost;
        LvTablesTest::TearDown();
    }

    static B Bidder(int32_t id, int32_t lv, uint16_t nr) {
        B r = New<TTbBieter, B>();
        r.ID = id;
        r.IDLv = lv;
        r.SzLv = nr;
        return r;
    }
    static O Offer(int32_t id, int32_t bidder, int32_t position) {
        O r = New<TTbAngebot, O>();
        r.ID = id;
        r.IdBieter = bidder;
        r.IdLvBgBeschr = position;
        return r;
    }
    // Bidder `id` of bill `lv` with two offers, a short text of each, and supplementary-text
    // headers of its short and long text.
    void BidderWithDependants(int32_t id, int32_t lv, uint16_t nr) {
        Put<TTbBieter>(LvDb.get(), Bidder(id, lv, nr));
        for (int32_t n : {1, 2}) {
            Put<TTbAngebot>(LvDb.get(), Offer(id * 10 + n, id, n));
            auto text = New<TTbTexte, t_Texte>();
            text.IdBezug = id * 10 + n;
            text.KzBezug = 'B';
            text.IdLang = 1;
            Put<TTbTexte>(TexteDb.get(), text);
        }
        for (char kind : {'K', 'L'}) {
            auto header = New<TTbTextErgHeader, t_TextErgHeader>();
            header.Id = id * 10 + (kind == 'K' ? 1 : 2);
            header.IdBezug = 500;
            header.KzBezug = kind;
            header.IdBieter = id;
            header.IdLang = 1;
            Put<TTbTextErgHeader>(TexteDb.get(), header);
        }
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const auto& k : Keys<TTbBieter>(LvDb.get())) rows.push_back("bidder " + k);
        for (const auto& k : Keys<TTbAngebot>(LvDb.get())) rows.push_back("offer " + k);
        for (const auto& k : Keys<TTbTexte>(TexteDb.get())) rows.push_back("text " + k.substr(0, 12));
        for (const auto& k : Keys<TTbTextErgHeader>(TexteDb.get(), '3')) rows.push_back("header " + k.substr(0, 12));
        return rows;
    }
    // `count` offers of `bidder` (ids from `bidder` * 1000 + 1) whose positions run against their
    // ids; their ids in the order of index '2' (bidder, position).
    std::vector<int32_t> PutOffers(int32_t bidder, int count) {
        return PutAgainstIdOrder(bidder * 1000 + 1, count, [&](int32_t id, int position) {
            Put<TTbAngebot>(LvDb.get(), Offer(id, bidder, position + 1));
        });
    }
    // The rows of bidder `id` (with `id` * 10 + 1 and + 2 as its offers).
    static std::vector<std::string> Without(std::vector<std::string> rows, int32_t id) {
        std::erase_if(rows, [&](const std::string& row) {
            const std::string key = row.substr(row.find(' ') + 1);
            if (row.starts_with("bidder")) return key == Id11(id);
            if (row.starts_with("header")) return key.substr(1) == Id11(id);
            return key.starts_with(Id11(id * 10 + 1)) || key.starts_with(Id11(id * 10 + 2));
        });
        return rows;
    }
};

TEST_F(Bidders, DefaultsAndTheSave) {
    B r;
    std::memset(static_cast<void*>(&r), 0x55, sizeof r);
    Table->InitRecord(&r);
    EXPECT_EQ(+r.ID, NoId);
    EXPECT_EQ(+r.IDLv, NoId);
    EXPECT_EQ(+r.SzLv, 65534);
    EXPECT_EQ(+r.IdAdresse, NoId);
    EXPECT_EQ(+r.IdWaehrung, -1);
    EXPECT_EQ(+r.USt, -1.0f);
    EXPECT_EQ(+r.Waehrungsfaktor, 1.0);
    EXPECT_EQ(+r.Waehrungskursdatum, kToday);
    EXPECT_EQ(r.Status.Bits, 1u << bidsBlanko);
    EXPECT_FALSE(r.markiert);
    EXPECT_EQ(r.Bietername.Len, 0);
    for (const TCashDiscount& d : r.CashDiscount) {
        EXPECT_EQ(+d.DiscountPcnt, 0.0);
        EXPECT_EQ(d.CashDiscDays.TypeOfDays, cddtCalendarDays);
        EXPECT_EQ(+d.CashDiscDays.Days, 0);
    }
    for (const t_WaeBetrag& a : {r.SummeUngeprueft, r.Summe, r.NachlassAbs, r.SummeNachNL, r.SummePsch, r.SummeBrutto})
        EXPECT_EQ(+a.IdWaehrung, -1);

    r = Bidder(1, 2, 1);
    r.Summe.IdWaehrung = 7;
    Table->UpDateRec(&r, '1', Id11(1));
    B stored;
    ASSERT_EQ(Table->GetRec(&stored, '1', Id11(1)), 0);
    EXPECT_EQ(+stored.IdWaehrung, kBaseCurrency);
    std::vector<int16_t> currencies;
    for (const t_WaeBetrag& a : {stored.SummeUngeprueft, stored.Summe, stored.NachlassAbs, stored.SummeNachNL,
                                 stored.SummePsch, stored.SummeBrutto})
        currencies.push_back(a.IdWaehrung);
    EXPECT_EQ(currencies, (std::vector<int16_t>{kBaseCurrency, 7, kBaseCurrency, kBaseCurrency, kBaseCurrency, kBaseCurrency}));
    EXPECT_EQ(+stored.USt, -1.0f);  // no bill is being transferred

    // Offers: every amount but one set takes the folder's currency.
    O o = Offer(1, 1, 1);
    o.GP.IdWaehrung = 7;
    Offers->UpDateRec(&o, '1', Id11(1));
    O so;
    ASSERT_EQ(Offers->GetRec(&so, '1', Id11(1)), 0);
    std::vector<t_WaeBetrag> amounts = {so.EP, so.GP, so.GPnachNL, so.GPPsch, so.GPExclNachlass, so.DiscountAmt};
    amounts.insert(amounts.end(), so.EPAnteil.begin(), so.EPAnteil.end());
    int folder = 0, kept = 0;
    for (const t_WaeBetrag& a : amounts) (a.IdWaehrung == kBaseCurrency ? folder : kept) += 1;
    EXPECT_EQ(folder, 11);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(+so.GP.IdWaehrung, 7);
    EXPECT_EQ(so.Kennz, ' ');
}

// The unused initialisation fills a bidder or offer as a new row and, while the table's database is
// open, as its save would: the amounts' currency becomes the folder's.
TEST_F(Bidders, TheUnusedInitialisationSavesWhileTheDatabaseIsOpen) {
    struct Case {
        const char* What;
        bool WithDatabase;
        int16_t Currency;
    };
    const Case cases[] = {{"open database", true, kBaseCurrency}, {"no database", false, -1}};
    for (const Case& c : cases) {
        const std::shared_ptr<IStdDB> db = c.WithDatabase ? LvDb->Interface() : nullptr;
        B r;
        std::memset(static_cast<void*>(&r), 0x55, sizeof r);
        TStdTBPtr bidders(TTbBieter::Create(db));
        static_cast<TTbBieter&>(*bidders).NotUsedInitRec(&r);
        EXPECT_EQ(+r.ID, NoId) << c.What;
        EXPECT_EQ(+r.Summe.IdWaehrung, c.Currency) << c.What;
        O o;
        std::memset(static_cast<void*>(&o), 0x55, sizeof o);
        TStdTBPtr offers(TTbAngebot::Create(db));
        static_cast<TTbAngebot&>(*offers).NotUsedInitRec(&o);
        EXPECT_EQ(+o.ID, NoId) << c.What;
        EXPECT_EQ(+o.GP.IdWaehrung, c.Currency) << c.What;
    }
}

TEST_F(Bidders, AnUnsetVatRateTakesTheRateOfTheBillBeingTransferred) {
    auto lv = NewNimRecord<TTransferLv>();
    struct Case {
        const char* what;
        std::shared_ptr<ISubject> subject;
        int32_t lvId;
        float ust;
        float expected;
    } cases[] = {
        {"no transfer", nullptr, 5, -1.0f, -1.0f},
        {"a subject that is no bill", std::make_shared<TNimSubject>(nullptr), 5, -1.0f, -1.0f},
        {"a bill without id", lv, NoId, -1.0f, -1.0f},
        {"a bill", lv, 5, -1.0f, 19.0f},
        {"a rate of its own", lv, 5, 7.0f, 7.0f},
        {"a rate of 0", lv, 5, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        lv->SetId(c.lvId);
        lv->SetUst(19.0);
        gLvTransferSubject = c.subject;
        B r = Bidder(1, 5, 1);
        r.USt = c.ust;
        Table->ValidateRecordBeforeUpdate(&r);
        EXPECT_EQ(+r.USt, c.expected) << c.what;
    }
}

// A class standing in for the bill-of-quantities header table in the checks.
struct LvTag {};
struct StrukturTag {};

TEST_F(Bidders, CheckProgramsAskForTheBillTheAddressAndTheEntry) {
    TStandInTable<LvTag> lvTable("TTbLV");
    TStandInTable<StrukturTag> entries("TTbStruktur");
    const std::string lv(1, LvLetter), addresses(1, CoNimDBType::Create(dfYOffice)->GetKey());
    for (bool exists : {true, false}) {
        auto record = Host.Registry->NewRecordObject(LvLetter, 'G');
        auto before = Host.Registry->NewRecordObject(LvLetter, 'G');
        ASSERT_TRUE(record && before);
        B& r = *static_cast<B*>(record->GetRecordPointer());
        r = Bidder(3, 2, 1);
        r.IdAdresse = 4;
        static_cast<B*>(before->GetRecordPointer())->ID = 2;
        TRecordingCheck check;
        check.ClassNames = {{typeid(LvTag*), "TTbLV"},
                            {typeid(StrukturTag*), "TTbStruktur"},
                            {typeid(TTbBieter), "TTbBieter"},
                            {typeid(TTbYAdrBez), "TTbYAdrBez"}};
        if (exists) check.Existing = {{"TTbLV", 2}, {"TTbBieter", 3}, {"TTbStruktur", 8}, {"TTbYAdrBez", 4}};
        Table->DoValidateRecord(check, record, before);
        EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 3", "checkid Id 3 after 2",
                                                         "fk IDLv 2 def 2147483647 " + lv + " TTbLV",
                                                         "fk IdAdresse 4 def 2147483647 " + addresses + " TTbYAdrBez"}));
        EXPECT_EQ(+r.IDLv, exists ? 2 : NoId);
        EXPECT_EQ(+r.IdAdresse, exists ? 4 : NoId);

        auto offer = Host.Registry->NewRecordObject(LvLetter, 'H');
        auto offerBefore = Host.Registry->NewRecordObject(LvLetter, 'H');
        O& o = *static_cast<O*>(offer->GetRecordPointer());
        o = Offer(9, 3, 8);
        o.Kennz = 'Q';
        TRecordingCheck offerCheck;
        offerCheck.ClassNames = check.ClassNames;
        offerCheck.Existing = check.Existing;
        Offers->DoValidateRecord(offerCheck, offer, offerBefore);
        // The predecessor is a fresh record object: the table's initial record, without an id.
        EXPECT_EQ(offerCheck.Calls, (std::vector<std::string>{"id 9", "checkid Id 9 after 2147483647",
                                                              "fk IdBieter 3 def 2147483647 " + lv + " TTbBieter",
                                                              "fk IdLvBgBeschr 8 def 2147483647 " + lv + " TTbStruktur",
                                                              "domain Kennz 'Q' def ' '"}));
        EXPECT_EQ(+o.IdBieter, exists ? 3 : NoId);
        EXPECT_EQ(+o.IdLvBgBeschr, exists ? 8 : NoId);
        EXPECT_EQ(o.Kennz, ' ');
    }
}

TEST_F(Bidders, TheCurrencyPassConvertsEveryAmountAndTheBiddersCurrency) {
    B r = Bidder(1, 2, 1);
    r.IdWaehrung = 3;
    r.Summe = {100.0, 3};
    r.SummeBrutto = {119.0, 3};
    Table->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    ASSERT_TRUE(Table->Convert(kCurrencyPassVersion));
    const B& after = *static_cast<const B*>(Table->GetDbRecord());
    EXPECT_EQ(+after.IdWaehrung, LvDb->TargetCurrency);
    EXPECT_EQ(+after.Summe.Betrag, 100.0 * TFakeStdDb::kRate);
    EXPECT_EQ(+after.SummeBrutto.Betrag, 119.0 * TFakeStdDb::kRate);
    EXPECT_EQ(+after.SummeBrutto.IdWaehrung, LvDb->TargetCurrency);

    O o = Offer(1, 1, 1);
    o.EPAnteil[3] = {2.0, 3};
    Offers->SetKeyString(&o, static_cast<char>('1' | 0x80), "");
    ASSERT_TRUE(Offers->Convert(kCurrencyPassVersion));
    EXPECT_EQ(+static_cast<const O*>(Offers->GetDbRecord())->EPAnteil[3].Betrag, 2.0 * TFakeStdDb::kRate);
}

TEST_F(Bidders, EachBidderConversionStepMakesItsRecord) {
    auto& t = static_cast<TSpecTable&>(*Table);
    std::vector<uint8_t> before803 = OldRecord(242, 'G');
    const float percentage = 2.5f;
    const int16_t days = -14;
    std::memcpy(before803.data() + 203, &percentage, sizeof percentage);
    std::memcpy(before803.data() + 207, &days, sizeof days);
    const double one = 1.0, pct = 2.5, none = 0.0;
    const int32_t zero = 0, daysWide = -14;
    const uint8_t calendar = 3, blanko = 2;
    ExpectSteps(t, {
        {740, OldRecord(220, 'G'), [&](auto& o) { return TExpected(o).Old(0, 220).Value(one).Value(kToday).WithLength(); }},
        {767, OldRecord(232, 'G'), [](auto& o) { return TExpected(o).Old(0, 232).Zeros(4).WithLength(); }},
        {800, OldRecord(236, 'G'), [&](auto& o) { return TExpected(o).Old(0, 236).Zeros(5).Value(blanko).WithLength(); }},
        // Three cash discounts in calendar days; the first from the percentage and days kept before.
        {803, before803,
         [&](auto& o) {
             TExpected e(o);
             e.Old(0, 237).Value(pct).Value(zero).Value(calendar).Value(daysWide);
             for (int i = 0; i < 2; ++i) e.Value(none).Value(zero).Value(calendar).Value(zero);
             return e.Zeros(5).WithLength();
         }},
        {805, OldRecord(293, 'G'), [](auto& o) { return TExpected(o).Old(0, 288).Zeros(5).WithLength(); }},
    });

    // A record of 780 comes out with three cash discounts of calendar days, 293 bytes long.
    Table->SetTbVarRecLen(1916);
    const std::vector<uint8_t> old = OldRecord(236, 'G');
    std::memcpy(Table->GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(Table->Convert(780));
    B now;
    std::memset(static_cast<void*>(&now), 0, sizeof now);
    std::memcpy(reinterpret_cast<uint8_t*>(&now) + 43, Table->GetDbRecord(), 293);
    EXPECT_EQ(Table->GetTbVarRecLen(), 293);
    for (const TCashDiscount& d : now.CashDiscount) EXPECT_EQ(d.CashDiscDays.TypeOfDays, cddtCalendarDays);
}

TEST_F(Bidders, TheHeaderStepMovesTheOlderNumbersIntoTheAwardNumbers) {
    struct Case {
        int version;
        uint8_t dvLength;  // a length byte beyond the old field is believed up to 60 characters
        const char* dvNr;
        const char* vergNr;
    } cases[] = {{809, 5, "DV-17", "V-2024-3"}, {700, 5, "DV-17", "V-2024-3"}, {809, 255, nullptr, "V-2024-3"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> record(sizeof(B), 0);
        auto& r = *reinterpret_cast<B*>(record.data());
        r.Header.RecLen = 336;  // the stored record ends before the new fields
        r.Header.Version = static_cast<uint16_t>(c.version);
        record[106] = c.dvLength;
        std::memcpy(record.data() + 107, "DV-17", 5);
        record[115] = 8;
        std::memcpy(record.data() + 116, "V-2024-3", 8);
        std::memset(record.data() + 124, 'x', 336 - 124);  // what follows in the old record
        auto view = CoCreateRcrdHeader::Create(record.data(), 4345);
        ASSERT_TRUE(Table->ConvertRecord(c.version, *view, *view));
        EXPECT_EQ(uint16_t{r.Header.Version}, 810);
        EXPECT_EQ(int32_t{r.Header.RecLen}, 464);
        const std::string dv = r.DvNr.Str();
        if (c.dvNr)
            EXPECT_EQ(dv, c.dvNr);
        else
            EXPECT_EQ(dv, "DV-17" + std::string(3, '\0') + "\x08" + "V-2024-3" + std::string(43, 'x'));
        EXPECT_EQ(r.VergNr.Str(), c.vergNr);
        EXPECT_EQ(r.Reserved, decltype(r.Reserved){});
    }
    // A record of 810 stays.
    std::vector<uint8_t> record(sizeof(B), 0x31);
    auto view = CoCreateRcrdHeader::Create(record.data(), 4345);
    const std::vector<uint8_t> before = record;
    ASSERT_TRUE(Table->ConvertRecord(810, *view, *view));
    EXPECT_EQ(record, before);
}

TEST_F(Bidders, EachOfferConversionStepMakesItsRecord) {
    auto& t = static_cast<TSpecTable&>(*Offers);
    const int32_t none = NoId;
    const double zero = 0;
    // The layout before 725, every field at its default: ids at 5, 9 and 13, amounts (0, -1) at 25
    // (EP), 35 to 85 (six shares), 95 (GP), 109 and 119, Kennz ' ' at 129.
    auto defaults725 = [&](const std::vector<uint8_t>& o) {
        TExpected e(o);
        e.Old(0, 4).Value('H').Value(none).Value(none).Value(none).Value(zero);
        for (int i = 0; i < 8; ++i) e.Amount(0, -1);
        e.Zeros(4).Amount(0, -1).Amount(0, -1).Value(' ');
        return e.WithLength();
    };
    ExpectSteps(t, {
        // A record shorter than the layout keeps its bytes and takes the defaults behind them.
        {725, OldRecord(100, 'H'),
         [&](auto& o) {
             std::vector<uint8_t> e = defaults725(o);
             std::memcpy(e.data() + 4, o.data() + 4, 96);
             return e;
         }},
        {725, OldRecord(130, 'H'), [](auto& o) { return TExpected(o).Old(0, 130).WithLength(); }},
        {792, OldRecord(130, 'H'), [](auto& o) { return TExpected(o).Old(0, 130).Zeros(8).WithLength(); }},
        {802, OldRecord(138, 'H'), [](auto& o) { return TExpected(o).Old(0, 138).Amount(0, -1).Zeros(1).WithLength(); }},
        {803, OldRecord(149, 'H'), [](auto& o) { return TExpected(o).Old(0, 148).Amount(0, -1).Zeros(7).WithLength(); }},
    });

    // A record of 724 and 100 bytes comes out 165 bytes long: its bytes, the defaults behind them,
    // Zeit 0 and both later amounts (0, -1).
    const std::vector<uint8_t> old = OldRecord(100, 'H');
    Offers->SetTbVarRecLen(1916);
    std::memcpy(Offers->GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(Offers->Convert(724));
    O now;
    std::memset(static_cast<void*>(&now), 0, sizeof now);
    std::memcpy(reinterpret_cast<uint8_t*>(&now) + 43, Offers->GetDbRecord(), 165);
    int32_t length;
    std::memcpy(&length, Offers->GetDbRecord(), 4);
    EXPECT_EQ(length, 165);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(Offers->GetDbRecord()) + 4, old.data() + 4, 96), 0);
    EXPECT_EQ(+now.GPPsch.IdWaehrung, -1);
    EXPECT_EQ(now.Kennz, ' ');
    EXPECT_EQ(+now.Zeit, 0.0);
    EXPECT_EQ(+now.GPExclNachlass.IdWaehrung, -1);
    EXPECT_EQ(+now.DiscountAmt.IdWaehrung, -1);

    // A record of 801 already as long as the later steps make it keeps its bytes.
    const std::vector<uint8_t> grown = OldRecord(165, 'H');
    std::memcpy(Offers->GetDbRecord(), grown.data(), grown.size());
    ASSERT_TRUE(Offers->Convert(801));
    EXPECT_EQ(std::memcmp(Offers->GetDbRecord(), grown.data(), grown.size()), 0);
}

TEST_F(Bidders, TheDumpListsEveryBidderInTheOrderOfItsBill) {
    B first = Bidder(7, 2, 1), second = Bidder(3, 2, 2), other = Bidder(5, 1, 1);
    first.Bietername = "Hoch & Tief";
    first.Summe = {1000.0, 1};
    second.Bietername = "Bau AG";
    for (B* b : {&first, &second, &other}) Put<TTbBieter>(LvDb.get(), *b);
    TStrings lines;
    lines.push_back("stale");
    Table->Dump(lines, ';');
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ID;IDLv;Bietername;USt;SummeBrutto;Status;SummeUngeprueft;Summe;NachlassProz;NachlassAbs;SummeNachNL;SummePsch");
    EXPECT_EQ(lines[1], other.ToString(';'));
    EXPECT_TRUE(lines[2].starts_with("00000000007;00000000002;Hoch & Tief;")) << lines[2];
    EXPECT_EQ(lines[2], first.ToString(';'));
    EXPECT_EQ(lines[3], second.ToString(';'));
}

// A dump whose walk fails ends with a line that says so, never as a list that looks whole.
TEST_F(Bidders, TheDumpOfRowsThatCouldNotAllBeReadSaysSo) {
    B first = Bidder(7, 2, 1), second = Bidder(3, 2, 2), other = Bidder(5, 1, 1);
    for (B* b : {&first, &second, &other}) Put<TTbBieter>(LvDb.get(), *b);
    const std::string failed = WalkFailureText("TTbBieter", 4320);
    struct Case {
        const char* what;
        int failAt;
        std::vector<std::string> rows;  // after the captions
    } cases[] = {
        {"no read fails", 0, {other.ToString(';'), first.ToString(';'), second.ToString(';')}},
        {"the first read fails", 1, {failed}},
        {"a later read fails", 2, {other.ToString(';'), failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LvDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        TStrings lines;
        Table->Dump(lines, ';');
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.rows);
    }
    LvDb->ReadScript.reset();
}

// ---- Deletes ----

TEST_F(Bidders, ABidderGoesWithItsOffersTheirTextsItsTextHeadersAndAddressReferences) {
    ActivateProject().SetIdentifier("PRJ-1");
    TRoutineRecorder addresses(TDeleteRoutineId::DeleteYAdrBezRecs);
    BidderWithDependants(3, 1, 1);
    BidderWithDependants(4, 1, 2);
    BidderWithDependants(5, 2, 1);
    // A document of an offer stays with the offer's delete.
    auto document = New<TTbDokument, t_Dokument>();
    document.ID = 1;
    document.IdBezug = 31;
    document.KzBezug = 'I';
    Put<TTbDokument>(LvDb.get(), document);
    const std::vector<std::string> before = Rows();

    EXPECT_TRUE(DeleteBieterRecs('1', Id11(3)));
    EXPECT_EQ(Rows(), Without(before, 3));
    EXPECT_EQ(addresses.Calls, std::vector<std::string>{"1 BPRJ-1               00000000003"});
    EXPECT_EQ(Keys<TTbDokument>(LvDb.get()), std::vector<std::string>{Id11(1)});

    // Every bidder of a bill, each by the keys of its own row.
    EXPECT_TRUE(DeleteBieterRecs('2', Id11(1)));
    EXPECT_EQ(Rows(), Without(Without(before, 3), 4));
    // The table's own delete on index '2' takes the row's id for its dependants.
    EXPECT_TRUE(Table->DeleteRec('2', Id11(2) + "000001"));
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(addresses.Calls.back(), "1 BPRJ-1               00000000005");
}

// The delete of a bill's two bidders, with their offers, the offers' texts and the bidders' text
// headers, run with each of its reads made to fail in turn: it answers failure, a finding names the
// read's status, and the same delete run again without the failure leaves nothing: no text or
// header was left behind by a row that went, since no row went after a dependant it could not read.
TEST_F(Bidders, AReadThatFailsAnywhereInABiddersDeleteLeavesNothingWithoutItsOwner) {
    BidderWithDependants(3, 1, 1);
    BidderWithDependants(4, 1, 2);
    const auto lv = LvDb->Save(), texts = TexteDb->Save();
    const auto script = std::make_shared<TFakeReadScript>();
    LvDb->ReadScript = TexteDb->ReadScript = script;
    ASSERT_TRUE(DeleteBieterRecs('2', Id11(1)));
    const int reads = script->Reads;
    ASSERT_GT(reads, 10);
    script->Reads = 0;
    ASSERT_TRUE(Rows().empty());
    for (int failAt = 1; failAt <= reads; ++failAt) {
        SCOPED_TRACE("read " + std::to_string(failAt) + " of " + std::to_string(reads) + " fails");
        LvDb->Restore(*lv);
        TexteDb->Restore(*texts);
        *script = TFakeReadScript{.FailAt = failAt};
        Findings.clear();
        EXPECT_FALSE(DeleteBieterRecs('2', Id11(1)));
        EXPECT_TRUE(std::any_of(Findings.begin(), Findings.end(), [](const TDeleteFinding& f) { return f.Status == 4320; }))
            << ::testing::PrintToString(FindingLines());
        script->FailAt = 0;
        EXPECT_TRUE(DeleteBieterRecs('2', Id11(1)));
        EXPECT_EQ(Rows(), std::vector<std::string>{});
    }
    LvDb->ReadScript = TexteDb->ReadScript = nullptr;
}

TEST_F(Bidders, WithoutAnActiveProjectTheAddressReferencesArePassed) {
    TRoutineRecorder addresses(TDeleteRoutineId::DeleteYAdrBezRecs);
    BidderWithDependants(3, 1, 1);
    BidderWithDependants(4, 1, 2);
    const std::vector<std::string> before = Rows();
    EXPECT_TRUE(DeleteBieterRecs('1', Id11(3)));
    EXPECT_EQ(Rows(), Without(before, 3));
    EXPECT_TRUE(addresses.Calls.empty());
    bool passed = false;
    for (const auto& f : Findings) passed = passed || (f.Routine == "DeleteYAdrBezRecs" && f.What == kDeleteUnsetKeyPart);
    EXPECT_TRUE(passed);
}

TEST_F(Bidders, ABidderThatCannotBeReadDeletesNothing) {
    ActivateProject().SetIdentifier("PRJ-1");
    TRoutineRecorder addresses(TDeleteRoutineId::DeleteYAdrBezRecs);
    BidderWithDependants(3, 1, 1);
    const std::vector<std::string> before = Rows();
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool result;
    } cases[] = {
        // A row that is not there would leave its id unset, and the address references of every
        // bidder of the project would match the key built from it.
        {"no such bidder", [this] { return Table->DeleteRec('1', Id11(9)); }, false},
        {"a read that fails", [this] {
             LvDb->ReadFailure = 4325;
             const bool r = Table->DeleteRec('1', Id11(3));
             LvDb->ReadFailure = 0;
             return r;
         }, false},
        {"an empty key", [this] { return Table->DeleteRec('1', ""); }, true},
        {"a wildcard key", [this] { return Table->DeleteRec('2', K("###########000001")); }, true},
        {"an offer, empty key", [this] { return Offers->DeleteRec('1', ""); }, true},
        {"offers, wildcard key", [] { return DeleteAngebotRecs('2', K("#")); }, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(Rows(), before) << c.what;
    }
    EXPECT_TRUE(addresses.Calls.empty());
}

TEST_F(Bidders, AFailedOfferDeleteKeepsTheBidder) {
    BidderWithDependants(3, 1, 1);
    const std::vector<std::string> before = Rows();
    LvDb->DeleteFailures = {0, 4627};  // the second offer's delete fails
    EXPECT_FALSE(DeleteBieterRecs('1', Id11(3)));
    const std::vector<std::string> after = Rows();
    EXPECT_NE(std::find(after.begin(), after.end(), "bidder " + Id11(3)), after.end());
    EXPECT_LT(after.size(), before.size());
    EXPECT_TRUE(DeleteBieterRecs('1', Id11(3)));
    EXPECT_EQ(Rows(), Without(before, 3));
}

TEST_F(Bidders, TheOffersOfABidderGoAsOneBatchInTheOrderOfTheirPositions) {
    for (const TBatchCase& c : kBatchCases) {
        TRoutineRecorder texts(TDeleteRoutineId::DeleteTexteRecs);
        const TLockWatch locks(texts.Calls);
        const std::vector<int32_t> order = PutOffers(7, c.Count);
        const std::vector<int32_t> neighbours = PutOffers(8, 2);
        c.ScriptFailure(*LvDb, 4627);
        Findings.clear();

        EXPECT_EQ(DeleteAngebotRecs('2', Id11(7)), c.FailingDelete == 0) << c.What;
        // Each offer's texts, then the offer; the failed one's texts are gone, the offer stays.
        // Above 100 rows a lock before each delete.
        EXPECT_EQ(texts.Calls, c.Events(order, c.Count > 100, [](int32_t id) {
            return std::vector<std::string>{"1 " + Id11(id) + "B"};
        })) << c.What;
        EXPECT_EQ(Keys<TTbAngebot>(LvDb.get()), c.KeysLeft(order, neighbours)) << c.What;
        c.ExpectFindings(Findings, order);

        // Another delete finishes the work; the other bidder's offers stay till theirs.
        EXPECT_TRUE(DeleteAngebotRecs('2', Id11(7))) << c.What;
        EXPECT_EQ(Keys<TTbAngebot>(LvDb.get()).size(), neighbours.size()) << c.What;
        EXPECT_TRUE(DeleteAngebotRecs('2', Id11(8))) << c.What;
        EXPECT_TRUE(Keys<TTbAngebot>(LvDb.get()).empty()) << c.What;
    }
}

TEST_F(Bidders, AnOfferByItsIdIsABatchOfOneAndAFailedOrRaisingBatchLeavesTheRest) {
    TRoutineRecorder texts(TDeleteRoutineId::DeleteTexteRecs);
    const TLockWatch locks(texts.Calls);
    const std::vector<int32_t> order = PutOffers(7, 3);

    // Index '1' goes the batch's way too: one row, no lock.
    EXPECT_TRUE(DeleteAngebotRecs('1', Id11(order[1])));
    EXPECT_EQ(texts.Calls, std::vector<std::string>{"1 " + Id11(order[1]) + "B"});
    EXPECT_EQ(Keys<TTbAngebot>(LvDb.get()).size(), 2u);

    // A batch read that fails deletes nothing and says so: the bidder's delete keeps the bidder.
    texts.Calls.clear();
    LvDb->BatchFailure = 4325;
    EXPECT_FALSE(DeleteAngebotRecs('2', Id11(7)));
    LvDb->BatchFailure = 0;
    EXPECT_TRUE(texts.Calls.empty());
    EXPECT_EQ(Keys<TTbAngebot>(LvDb.get()).size(), 2u);
    ASSERT_EQ(Findings.size(), 1u);
    EXPECT_EQ(Findings[0].What, kDeleteBatchUnread);

    // An exception from a row's cascade passes; the rows behind it in the batch stay, and the
    // batch's rows are freed on the way (the sanitizer build sees a leak).
    int calls = 0;
    TDeleteRoutine previous = RegisterDeleteRoutine(
        TDeleteRoutineId::DeleteTexteRecs, [&calls](char, const std::string&, const TDeleteArgs&) -> bool {
            if (++calls == 2) throw Exception("texts unreachable");
            return true;
        });
    EXPECT_THROW(DeleteAngebotRecs('2', Id11(7)), Exception);
    RegisterDeleteRoutine(TDeleteRoutineId::DeleteTexteRecs, std::move(previous));
    EXPECT_EQ(Keys<TTbAngebot>(LvDb.get()), std::vector<std::string>{Id11(order[2])});
}

}  // namespace
