// The catalogue description table: keys of its six indexes, the index-'5' value, defaults and
// save rules, the read rule, the check program, the currency pass, and the delete cascades in the
// project and the catalogue folder, the conversion of old records.

#include "CatalogueTestHost.h"

#include "foundation/GuidEx.h"
#include "foundation/PathHelpers.h"
#include "tables/boq/tb_Bauteilklasse.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_Einheit.h"
#include "tables/boq/tb_KatPreis.h"
#include "tables/boq/tb_StlbBauId.h"
#include "tables/boq/tb_StlbBauKopf.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/boq/tb_Texte.h"
#include "tables/boq/tb_Textzeile.h"
#include "tables/general/tb_Kostenverteilung.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {
using R = t_Beschr_DB_VERSION_201601;

// Fixture shared by the tests below. Each test gets a fresh table object on the project's
// catalogue database; the helpers fill the project folder or the catalogue folder, and list the
// rows left afterwards so that a delete can be compared with a computed expectation.
class Beschr : public CatalogueTest {
protected:
    // The catalogue databases of the project and of the catalogue folder, found by folder.
    TListedDatabases Listed{{KatDb.get(), "/data/project/"}, {KatalogDb.get(), "/data/catalogue/"}};
    // The table works on the project database only. Tests of the catalogue folder or of a special
    // database create a table of their own.
    TStdTBPtr Table{TTbBeschr::Create(KatDb->Interface())};
    // The cast is unchecked; it holds because Table is created by TTbBeschr::Create and is not
    // reassigned.
    TTbBeschr& B() { return static_cast<TTbBeschr&>(*Table); }
    // Views the table's own record buffer, not a copy. The next SetKeyString or Convert changes
    // what an earlier reference shows, so copy the record when a before-and-after comparison is
    // needed.
    const R& Cur() { return *static_cast<const R*>(B().GetDbRecord()); }

    // Starts from the table's defaults and sets just the fields that the keys of indexes '1', '2',
    // '3' and '5' are built from.
    static R Description(int32_t id, int32_t szKat = 0, char kind = 'P', std::string_view oz = "") {
        R r = New<TTbBeschr, R>();
        r.Id = id;
        r.SzKat = szKat;
        r.KzBeschr = kind;
        r.KatOZ = oz;
        return r;
    }

    // A description `id` with one row in each dependant table, in `db` (and texts in `texts`).
    void DescriptionWithDependants(TFakeStdDb* db, TFakeStdDb* texts, int32_t id) {
        Put<TTbBeschr>(db, Description(id));
        auto kopf = New<TTbStlbBauKopf, t_STLBBauKopf_DB_VERSION_3000>();
        kopf.IDBeschr = id;
        Put<TTbStlbBauKopf>(db, kopf);
        // Two rows for one description, so a delete that stops after the first match leaves a
        // visible remainder.
        for (int32_t n : {1, 2}) {
            auto stlbId = New<TTbStlbBauId, t_StlbBauId>();
            stlbId.IdBeschr = id;
            stlbId.StlbId1 = n;
            Put<TTbStlbBauId>(db, stlbId);
        }
        auto klasse = New<TTbBauteilklasse, t_Bauteilklasse>();
        klasse.IdBeschr = id;
        Put<TTbBauteilklasse>(db, klasse);
        for (int32_t project : {3, 4}) {
            auto price = New<TTbKatPreis, t_KatPreis>();
            // Derives a price id that stays unique between descriptions: description 7 gets 73 and
            // 74, description 70 gets 703 and 704.
            price.ID = id * 10 + project;
            price.IdBeschr = id;
            price.IdProjekt = project;
            Put<TTbKatPreis>(db, price);
        }
        // The kind stands before the id in this table's key, so one id prefix cannot reach both
        // rows; a delete has to go through the kinds.
        for (char kz : {'K', 'A'}) {
            auto cost = New<TTbKostenverteilung, t_Kostenverteilung>();
            cost.Kz = kz;
            cost.Id = id;
            cost.Nr = 1;
            Put<TTbKostenverteilung>(db, cost);
        }
        for (int32_t nr : {1, 2}) {
            t_TableT t{};
            t.IdBeschr = id;
            t.Nr = nr;
            Put<TTbTableT>(db, t);
        }
        // Only the text of kind 'K' belongs to the description as its short text. The row of kind
        // 'L' carries the same number but must survive the delete.
        for (char kz : {'K', 'L'}) {
            auto text = New<TTbTexte, t_Texte>();
            text.IdBezug = id;
            text.KzBezug = kz;
            text.IdLang = 1;
            Put<TTbTexte>(texts, text);
        }
    }

    // Every row of every table of the cascade in `db` and `texts`, as "table key" lines.
    std::vector<std::string> Rows(TFakeStdDb* db, TFakeStdDb* texts) {
        // Lists the tables in a fixed order, so two results can be compared as whole vectors. A
        // new dependant table has to be added here as well, or the cascade tests will not notice
        // its rows.
        std::vector<std::string> rows;
        auto add = [&](const char* name, const std::vector<std::string>& keys) {
            for (const auto& k : keys) rows.push_back(std::string(name) + " " + k);
        };
        add("Beschr", Keys<TTbBeschr>(db));
        add("Kopf", Keys<TTbStlbBauKopf>(db));
        add("StlbId", Keys<TTbStlbBauId>(db));
        add("Klasse", Keys<TTbBauteilklasse>(db));
        // Index '2' puts the description id at the front of the key, which the prefix comparisons
        // in Without and in the catalogue folder test rely on.
        add("Preis", Keys<TTbKatPreis>(db, '2'));  // by description
        add("Kosten", Keys<TTbKostenverteilung>(db));
        add("T", Keys<TTbTableT>(db));
        add("Texte", Keys<TTbTexte>(texts));
        return rows;
    }
    // Computes what should remain after description `id` is deleted. `id` is the 11-character key
    // text, not a number, because it is matched as a prefix.
    static std::vector<std::string> Without(std::vector<std::string> rows, const std::string& id) {
        std::erase_if(rows, [&](const std::string& row) {
            // The table names hold no space, so the first space ends the name and the rest is the
            // key, even when the key itself contains spaces.
            const std::string key = row.substr(row.find(' ') + 1);
            // the id stands first; a cost allocation's behind its kind character
            // a description's short texts are its texts of kind 'K'; its lines of kind 'L' are text lines
            if (row.starts_with("Texte")) return key.starts_with(id + 'K');
            // Skipping the kind character keeps the match exact: for id 7 the row of kind '0' and
            // id 70 gives "00000000070" and stays, although its full key starts with
            // "00000000007".
            return row.starts_with("Kosten") ? key.substr(1).starts_with(id) : key.starts_with(id);
        });
        return rows;
    }
};

TEST_F(Beschr, KeyTextsOfEveryIndex) {
    // A negative catalogue number shows that the sign takes one of the 11 places: -3 becomes
    // "-0000000003".
    R r = Description(7, -3, 'A', "01.02");
    // Longer than index '4', so the key must hold the first 20 characters only.
    r.Name = "Mauerwerk aus Kalksandstein, 24 cm";  // 35 characters
    // With the high bit set on the index character, the record is loaded into the table's buffer
    // and the empty key text is not written into its fields: the key of index '1' still shows id 7
    // afterwards.
    B().SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    struct Case {
        char index;
        int length;
        std::string expected;
    } cases[] = {
        {'1', 11, "00000000007"},
        {'2', 30, "01.02                         "},
        {'3', 11, "-0000000003"},
        {'4', 20, "Mauerwerk aus Kalksa"},
        {'5', 53, "-000000000300000000007A01.02                         "},
        {'6', 36, "00000000-0000-0000-0000-000000000000"},
        {'7', 0, ""},
    };
    // Index '5' joins catalogue number, id, kind and catalogue position number: 11 + 11 + 1 + 30 =
    // 53 characters. '7' lies past the last index and gives an empty key of length 0 rather than
    // an error.
    for (const Case& c : cases) {
        EXPECT_EQ(Shown(B().GetKeyString(c.index)), c.expected) << c.index;
        EXPECT_EQ(B().GetLenIndex(c.index), c.length) << c.index;
    }
    EXPECT_EQ(B().GetMaxIndex(), '6');

    // A record without id and catalogue number keys with fillers.
    R empty = Description(NoId);
    // An unset id and an empty catalogue position number become fillers over the full width,
    // whereas the set "01.02" above is padded with spaces. Shown makes the fillers readable as
    // '#'.
    B().SetKeyString(&empty, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(Shown(B().GetKeyString('1')), "###########");
    EXPECT_EQ(Shown(B().GetKeyString('2')), std::string(30, '#'));
}

TEST_F(Beschr, KeysWrittenBackSetTheirFields) {
    R r = Description(1);
    // Without the high bit the call works the other way round: the key text is split up and
    // written into the fields of the table's record.
    ASSERT_TRUE(B().SetKeyString(&r, '4', "Mauerwerk aus Kalksa"));
    EXPECT_EQ(Cur().Name.Str(), "Mauerwerk aus Kalksa");
    // Read by position: 11 characters for SzKat, 11 for Id, one for the kind, 30 for KatOZ. The
    // fillers behind "1.2.3" must not become part of the text.
    ASSERT_TRUE(B().SetKeyString(&r, '5', K("00000000012-0000000009L1.2.3#########################")));
    EXPECT_EQ(Cur().SzKat, 12);
    EXPECT_EQ(Cur().Id, -9);
    EXPECT_EQ(Cur().KzBeschr, 'L');
    EXPECT_EQ(Cur().KatOZ.Str(), "1.2.3");
    const TGUID g = TGuidEx::FromString("{8A7677D1-CDBB-4B8F-B5B9-3E100D802A30}");
    // The key form of a GUID has no braces and 36 characters, while the GUID compared with is
    // parsed from the braced form.
    ASSERT_TRUE(B().SetKeyString(&r, '6', "8A7677D1-CDBB-4B8F-B5B9-3E100D802A30"));
    EXPECT_TRUE(TGuidEx::EqualGuids(Cur().KatPosGUID, g));
    EXPECT_EQ(B().GetKeyString('6'), "8A7677D1-CDBB-4B8F-B5B9-3E100D802A30");
    EXPECT_FALSE(B().SetKeyString(&r, '4', std::string(21, 'x')));  // longer than the index
}

TEST_F(Beschr, IndexFiveValue) {
    // The value object builds and splits the same 53-character key as the table, but without a
    // record. Until a part is set, its place holds fillers.
    auto v = TTbBeschr::Create_Index_5();
    EXPECT_EQ(Shown(v->GetRawRecord()), std::string(53, '#'));
    v->SetSzKat(4);
    v->SetID(-12);
    v->SetKzBeschr('K');
    v->SetKatOZ("9.1");
    const std::string raw = v->GetRawRecord();
    EXPECT_EQ(Shown(raw), "00000000004-0000000012K9.1                           ");
    // A second object filled from the raw text alone proves the split. KatOZ is covered by the
    // comparison of the raw text, which would differ if that part were lost.
    auto back = TTbBeschr::Create_Index_5();
    back->SetRawRecord(raw);
    EXPECT_EQ(back->GetSzKat(), 4);
    EXPECT_EQ(back->GetID(), -12);
    EXPECT_EQ(back->GetKzBeschr(), 'K');
    EXPECT_EQ(back->GetRawRecord(), raw);
    auto copy = std::dynamic_pointer_cast<ITbBeschr_Index_5>(back->Clone());
    ASSERT_TRUE(copy);
    // Changes the source after cloning. The copy keeps -12, so the two share no state.
    back->SetID(1);
    EXPECT_EQ(copy->GetID(), -12);
    EXPECT_EQ(copy->GetRawLength(), 53);
    EXPECT_EQ(copy->GetToken(), '5');
}

TEST_F(Beschr, DefaultsAndTheCurrencyOfTheFolderOnSave) {
    R r;
    // Fills the record with a non-zero pattern first, so a field that InitRecord forgets shows up
    // instead of passing as zero by chance.
    std::memset(static_cast<void*>(&r), 0x55, sizeof r);
    B().InitRecord(&r);
    EXPECT_EQ(r.Id, NoId);
    EXPECT_EQ(r.SzKat, 0);
    EXPECT_EQ(r.KzBeschr, 'P');
    EXPECT_EQ(r.TextSystem, ' ');
    // The unary plus hands the macro a temporary value, so its reference parameters do not bind to
    // the record field itself.
    EXPECT_EQ(+r.IdAusf, NoId);
    EXPECT_EQ(+r.KatPosID, NoId);
    EXPECT_EQ(r.EPart, ' ');
    EXPECT_EQ(r.Index, -1.0f);
    EXPECT_EQ(r.USt, -1.0f);
    EXPECT_FALSE(r.UseUPComps);
    EXPECT_EQ(r.AnzEPAnteile, 0);
    EXPECT_EQ(r.KatOZ.Len, 0);
    // An amount without a currency carries -1, not 0. The save further down depends on this mark
    // to tell which amounts still need the folder's currency.
    for (const t_WaeBetrag& a : {r.EPvon, r.EPmittel, r.EPbis, r.LohnVon, r.LohnMittel, r.LohnBis, r.Filler}) {
        EXPECT_EQ(+a.Betrag, 0.0);
        EXPECT_EQ(a.IdWaehrung, -1);
    }

    // Saved with a folder whose currency is the system's base currency.
    r = Description(5);
    r.EPmittel = {1.5, 7};  // a set currency stays
    const int16_t base = kBaseCurrency;
    // The currency is filled in while saving, so the check reads the row back from the database
    // instead of looking at r.
    B().UpDateRec(&r, '1', Id11(5));
    R stored;
    ASSERT_EQ(B().GetRec(&stored, '1', Id11(5)), 0);
    EXPECT_EQ(stored.EP().IdWaehrung, base);
    // The shares begin at EPmittel, which is why the currency 7 set above appears at position 0
    // while positions 1 to 5 receive the base currency.
    const auto shares = stored.EPAnteil();
    EXPECT_EQ(shares[0].IdWaehrung, 7);
    for (size_t i = 1; i < 6; ++i) EXPECT_EQ(shares[i].IdWaehrung, base) << i;
}

TEST_F(Beschr, AnOlderAssignmentTextFillsAnEmptyFifthCode) {
    struct Case {
        const char* termin;
        const char* code5;
        const char* expected;
    } cases[] = {{"T-17", "", "T-17"}, {"T-17", "eigener", "eigener"}, {"", "", ""}};
    for (const Case& c : cases) {
        R r = Description(1);
        r.TerminPlVorg = c.termin;
        r.CtlgAssignCode5 = c.code5;
        // The older text is copied only into an empty code: "T-17" fills "", but "eigener" stays.
        // The rule answers True in each case, also when there is nothing to copy.
        EXPECT_TRUE(B().ValidateRecordAfterRead(&r));
        EXPECT_EQ(r.CtlgAssignCode5.Str(), c.expected) << c.termin << "/" << c.code5;
    }
}

TEST_F(Beschr, CheckProgramAsksForEveryFieldInOrder) {
    // Two record objects of the same type: the one to be checked and the one that stands before
    // it. The id check compares the two.
    auto record = std::dynamic_pointer_cast<TSpecRecord>(Host.Registry->NewRecordObject(KatLetter, 'E'));
    auto before = std::dynamic_pointer_cast<TSpecRecord>(Host.Registry->NewRecordObject(KatLetter, 'E'));
    ASSERT_TRUE(record && before);
    R& r = *static_cast<R*>(record->GetRecordPointer());
    r = Description(8, 0, 'X');
    r.IdAusf = 3;
    r.IdEinheit = 17;
    // Only the id of the preceding record matters here; it appears as "after 6" in the recorded
    // calls.
    static_cast<R*>(before->GetRecordPointer())->Id = 6;

    for (bool exists : {true, false}) {
        // The check writes its corrections into the record, so the fields are set again before
        // each pass; otherwise the second pass would start from already corrected values.
        r.KzBeschr = 'X';
        r.IdEinheit = 17;
        TRecordingCheck check;
        check.ClassNames = {{typeid(TTbBeschr), "TTbBeschr"}, {typeid(TTbEinheit), "TTbEinheit"}};
        // Makes row 3 of the description table known to the checker in the first pass only. The
        // second pass shows what happens to a reference that leads nowhere.
        if (exists) check.Existing = {{"TTbBeschr", 3}};
        r.IdAusf = 3;
        B().DoValidateRecord(check, record, before);
        const std::vector<std::string> expected = {
            "id 8",
            "checkid Id 8 after 6",
            "domain KzBeschr 'X' def 'P' list KzBeschr",
            "domain TextSystem ' ' def ' '",
            "fk IdAusf 3 def 2147483647 B TTbBeschr",
            "domain EPart ' ' def ' '",
            "fk IdEinheit 17 def 32767 " + std::string(1, CoNimDBType::Create(dfStamm)->GetKey()) + " TTbEinheit",
        };
        // The calls are the same in both passes: whether the referenced row exists affects the
        // resulting value, not which fields are asked for or in what order.
        EXPECT_EQ(check.Calls, expected);
        // A reference to an existing row is kept; one to a missing row is reset to NoId.
        EXPECT_EQ(+r.IdAusf, exists ? 3 : NoId);
        EXPECT_EQ(r.KzBeschr, 'P');  // not in the domain: the checker's default
    }
}

TEST_F(Beschr, DeletingADescriptionRemovesExactlyItsDependants) {
    // The neighbours 6 and 8 catch a range that is one too wide. 70 catches a comparison of digits
    // that ignores their position.
    for (int32_t id : {6, 7, 8, 70}) DescriptionWithDependants(KatDb.get(), TexteDb.get(), id);
    // A cost allocation of another kind whose key shares the description's 11 leading characters.
    auto cost = New<TTbKostenverteilung, t_Kostenverteilung>();
    // Kind '0' and id 70 give a key beginning "000000000070", whose first 11 characters equal the
    // key text of description 7. A delete that used the bare id as a prefix in this table would
    // take this row too.
    cost.Kz = '0';
    cost.Id = 70;
    cost.Nr = 5;
    Put<TTbKostenverteilung>(KatDb.get(), cost);
    const std::vector<std::string> before = Rows(KatDb.get(), TexteDb.get());

    EXPECT_TRUE(DeleteBeschrRecs('1', Id11(7)));

    EXPECT_EQ(Rows(KatDb.get(), TexteDb.get()), Without(before, Id11(7)));
    // Guards the comparison above against passing when neither the delete nor Without removed a
    // row.
    EXPECT_LT(Rows(KatDb.get(), TexteDb.get()).size(), before.size());
}

TEST_F(Beschr, ADeleteWhoseRowCannotBeReadDeletesNothing) {
    DescriptionWithDependants(KatDb.get(), TexteDb.get(), 7);
    const std::vector<std::string> before = Rows(KatDb.get(), TexteDb.get());
    // A key that names no row answers False; the empty and the wildcard key name none and
    // answer True, as the table's deletes do.
    for (const std::string& key : {Id11(9), std::string(), std::string(11, KeyFiller)}) {
        // A True answer therefore does not prove that something was deleted; the rows have to be
        // compared as well.
        EXPECT_EQ(B().DeleteRec('1', key), key != Id11(9)) << Shown(key);
        EXPECT_EQ(Rows(KatDb.get(), TexteDb.get()), before) << Shown(key);
    }
    // The unit routine refuses the empty and the wildcard key without touching a row.
    EXPECT_TRUE(DeleteBeschrRecs('1', ""));
    EXPECT_TRUE(DeleteBeschrRecs('1', std::string(1, KeyFiller)));
    EXPECT_EQ(Rows(KatDb.get(), TexteDb.get()), before);
}

TEST_F(Beschr, CatalogueFolderDeleteKeepsPricesAndTableTUnlessDeep) {
    for (int32_t id : {7, 8}) DescriptionWithDependants(KatalogDb.get(), KatTexteDb.get(), id);
    // Uses the same id 7 in the other folder, so a cascade that opens a table in the wrong folder
    // is noticed by the last check.
    DescriptionWithDependants(KatDb.get(), TexteDb.get(), 7);  // the project folder stays untouched
    const std::vector<std::string> project = Rows(KatDb.get(), TexteDb.get());
    const std::vector<std::string> before = Rows(KatalogDb.get(), KatTexteDb.get());

    EXPECT_TRUE(DeleteKatBeschrRecs('1', Id11(7), false));
    std::vector<std::string> expected = before;
    std::erase_if(expected, [&](const std::string& row) {
        const std::string key = row.substr(row.find(' ') + 1);
        // The space in "T " matters: without it the condition would also match "Texte" and keep
        // the short texts. Of description 7 only its own row, header, StlbId rows, class and text
        // of kind 'K' are expected to go.
        const bool kept = row.starts_with("Preis") || row.starts_with("T ") || row.starts_with("Kosten") ||
                          row.starts_with("Texte 00000000007L");
        return key.starts_with(Id11(7)) && !kept;
    });
    EXPECT_EQ(Rows(KatalogDb.get(), KatTexteDb.get()), expected);

    // Deep: the prices and table-'T' rows of a description go with it.
    TStdTBPtr kat(TTbBeschr::Create(KatalogDb->Interface()));
    // Goes through the method of a table opened on the catalogue folder, whereas the first delete
    // used the free function. The last argument asks for the deep delete.
    EXPECT_TRUE(static_cast<TTbBeschr&>(*kat).DeleteKatRec('1', Id11(8), true));
    // Continues from the expectation after the first delete, so the rows kept for description 7
    // must also survive the deep delete of 8. Cost allocations and texts of kind 'L' stay even
    // then.
    std::erase_if(expected, [&](const std::string& row) {
        const std::string key = row.substr(row.find(' ') + 1);
        return key.starts_with(Id11(8)) && !row.starts_with("Kosten") && !row.starts_with("Texte 00000000008L");
    });
    EXPECT_EQ(Rows(KatalogDb.get(), KatTexteDb.get()), expected);
    EXPECT_EQ(Rows(KatDb.get(), TexteDb.get()), project);
}

TEST_F(Beschr, ADescriptionIsDeletedOnlyWhenNoOtherElementUsesIt) {
    Put<TTbBeschr>(KatDb.get(), Description(7));
    // An unset id names no description, so the answer is False before any question of use arises.
    EXPECT_FALSE(DeleteUnusedBauteilBeschr(NoId, 1));
    // The element table is not built in this library: whether another element uses it cannot be
    // told, so the description stays.
    EXPECT_FALSE(DeleteUnusedBauteilBeschr(7, 1));
    EXPECT_EQ(Keys<TTbBeschr>(KatDb.get()), std::vector<std::string>{Id11(7)});
}

// A database whose currency conversion fails for amounts of one currency.
class TFailingConversionDb : public TFakeStdDb {
public:
    using TFakeStdDb::TFakeStdDb;
    // Amounts in this currency throw on conversion; the others go through the ordinary conversion
    // of the fake database.
    int16_t FailingCurrency = 5;
    // Throws for a single amount, which lets a test place the failure behind amounts that have
    // already been converted.
    t_WaeBetrag AssignCurrency(const t_WaeBetrag& data) override {
        if (data.IdWaehrung == FailingCurrency) throw Exception("no rate");
        return TFakeStdDb::AssignCurrency(data);
    }
};

TEST_F(Beschr, AFailedCurrencyConversionLeavesTheRecordAndAnswersFalse) {
    TFakeStdDbPtr db{new TFailingConversionDb(KatLetter, 1028)};
    TStdTBPtr table(TTbBeschr::Create(db->Interface()));
    R r = Description(3);
    // The two amounts in currency 2 come before the failing one. If the pass wrote each result
    // straight into the record, they would already be changed when the third one throws.
    r.EPvon = {10.0, 2};
    r.EPmittel = {4.0, 2};
    r.EPbis = {5.0, 5};  // the second share cannot be converted
    table->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    // Takes a copy, because the reference to the buffer would follow every change and the
    // comparison could not fail.
    const R before = *static_cast<const R*>(table->GetDbRecord());
    // The exception must not leave Convert; the caller sees it only as the answer False.
    EXPECT_FALSE(table->Convert(kCurrencyPassVersion));
    EXPECT_EQ(std::memcmp(table->GetDbRecord(), &before, sizeof before), 0);

    // Convertible amounts are converted.
    r.EPbis = {5.0, 2};
    // Loads the record again, because the table works on its buffer and does not see changes made
    // to r.
    table->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    EXPECT_TRUE(table->Convert(kCurrencyPassVersion));
    const R& after = *static_cast<const R*>(table->GetDbRecord());
    const t_WaeBetrag ep = after.EPvon, share2 = after.EPbis;
    EXPECT_EQ(ep.Betrag, 10.0 * TFakeStdDb::kRate);
    EXPECT_EQ(share2.Betrag, 5.0 * TFakeStdDb::kRate);
    EXPECT_EQ(share2.IdWaehrung, db->TargetCurrency);
}

// The record of version `version` with the 5-byte core header, read back as today's fields.
R Converted(TTbBeschr& table, const std::vector<uint8_t>& old, int version) {
    // The old records are shorter than today's and grow during conversion, for example from 199 to
    // 981 bytes, so the buffer length is raised before any bytes are copied in.
    table.SetTbVarRecLen(1024);
    // Surrounds the old record with a non-zero pattern, so bytes that a step adds but does not set
    // are not mistaken for properly cleared ones.
    std::memset(table.GetDbRecord(), 0xEE, 1024);
    std::memcpy(table.GetDbRecord(), old.data(), old.size());
    // EXPECT and not ASSERT: the fatal macros return without a value and cannot be used in a
    // function that returns a record.
    EXPECT_TRUE(table.Convert(version));
    R now;
    std::memset(static_cast<void*>(&now), 0, sizeof now);
    // The converted bytes belong 43 bytes into R. With the 981 bytes of the current layout the
    // copy ends at byte 43 + 981 = 1024, and the part in front stays zero.
    std::memcpy(reinterpret_cast<uint8_t*>(&now) + 43, table.GetDbRecord(), 981);
    return now;
}

TEST_F(Beschr, ARecordOfVersion700BecomesTheLayoutOf805) {
    // 199 bytes: the catalogue number at 25, an Integer at 98 (the later KatPosID), the older
    // assignment text at 112 and seven 8-byte amounts at 143.
    std::vector<uint8_t> old(199, 0);
    const int32_t len = 199;
    // The first four bytes hold the record's own length and the fifth its type letter; together
    // they are the 5-byte header.
    std::memcpy(old.data(), &len, 4);
    old[4] = 'E';
    // Texts are stored as a length byte followed by the characters: 5 at offset 25, then "1.2.3"
    // from offset 26.
    old[25] = 5;
    std::memcpy(old.data() + 26, "1.2.3", 5);
    const int32_t katPos = 4242;
    std::memcpy(old.data() + 98, &katPos, 4);
    old[112] = 3;
    std::memcpy(old.data() + 113, "T-1", 3);
    // The amounts are bare 8-byte numbers without a currency. Seven of them from offset 143 end at
    // 143 + 56 = 199, the end of the record.
    for (int i = 0; i < 7; ++i) {
        const double amount = i + 1;
        std::memcpy(old.data() + 143 + 8 * i, &amount, 8);
    }
    // Starting at 700 sends the record through the whole chain, so an error in one step's offsets
    // shows up in the fields checked below.
    const R now = Converted(B(), old, 700);

    int32_t length;
    std::memcpy(&length, B().GetDbRecord(), 4);
    // The length is kept twice, in the record's first bytes and in the table, and both must follow
    // the conversion.
    EXPECT_EQ(length, 981);
    EXPECT_EQ(B().GetTbVarRecLen(), 981);
    EXPECT_EQ(now.KatOZ.Str(), "1.2.3");
    // The old integer does not stay where it was: it arrives as the number 4242.0 in Zeit, and
    // KatPosID starts out unset.
    EXPECT_EQ(+now.KatPosID, NoId);
    EXPECT_EQ(+now.Zeit, 4242.0);
    EXPECT_EQ(now.Name.Len, 0);
    EXPECT_EQ(now.TerminPlVorg.Str(), "T-1");
    // The older text is kept in its own field and also fills the fifth code, which was empty. This
    // is the same rule as the one applied after reading.
    EXPECT_EQ(now.CtlgAssignCode5.Str(), "T-1");
    // The old layout had no GUID, so one is generated. Its value differs from run to run, hence
    // the test checks only that it is set and that DescriptionID holds the same one as text.
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(now.KatPosGUID));
    EXPECT_EQ(now.DescriptionID.Str(), TGuidEx::ToString(now.KatPosGUID));
    // EP and the first five shares keep their values and get the folder's currency; the filler's
    // last bytes were cut by the step below 752.
    const t_WaeBetrag amounts[] = {now.EPvon, now.EPmittel, now.EPbis, now.LohnVon, now.LohnMittel, now.LohnBis};
    // Values 1 to 6 in field order show that no amount was swapped or shifted while each one
    // gained a currency.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(+amounts[i].Betrag, i + 1.0) << i;
        EXPECT_EQ(amounts[i].IdWaehrung, kBaseCurrency) << i;
    }
}

TEST_F(Beschr, TheLastStepsKeepASetGuidAndCode) {
    // The layout just before the last step: 941 bytes that become 981.
    std::vector<uint8_t> old(941, 0);
    const int32_t len = 941;
    std::memcpy(old.data(), &len, 4);
    old[560] = 4;
    std::memcpy(old.data() + 561, "eig.", 4);  // CtlgAssignCode5 set: TerminPlVorg does not replace it
    // Sets the older assignment text as well, so that the fifth code has something that could
    // wrongly replace it.
    old[133] = 3;
    std::memcpy(old.data() + 134, "T-1", 3);
    R now = Converted(B(), old, 804);
    EXPECT_EQ(now.CtlgAssignCode5.Str(), "eig.");
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(now.KatPosGUID));  // stays empty; the description id gets a new one
    // 38 characters are the 36 of a GUID text plus its two braces.
    EXPECT_EQ(now.DescriptionID.Len, 38);

    // At 805 and later nothing changes.
    std::vector<uint8_t> current(981, 0x31);
    const int32_t len981 = 981;
    std::memcpy(current.data(), &len981, 4);
    B().SetTbVarRecLen(1024);
    std::memcpy(B().GetDbRecord(), current.data(), current.size());
    EXPECT_TRUE(B().Convert(805));
    EXPECT_EQ(std::memcmp(B().GetDbRecord(), current.data(), current.size()), 0);
}

// --- The steps one by one, against the bytes the landed steps gave ---

std::vector<uint8_t> FromHex(std::string_view hex) {
    // Turns each pair of digits into one byte, so "1f" becomes 1 * 16 + 15 = 31. The text must use
    // lower-case letters; nothing is checked, and a single digit left at the end is ignored.
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        out.push_back(static_cast<uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    }
    return out;
}

TEST_F(Beschr, EachConversionStepGivesTheBytesOfItsGoldenRecord) {
    std::ifstream golden(std::string(NIM_FIXTURES_DIR) + "/tables/beschr_steps.txt");
    ASSERT_TRUE(golden);
    std::vector<int> versions;
    for (std::string line; std::getline(golden, line);) {
        // Blank lines and lines starting with '#' are skipped. Every other line holds a version
        // number and the record before and after that step as hex text, separated by spaces.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int version;
        std::string before, after;
        fields >> version >> before >> after;
        const TConvertStep* step = nullptr;
        // Looks the step up by its version, so the order of lines in the file need not match the
        // order of the table's steps for this search to work.
        for (const TConvertStep& s : TTbBeschr::Spec().Conversions)
            if (s.Version == version) step = &s;
        ASSERT_NE(step, nullptr) << version;
        const std::vector<uint8_t> in = FromHex(before), out = FromHex(after);
        B().SetTbVarRecLen(1024);
        std::memset(B().GetDbRecord(), 0xEE, 1024);
        std::memcpy(B().GetDbRecord(), in.data(), in.size());
        // Runs this one step alone, where Convert would go on to the later ones. The step answers
        // the new record length, which is checked first because the byte comparison below covers
        // exactly that many bytes.
        ASSERT_EQ(B().ConvertStep(*step, static_cast<int>(in.size())), static_cast<int>(out.size())) << version;
        EXPECT_EQ(std::memcmp(B().GetDbRecord(), out.data(), out.size()), 0) << version;
        versions.push_back(version);
    }
    // Fails when a line is missing, doubled or out of order. Without it an empty file would pass,
    // as the loop would have nothing to compare. A new conversion step needs an entry here and a
    // line in the file.
    EXPECT_EQ(versions, (std::vector<int>{729, 735, 749, 752, 755, 767, 770, 776, 790, 802, 803, 805}));
}

// --- Keys of deletes: wildcards, keys longer than their index, the GUID index ---

class BeschrKeys : public Beschr {
protected:
    // Further tables on the project's text database, used to build headers and lines with exact
    // keys for the delete cases.
    TStdTBPtr Headers{TTbTextHeader::Create(TexteDb->Interface())};
    TStdTBPtr Lines{TTbTextzeile::Create(TexteDb->Interface())};

    // Description `id` with short-text headers in languages 1 and 2 and a long-text header, each
    // with a line; and a header of owner id + 100 beside it.
    void DescriptionWithTexts(int32_t id, const TGUID& guid) {
        // The catalogue number is 4 for every description, so the index '5' keys in the cases
        // below, which begin with Id11(4), would match real rows if they were not refused.
        R r = Description(id, 4);
        r.KatPosGUID = guid;
        Put<TTbBeschr>(KatDb.get(), r);
        // For description 7 the headers are 70, 71 and 72, owned by 7, and 73, owned by 107. The
        // last one has a neighbouring id but another owner and must survive.
        const struct {
            int32_t header, owner;
            char kind;
            int16_t lang;
        } headers[] = {{id * 10, id, 'K', 1}, {id * 10 + 1, id, 'L', 1}, {id * 10 + 2, id, 'K', 2}, {id * 10 + 3, id + 100, 'K', 1}};
        for (const auto& h : headers) {
            t_TextHeader header;
            Headers->InitRec(&header);
            header.Id = h.header;
            header.IdBezug = h.owner;
            header.KzBezug = h.kind;
            header.IdLang = h.lang;
            Headers->UpDateRec(&header, '1', Id11(h.header));
            t_Textzeile line;
            Lines->InitRec(&line);
            line.IdHeader = h.header;
            line.KzHeader = 'T';
            line.KzTyp = 'T';
            line.Zeile = 0;
            SetText(line, "Zeile");
            // The line's key is the header id, header kind, line kind and a six-digit line number,
            // here "TT000000" behind the id.
            Lines->UpDateRec(&line, '1', Id11(h.header) + "TT000000");
            // Freed only after the save has used the record's text.
            Lines->FreeRecord(&line);
        }
    }
    // The headers of description `id` as kind and language, and the lines of its headers.
    std::string TextsOf(int32_t id) {
        // Builds a short summary such as "K1 K2 L1 3 lines", so one comparison covers both headers
        // and lines. The headers come in key order, by kind and then language.
        std::string texts;
        // Index '2' holds the owner in 11 characters, the kind in one and the language in six from
        // position 13: "00000000007K000001" gives "K1 ".
        for (const std::string& key : Keys<TTbTextHeader>(TexteDb.get(), '2'))
            if (key.starts_with(Id11(id))) texts += key.substr(11, 1) + std::to_string(KeyToSmallInt(key, 6, 13)) + " ";
        int lines = 0;
        // Compares the first ten digits of the header id and then excludes the last digit 3. For
        // description 7 this counts lines of headers 70, 71 and 72 but not of 73, which has
        // another owner.
        for (const std::string& key : Keys<TTbTextzeile>(TexteDb.get()))
            lines += key.starts_with(Id11(id * 10).substr(0, 10)) && key[10] != '3';
        return texts + std::to_string(lines) + " lines";
    }
    static bool Has(const std::vector<std::string>& keys, const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }
    // One hexadecimal digit tells the GUIDs apart, so they are distinct only for up to 16
    // consecutive ids.
    static std::string GuidOf(int32_t id) { return "8A7677D1-CDBB-4B8F-B5B9-3E100D8020" + std::string(1, "0123456789ABCDEF"[id & 15]) + "0"; }
};

TEST_F(BeschrKeys, KeysOfDeletesAreRefusedCutOrTakenAsTheyStand) {
    // Delete keys act as prefixes. Fillers at the end drop away, so id, 'K' and eleven fillers
    // work like id and 'K'. A filler in front of a set character is refused with True, and a set
    // character past the index's 18 places answers False. In both of those cases nothing is
    // deleted.
    struct Case {
        const char* what;
        std::function<bool(int32_t id)> call;
        bool result;
        bool kept;          // the description
        const char* texts;  // of the description afterwards
        // The finding that must be among those reported; an empty text means the case makes no
        // demand on the findings.
        const char* finding;
    } cases[] = {
        {"an empty key", [](int32_t) { return DeleteTextHeaderRecs('2', ""); }, true, true, "K1 K2 L1 3 lines",
         kDeleteRefusedKey},
        {"#4 in front", [](int32_t id) { return DeleteTextHeaderRecs('2', K("#") + Id11(id).substr(1) + "K"); }, true,
         true, "K1 K2 L1 3 lines", kDeleteRefusedKey},
        {"an unset part in the middle",
         [](int32_t id) { return DeleteTextHeaderRecs('2', Id11(id) + K("#") + "000001"); }, true, true,
         "K1 K2 L1 3 lines", kDeleteRefusedKey},
        {"a prefix", [](int32_t id) { return DeleteTextHeaderRecs('2', Id11(id) + "K"); }, true, true, "L1 1 lines", ""},
        {"#4 past the index is cut",
         [](int32_t id) { return DeleteTextHeaderRecs('2', Id11(id) + "K" + K("###########")); }, true, true,
         "L1 1 lines", ""},
        {"a set character past the index",
         [](int32_t id) { return DeleteTextHeaderRecs('2', Id11(id) + "K000001" + "7"); }, false, true,
         "K1 K2 L1 3 lines", kDeleteKeyTooLong},
        {"the description's delete reaches its text headers", [](int32_t id) { return DeleteBeschrRecs('1', Id11(id)); },
         true, false, "0 lines", ""},
        {"the description by its GUID",
         [](int32_t id) { return TStdTBPtr(TTbBeschr::Create(gDbKat))->DeleteRec('6', GuidOf(id)); }, true, false,
         "0 lines", ""},
        {"an unset part of the description's index '5'",
         [](int32_t) { return DeleteBeschrRecs('5', Id11(4) + K("###########") + "P"); }, true, true,
         "K1 K2 L1 3 lines", kDeleteRefusedKey},
        {"the table's own delete with an unset part",
         [](int32_t) { return TStdTBPtr(TTbBeschr::Create(gDbKat))->DeleteRec('5', Id11(4) + K("###########") + "P"); },
         true, true, "K1 K2 L1 3 lines", kDeleteRefusedKey},
    };
    // Each case gets a new id and nothing is cleared between cases, so the rows left over from
    // earlier cases stand beside the current ones.
    int32_t id = 1;
    for (const Case& c : cases) {
        DescriptionWithTexts(id, TGuidEx::FromString(GuidOf(id)));
        // Cleared after the rows are set up, so that only findings of the delete itself count.
        Findings.clear();
        EXPECT_EQ(c.call(id), c.result) << c.what;
        EXPECT_EQ(Has(Keys<TTbBeschr>(KatDb.get()), Id11(id)), c.kept) << c.what;
        EXPECT_EQ(TextsOf(id), c.texts) << c.what;
        // Nothing of the owner beside it goes, nor of the descriptions before.
        EXPECT_TRUE(Has(Keys<TTbTextHeader>(TexteDb.get()), Id11(id * 10 + 3))) << c.what;
        EXPECT_TRUE(Has(Keys<TTbTextzeile>(TexteDb.get()), Id11(id * 10 + 3) + "TT000000")) << c.what;
        // Starts as true when the case names no finding; otherwise one of the reported findings
        // has to match.
        bool found = *c.finding == '\0';
        for (const auto& f : Findings) found = found || f.What == c.finding;
        EXPECT_TRUE(found) << c.what;
        ++id;
    }
    // The GUID index's value object and key length.
    auto index = B().CreateIndex('6');
    ASSERT_TRUE(index);
    EXPECT_EQ(index->GetRawRecord(), "00000000-0000-0000-0000-000000000000");
    index->SetRawRecord(GuidOf(3));
    EXPECT_EQ(index->GetRawRecord(), GuidOf(3));
    EXPECT_EQ(B().GetLenIndex('6'), 36);
}

}  // namespace
