// Payment forms, variable details, measurement headers, measurement rows and their relations:
// keys, defaults and fills on save, check programs, conversions of old rows, dumps, the deletes
// and the detaching from an invoice or a contract (which stops at a failed write or lock), the
// twins of one id, and the forms read from a folder of form files.

#include "BillingTestHost.h"
#include "BatchDeleteCases.h"
#include "TableCases.h"

#include "dbaccess/RcrdHeader.h"
#include "dbaccess/TableWalk.h"
#include "foundation/NumberTexts.h"
#include "foundation/YGlobals.h"
#include "tables/general/tb_ATBeziehung.h"
#include "tables/general/tb_RebAnsatz.h"
#include "tables/general/tb_AufmassHeader.h"
#include "tables/general/tb_Flri.h"
#include "tables/general/tb_aufmass.h"
#include "tables/general/tb_formular.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using A = t_Aufmass_DB_VERSION_3000;
using H = t_AufmassHeader_3300;

// Reads a value from a byte offset through memcpy, because the fields of these rows lie at odd
// offsets such as 5 or 185, where dereferencing a cast pointer would be a misaligned access. The
// caller keeps `at` plus the size of V inside the row.
template <class V>
V At(const uint8_t* r, size_t at) {
    V v;
    std::memcpy(&v, r + at, sizeof v);
    return v;
}
// Callers name V explicitly because it fixes how many bytes are written: Set<int16_t>(r, 188, 9)
// touches bytes 188 and 189, while a deduced int would also overwrite the two behind them.
template <class V>
void Set(uint8_t* r, size_t at, V v) {
    std::memcpy(r + at, &v, sizeof v);
}
// Amounts are compared by their bits where the sign of a zero matters: 0x8000000000000000 is
// negative zero, which == holds equal to 0.0.
uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }

// Fixture with three more fake databases beside the LvExDb of the base class and one table object
// for each table under test. A row has to be put into the database its table was created on: forms
// in RvFormDb, details in TolvyDb, headers, measurement rows and relations in LvExDb.
class Measurements : public BillingTest {
protected:
    // The databases are declared before the tables because members are built in this order and
    // destroyed in reverse: a table takes its database's interface when it is built and goes
    // before that database does.
    TFakeStdDbPtr RvFormDb{new TFakeStdDb(CoNimDBType::Create(dfRv)->GetKey(), kDbRecLenRv)};
    TFakeStdDbPtr TolvyDb{new TFakeStdDb(CoNimDBType::Create(dfTolvy)->GetKey(), kDbRecLenTolvy)};
    TFakeStdDbPtr AnsatzDb{new TFakeStdDb(CoNimDBType::Create(dfAnsatz)->GetKey(), 4149)};
    TStdTBPtr Header{TTbAufmassHeader::Create(LvExDb->Interface())};
    TStdTBPtr Aufmass{TTbAufmass::Create(LvExDb->Interface())};
    TStdTBPtr Relation{TTbATBeziehung::Create(LvExDb->Interface())};
    TStdTBPtr Formular{TTbFormular::Create(RvFormDb->Interface())};
    TStdTBPtr Flri{TTbFlri::Create(TolvyDb->Interface())};

    // The free functions under test, such as DeleteFlriRecs, get an index and a key but no
    // database, so the global database pointers have to lead to the fakes before a test body runs.
    void SetUp() override {
        BillingTest::SetUp();
        gDbTolvy = TolvyDb->Interface();
        gDbAnsatz = AnsatzDb->Interface();
    }
    // The globals let go of the fakes before the base class tears down and before the members are
    // destroyed; otherwise they would carry this test's databases into the next one.
    void TearDown() override {
        gDbTolvy.reset();
        gDbAnsatz.reset();
        BillingTest::TearDown();
    }

    // Starts from the defaults of a new row and sets just the fields the tests select by. Without
    // an invoice the header stays detached, which HeaderLinks shows as "-".
    static H HeaderRow(int32_t id, int32_t lv, int16_t sz, int32_t invoice = NoId) {
        auto r = New<TTbAufmassHeader, H>();
        r.ID = id;
        r.IdLv = lv;
        r.SzLv = sz;
        r.IdRechnung = invoice;
        return r;
    }
    // The ids are plain int32_t in the order row, position, header, invoice, contract, so the
    // compiler does not notice two swapped ones. Row(13, 300, 3, 21, 12) is row 13 of position 300
    // and header 3, billed in invoice 21 under contract 12.
    static A Row(int32_t id, int32_t position, int32_t header, int32_t invoice = NoId, int32_t contract = NoId) {
        auto r = New<TTbAufmass, A>();
        r.ID = id;
        r.IDLvBeschr = position;
        r.IdAufmassHeader = header;
        r.IdRechnung = invoice;
        r.IdVertrag = contract;
        return r;
    }
    // Ties a measurement row to a sub-quantity. Row ids and relation ids are chosen apart in the
    // tests (row 10, relation 50), so a delete that mixes them up shows in the keys left.
    static t_ATBeziehung RelationRow(int32_t id, int32_t row, int32_t subQuantity) {
        auto r = New<TTbATBeziehung, t_ATBeziehung>();
        r.ID = id;
        r.IDAufmass = row;
        r.IDLvTeilmenge = subQuantity;
        return r;
    }
    // The measurement rows as "id:invoice:contract".
    std::vector<std::string> RowLinks() {
        std::vector<std::string> out;
        A r = New<TTbAufmass, A>();
        // The keys come straight from the fake database and each row is then read again through
        // the table object, so the texts show what is stored and not what a table still has in its
        // buffer. Row 10 with invoice 20 and no contract gives "10:20:-".
        for (const std::string& k : Keys<TTbAufmass>(LvExDb.get())) {
            EXPECT_EQ(Aufmass->GetRec(&r, '1', k), 0);
            out.push_back(std::to_string(r.ID) + ":" + (r.IdRechnung == NoId ? "-" : std::to_string(r.IdRechnung)) + ":" +
                          (r.IdVertrag == NoId ? "-" : std::to_string(r.IdVertrag)));
        }
        return out;
    }
    // The same for headers, which have no contract part: "1:20" is attached to invoice 20, "1:-"
    // is detached. The entries follow the order of Keys, so the tests can compare whole lists.
    std::vector<std::string> HeaderLinks() {
        std::vector<std::string> out;
        H r = New<TTbAufmassHeader, H>();
        for (const std::string& k : Keys<TTbAufmassHeader>(LvExDb.get())) {
            EXPECT_EQ(Header->GetRec(&r, '1', k), 0);
            out.push_back(std::to_string(r.ID) + ":" + (r.IdRechnung == NoId ? "-" : std::to_string(r.IdRechnung)));
        }
        return out;
    }
};

// The fields get different values, so that a key built from the wrong one shows. Measurement row 7
// with invoice 20 has under index '4' the eleven digits of 20 followed by the eleven digits of 7.
TEST_F(Measurements, KeyTextsOfEveryIndexAndRowsReadBackByEach) {
    H h = HeaderRow(5, 40, 3, 20);
    A a = Row(7, 300, 5, 20, 12);
    a.IDRechnungAbgerechnet = 21;
    t_ATBeziehung b = RelationRow(9, 7, 800);
    t_Formular f = New<TTbFormular, t_Formular>();
    f.ID = 4;
    f.TYP = 'Z';
    f.ART = 'S';
    f.Nr = 12;
    t_Flri d = New<TTbFlri, t_Flri>();
    d.IdVar = 61;
    // One entry per table and index. Ids take eleven digits, the running numbers of headers and
    // forms six: header index '2' joins 40 and 3 to "00000000040" and "000003". Indexes '2' to '6'
    // of a measurement row end with its own id, which keeps keys of one position or invoice apart.
    const TKeyCase cases[] = {
        {Header.get(), &h, '1', "00000000005"},
        {Header.get(), &h, '2', "00000000040000003"},
        {Header.get(), &h, '3', "00000000020"},
        {Aufmass.get(), &a, '1', "00000000007"},
        {Aufmass.get(), &a, '2', "0000000030000000000007"},
        {Aufmass.get(), &a, '3', "0000000001200000000007"},
        {Aufmass.get(), &a, '4', "0000000002000000000007"},
        {Aufmass.get(), &a, '5', "0000000002100000000007"},
        {Aufmass.get(), &a, '6', "0000000000500000000007"},
        {Relation.get(), &b, '1', "00000000009"},
        {Relation.get(), &b, '2', "000000000070000000080000000000009"},
        {Relation.get(), &b, '3', "000000008000000000000700000000009"},
        {Formular.get(), &f, '1', "00000000004"},
        {Formular.get(), &f, '2', "ZS000012"},
        {Flri.get(), &d, '1', "00000000061"},
    };
    ExpectKeyTexts(cases);
    // The highest index has to agree with the last entry of its table above. An index added to a
    // table needs a new case there as well as a new letter here.
    EXPECT_EQ(Header->GetMaxIndex(), '3');
    EXPECT_EQ(Aufmass->GetMaxIndex(), '6');
    EXPECT_EQ(Relation->GetMaxIndex(), '3');
    EXPECT_EQ(Formular->GetMaxIndex(), '2');
    EXPECT_EQ(Flri->GetMaxIndex(), '1');
    // Unset ids are fillers; a new form has running number 65534.
    t_Formular fresh = New<TTbFormular, t_Formular>();
    // With the high bit set in the index and an empty text, the key is built from the fields of
    // the row handed in: two fillers, shown as "##", and the default running number in six digits.
    Formular->SetKeyString(&fresh, char('2' | 0x80), "");
    EXPECT_EQ(Shown(Formular->GetKeyString('2')), "##065534");
    A unset = New<TTbAufmass, A>();
    Aufmass->SetKeyString(&unset, char('4' | 0x80), "");
    // Two unset ids of eleven characters each give 22 fillers, so a row without an invoice does
    // not sort among the rows of a real one.
    EXPECT_EQ(Shown(Aufmass->GetKeyString('4')), "######################");

    // The key texts above needed no stored rows; reading back does, so each row goes into its own
    // database before ExpectRowsReadBack looks it up by the same cases.
    Put<TTbAufmassHeader>(LvExDb.get(), h);
    Put<TTbAufmass>(LvExDb.get(), a);
    Put<TTbATBeziehung>(LvExDb.get(), b);
    Put<TTbFormular>(RvFormDb.get(), f);
    Put<TTbFlri>(TolvyDb.get(), d);
    ExpectRowsReadBack(cases);
    // Keys read back into the fields.
    A fields = New<TTbAufmass, A>();
    // The text splits after eleven digits into header 11 and row 22. The values are then looked up
    // in the table's current record, which is what GetDbRecord returns.
    ASSERT_TRUE(Aufmass->SetKeyString(&fields, '6', "0000000001100000000022"));
    const auto& cur = *static_cast<const A*>(Aufmass->GetDbRecord());
    // The unary plus makes a plain value of the field. EXPECT_EQ takes its arguments by reference,
    // and a reference cannot be bound to a field of a packed row.
    EXPECT_EQ(+cur.IdAufmassHeader, 11);
    EXPECT_EQ(+cur.ID, 22);
    t_Formular ff = New<TTbFormular, t_Formular>();
    // The form key splits by position: character 0 is TYP, character 1 is ART and the six digits
    // behind them are Nr.
    ASSERT_TRUE(Formular->SetKeyString(&ff, '2', "ZA000007"));
    const auto& fc = *static_cast<const t_Formular*>(Formular->GetDbRecord());
    EXPECT_EQ(fc.TYP, 'Z');
    EXPECT_EQ(fc.ART, 'A');
    EXPECT_EQ(+fc.Nr, 7);
    // Keys of the wrong length: one longer than its index with a set character past it is refused.
    EXPECT_FALSE(Aufmass->SetKeyString(&a, '1', "00000000007X"));
    EXPECT_FALSE(Header->SetKeyString(&h, '3', "000000000200"));
}

TEST_F(Measurements, DefaultsOfNewRowsAndFillsOnSave) {
    H h;
    // The row is filled with 0x55 first, so a field that InitRecord leaves out keeps a visible
    // pattern instead of passing by chance as zero. The cast to void* tells the compiler that
    // overwriting the object's bytes is meant.
    std::memset(static_cast<void*>(&h), 0x55, sizeof h);
    Header->InitRecord(&h);
    EXPECT_EQ(+h.Datum, TodayToInt());
    EXPECT_TRUE(h.aktiv);
    for (int32_t id : {+h.ID, +h.IdLv, +h.IdRechnung}) EXPECT_EQ(id, NoId);
    EXPECT_EQ(+h.SzLv, 0);
    EXPECT_EQ(+h.BlattNrStart, 0);
    // A new forecast is negative zero while the current amount two lines below is positive zero. A
    // comparison as doubles would accept either for both, so the bits are compared.
    EXPECT_EQ(Bits(t_WaeBetrag(h.PrognoseGesamt).Betrag), 0x8000000000000000u);
    // The currency -1 means that none is set yet; the save further down replaces it. The loop
    // copies the amounts out of the row instead of referring to its fields.
    for (const t_WaeBetrag w : {h.AufmassGesamt, h.PrognoseGesamt, h.AufmassAktuell}) EXPECT_EQ(w.IdWaehrung, -1);
    EXPECT_EQ(Bits(t_WaeBetrag(h.AufmassAktuell).Betrag), 0u);

    A a;
    std::memset(static_cast<void*>(&a), 0x55, sizeof a);
    Aufmass->InitRecord(&a);
    EXPECT_TRUE(a.aktiv);
    for (int32_t id : {+a.ID, +a.IDLvBeschr, +a.IdVertrag, +a.IdRechnung, +a.IDRechnungAbgerechnet, +a.IdAufmassHeader})
        EXPECT_EQ(id, NoId);
    EXPECT_EQ(a.Status, asStandard);
    EXPECT_EQ(Bits(t_WaeBetrag(a.GPPrognose).Betrag), 0x8000000000000000u);
    EXPECT_EQ(+a.Rechdatum, 0);
    EXPECT_EQ(a.AufmassNr.Len, 0);

    t_Flri d;
    std::memset(static_cast<void*>(&d), 0x55, sizeof d);
    Flri->InitRecord(&d);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&d);
    EXPECT_EQ(+d.IdVar, NoId);
    // Walks the bytes behind IdVar up to the end of the row: byte 60 has to be 1 and byte 61 'R',
    // all the others 0. The same pair stands at bytes 17 and 18 of the old layout in
    // DetailRowsOfOldVariables.
    for (size_t i = 52; i < sizeof d; ++i) EXPECT_EQ(+bytes[i], i == 60 ? 1 : i == 61 ? 'R' : 0) << i;

    t_Formular f;
    std::memset(static_cast<void*>(&f), 0x55, sizeof f);
    Formular->InitRecord(&f);
    EXPECT_EQ(+f.ID, NoId);
    EXPECT_EQ(f.TYP, KeyFiller);
    EXPECT_EQ(f.ART, KeyFiller);
    // This default is what gives a new form the key "##065534" under index '2'.
    EXPECT_EQ(+f.Nr, 65534);
    EXPECT_EQ(f.Datei.Len, 0);
    EXPECT_EQ(f.Titel.Len, 0);

    t_ATBeziehung b;
    std::memset(static_cast<void*>(&b), 0x55, sizeof b);
    Relation->InitRecord(&b);
    for (int32_t id : {+b.ID, +b.IDAufmass, +b.IDLvTeilmenge}) EXPECT_EQ(id, NoId);

    // A save fills the folder's currency into the amounts, never into the forecasts.
    ASSERT_TRUE(Header->ValidateRecordBeforeUpdate(&h));
    EXPECT_EQ(t_WaeBetrag(h.AufmassGesamt).IdWaehrung, kBaseCurrency);
    EXPECT_EQ(t_WaeBetrag(h.AufmassAktuell).IdWaehrung, kBaseCurrency);
    EXPECT_EQ(t_WaeBetrag(h.PrognoseGesamt).IdWaehrung, -1);
    ASSERT_TRUE(Aufmass->ValidateRecordBeforeUpdate(&a));
    EXPECT_EQ(t_WaeBetrag(a.AbrechnungsEP).IdWaehrung, kBaseCurrency);
    EXPECT_EQ(t_WaeBetrag(a.GPExclNachlass).IdWaehrung, kBaseCurrency);
    // The forecast keeps currency -1 even after a save, for rows as for headers, so code that
    // reads it cannot count on a currency being there.
    EXPECT_EQ(t_WaeBetrag(a.GPPrognose).IdWaehrung, -1);
    // The key of a detail row is the variable's id, as given.
    d.IdVar = 61;
    // No detail row is stored at this point, and still the answer is 61 itself and not a number
    // counted up from the last row: a detail shares the id of its variable.
    EXPECT_EQ(Flri->GetNextFreeKey(&d, '1', IntToKey(11, 61)), IntToKey(11, 61));
}

TEST_F(Measurements, CheckPrograms) {
    // These tables are needed just as targets of references. The struct tags are declared on the
    // spot and never defined; each makes its own instance of the template and so its own class
    // identity for the recording check.
    TStandInTable<struct Lv> lv("TTbLV");
    TStandInTable<struct LvBeschr> position("TTbLvBeschr");
    TStandInTable<struct LvTeilmenge> subQuantity("TTbLvTeilmenge");
    TStandInTable<struct Variable> variable("TTbVariable");
    // The recording check sees classes by their type identity. This table gives them readable
    // names for the log, and each new TRecordingCheck needs it again because the names are kept in
    // the object.
    auto names = [&](TRecordingCheck& c) {
        c.ClassNames[lv.Class] = "TTbLV";
        c.ClassNames[position.Class] = "TTbLvBeschr";
        c.ClassNames[subQuantity.Class] = "TTbLvTeilmenge";
        c.ClassNames[variable.Class] = "TTbVariable";
        c.ClassNames[typeid(TTbRechnung)] = "TTbRechnung";
        c.ClassNames[typeid(TTbVertrag)] = "TTbVertrag";
        c.ClassNames[typeid(TTbAufmassHeader)] = "TTbAufmassHeader";
        c.ClassNames[typeid(TTbAufmass)] = "TTbAufmass";
    };
    const std::string none = std::to_string(NoId);
    {
        TRecordingCheck c;
        names(c);
        // Existing lists the ids the check will find. Bill 40 is there and invoice 20 is not, so
        // one run shows a reference that holds and one that is replaced.
        c.Existing = {{"TTbLV", 40}};
        H h = HeaderRow(5, 40, 1, 20);
        auto checked = RunCheck(c, *Header, TTbAufmassHeader::Spec(), &h, sizeof h);
        // The log fixes the order of the steps: the row's own id first, then the references in a
        // fixed order, each with the default it falls back to.
        EXPECT_EQ(c.Calls, (std::vector<std::string>{"id 5", "checkid Id 5 after 5", "fk IdLv 40 def " + none + " A TTbLV",
                                                     "fk IdRechnung 20 def " + none + " M TTbRechnung"}));
        // The result is read from the record RunCheck hands back. Invoice 20 was not found, so the
        // reference has become the default named in its log line.
        EXPECT_EQ(+static_cast<H*>(checked->GetRecordPointer())->IdRechnung, NoId);  // no such invoice
    }
    {
        TRecordingCheck c;
        names(c);
        c.Existing = {{"TTbLvBeschr", 300}, {"TTbAufmassHeader", 5}};
        A a = Row(7, 300, 5, 20, 12);
        // Billed and settled invoice differ, 20 and 21, because both fields refer to the same
        // table: with equal numbers the log could not show which field was checked.
        a.IDRechnungAbgerechnet = 21;
        RunCheck(c, *Aufmass, TTbAufmass::Spec(), &a, sizeof a);
        EXPECT_EQ(c.Calls, (std::vector<std::string>{
                               "id 7", "checkid Id 7 after 7", "fk IDLvBeschr 300 def " + none + " A TTbLvBeschr",
                               "fk IdVertrag 12 def " + none + " M TTbVertrag", "fk IdRechnung 20 def " + none + " M TTbRechnung",
                               "fk IDRechnungAbgerechnet 21 def " + none + " M TTbRechnung",
                               "fk IdAufmassHeader 5 def " + none + " M TTbAufmassHeader"}));
    }
    {
        // A relation without measurement row gets no check of its sub-quantity.
        TRecordingCheck c;
        names(c);
        t_ATBeziehung b = RelationRow(9, NoId, 800);
        RunCheck(c, *Relation, TTbATBeziehung::Spec(), &b, sizeof b);
        // The log ends at the question whether IDAufmass holds its default. The answer is yes
        // here, so the program stops and sub-quantity 800 is not looked up, although it does not
        // exist either.
        EXPECT_EQ(c.Calls, (std::vector<std::string>{"id 9", "checkid Id 9 after 9",
                                                     "fk IDAufmass " + none + " def " + none + " M TTbAufmass",
                                                     "isdefault IDAufmass"}));
        TRecordingCheck d;
        names(d);
        // With measurement row 7 present the same question is answered with no and the program
        // goes on to the sub-quantity. Both runs together cover both branches.
        d.Existing = {{"TTbAufmass", 7}};
        b = RelationRow(9, 7, 800);
        RunCheck(d, *Relation, TTbATBeziehung::Spec(), &b, sizeof b);
        EXPECT_EQ(d.Calls, (std::vector<std::string>{"id 9", "checkid Id 9 after 9", "fk IDAufmass 7 def " + none + " M TTbAufmass",
                                                     "isdefault IDAufmass",
                                                     "fk IDLvTeilmenge 800 def " + none + " M TTbLvTeilmenge",
                                                     "isdefault IDLvTeilmenge"}));
    }
    {
        TRecordingCheck c;
        names(c);
        t_Formular f = New<TTbFormular, t_Formular>();
        f.ID = 4;
        f.TYP = 'Z';
        f.ART = 'Q';
        // The kind 'Z' passes its domain and the art 'Q' does not. The default in the log line,
        // '\x04', is what the field gets, and that is the key filler.
        auto checked = RunCheck(c, *Formular, TTbFormular::Spec(), &f, sizeof f);
        EXPECT_EQ(c.Calls, (std::vector<std::string>{"id 4", "checkid Id 4 after 4", "domain TYP 'Z' def '\x04'",
                                                     "domain ART 'Q' def '\x04'"}));
        EXPECT_EQ(static_cast<t_Formular*>(checked->GetRecordPointer())->ART, KeyFiller);  // outside the domain
        TRecordingCheck v;
        names(v);
        t_Flri d = New<TTbFlri, t_Flri>();
        d.IdVar = 61;
        RunCheck(v, *Flri, TTbFlri::Spec(), &d, sizeof d, false);
        // IdVar is both the row's own id and its reference, so the log has 61 in both lines, and
        // no "checkid" line as in the other tables.
        EXPECT_EQ(v.Calls, (std::vector<std::string>{"id 61", "fk IdVar 61 def " + none + " D TTbVariable", "isdefault IdVar"}));
    }
}

// ---- Conversions ----

class MeasurementConversion : public Measurements {
protected:
    // `length` bytes of `table`'s current buffer: the stored row in the old layout, zeros behind.
    static uint8_t* Stored(TStdTB& table, int32_t length) {
        auto& t = static_cast<TSpecTable&>(table);
        // The buffer has to hold the longest row a conversion makes, not just the old one, because
        // rows grow in place. The size is set before the pointer is fetched, so that pointer and
        // CurrentBufferSize below belong to the same setting.
        t.SetTbVarRecLen(1264);
        auto* r = static_cast<uint8_t*>(t.GetDbRecord());
        // The whole buffer is cleared, not just `length` bytes: the table objects are used for
        // several cases, and leftovers of the last one would look like converted fields.
        std::memset(r, 0, t.CurrentBufferSize());
        // An old row begins with its length in bytes 0 to 3 and the table's letter in byte 4. The
        // first field therefore stands at offset 5, where the tests put the id.
        std::memcpy(r, &length, 4);
        r[4] = t.GetTbTyp();
        return r;
    }
    // Fetched again after each conversion instead of using the pointer from before, so the tests
    // do not depend on the table keeping its record at the same address.
    static uint8_t* Current(TStdTB& table) { return static_cast<uint8_t*>(table.GetDbRecord()); }
};

// The number's text grows from three bytes (177 to 179) to eight (177 to 184), which moves
// everything behind it by five: 180 to 185 and 188 to 193. The flag is added at 195, so 190 + 5 +
// 1 gives the new length 196.
TEST_F(MeasurementConversion, OldHeaderGetsItsLongerNumberAndActiveFlag) {
    uint8_t* r = Stored(*Header, 190);
    Set<int32_t>(r, 5, 5);
    r[176] = 3;
    std::memcpy(r + 177, "A12", 3);
    Set<double>(r, 180, 123.5);
    Set<int16_t>(r, 188, 9);
    ASSERT_TRUE(Header->Convert(700));
    r = Current(*Header);
    EXPECT_EQ(At<int32_t>(r, 0), 196);
    EXPECT_EQ(At<int32_t>(r, 5), 5);
    EXPECT_EQ(r[176], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 177), 3), "A12");
    // The five bytes gained by the text have to be cleared; otherwise they would still hold the
    // first bytes of the amount that stood at 180.
    for (size_t b = 180; b < 185; ++b) EXPECT_EQ(r[b], 0) << b;
    EXPECT_EQ(At<double>(r, 185), 123.5);
    EXPECT_EQ(At<int16_t>(r, 193), 9);
    EXPECT_EQ(r[195], 1);
    // A header of 767 only gets its flag.
    r = Stored(*Header, 195);
    Set<double>(r, 185, 7.0);
    ASSERT_TRUE(Header->Convert(767));
    r = Current(*Header);
    EXPECT_EQ(At<int32_t>(r, 0), 196);
    EXPECT_EQ(At<double>(r, 185), 7.0);
    EXPECT_EQ(r[195], 1);
}

// Each case enters the chain of steps at a later version. The row of 80 bytes passes through all
// of them, the one of 130 is already longer than the result and keeps its length.
TEST_F(MeasurementConversion, OldMeasurementRowRunsEveryStep) {
    struct Case {
        int version;
        int32_t length;
        int32_t lengthAfter;
    } cases[] = {{700, 80, 100}, {739, 84, 100}, {767, 92, 100}, {801, 100, 100}, {801, 130, 130}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.version) + " " + std::to_string(k.length));
        uint8_t* r = Stored(*Aufmass, k.length);
        Set<int32_t>(r, 5, 7);
        // A row of 80 bytes ends before the header id at offset 80. There the conversion has to
        // supply NoId, while the longer rows must keep their 33.
        if (k.length >= 84) Set<int32_t>(r, 80, 33);
        // Marks what lies beyond byte 100, which concerns just the 130-byte row. The check of byte
        // 108 below tells from it whether the price step has written over existing data.
        for (int32_t b = 100; b < k.length; ++b) r[b] = 0xAB;
        ASSERT_TRUE(Aufmass->Convert(k.version));
        r = Current(*Aufmass);
        EXPECT_EQ(At<int32_t>(r, 0), k.lengthAfter);
        EXPECT_EQ(At<int32_t>(r, 5), 7);
        EXPECT_EQ(At<int32_t>(r, 80), k.version < 739 ? NoId : 33);
        // Rows of 80 and 84 bytes end before byte 90, so the conversion has to set it to 1. The
        // longer rows brought their own value and are not checked for it.
        if (k.length <= 90) {
            EXPECT_EQ(r[90], 1);
        }
        // The billing price with its zeros takes bytes 100 to 116, so the dividing line is a
        // length of 117: shorter rows get a fresh price, the one of 130 keeps its own.
        if (k.length < 117) {
            // The billing price: amount 0, currency -1, zeros behind it.
            EXPECT_EQ(At<double>(r, 100), 0.0);
            EXPECT_EQ(At<int16_t>(r, 108), -1);
            for (size_t b = 110; b < 117; ++b) EXPECT_EQ(r[b], 0) << b;
        } else {
            EXPECT_EQ(r[108], 0xAB);  // a row long enough keeps what it holds
        }
    }
}

TEST_F(MeasurementConversion, HeaderVersionsGiveTheAmountPatterns) {
    // A start version per step of the chain: header 808 runs all of them, 810 and 811 skip the
    // earlier ones, 812 has nothing to do. The stamp goes straight to the last version, not up by
    // one per step.
    struct Case {
        TStdTB* table;
        int version;
        uint16_t stamped;  // 0: left as it was
        int32_t length;
    } cases[] = {{Header.get(), 808, 812, 272}, {Header.get(), 810, 812, 272}, {Header.get(), 811, 812, 272},
                 {Header.get(), 812, 0, 0},     {Aufmass.get(), 808, 809, 176}, {Aufmass.get(), 809, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.table->ClassName() + " " + std::to_string(k.version));
        // The pattern 0x5A shows which bytes a step has written: a field still reading 0x5A5A was
        // left alone.
        std::vector<uint8_t> row(1264, 0x5A);
        // Both headers are views of the same bytes, so the conversion works in place. The values 1
        // and 2 set next can come from no real conversion and show later whether version and
        // length were stamped.
        TDbEntityHeader2600 before(row.data()), after(row.data());
        after.SetVersion(1);
        after.SetRecLen(2);
        // The answer is True even where there is nothing to convert, as for header 812. Success
        // therefore does not mean that the row was changed; the stamp tells that.
        ASSERT_TRUE(k.table->ConvertRecord(k.version, before, after));
        EXPECT_EQ(after.GetVersion(), k.stamped ? k.stamped : 1);
        EXPECT_EQ(after.GetRecLen(), k.stamped ? k.length : 2);
        const uint8_t* r = row.data();
        if (k.table == Header.get()) {
            const uint64_t prognose = At<uint64_t>(r, offsetof(H, PrognoseGesamt));
            EXPECT_EQ(prognose, k.version < 809 ? 0x8000000000000000u : 0x5A5A5A5A5A5A5A5Au);
            // For version 812 the checks end here, after the stamp and the forecast have been seen
            // unchanged. The ones below expect values that only a conversion writes.
            if (!k.stamped) continue;
            EXPECT_EQ(At<uint16_t>(r, offsetof(H, BlattNrStart)), k.version < 811 ? 0 : 0x5A5A);
            EXPECT_EQ(At<uint32_t>(r, offsetof(H, CurRebAddress)), k.version < 811 ? 0u : 0x5A5A5A5Au);
            // A converted row gets another bit pattern here than a new one, whose current amount
            // is zero. The two must not be brought into line by using InitRecord's default in the
            // conversion.
            EXPECT_EQ(At<uint64_t>(r, offsetof(H, AufmassAktuell)), 0x43E0000000000000u);
            EXPECT_EQ(At<int16_t>(r, offsetof(H, AufmassAktuell) + 8), -1);
            for (size_t b = offsetof(H, Reserve); b < sizeof(H); ++b) EXPECT_EQ(r[b], 0) << b;
        } else if (k.stamped) {
            EXPECT_EQ(At<uint64_t>(r, offsetof(A, GPPrognose)), 0x8000000000000000u);
            EXPECT_EQ(At<int16_t>(r, offsetof(A, GPPrognose) + 8), -1);
            EXPECT_EQ(r[offsetof(A, Status)], 0);
            EXPECT_EQ(r[offsetof(A, Status) + 1], 0x5A);  // the reserve is not touched
        }
    }
}

TEST_F(MeasurementConversion, DetailRowsOfOldVariables) {
    // A 19-byte row of 764 grows to 28 bytes of zeros; rows of 802 lose values close to zero.
    uint8_t* r = Stored(*Flri, 19);
    // Old detail rows have the variable's id at 5, one byte each at 17 and 18, and end at 19. The
    // growth to 28 adds two floats at 19 and 23 and one byte at 27.
    Set<int32_t>(r, 5, 61);
    r[17] = 1;
    r[18] = 'R';
    ASSERT_TRUE(Flri->Convert(764));
    r = Current(*Flri);
    EXPECT_EQ(At<int32_t>(r, 0), 28);
    EXPECT_EQ(At<int32_t>(r, 5), 61);
    // The border lies between 0.0001 and 0.0002, whatever the sign. A first value near zero takes
    // the second with it, as -0.0001 and 2.0 become 0 and 0; a second value near zero goes alone,
    // as 1.5 and -0.0001 become 1.5 and 0.
    struct Case {
        float first, second;
        float firstAfter, secondAfter;
        bool changed;
    } cases[] = {{0.00005f, 3.0f, 0, 0, true}, {1.5f, 2.0f, 1.5f, 2.0f, false}, {1.5f, -0.0001f, 1.5f, 0, true},
                 {-0.0001f, 2.0f, 0, 0, true}, {0.0002f, 0.0002f, 0.0002f, 0.0002f, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.first) + " " + std::to_string(k.second));
        r = Stored(*Flri, 28);
        r[17] = 1;
        r[18] = 'R';
        Set<float>(r, 19, k.first);
        Set<float>(r, 23, k.second);
        r[27] = 7;
        ASSERT_TRUE(Flri->Convert(802));
        r = Current(*Flri);
        EXPECT_EQ(At<float>(r, 19), k.firstAfter);
        EXPECT_EQ(At<float>(r, 23), k.secondAfter);
        // Losing a value has two side effects: byte 27 goes to 0 and byte 18 turns from 'R' to
        // 'a'. A row that keeps both values keeps these bytes too.
        EXPECT_EQ(r[27], k.changed ? 0 : 7);
        EXPECT_EQ(r[18], k.changed ? 'a' : 'R');
    }
    // A row of another length is left alone.
    r = Stored(*Flri, 30);
    Set<float>(r, 19, 0.00001f);
    r[18] = 'R';
    ASSERT_TRUE(Flri->Convert(802));
    EXPECT_EQ(At<float>(Current(*Flri), 19), 0.00001f);
    EXPECT_EQ(Current(*Flri)[18], 'R');
}

TEST_F(Measurements, DumpLines) {
    // Header 2 is stored before header 1, so that a dump in the order of storage would fail the
    // check of the first line.
    Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(2, 40, 1));
    Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(1, 40, 2));
    // The list starts with a line in it to show that Dump replaces the content: 3 lines are the
    // heading and two headers, without "old". The second Dump into the same list below relies on
    // this too.
    TStrings lines{"old"};
    Header->Dump(lines, ';');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], H::FieldNames(';'));
    H one = New<TTbAufmassHeader, H>();
    ASSERT_EQ(Header->GetRec(&one, '1', Id11(1)), 0);
    EXPECT_EQ(lines[1], one.AsString(';'));  // in the order of index '1'
    // The fields run id 1, bill 40, running number 2, then the invoice. An unset one is printed as
    // the number of NoId, 2147483647, and not left empty.
    EXPECT_NE(lines[1].find(";1;40;2;2147483647;"), std::string::npos);
    A a = Row(7, 300, 2);
    a.AufmassNr = "A-1";
    Put<TTbAufmass>(LvExDb.get(), a);
    Aufmass->Dump(lines, ';');
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], A::FieldNames(';'));
    EXPECT_NE(lines[1].find("A-1"), std::string::npos);
    H h = New<TTbAufmassHeader, H>();
    // CurrentRecordToString takes no row; it prints the one the table object read last. This read
    // makes header 2 current, and 17 characters are the class name and its tab.
    ASSERT_EQ(Header->GetRec(&h, '1', Id11(2)), 0);
    const std::string text = static_cast<TTbAufmassHeader&>(*Header).CurrentRecordToString();
    EXPECT_EQ(text.substr(0, 17), "TTbAufmassHeader\t");
    EXPECT_NE(text.find("ID: 2\t"), std::string::npos);
}

// ---- Deletes ----

TEST_F(Measurements, DeletingAHeaderTakesExactlyItsRowsWithTheirTextsAndRelations) {
    Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(1, 40, 1));
    Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(2, 40, 2));
    Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(3, 41, 1));
    // Rows 10 and 12 share position 300 but not the header, and row 13 belongs to a header of
    // another bill. A delete that went by position or by bill would take one of them.
    Put<TTbAufmass>(LvExDb.get(), Row(10, 300, 1));
    Put<TTbAufmass>(LvExDb.get(), Row(11, 301, 1));
    Put<TTbAufmass>(LvExDb.get(), Row(12, 300, 2));
    Put<TTbAufmass>(LvExDb.get(), Row(13, 300, 3));
    Put<TTbATBeziehung>(LvExDb.get(), RelationRow(50, 10, 800));
    Put<TTbATBeziehung>(LvExDb.get(), RelationRow(51, 13, 800));
    PutText(10, 'M');
    PutText(13, 'M');

    EXPECT_TRUE(Header->DeleteRec('1', Id11(1)));
    EXPECT_EQ(Keys<TTbAufmassHeader>(LvExDb.get()), (std::vector<std::string>{Id11(2), Id11(3)}));
    EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()), (std::vector<std::string>{Id11(12), Id11(13)}));
    EXPECT_EQ(Keys<TTbATBeziehung>(LvExDb.get()), (std::vector<std::string>{Id11(51)}));
    EXPECT_EQ(TextOwners(), (std::vector<std::string>{Id11(13) + "M"}));
    // Deleting one header through its table asks for the documents of its rows, kind 'J', but
    // makes no call of kind 'R' for the header itself. DeleteAufmassHeaderRecs below does make
    // that one.
    EXPECT_EQ(DocumentCalls, (std::vector<std::string>{"2 " + Id11(10) + "J ab", "2 " + Id11(11) + "J ab"}));
    // A header that cannot be read deletes nothing.
    EXPECT_FALSE(Header->DeleteRec('1', Id11(1)));
    EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()).size(), 2u);

    // The bill's delete takes both of its headers with their 'R' documents and rows.
    DocumentCalls.clear();
    Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(4, 40, 3));
    Put<TTbAufmass>(LvExDb.get(), Row(14, 302, 4));
    // The key is just the first part of index '2', bill 40 without a running number, so it covers
    // headers 2 and 4. The calls below show the walk going from the last key back: running number
    // 3 (header 4) before number 2, each header's documents before those of its rows.
    EXPECT_TRUE(DeleteAufmassHeaderRecs('2', Id11(40)));
    EXPECT_EQ(Keys<TTbAufmassHeader>(LvExDb.get()), (std::vector<std::string>{Id11(3)}));
    EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()), (std::vector<std::string>{Id11(13)}));
    EXPECT_EQ(DocumentCalls, (std::vector<std::string>{"2 " + Id11(4) + "R cd", "2 " + Id11(14) + "J ab",
                                                       "2 " + Id11(2) + "R cd", "2 " + Id11(12) + "J ab"}));
}

TEST_F(Measurements, DeletingRowsOfAPositionAndTheRowAlone) {
    for (int32_t id : {10, 11, 12}) {
        Put<TTbAufmass>(LvExDb.get(), Row(id, id == 12 ? 301 : 300, 1));
        // The relation's id is the row's id plus 40, so relation 50 belongs to row 10, 51 to row
        // 11 and 52 to row 12.
        Put<TTbATBeziehung>(LvExDb.get(), RelationRow(id + 40, id, 800));
        PutText(id, 'M');
    }
    // One row of the position, then the other: each with its texts, documents and relations.
    EXPECT_TRUE(TTbAufmass::DeleteRecs('2', Id11(301)));
    EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()), (std::vector<std::string>{Id11(10), Id11(11)}));
    EXPECT_EQ(Keys<TTbATBeziehung>(LvExDb.get()), (std::vector<std::string>{Id11(50), Id11(51)}));
    EXPECT_EQ(TextOwners(), (std::vector<std::string>{Id11(10) + "M", Id11(11) + "M"}));
    // Index '9' takes the row and leaves its texts and relations.
    EXPECT_TRUE(Aufmass->DeleteRec('9', Id11(10)));
    EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()), (std::vector<std::string>{Id11(11)}));
    EXPECT_EQ(Keys<TTbATBeziehung>(LvExDb.get()), (std::vector<std::string>{Id11(50), Id11(51)}));
    EXPECT_EQ(TextOwners(), (std::vector<std::string>{Id11(10) + "M", Id11(11) + "M"}));
    // An empty key is an error for a single row but not for the walks below, which answer True to
    // a wildcard and leave the table as it is.
    EXPECT_FALSE(Aufmass->DeleteRec('9', ""));
    // A wildcard deletes nothing.
    EXPECT_TRUE(TTbAufmass::DeleteRecs('2', ""));
    EXPECT_TRUE(TTbAufmass::DeleteRecs('2', K("#####")));
    EXPECT_TRUE(DeleteATBeziehungRecs('3', ""));
    EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()).size(), 1u);
    EXPECT_TRUE(TTbAufmass::DeleteRecs('1', Id11(11)));
    EXPECT_TRUE(Keys<TTbAufmass>(LvExDb.get()).empty());
    // Relation 51 went with row 11. Relation 50 stays although row 10 is gone, because index '9'
    // had removed that row without its relations.
    EXPECT_EQ(Keys<TTbATBeziehung>(LvExDb.get()), (std::vector<std::string>{Id11(50)}));
    // A failed delete stops the walk with False.
    Put<TTbAufmass>(LvExDb.get(), Row(20, 300, 1));
    Put<TTbAufmass>(LvExDb.get(), Row(21, 300, 1));
    // One failure is scripted, for the first delete. Both rows are still there afterwards, so the
    // walk did not go on to the second one after the failure.
    LvExDb->DeleteFailures = {4625};
    EXPECT_FALSE(TTbAufmass::DeleteRecs('2', Id11(300)));
    EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()).size(), 2u);
}

TEST_F(Measurements, TheRowsOfAPositionOrHeaderGoAsOneBatchEachLockedWithItsDocuments) {
    const auto documents = [](int32_t id) { return std::vector<std::string>{"2 " + Id11(id) + "J ab"}; };
    int round = 0;
    for (const TBatchCase& c : kBatchCases) {
        // The counter is raised before it is tested, so the first case runs by position ('2'), the
        // second by header ('6') and so on. All rows have both position 300 and header 1, which
        // makes the expected order the same either way.
        const char index = ++round % 2 ? '2' : '6';  // by position and by header in turn
        DocumentCalls.clear();
        // The watch writes the locks into the same list as the document calls, so one comparison
        // covers the order of both. It lives until the end of the round and has to be made after
        // the list is emptied.
        const TLockWatch locks(DocumentCalls);
        // Position 300 and header 1: both indexes list the rows by their ids.
        std::vector<int32_t> order;
        for (int n = 0; n < c.Count; ++n) {
            order.push_back(1001 + n);
            Put<TTbAufmass>(LvExDb.get(), Row(order.back(), 300, 1));
        }
        const std::vector<int32_t> neighbours{5001, 5002};  // of another position and header
        for (int32_t id : neighbours) Put<TTbAufmass>(LvExDb.get(), Row(id, 301, 2));
        c.ScriptFailure(*LvExDb, 4625);
        Findings.clear();
        const std::string owner = Id11(index == '2' ? 300 : 1);

        // FailingDelete counts from 1 and 0 stands for a round without a failure, so True is
        // expected just then.
        EXPECT_EQ(TTbAufmass::DeleteRecs(index, owner), c.FailingDelete == 0) << c.What;
        // A lock before every row, however small the batch, then the row's documents, then the
        // row; the failed one's documents are gone, the row stays.
        EXPECT_EQ(DocumentCalls, c.Events(order, true, documents)) << c.What;
        EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()), c.KeysLeft(order, neighbours)) << c.What;
        c.ExpectFindings(Findings, order);

        // The second run removes the rows a scripted failure left behind. In rounds without a
        // failure there is nothing left to delete, and that answers True as well.
        EXPECT_TRUE(TTbAufmass::DeleteRecs(index, owner)) << c.What;
        // Index '1' walks by the last key.
        DocumentCalls.clear();
        for (int32_t id : neighbours) EXPECT_TRUE(TTbAufmass::DeleteRecs('1', Id11(id))) << c.What;
        EXPECT_EQ(DocumentCalls, (TBatchCase{2, 0, ""}.Events(neighbours, true, documents))) << c.What;
        // The next round stores rows with the same ids again, so each round has to leave the table
        // empty.
        EXPECT_TRUE(Keys<TTbAufmass>(LvExDb.get()).empty()) << c.What;
    }
}

TEST_F(Measurements, DeletingAnInvoiceDetachesExactlyItsHeadersRowsAndCalculationLines) {
    // The lambda is called at once, so the row can be filled field by field and handed over as one
    // value. The invoice needs a stored row because it is deleted by its own key below.
    Put<TTbRechnung>(LvExDb.get(), [] {
        auto i = New<TTbRechnung, t_Rechnung_3200>();
        i.ID = 20;
        i.IdVertrag = 12;
        i.IdLv = 40;
        return i;
    }());
    Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(1, 40, 1, 20));
    Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(2, 40, 2, 20));
    Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(3, 40, 3, 21));
    Put<TTbAufmass>(LvExDb.get(), Row(10, 300, 1, 20, 12));
    Put<TTbAufmass>(LvExDb.get(), Row(11, 300, 2, 20, 12));
    Put<TTbAufmass>(LvExDb.get(), Row(12, 300, 3, 21, 12));
    A settled = Row(13, 300, 3, 21, 12);
    // Row 13 mentions invoice 20 just in this field. A detaching that searched the settled invoice
    // as well would change it, and the check after the delete would show that.
    settled.IDRechnungAbgerechnet = 20;  // settled with the invoice, billed in another
    Put<TTbAufmass>(LvExDb.get(), settled);
    for (int32_t id : {30, 31, 32}) {
        auto line = New<TTbRebAnsatz, t_RebAnsatz>();
        line.ID = id;
        line.IdBezug = 300;
        line.KzBezug = 'P';
        line.SzBezug = static_cast<uint16_t>(id);
        line.IdRechnung = id == 32 ? 21 : 20;
        Put<TTbRebAnsatz>(AnsatzDb.get(), line);
    }
    auto lineLinks = [this] {
        std::vector<std::string> out;
        TStdTBPtr lines(TTbRebAnsatz::Create(AnsatzDb->Interface()));
        auto l = New<TTbRebAnsatz, t_RebAnsatz>();
        for (const std::string& k : Keys<TTbRebAnsatz>(AnsatzDb.get())) {
            EXPECT_EQ(lines->GetRec(&l, '1', k), 0);
            out.push_back(std::to_string(l.ID) + ":" + (l.IdRechnung == NoId ? "-" : std::to_string(l.IdRechnung)));
        }
        return out;
    };
    // Header 1 is copied before the delete, as there is nothing to compare with afterwards.
    H before = New<TTbAufmassHeader, H>();
    ASSERT_EQ(Header->GetRec(&before, '1', Id11(1)), 0);

    TStdTBPtr invoices(TTbRechnung::Create(LvExDb->Interface()));
    EXPECT_TRUE(invoices->DeleteRec('1', Id11(20)));
    EXPECT_EQ(HeaderLinks(), (std::vector<std::string>{"1:-", "2:-", "3:21"}));
    EXPECT_EQ(RowLinks(), (std::vector<std::string>{"10:-:12", "11:-:12", "12:21:12", "13:21:12"}));
    EXPECT_EQ(lineLinks(), (std::vector<std::string>{"30:-", "31:-", "32:21"}));
    // Every other field of a detached header stays.
    H after = New<TTbAufmassHeader, H>();
    ASSERT_EQ(Header->GetRec(&after, '1', Id11(1)), 0);
    // The copy gets the one change that is expected, so the rest can be compared in a single step.
    // The first 48 bytes are left out, as writing a row may change what stands before its own
    // fields.
    before.IdRechnung = NoId;
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&before) + 48, reinterpret_cast<uint8_t*>(&after) + 48, sizeof(H) - 48), 0);
    // A row only settled with the invoice keeps that reference.
    A s = New<TTbAufmass, A>();
    ASSERT_EQ(Aufmass->GetRec(&s, '1', Id11(13)), 0);
    EXPECT_EQ(+s.IDRechnungAbgerechnet, 20);

    // A contract detaches its rows' contract and leaves their invoices; another kind changes nothing.
    EXPECT_TRUE(UnlinkAufmassRecs(Id11(12), 'X'));
    EXPECT_EQ(RowLinks(), (std::vector<std::string>{"10:-:12", "11:-:12", "12:21:12", "13:21:12"}));
    EXPECT_TRUE(UnlinkAufmassRecs(Id11(12), 'V'));
    EXPECT_EQ(RowLinks(), (std::vector<std::string>{"10:-:-", "11:-:-", "12:21:-", "13:21:-"}));
}

TEST_F(Measurements, AnUnlinkStopsAtAFailedWriteOrLock) {
    // The walk took the last row again after each write, taking for granted that the write moved
    // it out of the filter: a failed write looped for ever and a failed lock was not looked at.
    for (int32_t id : {10, 11, 12}) Put<TTbAufmass>(LvExDb.get(), Row(id, 300, 1, 20));
    for (int32_t id : {1, 2}) Put<TTbAufmassHeader>(LvExDb.get(), HeaderRow(id, 40, int16_t(id), 20));
    // A single failure is scripted and used up by the next write, so it has to be set again for
    // the headers. The rows keep invoice 20 throughout: the walk gives up at the first write and
    // does not try the remaining ones.
    LvExDb->UpdateFailures = {4625};
    EXPECT_FALSE(UnlinkAufmassRecs(Id11(20), 'R'));
    EXPECT_EQ(RowLinks(), (std::vector<std::string>{"10:20:-", "11:20:-", "12:20:-"}));
    LvExDb->UpdateFailures = {4625};
    EXPECT_FALSE(UnlinkAufmassHeaderRecs(Id11(20)));
    EXPECT_EQ(HeaderLinks(), (std::vector<std::string>{"1:20", "2:20"}));
    // A walk that leaves early has to give the database lock back as well; one that stayed locked
    // would show here as a count above 0.
    EXPECT_EQ(LvExDb->LockCount, 0);  // unlocked in every case

    // Unlike the write failure, this result stays until it is set back, so it holds for both
    // calls. Set back too late, it would also make the good runs at the end fail.
    LvExDb->LockDbResult = 4319;
    EXPECT_FALSE(UnlinkAufmassRecs(Id11(20), 'R'));
    EXPECT_FALSE(UnlinkAufmassHeaderRecs(Id11(20)));
    EXPECT_EQ(RowLinks(), (std::vector<std::string>{"10:20:-", "11:20:-", "12:20:-"}));
    EXPECT_EQ(HeaderLinks(), (std::vector<std::string>{"1:20", "2:20"}));
    LvExDb->LockDbResult = 0;

    // Wildcards and keys of the wrong length change nothing.
    Findings.clear();
    // A key that begins with a filler or is empty counts as a wildcard and answers True; one
    // character too many answers False. Each of the four calls leaves one finding, which is the
    // only trace of the first three.
    EXPECT_TRUE(UnlinkAufmassRecs("", 'R'));
    EXPECT_TRUE(UnlinkAufmassRecs(K("#0000000020"), 'R'));
    EXPECT_TRUE(UnlinkAufmassHeaderRecs(K("###########")));
    EXPECT_FALSE(UnlinkAufmassHeaderRecs(Id11(20) + "X"));
    EXPECT_EQ(Findings.size(), 4u);
    EXPECT_EQ(RowLinks(), (std::vector<std::string>{"10:20:-", "11:20:-", "12:20:-"}));
    EXPECT_EQ(HeaderLinks(), (std::vector<std::string>{"1:20", "2:20"}));

    // The same calls that failed above now succeed, so a stopped walk leaves the rows in a state
    // from which it can be run again.
    EXPECT_TRUE(UnlinkAufmassRecs(Id11(20), 'R'));
    EXPECT_TRUE(UnlinkAufmassHeaderRecs(Id11(20)));
    EXPECT_EQ(RowLinks(), (std::vector<std::string>{"10:-:-", "11:-:-", "12:-:-"}));
    EXPECT_EQ(HeaderLinks(), (std::vector<std::string>{"1:-", "2:-"}));
}

TEST_F(Measurements, PositionRowOfAHeader) {
    Put<TTbAufmass>(LvExDb.get(), Row(10, 300, 1));
    Put<TTbAufmass>(LvExDb.get(), Row(11, 300, 2));
    Put<TTbAufmass>(LvExDb.get(), Row(12, 301, 3));
    auto& t = static_cast<TTbAufmass&>(*Aufmass);
    // Position and header have to match in the same row. Header 3 exists for position 301 only, so
    // asking for it with 300 gives NoId, as does leaving either id unset.
    EXPECT_EQ(t.GetAufmassPositionsId(300, 2), 11);
    EXPECT_EQ(t.GetAufmassPositionsId(300, 1), 10);
    EXPECT_EQ(t.GetAufmassPositionsId(300, 3), NoId);
    EXPECT_EQ(t.GetAufmassPositionsId(NoId, 1), NoId);
    EXPECT_EQ(t.GetAufmassPositionsId(300, NoId), NoId);
}

TEST_F(Measurements, TwinsOfOneIdBecomeOneAndTheKeptTwinKeepsItsTextsAndRelations) {
    // The twin used to be deleted through index '1' with its cascade, keyed by the id both share:
    // the kept row lost its texts and relations, and the key found either twin.
    A small = Row(10, 300, 1);
    small.IstMenge = 5;
    A large = Row(10, 300, 1);
    large.IstMenge = 7;
    // The larger quantity is stored first, so the choice between the twins has to come from the
    // quantity and not from the order in which they were written.
    Put<TTbAufmass>(LvExDb.get(), large);
    Put<TTbAufmass>(LvExDb.get(), small);
    Put<TTbAufmass>(LvExDb.get(), Row(11, 300, 2));
    Put<TTbAufmass>(LvExDb.get(), Row(12, 301, 2));
    Put<TTbATBeziehung>(LvExDb.get(), RelationRow(50, 10, 800));
    PutText(10, 'M');

    auto& t = static_cast<TTbAufmass&>(*Aufmass);
    TPointerList rows;
    // Fetching the batch also cleans the table: three rows are stored for position 300, two are
    // returned and one of the twins is deleted on the way. A call that looks like a mere read can
    // therefore change data.
    ASSERT_TRUE(t.GetBatchForIdLvBeschr(300, &rows));
    ASSERT_EQ(rows.size(), 2u);
    // The list holds bare pointers to rows, so the fields are read by their offset in A.
    EXPECT_EQ(At<int32_t>(static_cast<uint8_t*>(rows[0]), offsetof(A, ID)), 10);
    EXPECT_EQ(At<double>(static_cast<uint8_t*>(rows[0]), offsetof(A, IstMenge)), 5.0);
    EXPECT_EQ(At<int32_t>(static_cast<uint8_t*>(rows[1]), offsetof(A, ID)), 11);
    // One row of id 10 is left, the one of quantity 5, with its texts and relations.
    EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()), (std::vector<std::string>{Id11(10), Id11(11), Id11(12)}));
    A kept = New<TTbAufmass, A>();
    ASSERT_EQ(Aufmass->GetRec(&kept, '1', Id11(10)), 0);
    EXPECT_EQ(kept.IstMenge, 5.0);
    EXPECT_EQ(Keys<TTbATBeziehung>(LvExDb.get()), (std::vector<std::string>{Id11(50)}));
    EXPECT_EQ(TextOwners(), (std::vector<std::string>{Id11(10) + "M"}));
    EXPECT_TRUE(DocumentCalls.empty());

    // Equal quantities: the later one goes; a list of one position without twins stays whole.
    ASSERT_TRUE(t.GetBatchForIdLvBeschr(301, &rows));
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_FALSE(t.GetBatchForIdLvBeschr(302, &rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(t.GetBatchForIdLvBeschr(NoId, &rows));
    EXPECT_FALSE(t.GetBatchForIdLvBeschr(300, nullptr));
}

TEST_F(Measurements, PlausibilityOfANewRow) {
    Put<TTbAufmass>(LvExDb.get(), Row(10, 300, 1));
    auto& t = static_cast<TTbAufmass&>(*Aufmass);
    struct Case {
        A row;
        std::string key;
        std::vector<std::string> findings;
    } cases[] = {
        {Row(NoId, 300, 2), "", {}},
        {Row(NoId, 300, 1), "", {kAufmassDuplicate}},
        {Row(10, 300, 1), Id11(10), {}},  // the row itself, written again
        {Row(NoId, NoId, 1), "", {kAufmassWithoutPosition}},
        {Row(NoId, 300, NoId), "", {kAufmassWithoutHeader}},
        {Row(NoId, NoId, NoId), "", {kAufmassWithoutHeader, kAufmassWithoutPosition}},
    };
    for (Case& k : cases) EXPECT_EQ(t.PlausibilityFindings(&k.row, '1', k.key), k.findings) << k.key;
    // The checks never block a write.
    const bool oldSwitch = DebugSwitch;
    DebugSwitch = true;
    A twin = Row(NoId, 300, 1);
    // The twin has the position and header of row 10 and is still stored under a new id: the
    // finding is reported but the save returns a key.
    EXPECT_FALSE(Aufmass->UpDateRec(&twin, '1', "").empty());
    DebugSwitch = oldSwitch;
    EXPECT_EQ(Keys<TTbAufmass>(LvExDb.get()).size(), 2u);
}

// The duplicate test reads the position's rows as one batch: a batch that could not be read is
// no proof that there is no twin, and the test says it was not made.
TEST_F(Measurements, ADuplicateTestThatCannotReadItsRowsSaysSo) {
    Put<TTbAufmass>(LvExDb.get(), Row(10, 300, 1));
    auto& t = static_cast<TTbAufmass&>(*Aufmass);
    // Header 2 makes this row no duplicate of row 10. The control case therefore has no finding,
    // and one in the other cases can come from the failed read alone.
    const A fresh = Row(NoId, 300, 2);
    const std::string unread = WalkFailureText(kAufmassDuplicateUnread, 4320);
    struct Case {
        const char* what;
        int batchFailure;
        int failAt;  // the read of the script that fails
        std::vector<std::string> findings;
    } cases[] = {
        {"control", 0, 0, {}},
        {"the batch read fails", 4320, 0, {unread}},
        {"the first read fails", 0, 1, {unread}},
    };
    for (const Case& c : cases) {
        // Both ways to fail are set in each case, so nothing remains of the case before; 0
        // switches either off. Both have to end in the same text with status 4320.
        LvExDb->BatchFailure = c.batchFailure;
        LvExDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        // The check takes a pointer to a row it may change, so each case works on its own copy.
        A row = fresh;
        EXPECT_EQ(t.PlausibilityFindings(&row, '1', ""), c.findings) << c.what;
    }
    LvExDb->BatchFailure = 0;
    LvExDb->ReadScript.reset();
}

// ---- Forms from the form folder ----

class FormFiles : public Measurements {
protected:
    std::string Dir;
    void SetUp() override {
        Measurements::SetUp();
        // mkdtemp replaces the six X in place and creates the folder, hence a string of its own
        // with writable data. Each test gets a new name, so tests running at the same time do not
        // see each other's files.
        std::string pattern = (fs::temp_directory_path() / "nim-forms-XXXXXX").string();
        Dir = mkdtemp(pattern.data());
        Dir += "/";
        // The forms lie one level below the temporary folder, which leaves room beside them for a
        // file that a link can point to outside the form folder.
        fs::create_directories(Dir + "forms");
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so the base class
        // is torn down even if a file cannot be removed.
        std::error_code ec;
        fs::remove_all(Dir, ec);
        Measurements::TearDown();
    }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(Dir + "forms/" + name, std::ios::binary) << bytes;
    }
    // Builds the head of a form file with a wide title: two 16-bit marks of value 2, the text from
    // byte 4 on, zeros up to `size`. Text that does not fit is cut: 158 bytes leave 154, or 77
    // characters, so of 90 'W' 77 are written.
    static std::string Unicode(const std::u16string& text, size_t size) {
        std::string b(size, '\0');
        const uint16_t mark = 2;
        std::memcpy(b.data(), &mark, 2);
        std::memcpy(b.data() + 2, &mark, 2);
        std::memcpy(b.data() + 4, text.data(), std::min(text.size() * 2, size - 4));
        return b;
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        t_Formular f = New<TTbFormular, t_Formular>();
        std::string filter;
        // Walks index '1', so the rows come by id, which is the order in which they were given
        // their numbers. Each key read moves f to its row.
        for (std::string k = Formular->GetFirstKey(&f, '1', '1', filter, true); !k.empty();
             k = Formular->GetNextKey(&f, '1', '1', filter, true))
            out.push_back(Shown(std::string(1, f.TYP) + std::string(1, f.ART)) + " " + f.Datei.Str() + " \"" + f.Titel.Str() + "\"");
        return out;
    }
};

TEST_F(FormFiles, EveryFormFileGivesARowWithItsTitle) {
    Write("Schlussrechnung.YZS", Unicode(u"Schlussrechnung f\u00fcr den Auftraggeber", 158));
    // The narrow form of a title: 154 bytes without marks, one byte per character, the text ended
    // by the first zero.
    std::string ansi(154, '\0');
    std::memcpy(ansi.data(), "Abschlag", 8);
    Write("ab.yza", ansi);
    Write("kurz.YZT", std::string(100, 'x'));           // cut short: no title
    Write("leer.YZG", "");                                // empty: no title
    Write("lang.YZE", Unicode(std::u16string(90, u'W'), 158));  // a title longer than the field
    Write("drei.YZ", Unicode(u"Drei", 158));             // three characters: no payment kind
    Write("zwei.Y", Unicode(u"Zwei", 158));              // too short an extension: no row
    Write("fremd.txt", Unicode(u"Fremd", 158));          // another kind of file: not looked at
    // A folder with a form's extension, to show that the name alone does not make a row.
    fs::create_directories(Dir + "forms/ordner.YZV");   // not a file
    std::ofstream(Dir + "outside.YZR") << "x";
    fs::create_symlink(Dir + "outside.YZR", Dir + "forms/link.YZR");   // a link out of the folder
    fs::create_symlink("ab.yza", Dir + "forms/inside.YZO");            // a link within it
    fs::create_symlink("fehlt.YZA", Dir + "forms/tot.YZA");            // a link to nothing

    auto& t = static_cast<TTbFormular&>(*Formular);
    const auto reports = t.InitTableFrom(Dir + "forms");
    std::vector<std::string> shown;
    for (const auto& r : reports) shown.push_back(r.File + ": " + r.What);
    // Files without a usable title are reported but still get a row, as kurz and leer do. The
    // links leading nowhere or outside, the folder and the short extension are reported and get
    // none.
    EXPECT_EQ(shown, (std::vector<std::string>{"kurz.YZT: " + std::string(kFormNoTitle),
                                               "leer.YZG: " + std::string(kFormNoTitle),
                                               "link.YZR: " + std::string(kFormLinkOutside),
                                               "ordner.YZV: " + std::string(kFormNotAFile),
                                               "tot.YZA: " + std::string(kFormLinkOutside),
                                               "zwei.Y: " + std::string(kFormShortExtension)}));
    // In the order of the names' bytes; the letters of the extension as they stand.
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "ZS Schlussr \"Schlussrechnung f\xFCr den Auftraggeber\"", "za ab \"Abschlag\"",
                          "Z# drei \"Drei\"", "ZO inside \"Abschlag\"", "ZT kurz \"\"",
                          "ZE lang \"" + std::string(70, 'W') + "\"", "ZG leer \"\""}));
    // A table holding a row stays as it is.
    Write("neu.YZA", Unicode(u"Neu", 158));
    // The empty answer also shows that the folder was not looked at again, since the six files
    // reported before are still there.
    EXPECT_TRUE(t.InitTableFrom(Dir + "forms").empty());
    EXPECT_EQ(Rows().size(), 7u);
}

// Only a table known to be empty is filled: one whose rows could not be read may hold them, and
// filling it would give every form a second row.
TEST_F(FormFiles, ATableWhoseRowsCannotBeReadIsNotFilled) {
    Write("Schlussrechnung.YZS", Unicode(u"Schluss", 158));
    auto& t = static_cast<TTbFormular&>(*Formular);
    // One failed read followed by good ones must stop the filling just as a lasting failure does;
    // otherwise a second attempt would find the table empty and fill it.
    for (const bool fromThenOn : {false, true}) {
        RvFormDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = 1, .FromThenOn = fromThenOn});
        const auto reports = t.InitTableFrom(Dir + "forms");
        ASSERT_EQ(reports.size(), 1u) << fromThenOn;
        EXPECT_EQ(reports[0].What, kFormTableUnread);
        EXPECT_EQ(reports[0].Status, 4320);
        // The count of inserts is checked and not the rows, because reading them would run into
        // the scripted failure itself.
        EXPECT_EQ(RvFormDb->Inserts, 0) << fromThenOn;
    }
    ASSERT_FALSE(Host.Host->DebugLines.empty());
    EXPECT_NE(Host.Host->DebugLines.back().find("4320"), std::string::npos) << Host.Host->DebugLines.back();
    // Read, the empty table is filled as before.
    RvFormDb->ReadScript.reset();
    EXPECT_TRUE(t.InitTableFrom(Dir + "forms").empty());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"ZS Schlussr \"Schluss\""}));
}

TEST_F(FormFiles, AFileThatCannotBeReadGivesARowWithoutTitle) {
    // Permissions do not hold back the superuser, so the file would be read and get its title.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Write("gesperrt.YZA", Unicode(u"Gesperrt", 158));
    // No rights are given back afterwards: removing a file needs rights on its folder, not on the
    // file, so TearDown still succeeds.
    fs::permissions(Dir + "forms/gesperrt.YZA", fs::perms::none);
    auto& t = static_cast<TTbFormular&>(*Formular);
    const auto reports = t.InitTableFrom(Dir + "forms");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].What, kFormUnreadable);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"ZA gesperrt \"\""}));
}

// The head is taken as wide when both marks are 2 and as narrow otherwise. With 2 and 3 the bytes
// are read singly, so the title is the byte 02, ended by the zero behind it. Heads of 153 and 155
// bytes are refused, those of 154 and 158 accepted.
TEST(FormTitle, FirstBytesOfAFormFile) {
    struct Case {
        std::string head;
        bool title;
        std::string text;
    } cases[] = {
        {std::string(158, '\0'), true, ""},
        {std::string("\x02\x00\x02\x00T\x00i\x00", 8) + std::string(150, '\0'), true, "Ti"},
        {std::string("\x02\x00\x03\x00", 4) + std::string(154, 'a'), true, std::string("\x02", 1)},
        {std::string(153, 'a'), false, ""},
        {std::string(155, 'a'), false, ""},
        {std::string(154, 'a'), true, std::string(70, 'a')},
        {std::string("\x02\x00\x02\x00", 4) + std::string(154, 'b'), true, std::string(70, '?')},
    };
    for (const Case& k : cases) {
        // The title starts with old text, so a refused head has to clear it and not just answer
        // False. In the last case each pair of 'b' is one wide character without a narrow
        // counterpart and becomes '?'.
        std::string title = "old";
        EXPECT_EQ(FormTitleOf(k.head, title), k.title) << k.head.size();
        EXPECT_EQ(title, k.text) << k.head.size();
    }
    // The extension counts from the last dot and its Y may be small. A name without a dot is no
    // form file, even if it is just "Y".
    EXPECT_TRUE(IsFormFileName("a.YZA"));
    EXPECT_TRUE(IsFormFileName("a.b.yza"));
    EXPECT_FALSE(IsFormFileName("a.XYZ"));
    EXPECT_FALSE(IsFormFileName("Y"));
}

// ---- Detail rows ----

TEST_F(Measurements, DetailRowsDeleteByTheirVariable) {
    for (int32_t v : {61, 62}) {
        t_Flri d = New<TTbFlri, t_Flri>();
        d.IdVar = v;
        Put<TTbFlri>(TolvyDb.get(), d);
    }
    EXPECT_TRUE(DeleteFlriRecs('1', Id11(61)));
    EXPECT_EQ(Keys<TTbFlri>(TolvyDb.get()), (std::vector<std::string>{Id11(62)}));
    // An empty key deletes nothing and answers True; variable 62 has to survive this call for the
    // failed delete below to have a row to fail on.
    EXPECT_TRUE(DeleteFlriRecs('1', ""));
    TolvyDb->DeleteFailures = {4625};
    EXPECT_FALSE(DeleteFlriRecs('1', Id11(62)));
    EXPECT_EQ(Keys<TTbFlri>(TolvyDb.get()).size(), 1u);
}

}  // namespace
