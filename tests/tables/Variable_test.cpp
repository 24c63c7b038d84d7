// Variables: keys of every index, the cascade into texts, formulas, detail rows and REB lines in
// both folders under the whole-database lock, the owner check with its messages, the old layouts,
// the variable-name conversion mode and the last record step.

#include "FormulaTestHost.h"
#include "TableCases.h"

#include "dbaccess/RcrdHeader.h"
#include "tables/boq/tb_LvBg.h"
#include "tables/boq/tb_Texte.h"
#include "tables/general/Tb_MatR.h"
#include "tables/general/tb_Ansatz.h"
#include "tables/general/tb_Flri.h"
#include "tables/general/tb_Variable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Most tests go through the one table object over TolvyDb: New builds a row, Store writes it, and
// Ids and Count read back what a delete left. The conversion tests bypass that path and work on
// the table's own record, which they fill through GetDbRecord before calling Convert.
class Variable : public FormulaTest {
protected:
    // Created in a member initializer, which runs before SetUp, so TolvyDb has to exist as soon as
    // the base class is constructed.
    TStdTBPtr Table{TTbVariable::Create(TolvyDb->Interface())};
    TTbVariable& T() { return static_cast<TTbVariable&>(*Table); }

    // InitRec comes first because it gives the fields not named here their unset values. The key
    // tests and the owner check count on those values, for example in IdCAD and Nr.
    t_Variable New(int32_t id, int32_t owner, char kind, char type = ' ', std::string_view name = "") {
        t_Variable r;
        T().InitRec(&r);
        r.ID = id;
        r.IdBezug = owner;
        r.KzBezug = kind;
        r.Typ = type;
        r.Name.Assign(name);
        return r;
    }
    // The row is taken by value: UpDateRec gets a pointer it may write through, and the caller's
    // row stays as it was.
    static void Store(TStdTB& table, t_Variable r) { table.UpDateRec(&r, '1', Id11(r.ID)); }
    void Store(t_Variable r) { Store(T(), r); }
    // A text line and a formula owned by variable `id`, in the databases given.
    static void Dependants(int32_t id, TFakeStdDb* texts, TFakeStdDb* formulas) {
        // Both rows are written with the top bit of the index character set and an empty key text,
        // so the fields filled in here, not a key, say which row is meant. KzBezug 'V' together
        // with the id ties them to the variable.
        TStdTBPtr t(TTbTexte::Create(texts->Interface()));
        t_Texte line;
        t->InitRec(&line);
        line.IdBezug = id;
        line.KzBezug = 'V';
        line.IdLang = 1;
        line.Zeile = 0;
        t->UpDateRec(&line, char('1' | 0x80), "");
        TStdTBPtr f(TTbAnsatz::Create(formulas->Interface()));
        auto formula = std::make_unique<t_Ansatz>();
        f->InitRec(formula.get());
        formula->IdBezug = id;
        formula->KzBezug = 'V';
        SetFormel(*formula, "2*a");
        f->UpDateRec(formula.get(), char('1' | 0x80), "");
    }
    template <class Tb>
    static size_t Count(TFakeStdDb* db) {
        TStdTBPtr t(Tb::Create(db->Interface()));
        // The buffer is raw bytes because the template knows only the table class Tb, not its row
        // type; the size comes from the class's Spec.
        std::vector<uint8_t> r(static_cast<size_t>(Tb::Spec().RecordSize) + 64, 0);
        t->InitRec(r.data());
        // A negative result is raised to 0 before the cast, since it would otherwise become a huge
        // size_t.
        return static_cast<size_t>(std::max(0, t->GetRecCount(r.data(), '1', "")));
    }
    std::vector<int32_t> Ids(TStdTB& table) {
        std::vector<int32_t> ids;
        // The walk starts from a row with nothing set and an empty filter, so it meets the rows of
        // all owners. Each step fills r, from which the id is taken, and an empty key ends the
        // loop.
        t_Variable r = New(NoId, NoId, KeyFiller);
        std::string filter;
        for (std::string k = table.GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = table.GetNextKey(&r, '1', '1', filter, true))
            ids.push_back(r.ID);
        return ids;
    }
};

TEST_F(Variable, KeyTextsOfEveryIndexAndRowsReadBackByEach) {
    t_Variable set = New(12, 7, 'B', 'E', "L\xE4nge");
    set.IdCAD.IdCadApp = 3;
    set.IdCAD.IdEntity = 99;
    set.Nr = 5;
    t_Variable fresh = New(13, 8, 'T');
    // Five characters and 15 blanks make the 20 characters the name takes in the key of index '3'.
    const std::string name = "L\xE4nge" + std::string(15, ' ');
    // The second row shows how unset parts look. In index '3' the name (20), IdEntity (11) and
    // IdCadApp (6) give 37 '#'. In index '2' the unset type is a blank, and in index '4' the unset
    // Nr appears as the digits 032766.
    const TKeyCase cases[] = {
        {Table.get(), &set, '1', "00000000012"},
        {Table.get(), &set, '2', "00000000007BE"},
        {Table.get(), &set, '3', "00000000007B" + name + "00000000099000003"},
        {Table.get(), &set, '4', "00000000007B000005"},
        {Table.get(), &fresh, '1', "00000000013"},
        {Table.get(), &fresh, '2', "00000000008T "},
        {Table.get(), &fresh, '3', "00000000008T" + std::string(37, '#')},
        {Table.get(), &fresh, '4', "00000000008T032766"},
    };
    ExpectKeyTexts(cases);
    EXPECT_EQ(T().GetMaxIndex(), '4');
    // Keys read back into the fields, the name cut to its 20 characters.
    T().SetKeyString(&set, '3', K(cases[2].key));
    // SetKeyString puts the fields into the table's own record, so they are read from there and
    // not from `set`. The name comes back without the blanks that pad it in the key.
    const auto& cur = *static_cast<const t_Variable*>(T().GetDbRecord());
    EXPECT_EQ(cur.Name.View(), "L\xE4nge");
    EXPECT_EQ(+cur.IdCAD.IdEntity, 99);
    EXPECT_EQ(+cur.IdCAD.IdCadApp, 3);
    // Only index '1' numbers a new row; the others keep the key they are given.
    EXPECT_EQ(T().GetNextFreeKey(&set, '2', "00000000007BE"), "00000000007BE");
    EXPECT_EQ(T().GetNextFreeKey(&set, '4', "00000000007B000005"), "00000000007B000005");
    Store(set);
    Store(fresh);
    ExpectRowsReadBack(cases);
    EXPECT_EQ(TolvyDb->Stored(T().GetLastRecPos()).size(), 110u);
}

TEST_F(Variable, DeletingThePartialWorkVariablesOfAPositionTakesTheirDependants) {
    // The key used below, 00000000040LT, is owner, kind and type of index '2'. Rows 1 and 2 match
    // all three parts; row 3 differs only in type and row 4 only in owner, so each shows that its
    // part is respected.
    Store(New(1, 40, 'L', 'T', "a"));
    Store(New(2, 40, 'L', 'T', "b"));
    Store(New(3, 40, 'L', 'A', "c"));   // another type of the same position
    Store(New(4, 41, 'L', 'T', "d"));   // another position
    for (int32_t id : {1, 2, 3, 4}) Dependants(id, TexteDb.get(), AnsatzDb.get());
    TStdTBPtr details(TTbFlri::Create(TolvyDb->Interface()));
    for (int32_t id : {1, 2, 3, 4}) {
        t_Flri d;
        details->InitRec(&d);
        d.IdVar = id;
        // The returned key is checked so that the counts below rest on rows that were really
        // stored.
        ASSERT_EQ(details->UpDateRec(&d, '1', Id11(id)), Id11(id));
    }
    ASSERT_EQ(Count<TTbFlri>(TolvyDb.get()), 4u);
    // Reset here because the writes above may already have raised the maximum; only the locks of
    // the delete should count.
    TolvyDb->MaxLockCount = 0;
    EXPECT_TRUE(DeleteVariableRecs('2', Id11(40) + "LT"));
    EXPECT_EQ(Ids(T()), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(Count<TTbTexte>(TexteDb.get()), 2u);
    EXPECT_EQ(Count<TTbAnsatz>(AnsatzDb.get()), 2u);
    EXPECT_GE(TolvyDb->MaxLockCount, 2);  // the row's delete inside the variable's database lock
    // Every lock taken during the delete has been given back.
    EXPECT_EQ(TolvyDb->LockCount, 0);
    // The detail rows go with their variables, and nothing is left to record.
    EXPECT_EQ(Count<TTbFlri>(TolvyDb.get()), 2u);
    for (const TDeleteFinding& f : Findings) ADD_FAILURE() << f.Routine << " " << f.Index << " " << f.Key << ": " << f.What;
}

TEST_F(Variable, TheCatalogueTwinDeletesTextsAndFormulasOfTheCatalogueFolder) {
    TStdTBPtr kat(TTbVariable::Create(KatTolvyDb->Interface()));
    Store(*kat, New(1, 40, 'B', 'B'));
    Store(*kat, New(2, 41, 'B', 'B'));
    Dependants(1, KatTexteDb.get(), KatAnsatzDb.get());
    Dependants(1, TexteDb.get(), AnsatzDb.get());  // the project's rows of the same id stay
    // Variable 1 now exists in both folders with a text and a formula each, so a delete that
    // reached into the wrong folder would show in the counts below.
    Store(New(1, 40, 'B', 'B'));
    // The key stops after the kind and leaves the type out, so it selects by owner and kind alone.
    EXPECT_TRUE(DeleteKatVariableRecs('2', Id11(40) + 'B'));
    EXPECT_EQ(Ids(*kat), (std::vector<int32_t>{2}));
    EXPECT_EQ(Count<TTbTexte>(KatTexteDb.get()), 0u);
    EXPECT_EQ(Count<TTbAnsatz>(KatAnsatzDb.get()), 0u);
    EXPECT_EQ(Count<TTbTexte>(TexteDb.get()), 1u);
    EXPECT_EQ(Count<TTbAnsatz>(AnsatzDb.get()), 1u);
    EXPECT_EQ(Ids(T()), (std::vector<int32_t>{1}));
    EXPECT_TRUE(Findings.empty()) << Findings.front().Routine;  // no detail rows or REB lines there
    // The class's own catalogue delete does the same for one row.
    EXPECT_TRUE(static_cast<TTbVariable&>(*kat).DeleteKatRec('1', Id11(2)));
    EXPECT_TRUE(Ids(*kat).empty());
}

TEST_F(Variable, BadKeysAndARefusedLockDeleteNothing) {
    // Both rows would match the key 00000000040LT. An empty key or one with an unset part reports
    // success and deletes nothing, whereas a key of 11 + 2 + 3 = 16 characters, more than the 13
    // of index '2', reports failure.
    Store(New(1, 40, 'L', 'T'));
    Store(New(2, 40, 'L', 'T'));
    EXPECT_TRUE(DeleteVariableRecs('2', ""));
    EXPECT_TRUE(DeleteVariableRecs('2', K("###########LT")));
    EXPECT_TRUE(DeleteVariableRecs('2', K("00000000040#T")));  // a part unset in the middle
    EXPECT_FALSE(DeleteVariableRecs('2', Id11(40) + "LT" + "XYZ"));  // longer than the index
    EXPECT_EQ(Ids(T()).size(), 2u);
    // With a nonzero lock result the delete has to report failure and leave the row in place.
    TolvyDb->LockDbResult = 4319;
    EXPECT_FALSE(T().DeleteRec('1', Id11(1)));
    TolvyDb->LockDbResult = 0;
    EXPECT_EQ(Ids(T()).size(), 2u);
}

TEST_F(Variable, TheOwnerCheckCorrectsAReferenceWithoutTargetOrKind) {
    TStandInTable<struct ElementTag> elements("TTbBauteil");
    // Owner 5 does not exist, so the reference check sets it to NoId; a kind without an owner is
    // then inconsistent and is reset to '\x04' with a message and state 1. In the third case the
    // kind is missing, so the owner is cleared instead. Owners 6 and 8 exist and stay, with the
    // state left at -1.
    struct Case {
        char kind;
        int32_t owner;
        std::vector<std::string> tail;  // the calls after the kind's domain check
        int32_t ownerAfter;
        char kindAfter;
        int state;
    } cases[] = {
        {'B', 5,
         {"fk IdBezug 5 def 2147483647 D TTbBauteil",
          "msg ForeignKey: IdBezug=2147483647 ist DefaultValue. Hat aber einen Bezug(TTbBauteil).", "state 1"},
         NoId, '\x04', 1},
        {'B', 6, {"fk IdBezug 6 def 2147483647 D TTbBauteil"}, 6, 'B', -1},
        {'\x04', 5, {"msg ForeignKey: IdBezug=5 ist nicht DefaultValue. Hat aber keinen Bezug.", "state 1"}, NoId, '\x04', 1},
        {'\x04', NoId, {}, NoId, '\x04', -1},
        {'L', 8, {"fk IdBezug 8 def 2147483647 A TTbLvBg"}, 8, 'L', -1},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so that Calls and State hold nothing from the case before.
        TRecordingCheck check;
        check.ClassNames[elements.Class] = "TTbBauteil";
        check.ClassNames[typeid(TTbLvBg)] = "TTbLvBg";
        check.ClassNames[typeid(TTbMatR)] = "TTbMatR";
        check.Existing = {{"TTbBauteil", 6}, {"TTbLvBg", 8}};
        t_Variable r = New(21, c.owner, c.kind, 'P', "x");
        auto out = RunCheck(check, T(), TTbVariable::Spec(), &r, sizeof r);
        // The calls are compared in order: the id and kind checks common to all cases, then the
        // case's own tail, then the checks of the type and the CAD references.
        std::vector<std::string> expected = {"id 21", "checkid Id 21 after 21",
                                             "domain KzBezug '" + std::string(1, c.kind) + "' def '\x04'"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        expected.insert(expected.end(), {"domain Typ 'P' def ' '", "fk IdCAD.IdDrawing 32767 def 32767 " +
                                             std::string(1, CoNimDBType::Create(dfKR)->GetKey()) + " TTbMatR",
                                         "fk IdCAD.IdEntity 2147483647 def 2147483647 " +
                                             std::string(1, CoNimDBType::Create(dfKR)->GetKey()) + " TTbMatR"});
        EXPECT_EQ(check.Calls, expected) << c.kind << c.owner;
        // The corrections are read from the record RunCheck returns, not from r.
        const auto& after = *static_cast<const t_Variable*>(out->GetRecordPointer());
        EXPECT_EQ(+after.IdBezug, c.ownerAfter) << c.kind << c.owner;
        EXPECT_EQ(+after.KzBezug, c.kindAfter) << c.kind << c.owner;
        EXPECT_EQ(check.State, c.state) << c.kind << c.owner;
    }
}

// A record stored at version 705: 43 bytes, the core header, the name as a string of 10 at 15.
std::vector<uint8_t> Record705(std::string_view name) {
    // Layout: length at 0, 'E' at 4, id at 5, owner at 9, kind at 13, type at 14, name length at
    // 15, name at 16 to 25, Double at 26, nine filler bytes at 34 to 42. The name may have at most
    // 10 bytes, as the Double follows directly.
    std::vector<uint8_t> r(43, 0);
    const int32_t length = 43, id = 31, owner = 9;
    std::memcpy(r.data(), &length, 4);
    r[4] = 'E';
    std::memcpy(r.data() + 5, &id, 4);
    std::memcpy(r.data() + 9, &owner, 4);
    r[13] = 'B';
    r[14] = 'E';
    r[15] = static_cast<uint8_t>(name.size());
    std::memcpy(r.data() + 16, name.data(), name.size());
    const double value = 2.5;
    std::memcpy(r.data() + 26, &value, 8);  // the Double behind the name
    std::memset(r.data() + 34, 0x11, 9);
    return r;
}

TEST_F(Variable, AVersion705RecordGrowsStepByStepTo63Bytes) {
    // The length is 1024 going in, so the 63 expected at the end proves that Convert sets it.
    T().SetTbVarRecLen(1024);
    const std::vector<uint8_t> old = Record705("Breite");
    std::memcpy(T().GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(T().Convert(705));
    const auto* cur = static_cast<const uint8_t*>(T().GetDbRecord());
    // The name grows from 10 to 20 characters, which moves what follows from 26 to 36. Those 17
    // bytes end at 53, where the new fields of 2 + 4 + 2 + 2 bytes begin, giving 63. The zeros
    // left at 22 to 35 require the unused part of the name to be cleared.
    std::vector<uint8_t> expected(63, 0);
    std::memcpy(expected.data(), old.data(), 15);
    const int32_t length = 63, none = NoId;
    std::memcpy(expected.data(), &length, 4);
    expected[15] = 6;
    std::memcpy(expected.data() + 16, "Breite", 6);
    std::memcpy(expected.data() + 36, old.data() + 26, 17);  // the Double and the bytes behind it
    const int16_t noSmall = NoSmallInt;
    std::memcpy(expected.data() + 53, &noSmall, 2);  // IdCadApp
    std::memcpy(expected.data() + 55, &none, 4);     // IdEntity
    const uint16_t word = 65534;
    std::memcpy(expected.data() + 59, &word, 2);
    std::memcpy(expected.data() + 61, &noSmall, 2);
    EXPECT_EQ(std::vector<uint8_t>(cur, cur + 63), expected);
    EXPECT_EQ(T().GetTbVarRecLen(), 63);
    // A record of 775 or later is left as it is.
    std::vector<uint8_t> later(expected);
    std::memcpy(T().GetDbRecord(), later.data(), later.size());
    ASSERT_TRUE(T().Convert(780));
    EXPECT_EQ(std::vector<uint8_t>(cur, cur + 63), later);
}

TEST_F(Variable, ThePercentModeRewritesTheNameOfEveryConvertedVariable) {
    struct Case {
        std::vector<std::string> args;
        const char* name;
    } cases[] = {
        {{"prog", "PROZENT"}, "$\xD6l$Ma\xDF"},
        {{"prog", "Prozent"}, "%\xD6l%Ma\xDF"},
        {{"prog"}, "%\xD6l%Ma\xDF"},
    };
    for (const Case& c : cases) {
        // Set before Convert, which takes the mode from the command line. The last case has no
        // argument, so the mode does not stay on for later tests.
        SetCommandLine(c.args);
        T().SetTbVarRecLen(1024);
        std::vector<uint8_t> old = Record705("%\xD6l%Ma\xDF");
        std::memcpy(T().GetDbRecord(), old.data(), old.size());
        ASSERT_TRUE(T().Convert(705));
        const auto* cur = static_cast<const uint8_t*>(T().GetDbRecord());
        std::string name(reinterpret_cast<const char*>(cur + 16), cur[15]);
        // Only the exact spelling PROZENT switches the mode on. It turns each '%' into '$' and
        // \xD6 into 'O', while \xDF stays.
        if (c.args.size() > 1 && c.args[1] == "PROZENT") {
            EXPECT_EQ(name, "$Ol$Ma\xDF");
        } else {
            EXPECT_EQ(name, c.name);
        }
    }
}

TEST_F(Variable, RecordsOfOldDatabasesGetTheirLastIntegerUnset) {
    // The boundary lies between the two versions: a row of 806 gets NoId in its last integer, one
    // of 807 keeps its four bytes of 0x01, read as 0x01010101.
    for (const auto& [version, expected] : {std::pair{806, NoId}, std::pair{807, 0x01010101}}) {
        std::vector<uint8_t> record(sizeof(t_Variable), 0x01);
        auto view = CoCreateRcrdHeader::Create(record.data(), 4345);
        // The same view is passed as both arguments, so the record is converted in place.
        ASSERT_TRUE(T().ConvertRecord(version, *view, *view));
        int32_t last;
        std::memcpy(&last, record.data() + offsetof(t_Variable, Int106), 4);
        EXPECT_EQ(last, expected) << version;
        // The 58 bytes from 48 up to the integer at 106 must come through unchanged.
        EXPECT_EQ(std::vector<uint8_t>(record.begin() + 48, record.begin() + 106), std::vector<uint8_t>(58, 0x01));
    }
}

}  // namespace
