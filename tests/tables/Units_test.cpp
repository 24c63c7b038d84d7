// Units of measure with their common codes, and building-element classes.

#include "CatalogueTestHost.h"

#include "dbaccess/RcrdHeader.h"
#include "tables/boq/EinheitCommonCode.h"
#include "tables/boq/tb_Bauteilklasse.h"
#include "tables/boq/tb_Beschr.h"
#include "tables/boq/tb_Einheit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Exercises units of measure and building-element classes: their keys, the numbering of new units,
// the common code derived from a unit's text, the conversion of older records and the validation
// of fields. Units live in StammDb behind Table, classes in KatDb behind tables the tests open
// themselves. Unit starts from the table's defaults and sets group, number and text, so the tests
// state only what they depend on. Put and Keys from the base class write rows and list the keys
// left afterwards.
class Units : public CatalogueTest {
protected:
    TStdTBPtr Table{TTbEinheit::Create(StammDb->Interface())};
    TTbEinheit& E() { return static_cast<TTbEinheit&>(*Table); }

    static t_Einheit Unit(int16_t gruppe, int16_t id, std::string_view text = "") {
        t_Einheit r = New<TTbEinheit, t_Einheit>();
        r.Gruppe = gruppe;
        r.IdEinheit = id;
        r.Einheit = text;
        return r;
    }
};

TEST_F(Units, DefaultsAndKeys) {
    t_Einheit r;
    // The record is filled with 0x55 first, so a field that InitRecord failed to set would show up
    // instead of passing as a zero that happened to be there.
    std::memset(static_cast<void*>(&r), 0x55, sizeof r);
    E().InitRecord(&r);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    EXPECT_EQ(r.Gruppe, 0);
    EXPECT_EQ(r.IdEinheit, NoSmallInt);
    EXPECT_EQ(r.Sortierung, NoSmallInt - 1);
    EXPECT_EQ(r.Preisanteile, '1');
    EXPECT_EQ(b[103], 3);
    EXPECT_EQ(b[104], 1);
    EXPECT_EQ(b[105], 0);
    EXPECT_EQ(b[109], 0);
    EXPECT_EQ(r.CommonCode.Len, 0);

    // Both keys are 6 + 6 characters: group and number for index '1', group and Sortierung for
    // index '2'. NoSmallInt is 32767 and prints as filler, while the default of Sortierung is one
    // less and prints as the ordinary number 032766.
    struct Case {
        int16_t gruppe, id, sort;
        const char* key1;
        const char* key2;
    } cases[] = {
        {0, 17, 3, "000000000017", "000000000003"},
        {-2, NoSmallInt, NoSmallInt - 1, "-00002######", "-00002032766"},
        {4, -1, 0, "000004-00001", "000004000000"},
    };
    for (const Case& c : cases) {
        t_Einheit u = Unit(c.gruppe, c.id);
        u.Sortierung = c.sort;
        E().SetKeyString(&u, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(Shown(E().GetKeyString('1')), c.key1);
        EXPECT_EQ(Shown(E().GetKeyString('2')), c.key2);
        t_Einheit back = Unit(9, 9);
        E().SetKeyString(&back, '1', K(c.key1));
        const auto& cur = *static_cast<const t_Einheit*>(E().GetDbRecord());
        EXPECT_EQ(cur.Gruppe, c.gruppe);
        EXPECT_EQ(cur.IdEinheit, c.id);
    }
    EXPECT_EQ(E().GetMaxIndex(), '2');
    EXPECT_EQ(E().GetLenIndex('1'), 12);
    EXPECT_EQ(E().GetLenIndex('3'), 0);
}

// The new number is one more than that of the last row in key order, always in group 0 here, and
// is also written into the caller's record. After (0, 17) that gives 18; after (3, 2) is added,
// the last row is 000003000002 and the answer is 000000000003. An empty key and a single filler
// both ask for a number; a key given in full leaves the caller's record alone.
TEST_F(Units, NextFreeKeyContinuesTheLastUnitsNumber) {
    t_Einheit caller = Unit(5, 5);
    EXPECT_EQ(E().GetNextFreeKey(&caller, '1', ""), "000000000001");  // empty table
    EXPECT_EQ(caller.Gruppe, 0);
    EXPECT_EQ(caller.IdEinheit, 1);

    Put<TTbEinheit>(StammDb.get(), Unit(0, 4));
    Put<TTbEinheit>(StammDb.get(), Unit(0, 17));
    caller = Unit(5, 5);
    EXPECT_EQ(E().GetNextFreeKey(&caller, '1', std::string(1, KeyFiller)), "000000000018");
    EXPECT_EQ(caller.IdEinheit, 18);
    // The last row's number is continued whatever its group.
    Put<TTbEinheit>(StammDb.get(), Unit(3, 2));
    EXPECT_EQ(E().GetNextFreeKey(&caller, '1', ""), "000000000003");
    // A given key is returned as it is.
    EXPECT_EQ(E().GetNextFreeKey(&caller, '1', "000001000007"), "000001000007");
    EXPECT_EQ(caller.IdEinheit, 3);
}

// Over units that could not be read no number is handed out, and a new unit is not written.
TEST_F(Units, NoNumberIsHandedOutOverUnitsThatCouldNotBeRead) {
    Put<TTbEinheit>(StammDb.get(), Unit(0, 4));
    Put<TTbEinheit>(StammDb.get(), Unit(0, 17));
    struct Case {
        const char* what;
        int failAt;
        const char* key;
        int16_t id;  // the caller's record's IdEinheit afterwards
        int status;
    } cases[] = {
        {"no read fails", 0, "000000000018", 18, 0},
        {"the read of the last unit fails", 1, "", 5, 4320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new script, so FailAt counts from that case's first read. On failure
        // the caller's record keeps its 5 and the status stays readable in GetLastError.
        StammDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        t_Einheit caller = Unit(5, 5);
        EXPECT_EQ(E().GetNextFreeKey(&caller, '1', ""), c.key);
        EXPECT_EQ(caller.IdEinheit, c.id);
        EXPECT_EQ(E().GetLastError(), c.status);
    }
    // The insert that needed the number writes nothing, and says why.
    StammDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = 1});
    t_Einheit fresh = Unit(0, NoSmallInt, "m");
    // A filler as key makes UpDateRec look for a free number itself. That read fails, so the
    // insert is given up before anything is written.
    E().UpDateRec(&fresh, '1', std::string(1, KeyFiller));
    EXPECT_EQ(E().GetLastError(), 4320);
    StammDb->ReadScript.reset();
    EXPECT_EQ(Keys<TTbEinheit>(StammDb.get()), (std::vector<std::string>{"000000000004", "000000000017"}));
}

TEST_F(Units, DeleteNeedsAWholeKey) {
    Put<TTbEinheit>(StammDb.get(), Unit(0, 4));
    Put<TTbEinheit>(StammDb.get(), Unit(0, 40));
    // Eleven zeros are the beginning of 000000000004 but one place short of a key. A prefix is
    // refused, so a shortened key cannot take away a row it happens to match.
    EXPECT_FALSE(E().DeleteRec('1', "00000000000"));
    EXPECT_FALSE(E().DeleteRec('1', ""));
    EXPECT_EQ(Keys<TTbEinheit>(StammDb.get()).size(), 2u);
    EXPECT_TRUE(E().DeleteRec('1', "000000000040"));
    EXPECT_EQ(Keys<TTbEinheit>(StammDb.get()), std::vector<std::string>{"000000000004"});
}

// The whole text has to match, with case ignored: sTD finds C62 and M2 finds MTK. Nothing is
// trimmed or shortened, so a trailing blank in "m2 " or the extra letter in Stk beside St gives no
// code.
TEST_F(Units, CommonCodesOfUnitTexts) {
    struct Case {
        const char* unit;
        const char* code;  // "" none
    } cases[] = {
        {"Std", "C62"}, {"sTD", "C62"}, {"m2Wo", "C62"}, {"psch", "C62"}, {"m2", "MTK"}, {"M2", "MTK"},
        {"St", "H87"},  {"lfm", "LM"},  {"a", "ANN"},    {"kg", "KGM"},   {"t", "TNE"},  {"m", "MTR"},
        {"Jr", ""},     {"", ""},       {"m2 ", ""},     {"Stk", ""},
    };
    for (const Case& c : cases) {
        const auto code = CommonCodeOfUnit(c.unit);
        EXPECT_EQ(code ? std::string(*code) : std::string(), c.code) << c.unit;
    }
}

// Records up to version 810 are stamped 811 with length 120. The old unit Jr, which has no code of
// its own, is first renamed to a, and the code ANN follows from the new text. An unknown unit such
// as xy keeps whatever code was stored. From 811 on nothing is touched, so m2 stays without a
// code.
TEST_F(Units, ConvertRecordStampsVersionAndDerivesTheCommonCode) {
    struct Case {
        int version;
        const char* unit;
        const char* code;  // stored before
        const char* unitAfter;
        const char* codeAfter;
        uint16_t headerVersion;
    } cases[] = {
        {805, "Std", "", "Std", "C62", 811}, {805, "m2", "", "m2", "MTK", 811}, {810, "Jr", "", "a", "ANN", 811},
        {805, "xy", "", "xy", "", 811},      {805, "xy", "ZZZ", "xy", "ZZZ", 811},
        {811, "m2", "", "m2", "", 900},  // newer: unchanged
    };
    for (const Case& c : cases) {
        t_Einheit oldRec = Unit(0, 1, c.unit), newRec = oldRec;
        newRec.CommonCode = c.code;
        // Version 900 and length 70 are values the conversion does not write, so finding them
        // afterwards proves that the record was left alone.
        newRec.Header.Version = 900;
        newRec.Header.RecLen = 70;
        auto oldView = CoCreateRcrdHeader::Create(&oldRec, 4345), newView = CoCreateRcrdHeader::Create(&newRec, 4345);
        EXPECT_TRUE(E().ConvertRecord(c.version, *oldView, *newView));
        EXPECT_EQ(newRec.Einheit.Str(), c.unitAfter) << c.unit;
        EXPECT_EQ(newRec.CommonCode.Str(), c.codeAfter) << c.unit;
        EXPECT_EQ(uint16_t{newRec.Header.Version}, c.headerVersion) << c.unit;
        EXPECT_EQ(int32_t{newRec.Header.RecLen}, c.version <= 810 ? 120 : 70) << c.unit;
    }
}

// The header takes bytes 0 to 4 and the three numbers 5 to 10. The text has its length at 11 and
// characters from 12, the unit its length at 52 and characters from 53. These fields keep their
// offsets while the record grows from 56 to 70 bytes.
TEST_F(Units, ConvertRebuildsShortOldRecords) {
    // A record of 56 bytes (5-byte core header): three SmallInts, a 40-character text, a unit text.
    std::vector<uint8_t> old(56, 0);
    const int32_t len = 56;
    std::memcpy(old.data(), &len, 4);
    old[4] = 'E';
    const int16_t ids[] = {0, 7, 3};
    std::memcpy(old.data() + 5, ids, sizeof ids);
    old[11] = 5;
    std::memcpy(old.data() + 12, "Meter", 5);
    old[52] = 1;
    old[53] = 'm';
    E().SetTbVarRecLen(70);
    std::memcpy(E().GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(E().Convert(700));
    const auto* r = static_cast<const uint8_t*>(E().GetDbRecord());
    int32_t newLen;
    std::memcpy(&newLen, r, 4);
    EXPECT_EQ(newLen, 70);
    EXPECT_EQ(E().GetTbVarRecLen(), 70);
    EXPECT_EQ(std::memcmp(r + 5, ids, sizeof ids), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 12), r[11]), "Meter");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 53), r[52]), "m");
    EXPECT_EQ(r[62], 0);  // set to 1 below 780, cleared again below 784
    EXPECT_EQ(r[66], 0);

    // A record of another length skips the first step; below 784 it grows to 70.
    std::vector<uint8_t> other(63, 0);
    const int32_t len63 = 63;
    std::memcpy(other.data(), &len63, 4);
    other[11] = 2;
    other[12] = 'A';
    other[13] = 'B';
    std::memcpy(E().GetDbRecord(), other.data(), other.size());
    ASSERT_TRUE(E().Convert(781));
    r = static_cast<const uint8_t*>(E().GetDbRecord());
    std::memcpy(&newLen, r, 4);
    EXPECT_EQ(newLen, 70);
    EXPECT_EQ(r[11], 2);
    EXPECT_EQ(r[12], 'A');
}

// Validation corrects the record object in place, and u and c refer into it, so the corrected
// values can be read there directly. Z lies outside the domain and becomes the default '1'.
TEST_F(Units, CheckProgramOfUnitsAndClasses) {
    auto unit = std::dynamic_pointer_cast<TSpecRecord>(
        Host.Registry->NewRecordObject(CoNimDBType::Create(dfStamm)->GetKey(), kTableLetterEinheit));
    ASSERT_TRUE(unit);
    auto& u = *static_cast<t_Einheit*>(unit->GetRecordPointer());
    u = Unit(0, 12);
    u.Preisanteile = 'Z';
    TRecordingCheck check;
    E().DoValidateRecord(check, unit, nullptr);
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 12", "domain Preisanteile 'Z' def '1' list EPANTEIL"}));
    EXPECT_EQ(u.Preisanteile, '1');

    TStdTBPtr classes(TTbBauteilklasse::Create(KatDb->Interface()));
    auto cls = std::dynamic_pointer_cast<TSpecRecord>(Host.Registry->NewRecordObject(KatLetter, 'H'));
    ASSERT_TRUE(cls);
    auto& c = *static_cast<t_Bauteilklasse*>(cls->GetRecordPointer());
    for (bool exists : {true, false}) {
        // Set again in each round. The same check is recorded whether or not the description
        // exists; only the missing one turns the field into NoId.
        c.IdBeschr = 9;
        TRecordingCheck check2;
        check2.ClassNames = {{typeid(TTbBeschr), "TTbBeschr"}};
        if (exists) check2.Existing = {{"TTbBeschr", 9}};
        classes->DoValidateRecord(check2, cls, nullptr);
        EXPECT_EQ(check2.Calls, (std::vector<std::string>{"id 9", "fk IdBeschr 9 def 2147483647 B TTbBeschr"}));
        EXPECT_EQ(c.IdBeschr, exists ? 9 : NoId);
    }
}

// Index '1' holds only the description's id in 11 places, so several classes can share a key;
// index '2' joins the four levels at 6 places each, as in 000001, 000020, -00003, 000000. No
// number is made up for a class: a given key comes back as it is, and an empty one stays empty.
TEST_F(Units, ElementClassesAreKeyedByDescriptionAndLevels) {
    TStdTBPtr table(TTbBauteilklasse::Create(KatDb->Interface()));
    auto r = New<TTbBauteilklasse, t_Bauteilklasse>();
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    EXPECT_EQ(r.IdBeschr, NoId);
    EXPECT_EQ(b[75], 1);
    EXPECT_EQ(b[76], 1);
    r.IdBeschr = 9;
    r.Klasse1 = 1;
    r.Klasse2 = 20;
    r.Klasse3 = -3;
    r.Klasse4 = 0;
    table->SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    EXPECT_EQ(table->GetKeyString('1'), "00000000009");
    EXPECT_EQ(table->GetKeyString('2'), "000001000020-00003000000");
    EXPECT_EQ(table->GetNextFreeKey(&r, '1', "given"), "given");
    EXPECT_EQ(table->GetNextFreeKey(&r, '2', ""), "");

    Put<TTbBauteilklasse>(KatDb.get(), r);
    r.IdBeschr = 90;
    Put<TTbBauteilklasse>(KatDb.get(), r);
    // With ids padded to 11 places, 00000000009 is no prefix of 00000000090, so the class of
    // description 90 stays.
    EXPECT_TRUE(DeleteBauteilklasseRecs('1', Id11(9)));
    EXPECT_EQ(Keys<TTbBauteilklasse>(KatDb.get()), std::vector<std::string>{Id11(90)});
}

}  // namespace
