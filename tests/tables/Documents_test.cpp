// Documents and catalogue documents: defaults, check programs with the relation codes, every
// conversion step, and their deletes with what they own.

#include "LvTablesTestHost.h"

#include "tables/boq/tb_Angebot.h"
#include "tables/boq/tb_Dokument.h"
#include "tables/boq/tb_KatDokument.h"
#include "tables/boq/tb_TextHeader.h"
#include "tables/general/Tb_Vertrag.h"
#include "tables/general/tb_YProjekt.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using D = t_Dokument;
using C = t_KatDokument;

// A class standing in for the bill-of-quantities header table in the checks.
struct LvTag {};

// Documents live in the Lv database, catalogue documents in the Kat database and text headers in
// the Texte database, so one delete can reach three databases. The helpers put small linked rows
// into them, and Rows() reads all three back, which lets a test state the effect of a delete as
// the rows missing from an earlier snapshot.
class Documents : public LvTablesTest {
protected:
    TStdTBPtr Table{TTbDokument::Create(LvDb->Interface())};
    TStdTBPtr Catalogue{TTbKatDokument::Create(KatDb->Interface())};

    // Builds the record only; the caller stores it with Put or hands it to a check. SzBezug is
    // taken from the id, so documents of one owner carry different numbers as long as the ids fit
    // an int16_t. Fields not set here keep what New supplies, and a test sets further ones
    // afterwards, as with KeepKatDokument.
    static D Document(int32_t id, int32_t owner, char kz, char typ = 'F', int32_t katDokument = NoId) {
        D r = New<TTbDokument, D>();
        r.ID = id;
        r.IdBezug = owner;
        r.KzBezug = kz;
        r.SzBezug = static_cast<int16_t>(id);
        r.Typ = typ;
        r.IdKatDokument = katDokument;
        return r;
    }
    // Unlike Document(), this stores the row at once. The number matters only to the test that
    // selects by index '2'; the others leave it at 1 and go by the id.
    void CatalogueDocument(int32_t id, int16_t nr = 1) {
        C r = New<TTbKatDokument, C>();
        r.ID = id;
        r.Nr = nr;
        Put<TTbKatDokument>(KatDb.get(), r);
    }
    // A text header of owner `owner` and kind `kind`.
    void TextHeader(int32_t id, int32_t owner, char kind) {
        auto h = New<TTbTextHeader, t_TextHeader>();
        h.Id = id;
        h.IdBezug = owner;
        h.KzBezug = kind;
        h.IdLang = 1;
        Put<TTbTextHeader>(TexteDb.get(), h);
    }
    // Takes the snapshot the delete tests compare, one labelled key per row. A header's key is cut
    // to 12 characters, the eleven digits of its owner and its kind, so "header 00000000005a" is
    // the kind 'a' header of document 5. The header's own id does not show, and two headers with
    // the same owner and kind would look alike.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (const auto& k : Keys<TTbDokument>(LvDb.get())) rows.push_back("document " + k);
        for (const auto& k : Keys<TTbKatDokument>(KatDb.get())) rows.push_back("catalogue " + k);
        for (const auto& k : Keys<TTbTextHeader>(TexteDb.get(), '2')) rows.push_back("header " + k.substr(0, 12));
        return rows;
    }
};

TEST_F(Documents, DefaultsAndASaveThatAddsNothing) {
    D d;
    // Filling the record with 0x55 first makes a field that InitRecord leaves untouched show up as
    // a wrong value instead of passing by chance as zero.
    std::memset(static_cast<void*>(&d), 0x55, sizeof d);
    Table->InitRecord(&d);
    EXPECT_EQ(+d.ID, NoId);
    EXPECT_EQ(+d.IdBezug, NoId);
    EXPECT_EQ(d.KzBezug, ' ');
    EXPECT_EQ(+d.SzBezug, 32766);
    EXPECT_EQ(+d.IdKatProjekt, NoId);
    EXPECT_EQ(+d.IdKatDokument, NoId);
    EXPECT_EQ(d.Typ, 'F');
    EXPECT_FALSE(d.KeepKatDokument);
    EXPECT_EQ(d.markiert.Value, 0);
    EXPECT_EQ(+d.SortNr, 32766);
    d = Document(1, 5, 'L');
    // The copy is taken before the save because UpDateRec gets a pointer to d and could change it;
    // comparing with d itself would then hide an added value.
    const D before = d;
    Table->UpDateRec(&d, '1', Id11(1));
    D stored;
    ASSERT_EQ(Table->GetRec(&stored, '1', Id11(1)), 0);
    EXPECT_TRUE(stored == before);

    C c;
    std::memset(static_cast<void*>(&c), 0x55, sizeof c);
    Catalogue->InitRecord(&c);
    EXPECT_EQ(+c.ID, NoId);
    EXPECT_EQ(+c.Nr, 32766);
    EXPECT_EQ(c.Typ, 'F');
    EXPECT_EQ(c.DateiName.Len, 0);
    EXPECT_EQ(+c.Wert1, 0);
    EXPECT_EQ(+c.Bezug1, NoId);
    EXPECT_EQ(+c.Bezug2, NoId);
    EXPECT_EQ(+c.Wert3, 0);
}

TEST_F(Documents, TheRelationCodeNamesTheTableOfTheId) {
    // Each expected foreign key line carries the letter of the database that holds the target
    // table: offers and bills are looked up in the Lv database, catalogue documents in the Kat
    // database, projects and contracts each under the letter of their own kind.
    const std::string lv(1, LvLetter), kat(1, KatLetter), projects(1, CoNimDBType::Create(dfYProjekt)->GetKey()),
        contracts(1, CoNimDBType::Create(dfLvEx)->GetKey());
    struct Case {
        const char* what;
        char kz;
        int32_t id;
        std::vector<std::string> relation;  // the calls between the domain of KzBezug and IdKatProjekt
        char kzAfter;
        int32_t idAfter;
        // With 1 a "state 1" line is expected right after the relation's calls; with -1 no such
        // line may appear.
        int state;
    } cases[] = {
        {"an offer that exists", 'I', 31, {"fk IdBezug 31 def 2147483647 " + lv + " TTbAngebot"}, 'I', 31, -1},
        {"an offer that does not",
         'I',
         32,
         {"fk IdBezug 32 def 2147483647 " + lv + " TTbAngebot",
          "msg ForeignKey: IdBezug=2147483647 ist DefaultValue. Hat aber einen Bezug(TTbAngebot)."},
         ' ',
         NoId,
         1},
        {"a bill without id",
         'L',
         NoId,
         {"fk IdBezug 2147483647 def 2147483647 " + lv + " TTbLV",
          "msg ForeignKey: IdBezug=2147483647 ist DefaultValue. Hat aber einen Bezug(TTbLV)."},
         ' ',
         NoId,
         1},
        {"a contract", 'N', 12, {"fk IdBezug 12 def 2147483647 " + contracts + " TTbVertrag"}, 'N', 12, -1},
        {"an address with an id", 'A', 17, {"msg ForeignKey: IdBezug=17 ist nicht DefaultValue. Hat aber keinen Bezug."}, 'A', NoId, 1},
        {"common, no id", '*', NoId, {}, '*', NoId, -1},
    };
    // Not used by name below; it is declared outside the loop so that it lives through every check
    // that refers to TTbLV.
    TStandInTable<LvTag> lvTable("TTbLV");
    for (const Case& c : cases) {
        // Both record objects are made anew for each case, because the check writes corrected
        // values into the record. The letter 'I' serves documents and catalogue documents alike;
        // the database letter decides which record comes back, as the Kat lookup further down
        // shows.
        auto record = Host.Registry->NewRecordObject(LvLetter, 'I');
        auto before = Host.Registry->NewRecordObject(LvLetter, 'I');
        ASSERT_TRUE(record && before);
        D& d = *static_cast<D*>(record->GetRecordPointer());
        // Besides the owner under test, each case carries the same two references: catalogue
        // document 9, which exists, and project 2, which does not. That shows that the outcome of
        // the owner's relation does not stop or alter the checks after it.
        d = Document(4, c.id, c.kz, 'Z', 9);
        d.IdKatProjekt = 2;
        // The predecessor's id is what the "checkid Id 4 after 3" line reports.
        static_cast<D*>(before->GetRecordPointer())->ID = 3;
        TRecordingCheck check;
        check.ClassNames = {{typeid(LvTag*), "TTbLV"},
                            {typeid(TTbAngebot), "TTbAngebot"},
                            {typeid(TTbYProjekt), "TTbYProjekt"},
                            {typeid(TTbKatDokument), "TTbKatDokument"},
                            {typeid(TTbVertrag), "TTbVertrag"}};
        // Only these table and id pairs count as present. Offer 31 is therefore kept while offer
        // 32 is reset to NoId, which is the 2147483647 seen in the message that follows.
        check.Existing = {{"TTbAngebot", 31}, {"TTbKatDokument", 9}, {"TTbVertrag", 12}};
        Table->DoValidateRecord(check, record, before);
        std::vector<std::string> expected = {"id 4", "checkid Id 4 after 3",
                                             "domain KzBezug '" + std::string(1, c.kz) + "' def ' '"};
        expected.insert(expected.end(), c.relation.begin(), c.relation.end());
        if (c.state == 1) expected.push_back("state 1");
        expected.insert(expected.end(), {"fk IdKatProjekt 2 def 2147483647 " + projects + " TTbYProjekt",
                                         "fk IdKatDokument 9 def 2147483647 " + kat + " TTbKatDokument",
                                         "domain Typ 'Z' def 'F'"});
        // The whole call list is compared, so the order of the checks is fixed too. The missing
        // project adds neither a message nor a state, unlike a missing owner; only its id is
        // reset.
        EXPECT_EQ(check.Calls, expected) << c.what;
        EXPECT_EQ(d.KzBezug, c.kzAfter) << c.what;
        EXPECT_EQ(+d.IdBezug, c.idAfter) << c.what;
        EXPECT_EQ(+d.IdKatProjekt, NoId) << c.what;  // no such project
        EXPECT_EQ(+d.IdKatDokument, 9) << c.what;
    }

    auto record = Host.Registry->NewRecordObject(KatLetter, 'I');
    auto before = Host.Registry->NewRecordObject(KatLetter, 'I');
    C& c = *static_cast<C*>(record->GetRecordPointer());
    c = New<TTbKatDokument, C>();
    c.ID = 5;
    c.Typ = 'Z';  // not among the catalogue's types
    TRecordingCheck check;
    Catalogue->DoValidateRecord(check, record, before);
    // The predecessor is a fresh record object: the table's initial record, without an id.
    EXPECT_EQ(check.Calls,
              (std::vector<std::string>{"id 5", "checkid Id 5 after 2147483647", "domain Typ 'Z' def 'F'"}));
    // A type outside the domain is replaced by the default without a further recorded call.
    EXPECT_EQ(c.Typ, 'F');
}

TEST_F(Documents, EachConversionStepMakesItsRecord) {
    auto& documents = static_cast<TSpecTable&>(*Table);
    // Step 805 turns 32 bytes into 37: bytes 0 to 27 stay, the four bytes of the id at offset 5
    // are repeated at offset 28 as the sort number, and five zero bytes follow. The old bytes 28
    // to 31 are overwritten. An empty string from FirstDifference means the records are equal.
    EXPECT_EQ(FirstDifference(RunStep(documents, 805, OldRecord(32, 'I')),
                              TExpected(OldRecord(32, 'I')).Old(0, 28).Old(5, 4).Zeros(5).WithLength()),
              "");
    // A record of 804 takes its id as sort number.
    const std::vector<uint8_t> old = OldRecord(32, 'I');
    // Here the record starts with a length of 1916 although only 32 bytes are copied in, so the 37
    // checked below must have been set by the conversion.
    Table->SetTbVarRecLen(1916);
    std::memcpy(Table->GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(Table->Convert(804));
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(Table->GetDbRecord()) + 28, old.data() + 5, 4), 0);
    EXPECT_EQ(Table->GetTbVarRecLen(), 37);

    auto& catalogue = static_cast<TSpecTable&>(*Catalogue);
    // Step 764 keeps the 398 old bytes and appends 85 zeros, giving the 483 bytes that step 780
    // starts from below.
    EXPECT_EQ(FirstDifference(RunStep(catalogue, 764, OldRecord(398, 'I')), TExpected(OldRecord(398, 'I')).Old(0, 398).Zeros(85).WithLength()),
              "");
    // Step 780 changes only the two-byte number at offset 30. Negative values, down to the lowest
    // int16_t, become 32766, while 0 and 12 stay, so the boundary lies between -1 and 0.
    for (const int16_t nr : {int16_t{-5}, int16_t{-32768}, int16_t{0}, int16_t{12}}) {
        std::vector<uint8_t> before = OldRecord(483, 'I');
        std::memcpy(before.data() + 30, &nr, 2);
        std::vector<uint8_t> expected = before;
        const int16_t after = nr < 0 ? 32766 : nr;
        std::memcpy(expected.data() + 30, &after, 2);
        EXPECT_EQ(FirstDifference(RunStep(catalogue, 780, before), expected), "") << nr;
    }
    // Pins the complete list of steps and its order; a step added to the table fails here until
    // this test covers it.
    std::vector<int> steps;
    for (const TConvertStep& s : TTbKatDokument::Spec().Conversions) steps.push_back(s.Version);
    EXPECT_EQ(steps, (std::vector<int>{764, 780}));
}

// ---- Deletes ----

TEST_F(Documents, TheDocumentsOfAnOwnerGoWithTheirCatalogueDocumentsAndTexts) {
    ActivateProject().SetIdentifier("PRJ-1");
    TRoutineRecorder addresses(TDeleteRoutineId::DeleteYAdrBezRecs);
    CatalogueDocument(100);
    CatalogueDocument(101);
    CatalogueDocument(102);
    Put<TTbDokument>(LvDb.get(), Document(1, 7, 'L', 'F', 100));
    Put<TTbDokument>(LvDb.get(), Document(2, 7, 'L', 'Z'));
    // Document 3 goes with its owner, but this flag spares catalogue document 101, whereas 100,
    // referred to by document 1 without the flag, is deleted.
    D kept = Document(3, 7, 'L', 'F', 101);
    kept.KeepKatDokument = true;
    Put<TTbDokument>(LvDb.get(), kept);
    Put<TTbDokument>(LvDb.get(), Document(4, 8, 'L', 'Z', 102));  // another bill's
    // Each of the two documents gets one header of kind ' ' and one of kind 'c'. The delete below
    // passes ' ' for both kinds, so only the ' ' header of document 2 may go.
    for (int32_t owner : {2, 4}) {
        TextHeader(owner * 10, owner, ' ');
        TextHeader(owner * 10 + 1, owner, 'c');
    }
    const std::vector<std::string> before = Rows();

    // The key is the owner's id followed by its code, "00000000007L", and so selects documents 1
    // to 3 but not document 4 of owner 8.
    EXPECT_TRUE(DeleteDokumentRecs('2', Id11(7) + "L", ' ', ' '));
    EXPECT_EQ(Rows(), RemoveRows(before, {"document 00000000001", "document 00000000002", "document 00000000003",
                                       "catalogue 00000000100", "header 00000000002 "}));
    // Each recorded call is the index, then a key of 'D', the padded project identifier and the
    // document's id. The calls run from the last document to the first, and document 3 is among
    // them although its catalogue document stays.
    EXPECT_EQ(addresses.Calls, (std::vector<std::string>{"1 DPRJ-1               00000000003",
                                                         "1 DPRJ-1               00000000002",
                                                         "1 DPRJ-1               00000000001"}));

    // The table's own delete leaves the text headers of an additional text.
    EXPECT_TRUE(Table->DeleteRec('1', Id11(4)));
    EXPECT_EQ(Rows(), RemoveRows(before, {"document 00000000001", "document 00000000002", "document 00000000003",
                                       "catalogue 00000000100", "header 00000000002 ", "document 00000000004",
                                       "catalogue 00000000102"}));
}

TEST_F(Documents, TheTextKindsOfTheOwnerChooseTheTextHeaders) {
    // Both documents have the same owner and differ in type, 'Z' against 'F'. Only the 'Z'
    // document loses headers below, although document 6 has headers of the same kinds.
    Put<TTbDokument>(LvDb.get(), Document(5, 70, 'J', 'Z'));
    Put<TTbDokument>(LvDb.get(), Document(6, 70, 'J', 'F'));
    for (char kind : {'a', 'b', 'c'}) {
        // The character code is part of the id: 'a' is 97, giving 147 to 149 for document 5 and
        // 157 to 159 for document 6, so no two headers collide.
        TextHeader(50 + kind, 5, kind);
        TextHeader(60 + kind, 6, kind);
    }
    const std::vector<std::string> before = Rows();
    // The routine a cascade calls takes the text kinds from the step.
    TDeleteArgs args;
    // Two of the three kinds are named, so the 'c' header of document 5 has to survive.
    args.Kind1 = 'a';
    args.Kind2 = 'b';
    EXPECT_TRUE(CallDeleteRoutine(TDeleteRoutineId::DeleteDokumentRecs, '2', Id11(70) + "J", args));
    EXPECT_EQ(Rows(), RemoveRows(before, {"document 00000000005", "document 00000000006", "header 00000000005a",
                                       "header 00000000005b"}));
}

TEST_F(Documents, ADocumentThatCannotBeReadDeletesNothing) {
    ActivateProject().SetIdentifier("PRJ-1");
    TRoutineRecorder addresses(TDeleteRoutineId::DeleteYAdrBezRecs);
    CatalogueDocument(100);
    Put<TTbDokument>(LvDb.get(), Document(1, 7, 'L', 'F', 100));
    const std::vector<std::string> before = Rows();
    struct Case {
        const char* what;
        std::function<bool()> call;
        // The table's own delete reports false when it finds no row for the key, while the routine
        // reports true, since having nothing to delete is no failure for a cascade.
        bool result;
    } cases[] = {
        // A row not read would leave its id unset, and the address references of every document of
        // the project would match the key built from it.
        {"no such document", [this] { return Table->DeleteRec('1', Id11(9)); }, false},
        {"an empty key", [this] { return Table->DeleteRec('1', ""); }, false},
        {"a wildcard key", [this] { return Table->DeleteRec('3', K("###########L")); }, false},
        {"the routine, an empty key", [] { return DeleteDokumentRecs('2', "", ' ', ' '); }, true},
        {"the routine, no such owner", [] { return DeleteDokumentRecs('2', Id11(8) + "L", ' ', ' '); }, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(Rows(), before) << c.what;
    }
    EXPECT_TRUE(addresses.Calls.empty());

    // Without an active project the address references are passed; the rest goes.
    Project.reset();
    EXPECT_TRUE(DeleteDokumentRecs('2', Id11(7) + "L", ' ', ' '));
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(addresses.Calls.empty());
}

TEST_F(Documents, CatalogueDocumentsAreNeverDeletedByAnEmptyOrWildcardKey) {
    CatalogueDocument(100, 4);
    // Numbers enter key '2' as unsigned 16-bit values with six digits: -1 becomes "065535" and -2
    // becomes "065534".
    CatalogueDocument(101, -1);
    CatalogueDocument(102, -2);
    const std::vector<std::string> before = Rows();
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool result;
    } cases[] = {
        {"routine, empty key", [] { return DeleteKatDokumentRecs('1', ""); }, true},
        {"routine, #4", [] { return DeleteKatDokumentRecs('1', K("#")); }, true},
        {"table, #4", [this] { return Catalogue->DeleteRec('1', K("#")); }, false},
        {"table, empty key", [this] { return Catalogue->DeleteRec('1', ""); }, false},
        {"table, #4 in front", [this] { return Catalogue->DeleteRec('2', K("#65535")); }, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(Rows(), before) << c.what;
    }
    // A negative number selects its own row only.
    EXPECT_TRUE(DeleteKatDokumentRecs('2', "065535"));
    EXPECT_EQ(Rows(), RemoveRows(before, {"catalogue 00000000101"}));
    EXPECT_TRUE(DeleteKatDokumentRecs('1', Id11(100)));
    // Document 102 is left because its number -2 has a key of its own, and the delete by id took
    // only 100.
    EXPECT_EQ(Rows(), std::vector<std::string>{"catalogue 00000000102"});
}

}  // namespace
