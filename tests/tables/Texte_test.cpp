// The short texts table: keys, next line, language on save, deletes, the check program, the
// conversion of old records.

#include "TablesTestHost.h"
#include "foundation/test_support.h"

#include "foundation/KeyTexts.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds the record that the tests below store, complete or check. InitRecord runs first because
// the five assignments do not cover the whole record: the header keeps its defaults. A language of
// -1 is the value InitRecord itself sets, so passing it means "not set yet".
t_Texte Line(int32_t owner, char kind, int16_t lang, int16_t line, std::string_view text = "") {
    t_Texte r;
    TStdTBPtr(TTbTexte::Create(nullptr))->InitRecord(&r);  // the class's defaults, without a database
    r.IdBezug = owner;
    r.KzBezug = kind;
    r.IdLang = lang;
    r.Zeile = line;
    r.Text.Assign(text);
    return r;
}

class Texte : public TablesTest {
protected:
    // Opened on the fixture's texts database, so what T() writes is also what the free delete
    // routines further down find and remove.
    TStdTBPtr Table{TTbTexte::Create(TexteDb->Interface())};

    TTbTexte& T() { return static_cast<TTbTexte&>(*Table); }
    // The key is built from the record as passed in, before UpDateRec runs, so the language and
    // line given here decide where the row lands. The record is a copy; whatever saving changes in
    // it does not reach the caller, who gets just the returned key.
    std::string Store(t_Texte r) { return T().UpDateRec(&r, '1', T().KeyOf(&r, T().IndexOf('1')->Parts)); }
    // Walks index 1 until a call answers an empty key. The list comes back in index order, so
    // tests can compare it with a sorted list. The same record and filter go through every step of
    // the walk.
    std::vector<std::string> StoredKeys() {
        std::vector<std::string> keys;
        t_Texte r;
        std::string filter;
        for (std::string k = T().GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = T().GetNextKey(&r, '1', '1', filter, true))
            keys.push_back(Shown(k));
        return keys;
    }
};

// A key is 11 characters of owner, 1 of kind, 6 of language and 6 of line, 24 in all. A minus sign
// takes one of the places: -5 becomes -0000000005. Unset values show as # across their whole
// width, so owner 3 with nothing else set gives 11 digits and 13 #. NoId is 2147483647, which
// makes 2147483646 the largest owner still written as digits.
TEST_F(Texte, KeyTextsOfIndexOne) {
    struct Case {
        int32_t owner;
        char kind;
        int16_t lang, line;
        const char* expected;
    } cases[] = {
        {12, 'L', 1, 0, "00000000012L000001000000"},
        {2147483646, 'K', 2, 31, "02147483646K000002000031"},
        {-5, 'H', -1, 7, "-0000000005H-00001000007"},
        {NoId, 'L', 1, 2, "###########L000001000002"},
        {3, '\x04', NoSmallInt, NoSmallInt, "00000000003#############"},
    };
    for (const Case& c : cases) {
        t_Texte r = Line(c.owner, c.kind, c.lang, c.line);
        // The 0x80 bit on the index character makes the table take the key from the record's own
        // fields, hence the empty key argument.
        T().SetKeyString(&r, char('1' | 0x80), "");
        EXPECT_EQ(Shown(T().GetKeyString('1')), c.expected) << c.owner;
        // and back: the key's fields into an initialised record
        t_Texte back = Line(0, ' ', 0, 0);
        // Without the 0x80 bit the fields are filled from the key string. The result is read from
        // the table's own record, not from the one passed in.
        T().SetKeyString(&back, '1', K(c.expected));
        const t_Texte& cur = *static_cast<const t_Texte*>(T().GetDbRecord());
        EXPECT_EQ(cur.IdBezug, c.owner);
        EXPECT_EQ(cur.KzBezug, c.kind);
        EXPECT_EQ(+cur.IdLang, c.lang);
        EXPECT_EQ(+cur.Zeile, c.line);
    }
    EXPECT_EQ(T().GetLenIndex('1'), 24);
    EXPECT_EQ(T().GetLenIndex('2'), 0);
    EXPECT_EQ(T().GetKeyString('2'), "");
    EXPECT_EQ(T().GetMaxIndex(), '1');
}

TEST_F(Texte, InitRecordWritesTheDefaults) {
    t_Texte r;
    // Fills the record with a value that is no default, so a field InitRecord skipped would show:
    // an untouched line number would read 21845 (0x5555) instead of 0.
    std::memset(&r, 0x55, sizeof r);
    T().InitRecord(&r);
    EXPECT_EQ(r.IdBezug, NoId);
    EXPECT_EQ(r.KzBezug, ' ');
    EXPECT_EQ(+r.IdLang, -1);
    EXPECT_EQ(+r.Zeile, 0);
    EXPECT_EQ(r.Text.Len, 0);
    EXPECT_EQ(r.Header.RecLen, 0);
}

TEST_F(Texte, RecordWrittenAndReadBack) {
    ActivateProject().Sprache = 1;
    const std::string key = Store(Line(12, 'L', 1, 0, "Erdarbeiten"));
    EXPECT_EQ(Shown(key), "00000000012L000001000000");
    t_Texte back = Line(0, ' ', 0, 0);
    ASSERT_EQ(T().GetRec(&back, '1', key), 0);
    EXPECT_EQ(back.Text.Str(), "Erdarbeiten");
    EXPECT_EQ(back.IdBezug, 12);
    EXPECT_EQ(back.KzBezug, 'L');
    EXPECT_EQ(+back.IdLang, 1);
    EXPECT_EQ(+back.Zeile, 0);
}

TEST_F(Texte, LanguageFilledOnSaveOnlyWithAnActiveProject) {
    t_Texte r = Line(5, 'L', -1, 0);
    T().ValidateRecordBeforeUpdate(&r);
    EXPECT_EQ(+r.IdLang, -1);  // no project: stays unset
    ActivateProject().Sprache = 3;
    T().ValidateRecordBeforeUpdate(&r);
    EXPECT_EQ(+r.IdLang, 3);
    // A language already set wins over the project's: 2 stays although the active language is 3.
    r.IdLang = 2;
    T().ValidateRecordBeforeUpdate(&r);
    EXPECT_EQ(+r.IdLang, 2);
}

TEST_F(Texte, NextFreeKeyContinuesTheLastLineOrCompletesTheGivenKey) {
    // No stored row uses language 7, so a 7 in an answer can only come from the active project.
    ActivateProject().Sprache = 7;
    for (int16_t line = 0; line <= 3; ++line) Store(Line(12, 'L', 1, line));
    Store(Line(20, 'K', 1, 0));
    Store(Line(20, 'K', 2, 0));
    Store(Line(20, 'K', 2, 1));
    struct Case {
        const char* given;
        const char* expected;
    } cases[] = {
        {"00000000012L000001", "00000000012L000001000004"},   // next line of a text
        {"00000000020K", "00000000020K000002000002"},         // continues the last language
        {"00000000030L", "00000000030L000007000001"},         // the active language, line 1
        {"00000000030#", "00000000030L000007000001"},         // kind #4: 'L'
        {"00000000030H000003######", "00000000030H000003000001"},
        {"00000000031K000004000009", "00000000031K000004000009"},  // present fields stay
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so that nothing an earlier answer wrote into it can
        // complete the next key.
        t_Texte r = Line(NoId, ' ', -1, 0);
        EXPECT_EQ(Shown(T().GetNextFreeKey(&r, '1', K(c.given))), c.expected) << c.given;
    }
    // Without an active project the language falls back instead of failing.
    Project.reset();
    t_Texte r = Line(NoId, ' ', -1, 0);
    EXPECT_EQ(Shown(T().GetNextFreeKey(&r, '1', "00000000040L")), "00000000040L000001000001");
}

// A text whose lines could not be read gets no line: least of all line 1, which it has.
TEST_F(Texte, NoLineIsHandedOutOverLinesThatCouldNotBeRead) {
    for (int16_t line = 1; line <= 3; ++line) Store(Line(12, 'L', 1, line));
    struct Case {
        const char* what;
        // Counts reads from 1; 0 lets them all succeed. Each case installs a new script, so the
        // count starts again.
        int failAt;
        const char* key;
        int status;
    } cases[] = {
        {"no read fails", 0, "00000000012L000001000004", 0},
        {"the read of the last line fails", 1, "", 4320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TexteDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        t_Texte r = Line(NoId, ' ', -1, 0);
        EXPECT_EQ(Shown(T().GetNextFreeKey(&r, '1', "00000000012L000001")), c.key);
        EXPECT_EQ(T().GetLastError(), c.status);
    }
    TexteDb->ReadScript.reset();
}

TEST_F(Texte, NextFreeKeyOfAnEmptyTableWithWildcardOwner) {
    ActivateProject().Sprache = 2;
    t_Texte r = Line(NoId, ' ', -1, 0);
    // With no rows to continue from, the wildcard owner becomes 1, the language comes from the
    // project and the line starts at 1.
    EXPECT_EQ(Shown(T().GetNextFreeKey(&r, '1', K("###########L"))), "00000000001L000002000001");
    // With the caller's record: its key, trimmed, is completed, and the record gets the new key.
    r = Line(44, 'V', NoSmallInt, NoSmallInt);
    EXPECT_EQ(Shown(T().GetNextFreeKey(&r, char('1' | 0x80), "")), "00000000044V000002000001");
    EXPECT_EQ(+r.IdLang, 2);
    EXPECT_EQ(+r.Zeile, 1);
}

TEST_F(Texte, FillLvKeyUsesTheActiveLanguageOrTheFallback) {
    ActivateProject().Sprache = 1;
    EXPECT_EQ(TTbTexte::FillLvKey(5), "00000000005L000001000000");
    Project->Sprache = 12;
    EXPECT_EQ(TTbTexte::FillLvKey(5), "00000000005L000012000000");
    Project.reset();
    EXPECT_EQ(TTbTexte::FillLvKey(5), "00000000005L" + SmallIntToKey(6, kNoProjectLanguage) + "000000");
}

TEST_F(Texte, DeleteRecRefusesKeysShorterThanOwnerAndKind) {
    Store(Line(12, 'L', 1, 0));
    // The owner alone is 11 characters, one short of the 12 that owner and kind fill. Accepting it
    // would put all kinds of text of that owner within reach of one call.
    EXPECT_FALSE(T().DeleteRec('1', "00000000012"));
    EXPECT_FALSE(T().DeleteRec('1', ""));
    EXPECT_EQ(StoredKeys().size(), 1u);
    EXPECT_TRUE(T().DeleteRec('1', "00000000012L000001000000"));
    EXPECT_TRUE(StoredKeys().empty());
}

TEST_F(Texte, DeleteTexteRecsRemovesEveryLineOfOneTextAndNothingElse) {
    for (int16_t lang : {1, 2})
        for (int16_t line : {0, 1}) Store(Line(12, 'L', lang, line));
    Store(Line(12, 'K', 1, 0));
    // Owner 120 checks that 12 is not matched as a bare run of digits. The zero padding keeps the
    // prefixes apart: 00000000012L against 00000000120L. It also sorts 13 before 120 in the
    // expected list.
    Store(Line(120, 'L', 1, 0));
    Store(Line(13, 'L', 1, 0));
    EXPECT_TRUE(DeleteTexteRecs('1', "00000000012L"));
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"00000000012K000001000000", "00000000013L000001000000",
                                                      "00000000120L000001000000"}));
    // The catalogue folder's texts are another database.
    TStdTBPtr kat(TTbTexte::Create(gDbKatTexte));
    t_Texte k = Line(12, 'L', 1, 0);
    // Written through the second table because Store reaches only the fixture's texts database.
    // The counts afterwards show one delete there and the three other rows still here.
    kat->UpDateRec(&k, '1', "00000000012L000001000000");
    EXPECT_TRUE(DeleteKatTexteRecs('1', "00000000012L"));
    EXPECT_EQ(KatTexteDb->Deletes, 1);
    EXPECT_EQ(StoredKeys().size(), 3u);
}

TEST_F(Texte, WildcardAndEmptyKeysDeleteNothing) {
    Store(Line(12, 'L', 1, 0));
    Store(Line(13, 'L', 1, 0));
    for (const std::string& key : {std::string(), K("###########L"), K("########################")}) {
        Findings.clear();
        // The routine answers true although it refuses the key, so a caller learns of the refusal
        // from the finding alone. DeleteRec, by contrast, answers false for an empty key.
        EXPECT_TRUE(DeleteTexteRecs('1', key));
        EXPECT_EQ(FindingLines(), (std::vector<std::string>{"DeleteTexteRecs " + Shown(key) + ": " + kDeleteRefusedKey}));
    }
    EXPECT_EQ(StoredKeys().size(), 2u);
    EXPECT_EQ(TexteDb->Deletes, 0);
}

TEST_F(Texte, DeleteRoutineStopsAtTheFirstFailedDelete) {
    for (int16_t line : {0, 1, 2}) Store(Line(12, 'L', 1, line));
    TexteDb->DeleteFailures = {0, 4627};  // the second delete fails
    EXPECT_FALSE(DeleteTexteRecs('1', "00000000012L"));
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"00000000012L000001000000", "00000000012L000001000001"}));
    ASSERT_EQ(Findings.size(), 1u);
    EXPECT_EQ(Findings[0].What, kDeleteFailed);
    EXPECT_EQ(Shown(Findings[0].Key), "00000000012L000001000001");
}

TEST_F(Texte, KeyLongerThanTheIndexIsRefused) {
    Store(Line(12, 'L', 1, 0));
    EXPECT_FALSE(T().DeleteRec('1', "00000000012L000001000000X"));
    EXPECT_EQ(StoredKeys().size(), 1u);
}

TEST_F(Texte, NoTemplateDatabaseDeletesNothing) {
    gDbTexte.reset();
    // The routine takes its database from the global gDbTexte. Without one it answers true and
    // leaves a single finding.
    EXPECT_TRUE(DeleteTexteRecs('1', "00000000012L"));
    EXPECT_EQ(FindingLines(), (std::vector<std::string>{"DeleteTexteRecs 00000000012L: " + std::string(kDeleteNoDatabase)}));
}

// ---------------------------------------------------------------------------------------------
// Check program

class TexteCheck : public Texte {
protected:
    TStandInTable<struct BeschrTag> Beschr{"TTbBeschr"};
    TStandInTable<struct HierarchieTag> Hierarchie{"TTbLvHierarchie"};
    TRecordingCheck Check;
    std::shared_ptr<INimRecord> Record = NewNimRecord<TSpecRecord>(TTbTexte::Spec());

    void SetUp() override {
        Texte::SetUp();
        Check.ClassNames[Beschr.Class] = "stand-in";
    }
    // The check corrects the record object in place, so the bytes are copied in and the result
    // copied out again. Calls recorded by Check pile up over several runs; clear them before
    // comparing.
    t_Texte Run(t_Texte r) {
        std::memcpy(Record->GetRecordPointer(), &r, sizeof r);
        T().DoValidateRecord(Check, Record, nullptr);
        t_Texte out;
        std::memcpy(&out, Record->GetRecordPointer(), sizeof out);
        return out;
    }
};

TEST_F(TexteCheck, OwnerFoundKeptAndOwnerMissingCorrected) {
    Check.Existing = {{"stand-in", 5}};
    t_Texte found = Run(Line(5, 'K', 1, 0));
    EXPECT_EQ(found.IdBezug, 5);
    // The kind is settled before the owner, since it decides which table the owner is looked up
    // in. 2147483647 is NoId, the value an owner that is not found gets, as owner 6 does below.
    EXPECT_EQ(Check.Calls, (std::vector<std::string>{"id 5", "msg KzBezug='K'", "domain KzBezug 'K' def ' '",
                                                     "isdefault KzBezug", "fk IdBezug 5 def 2147483647 B stand-in",
                                                     "isdefault IdBezug"}));
    Check.Calls.clear();
    EXPECT_EQ(Run(Line(6, 'K', 1, 0)).IdBezug, NoId);
}

TEST_F(TexteCheck, KindsWithoutOwnerLoseTheirIdAndTheDefaultKindStopsTheCheck) {
    EXPECT_EQ(Run(Line(5, 'F', 1, 0)).IdBezug, NoId);
    EXPECT_EQ(Run(Line(5, 'U', 1, 0)).IdBezug, NoId);
    Check.Calls.clear();
    // The default kind ends the check before any owner lookup, so the id stays. Kinds 'F' and 'U'
    // go on and lose theirs.
    EXPECT_EQ(Run(Line(5, ' ', 1, 0)).IdBezug, 5);
    EXPECT_EQ(Check.Calls.back(), "isdefault KzBezug");
    // A code outside the domain becomes the default and stops there too.
    Check.Calls.clear();
    const t_Texte wrong = Run(Line(5, 'Q', 1, 0));
    EXPECT_EQ(wrong.KzBezug, ' ');
    EXPECT_EQ(wrong.IdBezug, 5);
}

TEST_F(TexteCheck, HierarchyTextsAreLookedUpInBothHierarchyTables) {
    Check.ClassNames.clear();
    Check.ClassNames[Hierarchie.Class] = "H";
    struct Case {
        bool inTolvy, inLv;
        int32_t expectedId;
        int expectedState;
        bool marked;
    } cases[] = {
        {true, true, 9, 3, true},
        {false, true, 9, 0, false},
        {true, false, 9, -1, false},
        {false, false, NoId, -1, false},
    };
    for (const Case& c : cases) {
        Check.Calls.clear();
        Check.State = -1;
        Check.Message.clear();
        // The fake checker cannot tell the two databases apart by class: it answers by call order.
        struct Answering : TRecordingCheck {
            // One answer is used up per lookup. Calling front() on an empty vector is undefined,
            // so a further lookup in the checked code needs a further answer here.
            std::vector<bool> Answers;
            int32_t CheckForeignKey(const std::string& f, int32_t v, int32_t d, const std::shared_ptr<INimDBType>& db,
                                    std::type_index cls) override {
                // Called only to record the lookup; its result is dropped in favour of the
                // scripted answer.
                TRecordingCheck::CheckForeignKey(f, v, d, db, cls);
                const bool exists = Answers.front();
                Answers.erase(Answers.begin());
                return exists ? v : d;
            }
        } check;
        check.ClassNames = Check.ClassNames;
        check.Answers = {c.inTolvy, c.inLv};
        // The temporary record lives until the end of this full expression, which is long enough
        // for the copy; its address must not be kept.
        std::memcpy(Record->GetRecordPointer(), &static_cast<const t_Texte&>(Line(9, 'H', 1, 0)), sizeof(t_Texte));
        T().DoValidateRecord(check, Record, nullptr);
        t_Texte out;
        std::memcpy(&out, Record->GetRecordPointer(), sizeof out);
        EXPECT_EQ(out.IdBezug, c.expectedId);
        EXPECT_EQ(check.State, c.expectedState);
        EXPECT_EQ(check.Message.ends_with("- DS in beiden Hierarchietabellen enthalten -"), c.marked);
        EXPECT_EQ(check.Calls[4], "fk IdBezug 9 def 2147483647 D H");
        // The second lookup must still ask for 9. It runs even when the first one succeeded, and a
        // first miss must not have replaced the id with NoId by then.
        EXPECT_EQ(check.Calls[5], "fk IdBezug 9 def 2147483647 A H");
    }
}

TEST_F(TexteCheck, OtherRecordObjectsAreNotChecked) {
    auto plain = NewNimRecord<TTestRecordObject>();
    T().DoValidateRecord(Check, plain, nullptr);
    EXPECT_TRUE(Check.Calls.empty());
}

TEST_F(TexteCheck, TargetNotBuiltKeepsTheId) {
    // Without the sub-quantity table the sub-quantity texts keep their owner and nothing is asked.
    const TTableClassInfo* built = TableClassByName("TTbLvTeilmenge");
    ASSERT_NE(built, nullptr);
    // A copy, because the entry behind the pointer is about to be unregistered and is needed again
    // at the end.
    const TTableClassInfo saved = *built;
    UnregisterTableClass("TTbLvTeilmenge");
    EXPECT_EQ(Run(Line(5, 'T', 1, 0)).IdBezug, 5);
    // Five calls are the six of an owner that is looked up, less the foreign-key call. These
    // checks are EXPECT, not ASSERT, so a failure still reaches the line that registers the class
    // again for later tests.
    EXPECT_EQ(Check.Calls.size(), 5u);
    RegisterTableClass(saved, {});
}

// ---------------------------------------------------------------------------------------------
// Conversion

TEST_F(Texte, ConvertBefore706PassesTheTextThroughTheOemTable) {
    testsupport::ScopedConfig config;
    config->Code = true;
    // The 85-byte layout: core header (length, letter), fields from byte 5, text at 14.
    std::vector<uint8_t> old(85, 0);
    const int32_t len = 85;
    std::memcpy(old.data(), &len, 4);
    old[4] = 'I';
    const int32_t owner = 12;
    std::memcpy(old.data() + 5, &owner, 4);
    old[9] = 'L';
    // The literal is split after \xE1 because the following "e" is a hex digit and would be read
    // as part of the escape.
    const char text[] = "Gr\x81n \x84u\xE1" "ere 5 m\xB3";
    // Byte 14 holds the text length, 16 here, without the terminating zero.
    old[14] = sizeof text - 1;
    std::memcpy(old.data() + 15, text, sizeof text - 1);

    for (int version : {705, 706, 800}) {
        T().SetTbVarRecLen(85);
        // Convert changes the record in place, so every version starts from the old bytes again.
        // 705 is the last version whose text is converted; 706 and 800 must come back unchanged.
        std::memcpy(T().GetDbRecord(), old.data(), old.size());
        EXPECT_TRUE(T().Convert(version));
        std::vector<uint8_t> expected = old;
        if (version < 706) {
            const char converted[] = "Gr\xFCn \xE4u\xDF" "ere 5 m\xB3";
            std::memcpy(expected.data() + 15, converted, sizeof converted - 1);
        }
        const auto* now = static_cast<const uint8_t*>(T().GetDbRecord());
        // Comparing all 85 bytes also proves that the length byte, the key fields and the unused
        // tail stay as they were.
        EXPECT_EQ(std::vector<uint8_t>(now, now + 85), expected) << version;
        EXPECT_EQ(T().GetTbVarRecLen(), 85);
    }
}

TEST_F(Texte, ConvertRefusesALengthBeyondTheBuffer) {
    T().SetTbVarRecLen(85);
    // The length in the record's first four bytes, 1048576, is what gets refused, although the
    // length set on the table is a plausible 85.
    const int32_t len = 1 << 20;
    std::memcpy(T().GetDbRecord(), &len, 4);
    EXPECT_FALSE(T().Convert(700));
    EXPECT_TRUE(T().Convert(kCurrencyPassVersion));  // no amounts: nothing to do
}

}  // namespace
