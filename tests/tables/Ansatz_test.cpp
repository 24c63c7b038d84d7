// Quantity formulas: keys, the stored length of the formula text (0, 1 and the largest), stored
// lengths that lie, the number notation both ways, deletes that must name an owner, the old
// layouts and the variable-name conversion mode, and the check program.

#include "FormulaTestHost.h"
#include "TableCases.h"

#include "dbaccess/IEnumByRecord.h"
#include "tables/general/Tb_Abzug.h"
#include "tables/general/tb_Ansatz.h"
#include "tables/general/tb_Teilmenge.h"
#include "tables/general/tb_Variable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

class Ansatz : public FormulaTest {
protected:
    TStdTBPtr Table{TTbAnsatz::Create(AnsatzDb->Interface())};
    TTbAnsatz& T() { return static_cast<TTbAnsatz&>(*Table); }
    std::vector<std::unique_ptr<t_Ansatz>> Owned;

    t_Ansatz& Row(int32_t owner, char kind, int32_t subQuantity, std::string_view formel = "") {
        auto& r = *Owned.emplace_back(std::make_unique<t_Ansatz>());
        T().InitRec(&r);
        r.IdBezug = owner;
        r.KzBezug = kind;
        r.IdTeilmenge = subQuantity;
        SetFormel(r, formel);
        return r;
    }
    static std::string KeyOf(int32_t owner, char kind, int32_t subQuantity) {
        return Id11(owner) + kind + (subQuantity == NoId ? std::string(11, KeyFiller) : Id11(subQuantity));
    }
    void Store(t_Ansatz& r, TStdTB* table = nullptr) {
        TStdTB& t = table ? *table : T();
        t.UpDateRec(&r, '1', KeyOf(r.IdBezug, r.KzBezug, r.IdTeilmenge));
    }
    // The rows as "key=formula", each key as a walk hands it out (its first #4 as #0, shown '_').
    std::vector<std::string> Rows(TStdTB& table) {
        std::vector<std::string> rows;
        t_Ansatz& r = Row(NoId, KeyFiller, NoId);
        std::string filter;
        for (std::string k = table.GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = table.GetNextKey(&r, '1', '1', filter, true))
            rows.push_back(Shown(k) + "=" + FormelOf(r));
        return rows;
    }
    std::vector<std::string> Rows() { return Rows(T()); }
};

TEST_F(Ansatz, KeyTextsAndRowsReadBack) {
    t_Ansatz& element = Row(7, 'B', 3, "1,5*2");
    t_Ansatz& variable = Row(123456, 'V', NoId, "x");
    t_Ansatz& negative = Row(-4, 'T', 0);
    t_Ansatz& unset = Row(NoId, KeyFiller, NoId);
    const TKeyCase cases[] = {
        {Table.get(), &element, '1', "00000000007B00000000003"},
        {Table.get(), &variable, '1', "00000123456V###########"},
        {Table.get(), &negative, '1', "-0000000004T00000000000"},
        {Table.get(), &unset, '1', "#######################"},
    };
    ExpectKeyTexts(cases);
    // The key read back into the fields.
    for (const TKeyCase& c : cases) {
        t_Ansatz& back = Row(0, ' ', 0);
        ASSERT_TRUE(T().SetKeyString(&back, '1', K(c.key)));
        const auto& cur = *static_cast<const t_Ansatz*>(T().GetDbRecord());
        const auto& want = *static_cast<const t_Ansatz*>(c.record);
        EXPECT_EQ(+cur.IdBezug, +want.IdBezug) << c.key;
        EXPECT_EQ(+cur.KzBezug, +want.KzBezug) << c.key;
        EXPECT_EQ(+cur.IdTeilmenge, +want.IdTeilmenge) << c.key;
    }
    EXPECT_EQ(T().GetMaxIndex(), '1');
    EXPECT_EQ(T().GetNextFreeKey(&element, '1', "00000000007B00000000003"), "00000000007B00000000003");
    Store(element);
    Store(variable);
    Store(negative);
    ExpectRowsReadBack(std::span<const TKeyCase>(cases, 3));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"-0000000004T00000000000=", "00000000007B00000000003=1,5*2",
                                                "00000123456V_##########=x"}));
}

// A partial work's own formula (sub-quantity unset) and its per-sub-quantity formulas share owner
// and kind: a write updates a row only when the row has the whole key written, #4 parts included.
TEST_F(Ansatz, AWriteUpdatesOnlyTheRowOfItsWholeKey) {
    struct Write {
        int32_t subQuantity;
        const char* formel;
    };
    struct Case {
        std::vector<Write> writes;
        std::vector<std::string> rows;
    } cases[] = {
        {{{3, "1"}, {NoId, "2"}}, {"00000000007B_##########=2", "00000000007B00000000003=1"}},
        {{{NoId, "2"}, {3, "1"}}, {"00000000007B_##########=2", "00000000007B00000000003=1"}},
        {{{3, "1"}, {4, "4"}, {NoId, "2"}, {NoId, "5"}},
         {"00000000007B_##########=5", "00000000007B00000000003=1", "00000000007B00000000004=4"}},
        {{{3, "1"}, {NoId, "2"}, {3, "3"}}, {"00000000007B_##########=2", "00000000007B00000000003=3"}},
    };
    for (const Case& c : cases) {
        for (const Write& w : c.writes) Store(Row(7, 'B', w.subQuantity, w.formel));
        EXPECT_EQ(Rows(), c.rows) << c.writes.size() << " writes";
        EXPECT_TRUE(DeleteAnsatzRecs('1', "00000000007B"));
        ASSERT_TRUE(Rows().empty());
    }
}

TEST_F(Ansatz, OnlyTheUsedLengthIsStoredFromEmptyToTheLargestFormula) {
    const std::string largest(std::tuple_size_v<TFormelArray>, '9');
    struct Case {
        std::string formel;
        size_t stored;
    } cases[] = {{"", 58}, {"7", 59}, {std::string(100, 'x'), 158}, {largest, 4149}};
    int32_t owner = 1;
    for (const Case& c : cases) {
        t_Ansatz& r = Row(owner, 'B', NoId, c.formel);
        Store(r);
        const std::vector<uint8_t> bytes = AnsatzDb->Stored(T().GetLastRecPos());
        ASSERT_EQ(bytes.size(), c.stored) << c.formel.size();
        EXPECT_EQ(std::string(bytes.begin() + kAnsatzFixedLen, bytes.begin() + kAnsatzFixedLen + c.formel.size()), c.formel);
        if (c.stored < sizeof(t_Ansatz)) {
            EXPECT_EQ(bytes.back(), 0);  // the text's #0
        }
        EXPECT_EQ(T().GetTbRecLen(), static_cast<int>(c.stored));
        t_Ansatz& back = Row(0, ' ', 0, "old text that is longer than the row read");
        ASSERT_EQ(T().GetRec(&back, '1', KeyOf(owner, 'B', NoId)), 0);
        EXPECT_EQ(FormelOf(back), c.formel);
        ++owner;
    }
    // A length field of -1 counts as the fixed part with an empty text.
    std::memset(T().GetDbRecord(), 0, 64);
    const int32_t minusOne = -1;
    std::memcpy(T().GetDbRecord(), &minusOne, sizeof minusOne);
    EXPECT_EQ(T().GetTbRecLen(), 58);
}

TEST_F(Ansatz, AStoredRecordIsReadNoFurtherThanItReaches) {
    struct Case {
        int32_t claimed;     // the length field
        size_t stored;       // bytes of the stored record
        const char* formel;  // what reads back
    } cases[] = {
        {4149, 70, "0123456789abc"},  // no #0 inside the record: the text ends with it
        {1 << 30, 62, "01234"},
        {-1, 57, ""},                 // no text at all
        {40, 50, ""},                 // ends inside the fixed part: the rest reads as zero
    };
    int32_t owner = 50;
    for (const Case& c : cases) {
        std::vector<uint8_t> stored(sizeof(t_Ansatz), 'Z');
        t_Ansatz& fixed = Row(owner, 'V', NoId);
        fixed.Header.RecLen = c.claimed;
        std::memcpy(stored.data(), &fixed, kAnsatzFixedLen);
        std::memcpy(stored.data() + kAnsatzFixedLen, "0123456789abcdef", 16);
        AnsatzDb->Put(T(), stored.data(), static_cast<int>(c.stored));
        t_Ansatz& back = Row(0, ' ', 0, std::string(200, 'q'));
        ASSERT_EQ(T().GetRec(&back, '1', KeyOf(owner, 'V', NoId)), 0) << c.claimed;
        EXPECT_EQ(FormelOf(back), c.formel) << c.claimed;
        EXPECT_EQ(+back.IdBezug, owner);
        if (c.stored < kAnsatzFixedLen) {
            EXPECT_EQ(+back.KzBezug, 0) << "not the row read before";
            EXPECT_EQ(+back.IdTeilmenge, 0);
        }
        ++owner;
    }
}

TEST_F(Ansatz, FormulasAreStoredInGermanNotationAndReadInTheCallersOwn) {
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ThousandSeparator = ',';
    struct Case {
        const char* local;   // as the caller writes it
        const char* stored;  // in the file
    } cases[] = {
        {"2.5*1,000.25", "2,5*1.000,25"},
        {"L\xE4nge*Breite", "L\xE4nge*Breite"},  // no number at all: stored as it is
        {"1.234,5", "1,234.5"},                  // German notation typed: swapped, and back again
        {"", ""},
    };
    int32_t owner = 1;
    for (const Case& c : cases) {
        t_Ansatz& r = Row(owner, 'B', NoId, c.local);
        Store(r);
        EXPECT_EQ(FormelOf(r), c.local) << "the caller's record after the write";
        const std::vector<uint8_t> bytes = AnsatzDb->Stored(T().GetLastRecPos());
        ASSERT_EQ(bytes.size(), 58 + std::strlen(c.stored));
        EXPECT_EQ(std::string(bytes.begin() + kAnsatzFixedLen, bytes.end() - 1), c.stored);
        t_Ansatz& back = Row(0, ' ', 0);
        ASSERT_EQ(T().GetRec(&back, '1', KeyOf(owner, 'B', NoId)), 0);
        EXPECT_EQ(FormelOf(back), c.local);
        ++owner;
    }
    // In German notation nothing changes.
    FormatSettings() = GermanFormatSettings();
    t_Ansatz& r = Row(99, 'B', NoId, "2,5*1.000");
    Store(r);
    const std::vector<uint8_t> bytes = AnsatzDb->Stored(T().GetLastRecPos());
    EXPECT_EQ(std::string(bytes.begin() + kAnsatzFixedLen, bytes.end() - 1), "2,5*1.000");
}

// A write that does not happen (its insert, its update or its lock fails) leaves the caller's
// formula in the caller's notation: the retry converts it once, and the row holds it in German.
TEST_F(Ansatz, AFailedWriteKeepsTheCallersFormulaForTheRetry) {
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ThousandSeparator = ',';
    struct Case {
        const char* what;
        bool stored;  // the row exists before the failing write (an update)
        std::function<void(bool)> fail;
    } cases[] = {
        {"insert", false, [&](bool on) { AnsatzDb->InsertFailures = on ? std::vector<int>{4319, 4319} : std::vector<int>{}; }},
        {"update", true, [&](bool on) { AnsatzDb->UpdateFailures = on ? std::vector<int>{4319, 4319} : std::vector<int>{}; }},
        {"lock", false, [&](bool on) { AnsatzDb->LockDbResult = on ? 4319 : 0; }},
    };
    int32_t owner = 1;
    for (const Case& c : cases) {
        t_Ansatz& r = Row(owner, 'B', NoId, "1.5*2");
        if (c.stored) Store(r);
        SetFormel(r, "2.5*1,000.25");
        c.fail(true);
        Store(r);
        c.fail(false);
        EXPECT_EQ(FormelOf(r), "2.5*1,000.25") << c.what;
        Store(r);
        EXPECT_EQ(T().GetLastError(), 0) << c.what;
        const std::vector<uint8_t> bytes = AnsatzDb->Stored(T().GetLastRecPos());
        EXPECT_EQ(std::string(bytes.begin() + kAnsatzFixedLen, bytes.end() - 1), "2,5*1.000,25") << c.what;
        ++owner;
    }
}

TEST_F(Ansatz, ADeleteMustNameAnOwnerAndHoldsTheDatabaseLock) {
    Store(Row(7, 'B', 1, "a"));
    Store(Row(7, 'B', 2, "b"));
    Store(Row(7, 'V', NoId, "c"));
    Store(Row(70, 'B', 1, "d"));
    const std::vector<std::string> all = Rows();
    // Keys that do not name an owner (id and kind), or that are not keys of this index.
    for (const std::string& key : {std::string(Id11(7)), std::string(), K("#######################"),
                                   K("#0000000007B00000000001"), Id11(7) + "B00000000001" + "99"})
        EXPECT_FALSE(T().DeleteRec('1', key)) << Shown(key);
    EXPECT_EQ(Rows(), all);
    // The full key deletes the row, inside the whole-database lock (the write takes its own).
    AnsatzDb->MaxLockCount = 0;
    EXPECT_TRUE(T().DeleteRec('1', KeyOf(7, 'B', 2)));
    EXPECT_GE(AnsatzDb->MaxLockCount, 2);
    EXPECT_EQ(AnsatzDb->LockCount, 0);
    EXPECT_EQ(Rows().size(), 3u);
    // A lock not given deletes nothing.
    AnsatzDb->LockDbResult = 4319;
    EXPECT_FALSE(T().DeleteRec('1', KeyOf(7, 'B', 1)));
    AnsatzDb->LockDbResult = 0;
    EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(Ansatz, UnitRoutinesDeleteTheOwnersFormulasInTheirFolder) {
    TStdTBPtr kat(TTbAnsatz::Create(KatAnsatzDb->Interface()));
    for (TStdTB* t : {static_cast<TStdTB*>(&T()), kat.get()}) {
        Store(Row(7, 'V', NoId, "1"), t);
        Store(Row(7, 'B', 5, "2"), t);
        Store(Row(7, 'B', 6, "3"), t);
        Store(Row(8, 'B', 5, "4"), t);
    }
    EXPECT_TRUE(DeleteAnsatzRecs('1', Id11(7) + 'B'));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"00000000007V_##########=1", "00000000008B00000000005=4"}));
    EXPECT_EQ(Rows(*kat).size(), 4u);
    EXPECT_TRUE(DeleteKatAnsatzRecs('1', Id11(7)));
    EXPECT_EQ(Rows(*kat), (std::vector<std::string>{"00000000008B00000000005=4"}));
    // A wildcard deletes nothing and says so; a failed delete stops the walk.
    EXPECT_TRUE(DeleteAnsatzRecs('1', K("###########B")));
    EXPECT_EQ(Rows().size(), 2u);
    AnsatzDb->DeleteFailures = {4627};
    EXPECT_FALSE(DeleteAnsatzRecs('1', Id11(8)));
    EXPECT_EQ(Rows().size(), 2u);
}

// An old record (5-byte core header) of `length` bytes with the formula text at 14.
std::vector<uint8_t> OldRecord(int length, std::string_view formel) {
    std::vector<uint8_t> r(static_cast<size_t>(length), 0);
    std::memcpy(r.data(), &length, 4);
    r[4] = 'B';
    const int32_t owner = 17;
    std::memcpy(r.data() + 5, &owner, 4);
    r[9] = 'V';
    std::memcpy(r.data() + 10, formel.data(), formel.size());
    return r;
}

TEST_F(Ansatz, OldRecordsGainTheirSubQuantityAndSayWhetherToReattach) {
    // Stored at 718: the text moves behind the new sub-quantity, the record grows to 1039 bytes.
    T().SetTbVarRecLen(2048);
    std::vector<uint8_t> old = OldRecord(1035, "a+b");
    std::memcpy(T().GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(T().Convert(718));
    const auto* cur = static_cast<const uint8_t*>(T().GetDbRecord());
    int32_t length, owner, subQuantity;
    std::memcpy(&length, cur, 4);
    std::memcpy(&owner, cur + 5, 4);
    std::memcpy(&subQuantity, cur + 10, 4);
    EXPECT_EQ(length, 1039);
    EXPECT_EQ(T().GetTbVarRecLen(), 1039);
    EXPECT_EQ(owner, 17);
    EXPECT_EQ(cur[9], 'V');
    EXPECT_EQ(subQuantity, NoId);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cur + 14)), "a+b");
    EXPECT_TRUE(T().GetAnsaetzeUmhaengen());
    // Stored at 726: no change of layout, still to re-attach; at 730 neither.
    for (const auto& [version, reattach] : {std::pair{726, true}, std::pair{730, false}}) {
        std::vector<uint8_t> later = OldRecord(1039, "x");
        const int32_t none = NoId;
        std::memmove(later.data() + 14, later.data() + 10, 1025);
        std::memcpy(later.data() + 10, &none, 4);
        std::memcpy(T().GetDbRecord(), later.data(), later.size());
        ASSERT_TRUE(T().Convert(version));
        EXPECT_EQ(std::memcmp(T().GetDbRecord(), later.data(), later.size()), 0) << version;
        EXPECT_EQ(T().GetAnsaetzeUmhaengen(), reattach) << version;
    }
    // A new table object starts without the flag.
    TStdTBPtr fresh(TTbAnsatz::Create(AnsatzDb->Interface()));
    EXPECT_FALSE(static_cast<TTbAnsatz&>(*fresh).GetAnsaetzeUmhaengen());
}

TEST_F(Ansatz, ThePercentModeRewritesVariableNamesInEveryConvertedFormula) {
    const std::string before = "%L\xE4nge%*%Gr\xF6\xDF" "e%+\xC4\xD6\xDC\xFC";
    const std::string after = "$Lange$*$Gro\xDF" "e$+AOUu";
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"prog", "PROZENT"}, after},
        {{"prog", "prozent"}, before},
        {{"prog", "X", "PROZENT"}, before},
        {{"prog"}, before},
    };
    for (const Case& c : cases) {
        SetCommandLine(c.args);
        T().SetTbVarRecLen(2048);
        std::vector<uint8_t> old = OldRecord(1039, "");
        std::memcpy(old.data() + 14, before.data(), before.size());
        std::memcpy(T().GetDbRecord(), old.data(), old.size());
        ASSERT_TRUE(T().Convert(800));
        EXPECT_EQ(std::string(static_cast<const char*>(T().GetDbRecord()) + 14), c.expected) << c.args.size();
    }
    // The currency pass converts nothing.
    SetCommandLine({"prog", "PROZENT"});
    EXPECT_TRUE(T().Convert(kCurrencyPassVersion));
    EXPECT_EQ(std::string(static_cast<const char*>(T().GetDbRecord()) + 14), before);
}

TEST_F(Ansatz, TheCheckProgramFollowsTheOwnerKind) {
    struct Case {
        char kind;
        int32_t owner, subQuantity;
        std::vector<std::string> calls;
        int32_t ownerAfter;
    } cases[] = {
        {' ', 5, 9, {"id 5", "msg KzBezug= ", "domain KzBezug ' ' def ' '", "isdefault KzBezug"}, 5},
        {'V', 5, 9,
         {"id 5", "msg KzBezug=V", "domain KzBezug 'V' def ' '", "isdefault KzBezug",
          "fk IdBezug 5 def 2147483647 D TTbVariable", "isdefault IdBezug", "fk IdTeilmenge 9 def 2147483647 D TTbTeilmenge"},
         5},
        {'A', 6, NoId,
         {"id 6", "msg KzBezug=A", "domain KzBezug 'A' def ' '", "isdefault KzBezug",
          "fk IdBezug 6 def 2147483647 M TTbAbzug", "isdefault IdBezug", "fk IdTeilmenge 2147483647 def 2147483647 D TTbTeilmenge"},
         6},
        {'Q', 5, 9, {"id 5", "msg KzBezug=Q", "domain KzBezug 'Q' def ' '", "isdefault KzBezug"}, 5},
    };
    for (const Case& c : cases) {
        TRecordingCheck check;
        check.ClassNames[typeid(TTbAbzug)] = "TTbAbzug";
        check.ClassNames[typeid(TTbVariable)] = "TTbVariable";
        check.ClassNames[typeid(TTbTeilmenge)] = "TTbTeilmenge";
        check.Existing = {{"TTbVariable", 5}, {"TTbAbzug", 6}, {"TTbTeilmenge", 9}};
        t_Ansatz& r = Row(c.owner, c.kind, c.subQuantity, "1");
        auto out = RunCheck(check, T(), TTbAnsatz::Spec(), &r, sizeof r, false);
        std::vector<std::string> calls = check.Calls;
        EXPECT_EQ(calls, c.calls) << c.kind;
        EXPECT_EQ(+static_cast<const t_Ansatz*>(out->GetRecordPointer())->IdBezug, c.ownerAfter) << c.kind;
    }
}

}  // namespace

namespace {

// Record objects of a variable-length table carry the caller's form of each row: the formula whole
// (not cut to the length of whatever row the table read last), the text line's text in a copy
// the record object owns.
TEST_F(Ansatz, RecordObjectsOfAnEnumCarryEachRowWhole) {
    const std::string longest(std::tuple_size_v<TFormelArray>, 'L');
    Store(Row(7, 'B', 1, "kurz"));
    Store(Row(7, 'B', 2, longest));
    Store(Row(7, 'B', 3, ""));
    Store(Row(8, 'B', 1, "fremd"));
    auto filter = T().CreateIndex('1');
    filter->Rec<t_Ansatz>().IdBezug = 7;
    filter->Rec<t_Ansatz>().KzBezug = 'B';
    T().GetRec(&Row(0, ' ', 0), '1', KeyOf(7, 'B', 3));  // the table's last row is the empty one
    auto rows = T().CreateRecordEnum(filter);
    ASSERT_EQ(rows->GetCount(), 3);
    std::vector<std::string> texts;
    while (auto r = rows->GetNextRecord()) texts.push_back(FormelOf(*static_cast<const t_Ansatz*>(r->GetRecordPointer())));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "kurz");
    EXPECT_EQ(texts[1].size(), longest.size());
    EXPECT_TRUE(texts[1] == longest);
    EXPECT_EQ(texts[2], "");
}

}  // namespace
