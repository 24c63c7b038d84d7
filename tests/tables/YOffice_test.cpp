// The address book tables: keys of every index and rows read back by them, defaults and what a
// save fills in, content comparison by field subsets, check programs, conversions of the stored
// older forms, dumps, and the company's delete with its ratings and qualification row.

#include "TablesTestHost.h"

#include "dbaccess/RcrdHeader.h"
#include "foundation/ConfigServices.h"
#include "foundation/KeyTexts.h"
#include "foundation/test_support.h"
#include "tables/HostChoices.h"
#include "tables/general/tb_YAnschrift.h"
#include "tables/general/tb_YFirma.h"
#include "tables/general/tb_YFirmaNB.h"
#include "tables/general/tb_YFirmaQm.h"
#include "tables/general/tb_YGeschaeftsstelle.h"
#include "tables/general/tb_YKonto.h"
#include "tables/general/tb_YPerson.h"
#include "tables/general/tb_YTeleMedia.h"
#include "tables/general/tb_YTyp.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>

namespace {

using Qm = t_YFirmaQM_DB_VERSION_250001;
using Nb = t_YFirmaNB_DB_VERSION_250001;

// The first two bytes of the last array form the fourth group of the printed text, so this GUID
// dumps as {A1A2A3A4-B1B2-C1C2-0102-030405060708}. The bytes 1 to 8 all differ, so a swapped pair
// would show.
const TGUID kGuidA{0xA1A2A3A4, 0xB1B2, 0xC1C2, {1, 2, 3, 4, 5, 6, 7, 8}};
// Its parts have leading zeros, which a dump has to keep: 0x0C0C prints as 0C0C and the nines as
// 0909-090909090909.
const TGUID kGuidB{0x0B0B0B0B, 0x0C0C, 0x0D0D, {9, 9, 9, 9, 9, 9, 9, 9}};

// Every table a test makes goes through the one fake database held here, so rows written by one
// table object can be read, counted or deleted by the next one, and by tables of other classes.
class YOffice : public TablesTest {
protected:
    TFakeStdDbPtr OfficeDb{new TFakeStdDb('U', kYOfficeDbRecLen)};
    std::shared_ptr<testsupport::FakeConfig> Config = std::make_shared<testsupport::FakeConfig>();
    // The services that were set before the test. TearDown puts them back, so the fake base
    // currency does not reach tests of other fixtures.
    std::shared_ptr<IConfigServices> OldConfig;
    // Differs from the currencies that occur as defaults or are set by a test (-1, 32766 and 4),
    // so a 9 in a saved record can only have come from the configuration.
    static constexpr int16_t kBaseCurrency = 9;

    // The base fixture is set up first and torn down last. Tables may be made only after this has
    // run, because Make hands them the global gDbYOffice.
    void SetUp() override {
        TablesTest::SetUp();
        gDbYOffice = OfficeDb->Interface();
        Config->BaseCurrency = kBaseCurrency;
        OldConfig = SetConfigServices(Config);
    }
    void TearDown() override {
        gDbYOffice.reset();
        SetConfigServices(OldConfig);
        TablesTest::TearDown();
    }
    // Builds a new table object on each call, so no current key or record buffer carries over from
    // one step of a test to the next; only the rows in OfficeDb do.
    template <class T>
    TStdTBPtr Make() {
        return TStdTBPtr(T::Create(gDbYOffice));
    }
    // A new record of class T with its defaults, changed by `fill`.
    template <class T, class Rec>
    Rec New(const std::function<void(Rec&)>& fill = nullptr) {
        Rec r;
        // The record is filled with a pattern before InitRec, so a field that InitRec fails to set
        // holds 0x5A bytes instead of a zero that could pass for a default.
        std::memset(static_cast<void*>(&r), 0x5A, sizeof r);
        Make<T>()->InitRec(&r);
        // Runs after InitRec so that the test's values win over the defaults. Without a function
        // the record keeps its defaults alone.
        if (fill) fill(r);
        return r;
    }
    // Written under the key its own fields make.
    template <class T, class Rec>
    std::string Put(Rec r) {
        // The high bit on the index character, together with the empty key, makes the table build
        // the key from the record's fields. The record is passed by value: what the save fills in
        // does not reach the caller, who has to read the row back to see it.
        return Make<T>()->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
    }
    // Walks the whole table in the order of the given index and returns the keys in their readable
    // form, which lets a test compare in one step which rows are left.
    template <class T>
    std::vector<std::string> Keys(char index = '1') {
        // One table object serves the whole walk, since GetNextKey goes on from the position that
        // GetFirstKey set.
        TStdTBPtr table = Make<T>();
        std::vector<uint8_t> r(static_cast<size_t>(T::Spec().RecordSize));
        table->InitRec(r.data());
        std::vector<std::string> keys;
        std::string filter;
        // An empty filter lets every row through. The returned key serves only to end the loop,
        // which happens at the first empty one; the text that is collected comes from
        // GetKeyString.
        for (std::string k = table->GetFirstKey(r.data(), '1', index, filter, true); !k.empty();
             k = table->GetNextKey(r.data(), '1', index, filter, true))
            keys.push_back(Shown(table->GetKeyString(index)));
        return keys;
    }
};

// --- Keys ---

// One row of a class: its record and the key text of each index.
struct TKeyCase {
    const char* name;
    // A function rather than a table, so that each table is made when its case runs and not while
    // the list is being built.
    std::function<TStdTBPtr()> make;
    // Raw bytes, because the cases hold records of different types in one list.
    std::vector<uint8_t> record;
    // The order matters: the first entry has to be index 1, whose key UpDateRec must return, and
    // the last one the highest index of the class, which is compared with GetMaxIndex.
    std::vector<std::pair<char, std::string>> keys;
};

// Copies the record's memory as it stands, so it fits only plain records that own nothing through
// pointers.
template <class Rec>
std::vector<uint8_t> Bytes(const Rec& r) {
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    // Pointers do not convert to uint8_t, so the braces pick the vector's constructor from an
    // iterator pair and not the one from a list of two elements.
    return {p, p + sizeof r};
}

// Ids enter a key as 11 digits and owner codes as one character. A branch office with Firma_ID 42
// and the default szFirma 64000 has the second key 00000000042 followed by 00000064000. In the
// third key of a rating, eleven # signs fill the part that was left at its default, between
// company 42 and project 3. A person's default office is 2147483646, one below NoId, and so
// appears as digits.
TEST_F(YOffice, KeyTextsOfEveryIndexAndRowsReadBackByThem) {
    const std::vector<TKeyCase> cases = {
        {"TTbYTyp", [this] { return Make<TTbYTyp>(); },
         Bytes(New<TTbYTyp, t_YTyp>([](t_YTyp& r) { r.Kz = 'T', r.Id = 5, r.Bezeichnung = "Mobil"; })),
         {{'1', "00000000005"}, {'2', "T00000000005"}}},
        {"TTbYFirma", [this] { return Make<TTbYFirma>(); },
         Bytes(New<TTbYFirma, t_YFirma>([](t_YFirma& r) { r.ID = 42; })), {{'1', "00000000042"}}},
        {"TTbYGeschaeftsstelle", [this] { return Make<TTbYGeschaeftsstelle>(); },
         Bytes(New<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>([](t_YGeschaeftsstelle& r) { r.ID = 7, r.Firma_ID = 42; })),
         {{'1', "00000000007"}, {'2', "0000000004200000064000"}}},
        {"TTbYPerson", [this] { return Make<TTbYPerson>(); },
         Bytes(New<TTbYPerson, t_YPerson>([](t_YPerson& r) { r.ID = 9; })),
         {{'1', "00000000009"}, {'2', "02147483646"}}},
        {"TTbYFirmaQm", [this] { return Make<TTbYFirmaQm>(); }, Bytes(New<TTbYFirmaQm, Qm>([](Qm& r) { r.ID = 3; })),
         {{'1', "00000000003"}}},
        {"TTbYAnschrift", [this] { return Make<TTbYAnschrift>(); },
         Bytes(New<TTbYAnschrift, t_YAnschrift>([](t_YAnschrift& r) { r.Bezug_Kz = 'G', r.Bezug_ID = 7, r.Typ_ID = 2; })),
         {{'1', "G0000000000700000000002"}}},
        {"TTbYTeleMedia", [this] { return Make<TTbYTeleMedia>(); },
         Bytes(New<TTbYTeleMedia, t_YTeleMedia>([](t_YTeleMedia& r) { r.Bezug_Kz = 'P', r.Bezug_ID = 9, r.Typ_ID = 1; })),
         {{'1', "P0000000000900000000001"}}},
        {"TTbYFirmaNB", [this] { return Make<TTbYFirmaNB>(); },
         Bytes(New<TTbYFirmaNB, Nb>([](Nb& r) { r.ID = 1, r.IdFirma = 42, r.IdProjekt = 3; })),
         {{'1', "00000000001"}, {'2', "0000000004200000000001"}, {'3', "00000000042###########0000000000300000000001"}}},
        {"TTbYKonto", [this] { return Make<TTbYKonto>(); },
         Bytes(New<TTbYKonto, t_YKonto>([](t_YKonto& r) { r.Bezug_Kz = 'G', r.Bezug_ID = 7, r.ID = 4; })),
         {{'1', "G0000000000700000000004"}}},
    };
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStdTBPtr table = c.make();
        std::vector<uint8_t> r = c.record;
        // Builds the keys of all indexes from the fields in one call, which is why the loop below
        // can ask for each index without setting it again.
        table->SetKeyString(r.data(), static_cast<char>('1' | 0x80), "");
        for (const auto& [index, key] : c.keys) {
            EXPECT_EQ(Shown(table->GetKeyString(index)), key) << index;
            EXPECT_EQ(table->GetLenIndex(index), static_cast<int>(key.size())) << index;
        }
        EXPECT_EQ(table->GetMaxIndex(), c.keys.back().first);
        // An index the class does not have answers length 0.
        EXPECT_EQ(table->GetLenIndex('9'), 0);

        // Written under the key of its own fields, then read back by every index.
        ASSERT_EQ(Shown(table->UpDateRec(r.data(), static_cast<char>('1' | 0x80), "")), c.keys.front().second);
        ASSERT_EQ(table->GetLastError(), 0);
        for (const auto& [index, key] : c.keys) {
            // A fresh buffer for each index, so that a read which delivers nothing cannot pass on
            // the bytes left by the read before.
            std::vector<uint8_t> read(r.size());
            table->InitRec(read.data());
            // K turns the readable key text back into the stored form, the reverse of what Shown
            // does.
            ASSERT_EQ(table->GetRec(read.data(), index, K(key)), 0) << index;
            // The first 48 bytes are the record header and are left out; the row's own fields
            // start at offset 48 and must come back unchanged byte for byte.
            EXPECT_EQ(std::memcmp(read.data() + 48, r.data() + 48, r.size() - 48), 0) << index;
        }
    }
}

// --- Defaults, saves, content comparison ---

TEST_F(YOffice, DefaultsOfNewRows) {
    // The unary plus in these checks makes a plain value of a field, so EXPECT_EQ binds its
    // reference parameters to a temporary and not to the field inside the record. It also turns a
    // character into a number.
    const auto person = New<TTbYPerson, t_YPerson>();
    EXPECT_EQ(+person.ID, NoId);
    EXPECT_EQ(+person.szGs, 64000);
    EXPECT_EQ(+person.Geburtstag, -1);
    // One less than NoId (0x7FFFFFFF). The office reference of a person has a default of its own,
    // and the check program below expects the same value.
    EXPECT_EQ(+person.YGeschaeftsstelle_ID, 0x7FFFFFFE);
    EXPECT_FALSE(IsEqualGUID(person.GUID.Get(), GUID_NULL));
    // Only the record's own GUID is generated. The GUID of a referenced row stays null until
    // someone sets it.
    EXPECT_TRUE(IsEqualGUID(person.YGeschaeftsstelle_GUID.Get(), GUID_NULL));
    EXPECT_FALSE(IsEqualGUID(New<TTbYPerson, t_YPerson>().GUID.Get(), person.GUID.Get())) << "a GUID of its own";

    const auto office = New<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>();
    EXPECT_EQ(+office.szFirma, 64000);
    EXPECT_EQ(+office.Firma_ID, NoId);
    EXPECT_FALSE(IsEqualGUID(office.GUID.Get(), GUID_NULL));
    EXPECT_TRUE(IsEqualGUID(office.Firma_GUID.Get(), GUID_NULL));

    const auto company = New<TTbYFirma, t_YFirma>();
    EXPECT_EQ(+company.Sz, 64000);
    for (int32_t ref : {company.Typ_ID, company.FirmaQM_ID, company.FirmaNB_ID, company.IdRef464}) EXPECT_EQ(ref, NoId);
    EXPECT_EQ(+company.Value635, 0);
    EXPECT_EQ(+company.Text639.Len, 0);
    // The four flags are joined by OR, so a single one that is set makes the result differ from 0.
    EXPECT_EQ(company.Flag571 | company.Flag572 | company.Flag573 | company.Flag574, 0);
    EXPECT_FALSE(IsEqualGUID(company.GUID.Get(), GUID_NULL));

    const auto address = New<TTbYAnschrift, t_YAnschrift>();
    EXPECT_EQ(+address.Bezug_Kz, KeyFiller);
    EXPECT_EQ(address.NameStaat.Str(), "D");
    EXPECT_EQ(+address.Typ_ID, NoId);

    const auto qm = New<TTbYFirmaQm, Qm>();
    EXPECT_EQ(+qm.ErfassungAm, -1);
    EXPECT_EQ(+qm.BerufsBgSeit, -1);
    EXPECT_EQ(+qm.BetriebsHPFseit, -1);
    EXPECT_EQ(+qm.GesetzlicherVertreter, NoId);
    EXPECT_EQ(+qm.AnsprechPartnerQM, NoId);
    for (const t_WaeBetrag& a : {qm.Umsatz, qm.PerSchaden, qm.SachSchaden, qm.VerSchaden}) {
        EXPECT_EQ(+a.Betrag, 0.0);
        // The -1 marks a currency not yet chosen; ValidateRecordBeforeUpdate replaces it by the
        // base currency.
        EXPECT_EQ(+a.IdWaehrung, -1);
    }
    EXPECT_FALSE(IsEqualGUID(qm.GUID.Get(), GUID_NULL));

    const auto nb = New<TTbYFirmaNB, Nb>();
    // Unlike the amounts of the qualification row, this one starts with 32766 and not with -1, and
    // a save leaves it as it is.
    EXPECT_EQ(+nb.Auftragssumme.IdWaehrung, 32766);
    EXPECT_EQ(+nb.Vertragsdatum, -1);
    EXPECT_EQ(+nb.Fachkompetenz, 0);
    EXPECT_EQ(+nb.IdVertrag, NoId);

    const auto typ = New<TTbYTyp, t_YTyp>();
    EXPECT_EQ(+typ.Kz, KeyFiller);
    EXPECT_EQ(+typ.Id, NoId);
}

TEST_F(YOffice, SavesFillGuidsAndCurrenciesWhereTheTableAsksForThem) {
    // InitRec has already made a GUID, so it has to be cleared here to show that the save makes
    // one too.
    auto person = New<TTbYPerson, t_YPerson>([](t_YPerson& r) { r.ID = 1, r.GUID = GUID_NULL; });
    Put<TTbYPerson>(person);
    TStdTBPtr persons = Make<TTbYPerson>();
    // IntToKey(11, 1) gives the key 00000000001. The row must be read back because Put saved a
    // copy, and the GUID made there is missing in the local record.
    ASSERT_EQ(persons->GetRec(&person, '1', IntToKey(11, 1)), 0);
    EXPECT_FALSE(IsEqualGUID(person.GUID.Get(), GUID_NULL));
    const TGUID kept = person.GUID.Get();
    // The content has to change, or the update would leave the row unwritten and the check of the
    // kept GUID would prove nothing.
    person.Name = "Meier";
    Put<TTbYPerson>(person);
    persons->GetRec(&person, '1', IntToKey(11, 1));
    EXPECT_TRUE(IsEqualGUID(person.GUID.Get(), kept));

    auto office = New<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>([](t_YGeschaeftsstelle& r) { r.GUID = GUID_NULL; });
    // Calls the step before the save directly, so the filled-in value can be seen in the record
    // itself without writing a row.
    EXPECT_TRUE(Make<TTbYGeschaeftsstelle>()->ValidateRecordBeforeUpdate(&office));
    EXPECT_FALSE(IsEqualGUID(office.GUID.Get(), GUID_NULL));

    // One of the four currencies is set beforehand: 4 has to stay, while the other three go from
    // -1 to the base currency 9.
    auto qm = New<TTbYFirmaQm, Qm>([](Qm& r) { r.Umsatz.IdWaehrung = 4; });
    EXPECT_TRUE(Make<TTbYFirmaQm>()->ValidateRecordBeforeUpdate(&qm));
    EXPECT_EQ(+qm.Umsatz.IdWaehrung, 4);
    for (const t_WaeBetrag& a : {qm.PerSchaden, qm.SachSchaden, qm.VerSchaden}) EXPECT_EQ(+a.IdWaehrung, kBaseCurrency);

    auto nb = New<TTbYFirmaNB, Nb>([](Nb& r) { r.ID = 1; });
    Put<TTbYFirmaNB>(nb);
    Make<TTbYFirmaNB>()->GetRec(&nb, '1', IntToKey(11, 1));
    EXPECT_EQ(+nb.Auftragssumme.IdWaehrung, 32766) << "kept on saving";

    // Owner-keyed rows are written under the key they are given.
    auto address = New<TTbYAnschrift, t_YAnschrift>();
    EXPECT_EQ(Make<TTbYAnschrift>()->GetNextFreeKey(&address, '1', "G0000000000700000000002"), "G0000000000700000000002");
    // Even a key shorter than the 23 characters of the full index (one for the owner code, 11 for
    // each id) comes back as it was given.
    EXPECT_EQ(Make<TTbYKonto>()->GetNextFreeKey(&address, '1', "P"), "P");
    EXPECT_FALSE(Make<TTbYTeleMedia>()->GetRebuildUnique());
    EXPECT_FALSE(Make<TTbYKonto>()->GetRebuildUnique());
    // The address table answers differently from the telephone and account tables here, although
    // all three have owner-keyed rows.
    EXPECT_TRUE(Make<TTbYAnschrift>()->GetRebuildUnique());
}

// Each case changes one place in a copy of a record and asks the table whether the two still count
// as equal. That answer decides whether an update writes at all, so a field missing from the
// comparison would mean lost changes.
TEST_F(YOffice, ContentComparisonByFieldSubsets) {
    struct Case {
        const char* what;
        std::function<bool()> equal;
        bool expected;
    };
    const auto person = New<TTbYPerson, t_YPerson>([](t_YPerson& r) { r.ID = 1, r.Name = "Meier", r.Anrede = "Herr"; });
    const auto office = New<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>([](t_YGeschaeftsstelle& r) { r.ID = 2; });
    const auto address = New<TTbYAnschrift, t_YAnschrift>([](t_YAnschrift& r) { r.Ort = "Bonn"; });
    const auto tele = New<TTbYTeleMedia, t_YTeleMedia>([](t_YTeleMedia& r) { r.Eintrag = "0228 1"; });
    const auto qm = New<TTbYFirmaQm, Qm>();
    // The table class cannot be deduced and is named in the call through operator(). The record
    // type is deduced from both arguments, which is why the cases wrap their change in a
    // std::function of the exact type; a bare lambda would not match.
    auto compare = [this]<class T, class Rec>(const Rec& a, const std::function<void(Rec&)>& change) {
        // The second record is a copy and not a new one, since InitRec would give a new one a GUID
        // of its own and the two would differ before the change.
        Rec b = a;
        change(b);
        return Make<T>()->IsRecordEqual(&a, &b);
    };
    // The expected value is true for places that carry no content: reserved bytes, the header, and
    // characters behind the length of a text. The qualification row is the exception, as its
    // comparison takes in even the padding at the end.
    const std::vector<Case> cases = {
        {"person: Anrede", [&] { return compare.operator()<TTbYPerson>(person, std::function<void(t_YPerson&)>([](t_YPerson& r) { r.Anrede = "Frau"; })); }, false},
        {"person: reserved bytes and header", [&] {
             return compare.operator()<TTbYPerson>(person, std::function<void(t_YPerson&)>([](t_YPerson& r) {
                 r.Reserve301[1] = 7;
                 r.Header.RecTyp = 'Q';
             }));
         }, true},
        {"person: bytes behind a text's length", [&] {
             return compare.operator()<TTbYPerson>(person, std::function<void(t_YPerson&)>([](t_YPerson& r) { r.Name.Chars[30] = 'x'; }));
         }, true},
        {"office: GUID", [&] {
             return compare.operator()<TTbYGeschaeftsstelle>(office, std::function<void(t_YGeschaeftsstelle&)>([](t_YGeschaeftsstelle& r) { r.GUID = kGuidA; }));
         }, false},
        {"office: a place of work", [&] {
             return compare.operator()<TTbYGeschaeftsstelle>(office, std::function<void(t_YGeschaeftsstelle&)>([](t_YGeschaeftsstelle& r) { r.EinsatzOrt[9] = true; }));
         }, false},
        {"office: reserved bytes", [&] {
             return compare.operator()<TTbYGeschaeftsstelle>(office, std::function<void(t_YGeschaeftsstelle&)>([](t_YGeschaeftsstelle& r) { r.Reserve440[0] = 1; }));
         }, true},
        {"address: federal state", [&] {
             return compare.operator()<TTbYAnschrift>(address, std::function<void(t_YAnschrift&)>([](t_YAnschrift& r) { r.Bundesland = "NRW"; }));
         }, false},
        {"address: the unnamed bytes", [&] {
             return compare.operator()<TTbYAnschrift>(address, std::function<void(t_YAnschrift&)>([](t_YAnschrift& r) { r.Data94[0] = 1; }));
         }, true},
        {"telephone: entry", [&] {
             return compare.operator()<TTbYTeleMedia>(tele, std::function<void(t_YTeleMedia&)>([](t_YTeleMedia& r) { r.Eintrag = "0228 2"; }));
         }, false},
        {"telephone: reserved bytes", [&] {
             return compare.operator()<TTbYTeleMedia>(tele, std::function<void(t_YTeleMedia&)>([](t_YTeleMedia& r) { r.Reserve329[0] = 1; }));
         }, true},
        {"qualification: every byte after the header", [&] {
             return compare.operator()<TTbYFirmaQm>(qm, std::function<void(Qm&)>([](Qm& r) { r.SizePadding[1] = 1; }));
         }, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.equal(), c.expected) << c.what;

    // The update leaves a row whose content did not change unwritten.
    Put<TTbYPerson>(person);
    // Counted after the first save, so that only the two that follow can change the number.
    const int updates = OfficeDb->Updates;
    auto same = person;
    // A reserved byte is no content, so this save must not reach the database; the title set
    // afterwards must, and raises the count by exactly one.
    same.Reserve301[0] = 1;
    Put<TTbYPerson>(same);
    EXPECT_EQ(OfficeDb->Updates, updates);
    same.Titel = "Dr.";
    Put<TTbYPerson>(same);
    EXPECT_EQ(OfficeDb->Updates, updates + 1);
}

// --- Checks ---

TEST_F(YOffice, CheckPrograms) {
    // Records each check the table asks for as one line of text. The tests compare the whole list,
    // so the order of the checks and an early end count as well.
    TRecordingCheck check;
    for (const char* name :
         {"TTbYTyp", "TTbYFirma", "TTbYFirmaQm", "TTbYFirmaNB", "TTbYGeschaeftsstelle", "TTbYPerson", "TTbYProjekt",
          "TTbVertrag"})
        check.ClassNames[TableClassByName(name)->Class] = name;
    // The only ids that a reference finds. Any other id is missing, and the field that holds it is
    // set back to the default given in the call.
    check.Existing = {{"TTbYGeschaeftsstelle", 7}, {"TTbYTyp", 2}, {"TTbYFirma", 42}};
    // One record, the checks it must lead to, and a look at what the checks left in it.
    struct Case {
        const char* what;
        const TTableSpec& spec;
        std::vector<uint8_t> record;
        std::vector<std::string> calls;
        // Gets the record after the checks have run, to see a field that was set back. It is null
        // where the list of calls says enough.
        std::function<void(const uint8_t*)> after;
        size_t idAt = 48;  // the id's offset, where the predecessor's goes
    };
    // In the first case the owner code X is outside the domain, is set back to KeyFiller, and the
    // check for the default then ends the program. With G the owner is looked up among the branch
    // offices, where 7 exists; type 3 does not, so Typ_ID becomes NoId. An address checks its type
    // before its owner and falls back to G instead of the filler.
    const std::vector<Case> cases = {
        {"a telephone row whose owner code is no owner ends before its owner and type",
         TTbYTeleMedia::Spec(),
         Bytes(New<TTbYTeleMedia, t_YTeleMedia>([](t_YTeleMedia& r) { r.Bezug_Kz = 'X', r.Bezug_ID = 7, r.Typ_ID = 2; })),
         {"id 7", "domain Bezug_Kz 'X' def '\x04'", "isdefault Bezug_Kz"},
         [](const uint8_t* p) { EXPECT_EQ(+reinterpret_cast<const t_YTeleMedia*>(p)->Bezug_Kz, KeyFiller); }},
        {"a telephone row of a branch office",
         TTbYTeleMedia::Spec(),
         Bytes(New<TTbYTeleMedia, t_YTeleMedia>([](t_YTeleMedia& r) { r.Bezug_Kz = 'G', r.Bezug_ID = 7, r.Typ_ID = 3; })),
         {"id 7", "domain Bezug_Kz 'G' def '\x04'", "isdefault Bezug_Kz",
          "fk Bezug_ID 7 def 2147483647 U TTbYGeschaeftsstelle", "isdefault Bezug_ID",
          "fk Typ_ID 3 def 2147483647 U TTbYTyp"},
         [](const uint8_t* p) { EXPECT_EQ(+reinterpret_cast<const t_YTeleMedia*>(p)->Typ_ID, NoId); }},
        {"a person's office is checked with its own default",
         TTbYPerson::Spec(),
         Bytes(New<TTbYPerson, t_YPerson>([](t_YPerson& r) { r.ID = 5; })),
         {"id 5", "checkid Id 5 after 4", "fk YGeschaeftsstelle_ID 2147483646 def 2147483646 U TTbYGeschaeftsstelle"},
         nullptr},
        {"a postal address of a person that is not there",
         TTbYAnschrift::Spec(),
         Bytes(New<TTbYAnschrift, t_YAnschrift>([](t_YAnschrift& r) { r.Bezug_Kz = 'P', r.Bezug_ID = 8, r.Typ_ID = 2; })),
         {"id 8", "fk Typ_ID 2 def 2147483647 U TTbYTyp", "domain Bezug_Kz 'P' def 'G'", "isdefault Bezug_Kz",
          "fk Bezug_ID 8 def 2147483647 U TTbYPerson", "isdefault Bezug_ID"},
         [](const uint8_t* p) { EXPECT_EQ(+reinterpret_cast<const t_YAnschrift*>(p)->Bezug_ID, NoId); }},
        {"an account of an owner code outside the domain",
         TTbYKonto::Spec(),
         Bytes(New<TTbYKonto, t_YKonto>([](t_YKonto& r) { r.ID = 3, r.Bezug_Kz = 'Q', r.Bezug_ID = 7; })),
         {"id 3", "domain Bezug_Kz 'Q' def '\x04'", "isdefault Bezug_Kz"},
         nullptr},
        {"a company and its three references",
         TTbYFirma::Spec(),
         Bytes(New<TTbYFirma, t_YFirma>([](t_YFirma& r) { r.ID = 42, r.Typ_ID = 2, r.FirmaQM_ID = 5; })),
         {"id 42", "checkid Id 42 after 4", "fk Typ_ID 2 def 2147483647 U TTbYTyp",
          "fk FirmaQM_ID 5 def 2147483647 U TTbYFirmaQm", "fk FirmaNB_ID 2147483647 def 2147483647 U TTbYFirmaNB"},
         [](const uint8_t* p) { EXPECT_EQ(+reinterpret_cast<const t_YFirma*>(p)->FirmaQM_ID, NoId); }},
        {"a rating of a contract and a project",
         TTbYFirmaNB::Spec(),
         Bytes(New<TTbYFirmaNB, Nb>([](Nb& r) { r.ID = 6, r.IdFirma = 42; })),
         {"id 6", "checkid Id 6 after 4", "fk IdFirma 42 def 2147483647 U TTbYFirma",
          "fk IdVertrag 2147483647 def 2147483647 M TTbVertrag", "fk IdProjekt 2147483647 def 2147483647 W TTbYProjekt"},
         nullptr},
        {"an address type outside its domain",
         TTbYTyp::Spec(),
         Bytes(New<TTbYTyp, t_YTyp>([](t_YTyp& r) { r.Id = 6, r.Kz = 'Z'; })),
         {"id 6", "domain Kz 'Z' def '\x04'", "checkid Id 6 after 4"},
         nullptr,
         offsetof(t_YTyp, Id)},
    };
    for (const Case& c : cases) {
        // The recorder is shared by all cases, so its list is emptied before each one.
        check.Calls.clear();
        auto record = NewNimRecord<TSpecRecord>(c.spec);
        std::memcpy(record->GetRecordPointer(), c.record.data(), c.record.size());
        auto before = NewNimRecord<TSpecRecord>(c.spec);
        // The predecessor is the same record with the id 4, which is why the expected lines read
        // "after 4", as in "checkid Id 42 after 4".
        std::vector<uint8_t> pred = c.record;
        const int32_t four = 4;
        std::memcpy(pred.data() + c.idAt, &four, 4);  // the predecessor's id
        std::memcpy(before->GetRecordPointer(), pred.data(), pred.size());
        // The table is made from its registered class by name, so one loop can serve all classes
        // without knowing their types.
        TStdTBPtr table(TableClassByName(c.spec.ClassName)->Make(gDbYOffice, kYOfficeDbRecLen, c.spec.RecordSize));
        // The checks correct the record in place, so the look at the result below reads from the
        // same record and not from c.record.
        table->DoValidateRecord(check, record, before);
        EXPECT_EQ(check.Calls, c.calls) << c.what;
        if (c.after) c.after(static_cast<const uint8_t*>(record->GetRecordPointer()));
    }
    // The rating's contract is checked only where its table is registered.
    TStandInTable<struct Vertrag> vertrag("TTbVertrag");
    // The recorder finds a table's name by its class number, so the two tables set up here have to
    // be entered before their references are checked.
    TStandInTable<struct Projekt> projekt("TTbYProjekt");
    check.ClassNames[vertrag.Class] = "TTbVertrag";
    check.ClassNames[projekt.Class] = "TTbYProjekt";
    check.Calls.clear();
    auto record = NewNimRecord<TSpecRecord>(TTbYFirmaNB::Spec());
    const Nb nb = New<TTbYFirmaNB, Nb>([](Nb& r) { r.ID = 6, r.IdVertrag = 8, r.IdProjekt = 9; });
    std::memcpy(record->GetRecordPointer(), &nb, sizeof nb);
    // The record is passed as its own predecessor, which gives the line "checkid Id 6 after 6".
    Make<TTbYFirmaNB>()->DoValidateRecord(check, record, record);
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 6", "checkid Id 6 after 6",
                                                     "fk IdFirma 2147483647 def 2147483647 U TTbYFirma",
                                                     "fk IdVertrag 8 def 2147483647 M TTbVertrag",
                                                     "fk IdProjekt 9 def 2147483647 W TTbYProjekt"}));
}

// --- Conversions ---

// A stored record of the older form: `length` bytes, the length and table letter in front, every
// other byte its position's low byte (so that moves and zeroed ranges show).
std::vector<uint8_t> OldRecord(int32_t length, char letter) {
    std::vector<uint8_t> r(static_cast<size_t>(length));
    // Setting the lowest bit keeps every byte from being 0: position 256 gives 1, not 0. A range
    // that a conversion zeroes can therefore always be told from one it left alone.
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i | 1);
    std::memcpy(r.data(), &length, 4);
    r[4] = static_cast<uint8_t>(letter);
    return r;
}

// Builds the expected record from the old one by the rules of each case and compares it in full,
// so a byte changed outside the listed ranges fails as well.
TEST_F(YOffice, ConversionStepsAgainstTheBytesBeforeAndAfter) {
    struct Range {
        size_t from, to;  // [from, to)
    };
    struct Case {
        const char* name;
        int version;
        int32_t length;
        int32_t newLength;
        // Ranges of the new record that must be 0. They may begin inside the old one: an account
        // of 1088 bytes is zeroed from 1087, so its last old byte goes too.
        std::vector<Range> zeroed;
        std::vector<size_t> newGuids;  // 16 bytes each, not zero and not the old bytes
    };
    // A person row of version 758 grows from 185 to 261 bytes: 41 zeros up to 226, a new GUID up
    // to 242, then 19 zeros. A row of version 805 already has 226 bytes and gets only the last two
    // parts. Cases with equal lengths must come out unchanged, and Convert still answers true for
    // them.
    const std::vector<Case> cases = {
        {"TTbYTeleMedia", 805, 270, 293, {{270, 293}}, {}},
        {"TTbYTeleMedia", 806, 293, 293, {}, {}},
        {"TTbYKonto", 801, 1039, 1109, {{1039, 1109}}, {}},
        {"TTbYKonto", 805, 1088, 1109, {{1087, 1109}}, {}},
        {"TTbYPerson", 758, 185, 261, {{185, 226}, {242, 261}}, {226}},
        {"TTbYPerson", 805, 226, 261, {{242, 261}}, {226}},
        {"TTbYGeschaeftsstelle", 758, 324, 501, {{324, 365}, {381, 501}}, {365}},
        {"TTbYGeschaeftsstelle", 759, 365, 501, {{381, 501}}, {365}},
        {"TTbYGeschaeftsstelle", 805, 494, 501, {{381, 501}}, {365}},
        {"TTbYFirmaNB", 805, 1607, 1629, {{1607, 1629}}, {}},
        {"TTbYFirmaQm", 805, 1363, 1381, {{1379, 1381}}, {1363}},
        {"TTbYFirma", 700, 709, 709, {}, {}},
        {"TTbYAnschrift", 700, 229, 229, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.version));
        const TTableSpec& spec = *TableClassByName(c.name)->Spec;
        TStdTBPtr table(TableClassByName(c.name)->Make(gDbYOffice, kYOfficeDbRecLen, spec.RecordSize));
        const std::vector<uint8_t> old = OldRecord(c.length, spec.TableLetter);
        // A global that the conversion sets and that would otherwise stay set for the cases after
        // the first office row.
        gGeschaeftsstelleKonvertiert = false;
        // The table has to know the length of the stored record, which is shorter than the current
        // one, before its buffer is filled and converted.
        table->SetTbVarRecLen(c.length);
        std::memcpy(table->GetDbRecord(), old.data(), old.size());
        ASSERT_TRUE(table->Convert(c.version));
        // Fetched again after Convert, so the check does not depend on the record having stayed at
        // the same address.
        const auto* now = static_cast<const uint8_t*>(table->GetDbRecord());
        int32_t length;
        std::memcpy(&length, now, 4);
        // Ends the test on a wrong length, because the steps below read newLength bytes from the
        // record.
        ASSERT_EQ(length, c.newLength);
        std::vector<uint8_t> expected = old;
        // The bytes added at the end are 0 at first; the listed ranges then also clear what lies
        // inside the old record.
        expected.resize(static_cast<size_t>(c.newLength), 0);
        std::memcpy(expected.data(), &c.newLength, 4);
        for (const Range& z : c.zeroed) std::fill(expected.begin() + z.from, expected.begin() + z.to, 0);
        std::vector<uint8_t> got(now, now + c.newLength);
        // New GUIDs cannot be foretold. Each is checked on its own and then copied into the
        // expected bytes, so the full comparison below still covers everything around it.
        for (size_t at : c.newGuids) {
            TGUID g;
            std::memcpy(&g, now + at, 16);
            EXPECT_FALSE(IsEqualGUID(g, GUID_NULL)) << at;
            // A GUID may lie behind the end of the old record, and the start is then moved back to
            // stay inside it: for a person of 185 bytes, 226 becomes 169. Where the old record
            // reaches that far, as for an office of 494 bytes, the new GUID is compared with the
            // bytes it replaced.
            EXPECT_NE(std::memcmp(now + at, old.data() + std::min(at, old.size() - 16), 16), 0) << at;
            std::copy(now + at, now + at + 16, expected.begin() + at);
        }
        EXPECT_EQ(got, expected);
        // Only the office rows of versions 758 and 759 set the flag; the one of version 805 must
        // not.
        EXPECT_EQ(gGeschaeftsstelleKonvertiert, std::string(c.name) == "TTbYGeschaeftsstelle" && c.version < 760);
    }
    // The ratings and qualification rows convert only below the database's own version too, and
    // both take part in the currency conversion.
    EXPECT_TRUE(TTbYFirmaNB::Spec().CurrencyPass);
    EXPECT_TRUE(TTbYFirmaQm::Spec().CurrencyPass);
    EXPECT_EQ(TTbYFirmaQm::Spec().Conversions[0].When, TConvertWhen::BelowAndBelowDbVersion);
}

// Checks both sides of the limit: 810 is stamped with version 811 and length 752, while 811 is
// left alone. The conversion answers true either way, so the header is what shows the difference.
TEST_F(YOffice, CompanyRowsOfBefore811TakeTheCurrentVersionAndLength) {
    TStdTBPtr companies = Make<TTbYFirma>();
    for (const auto& [version, stamped] : {std::pair{810, true}, {811, false}}) {
        std::vector<uint8_t> oldBuffer(760, 0), newBuffer(760, 0);
        auto oldView = CoCreateRcrdHeader::Create(oldBuffer.data(), 4345);
        auto newView = CoCreateRcrdHeader::Create(newBuffer.data(), 4345);
        // 7 and 700 are neither the old nor the current values, so a header that was not touched
        // can be recognized.
        newView->SetVersion(7);
        newView->SetRecLen(700);
        ASSERT_TRUE(companies->ConvertRecord(version, *oldView, *newView));
        EXPECT_EQ(newView->GetVersion(), stamped ? 811 : 7) << version;
        EXPECT_EQ(newView->GetRecLen(), stamped ? 752 : 700) << version;
    }
}

// --- Dumps ---

TEST_F(YOffice, DumpLinesOfPersonsOfficesAndAddresses) {
    Put<TTbYPerson>(New<TTbYPerson, t_YPerson>([](t_YPerson& r) {
        r.ID = 12, r.szGs = 3, r.Name = "Meier", r.Titel = "Dr.", r.Anrede = "Herr", r.Geburtstag = 19700101;
        r.YGeschaeftsstelle_ID = 7, r.Position = "Bauleiter", r.KurzName = "ME", r.GUID = kGuidA;
    }));
    // A row with nothing but its id and GUID set, to show how defaults are printed: -1 for the
    // birthday, 2147483646 for the office, and nothing between the separators for empty texts. It
    // is written after person 12 but comes first in the dump, which follows the key.
    Put<TTbYPerson>(New<TTbYPerson, t_YPerson>([](t_YPerson& r) { r.ID = 2, r.GUID = kGuidB; }));
    Put<TTbYGeschaeftsstelle>(New<TTbYGeschaeftsstelle, t_YGeschaeftsstelle>([](t_YGeschaeftsstelle& r) {
        r.ID = 7, r.Name = "Bonn", r.Firma_ID = 42, r.BID_ID = "B-1", r.KurzName = "BN", r.GUID = kGuidA;
        r.Firma_GUID = kGuidB;
        // The places of work are printed as one field of ten digits, so entries 0 and 3 give
        // 1001000000.
        r.EinsatzOrt[0] = true, r.EinsatzOrt[3] = true;
    }));
    t_YAnschrift address = New<TTbYAnschrift, t_YAnschrift>([](t_YAnschrift& r) {
        r.Typ_ID = 2, r.Bezug_ID = 7, r.Bezug_Kz = 'G', r.Land = "Deutschland", r.LandBez = "DE", r.PLZ = "53111";
        r.Ort = "Bonn", r.Strasse = "Markt 1", r.ArtStaat = "Land", r.Bundesland = "NRW";
    });
    address.Bundesland.Len = 200;  // damaged: past the field and the record
    Put<TTbYAnschrift>(address);

    // The list is used for all three dumps without being cleared; each Dump has to replace the
    // lines of the one before.
    TStrings lines;
    Make<TTbYPerson>()->Dump(lines, '|');
    EXPECT_EQ(lines, (TStrings{"ID|szGs|Name|Titel|Anrede|Geburtstag|YGeschaeftsstelle_ID|Position|KurzName|GUID|"
                               "YGeschaeftsstelle_GUID",
                               "00000000002|64000||||-1|02147483646|||{0B0B0B0B-0C0C-0D0D-0909-090909090909}|"
                               "{00000000-0000-0000-0000-000000000000}",
                               "00000000012|3|Meier|Dr.|Herr|19700101|00000000007|Bauleiter|ME|"
                               "{A1A2A3A4-B1B2-C1C2-0102-030405060708}|{00000000-0000-0000-0000-000000000000}"}));
    Make<TTbYGeschaeftsstelle>()->Dump(lines, ';');
    EXPECT_EQ(lines, (TStrings{"ID;szFirma;Name;Firma_ID;EinsatzOrt;BID_ID;KurzName;GUID;Firma_GUID",
                               "00000000007;64000;Bonn;00000000042;1001000000;B-1;BN;"
                               "{A1A2A3A4-B1B2-C1C2-0102-030405060708};{0B0B0B0B-0C0C-0D0D-0909-090909090909}"}));
    Make<TTbYAnschrift>()->Dump(lines, ';');
    // Ends the test unless there are a heading and one row, since both are read by position below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Typ_ID;Bezug_ID;Bezug_Kz;Land;Bezug_GUID;LandBez;PLZ;Ort;Strasse;ArtStaat;NameStaat;Bundesland");
    // The row is split at its last separator: everything before it is compared as text, and the
    // damaged last field only by its length.
    EXPECT_EQ(lines[1].substr(0, lines[1].rfind(';')),
              "00000000002;00000000007;G;Deutschland;{00000000-0000-0000-0000-000000000000};DE;53111;Bonn;Markt 1;"
              "Land;D");
    // The stored length says 200, but the field holds 46 characters, and no more than these may be
    // printed.
    EXPECT_EQ(lines[1].size() - lines[1].rfind(';') - 1, 46u) << "the damaged text stops at its field";
}

// --- The company's delete ---

class YFirmaDelete : public YOffice {
protected:
    // Stores a company with two qualification rows, one under the id it names and one under its
    // own id, and two ratings numbered from the company's id. StoreCompany(5, 77) leaves
    // qualification rows 77 and 5 and ratings 51 and 52.
    void StoreCompany(int32_t id, int32_t qm) {
        Put<TTbYFirma>(New<TTbYFirma, t_YFirma>([&](t_YFirma& r) { r.ID = id, r.FirmaQM_ID = qm; }));
        Put<TTbYFirmaQm>(New<TTbYFirmaQm, Qm>([&](Qm& r) { r.ID = qm; }));
        Put<TTbYFirmaQm>(New<TTbYFirmaQm, Qm>([&](Qm& r) { r.ID = id; }));  // a row with the company's id
        for (int32_t n : {1, 2})
            Put<TTbYFirmaNB>(New<TTbYFirmaNB, Nb>([&](Nb& r) { r.ID = id * 10 + n, r.IdFirma = id; }));
    }
};

TEST_F(YFirmaDelete, TheCompanysRatingsAndTheQualificationRowOfItsIdGo) {
    StoreCompany(5, 77);
    StoreCompany(6, 88);
    EXPECT_TRUE(Make<TTbYFirma>()->DeleteRec('1', IntToKey(11, 5)));
    // A second company with the same kind of rows is stored so that a delete reaching too far
    // would be noticed.
    EXPECT_EQ(Keys<TTbYFirma>(), std::vector<std::string>{"00000000006"});
    EXPECT_EQ(Keys<TTbYFirmaNB>(), (std::vector<std::string>{"00000000061", "00000000062"}));
    // The qualification row is the one with the company's id; the row its FirmaQM_ID names stays.
    EXPECT_EQ(Keys<TTbYFirmaQm>(), (std::vector<std::string>{"00000000006", "00000000077", "00000000088"}));
}

// A company that names another company's qualification row leaves that row alone.
TEST_F(YFirmaDelete, ACompanyNamingAnotherCompanysQualificationRowKeepsIt) {
    StoreCompany(5, 6);  // qualification rows 6 (another company's) and 5
    // Qualification row 5 goes with the company; row 6, named in its FirmaQM_ID, has to stay.
    EXPECT_TRUE(Make<TTbYFirma>()->DeleteRec('1', IntToKey(11, 5)));
    EXPECT_EQ(Keys<TTbYFirmaQm>(), std::vector<std::string>{"00000000006"});
}

TEST_F(YFirmaDelete, ACompanyWithoutQualificationRowAndFailedRatings) {
    StoreCompany(5, 77);
    // This company has neither ratings nor a qualification row, and its delete must still succeed
    // without touching the rows of company 5.
    Put<TTbYFirma>(New<TTbYFirma, t_YFirma>([](t_YFirma& r) { r.ID = 9; }));  // FirmaQM_ID no id
    EXPECT_TRUE(Make<TTbYFirma>()->DeleteRec('1', IntToKey(11, 9)));
    EXPECT_EQ(Keys<TTbYFirmaQm>().size(), 2u) << "no qualification row has the id 9";

    // A rating that cannot be deleted keeps the company and its qualification row; again finishes.
    OfficeDb->DeleteFailures = {4627};
    // The ratings are deleted before the company, so a failure there stops the delete while the
    // company still exists and can be deleted again.
    EXPECT_FALSE(Make<TTbYFirma>()->DeleteRec('1', IntToKey(11, 5)));
    EXPECT_EQ(Keys<TTbYFirma>(), std::vector<std::string>{"00000000005"});
    EXPECT_EQ(Keys<TTbYFirmaQm>().size(), 2u);
    // The failure listed above applied to one delete only, so the second try goes through without
    // the list being cleared.
    EXPECT_TRUE(Make<TTbYFirma>()->DeleteRec('1', IntToKey(11, 5)));
    EXPECT_TRUE(Keys<TTbYFirma>().empty());
    EXPECT_TRUE(Keys<TTbYFirmaNB>().empty());
    EXPECT_EQ(Keys<TTbYFirmaQm>(), std::vector<std::string>{"00000000077"});
}

// The delete of a company with its two ratings and its qualification row, run with each of its
// reads made to fail in turn: it answers failure, names the read's status, and deleted again
// without the failure it leaves what a delete that never failed leaves: no rating naming a
// company that is gone.
TEST_F(YFirmaDelete, AReadThatFailsAnywhereInTheCompanysDeleteLeavesNoRatingBehind) {
    StoreCompany(5, 77);
    // The state that every round starts from. It is taken before the first delete, which removes
    // the rows.
    const auto stored = OfficeDb->Save();
    // Shared with the fake database, so a change made through this pointer takes effect there at
    // once.
    const auto script = std::make_shared<TFakeReadScript>();
    OfficeDb->ReadScript = script;
    // A first run without a failure counts the reads and gives the end state that the later runs
    // are compared with.
    ASSERT_TRUE(Make<TTbYFirma>()->DeleteRec('1', IntToKey(11, 5)));
    const int reads = script->Reads;
    const std::vector<std::string> done = OfficeDb->KeyLines();
    // Guards the loop below, which would pass without testing anything if no reads had been
    // counted.
    ASSERT_GT(reads, 3);
    // Reads are counted from 1, so the loop fails the first read, then the second, up to the last
    // one the undisturbed delete made.
    for (int failAt = 1; failAt <= reads; ++failAt) {
        SCOPED_TRACE("read " + std::to_string(failAt) + " of " + std::to_string(reads) + " fails");
        OfficeDb->Restore(*stored);
        *script = TFakeReadScript{.FailAt = failAt};
        // Findings of the round before would otherwise satisfy the check for the status.
        Findings.clear();
        EXPECT_FALSE(Make<TTbYFirma>()->DeleteRec('1', IntToKey(11, 5)));
        EXPECT_TRUE(std::any_of(Findings.begin(), Findings.end(), [](const TDeleteFinding& f) { return f.Status == 4320; }))
            << ::testing::PrintToString(FindingLines());
        // 0 switches the failure off. The database is not restored here, because the second delete
        // has to finish from whatever the failed one left.
        script->FailAt = 0;
        EXPECT_TRUE(Make<TTbYFirma>()->DeleteRec('1', IntToKey(11, 5)));
        // Compares the keys of the whole database and not just those of the company, so a rating
        // or qualification row left behind shows up too.
        EXPECT_EQ(OfficeDb->KeyLines(), done);
    }
    // Takes the script out of the database again, so that it no longer counts or fails reads.
    OfficeDb->ReadScript = nullptr;
}

// A refused call answers true just as a delete does, so only the rows counted afterwards show that
// nothing was removed.
TEST_F(YFirmaDelete, TheBatchDeletesRefuseWildcardsAndOtherIndexes) {
    StoreCompany(5, 77);
    // The three refusals: an index other than 1 although the key names an existing row, an empty
    // key, and a key made of fillers alone.
    for (const auto& [index, key] : std::vector<std::pair<char, std::string>>{
             {'2', IntToKey(11, 77)}, {'1', ""}, {'1', std::string(11, KeyFiller)}})
        EXPECT_TRUE(DeleteYFirmaQmRecs(index, key)) << index << Shown(key);
    EXPECT_EQ(Keys<TTbYFirmaQm>().size(), 2u);
    EXPECT_TRUE(DeleteYFirmaNBRecs('2', std::string(1, KeyFiller)));
    EXPECT_EQ(Keys<TTbYFirmaNB>().size(), 2u);
    // The third index begins with the company's id, so the 11 digits of company 5 are enough to
    // reach both its ratings, 51 and 52.
    EXPECT_TRUE(DeleteYFirmaNBRecs('3', IntToKey(11, 5)));
    EXPECT_TRUE(Keys<TTbYFirmaNB>().empty());
    // A full key in index 1 is accepted and removes that one row; the row with the id 5 stays.
    EXPECT_TRUE(DeleteYFirmaQmRecs('1', IntToKey(11, 77)));
    EXPECT_EQ(Keys<TTbYFirmaQm>(), std::vector<std::string>{"00000000005"});
}

}  // namespace
