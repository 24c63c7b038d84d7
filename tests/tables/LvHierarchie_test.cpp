// The hierarchy table of a bill: its key, caller-chosen keys, the caption that goes with a row,
// the check program and the conversion of rows stored before 802.

#include "BillTestHost.h"

#include "foundation/KeyTexts.h"
#include "tables/boq/tb_Lv.h"
#include "tables/boq/tb_LvHierarchie.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using R = t_LvHierarchie;

class LvHierarchie : public BillTest {
protected:
    TStdTBPtr Table{TTbLvHierarchie::Create(LvDb->Interface())};
    TTbLvHierarchie& H() { return static_cast<TTbLvHierarchie&>(*Table); }
    const R& Cur() { return *static_cast<const R*>(H().GetDbRecord()); }

    static R Entry(int32_t lv, int32_t nr) {
        R r = New<TTbLvHierarchie, R>();
        r.IdLv = lv, r.HierarchieNr = nr;
        return r;
    }
    void Caption(int32_t lv, int16_t lang, int16_t line) {
        auto t = New<TTbTexte, t_Texte>();
        t.IdBezug = lv, t.KzBezug = 'H', t.IdLang = lang, t.Zeile = line;
        Put<TTbTexte>(TexteDb.get(), t);
    }
    std::vector<std::string> Captions() { return Keys<TTbTexte>(TexteDb.get()); }
    static std::string CaptionKey(int32_t lv, int16_t lang, int16_t line) {
        return Id11(lv) + "H" + SmallIntToKey(6, lang) + SmallIntToKey(6, line);
    }
};

TEST_F(LvHierarchie, KeyTextsAndCallerChosenKeys) {
    const struct {
        int32_t lv, nr;
        const char* key;
    } cases[] = {{7, 3, "0000000000700000000003"}, {7, -2, "00000000007-0000000002"}, {NoId, NoId, "######################"}};
    for (const auto& c : cases) {
        R r = Entry(c.lv, c.nr);
        ASSERT_TRUE(H().SetKeyString(&r, static_cast<char>('1' | 0x80), ""));
        EXPECT_EQ(Shown(H().GetKeyString('1')), c.key);
        R other = Entry(1, 1);
        ASSERT_TRUE(H().SetKeyString(&other, '1', K(c.key)));
        EXPECT_EQ(+Cur().IdLv, c.lv);
        EXPECT_EQ(+Cur().HierarchieNr, c.nr);
    }
    EXPECT_EQ(H().GetLenIndex('1'), 22);
    EXPECT_EQ(H().GetLenIndex('2'), 0);
    EXPECT_EQ(H().GetMaxIndex(), '1');

    // A row is stored under the key its caller gives; the table invents none.
    R r = Entry(7, 4);
    EXPECT_EQ(H().GetNextFreeKey(&r, '1', "0000000000700000000004"), "0000000000700000000004");
    EXPECT_EQ(H().UpDateRec(&r, '1', "0000000000700000000004"), "0000000000700000000004");
    R back = Entry(0, 0);
    ASSERT_EQ(H().GetRec(&back, '1', "0000000000700000000004"), 0);
    EXPECT_TRUE(back == r);

    R fresh;
    std::memset(static_cast<void*>(&fresh), 0x55, sizeof fresh);
    H().InitRecord(&fresh);
    const auto* b = reinterpret_cast<const uint8_t*>(&fresh);
    EXPECT_EQ(+fresh.IdLv, NoId);
    EXPECT_EQ(+fresh.HierarchieNr, NoId);
    EXPECT_EQ(std::vector<uint8_t>(b + 56, b + 107), std::vector<uint8_t>(51, 0));
    EXPECT_EQ(b[107], 1);
    EXPECT_EQ(std::vector<uint8_t>(b + 108, b + 112), std::vector<uint8_t>(4, 0));
}

TEST_F(LvHierarchie, DeletingAnEntryTakesItsCaptionInTheProjectsLanguageOnly) {
    ActivateProject().Sprache = 49;
    for (int32_t nr : {1, 2}) Put<TTbLvHierarchie>(LvDb.get(), Entry(7, nr));
    Put<TTbLvHierarchie>(LvDb.get(), Entry(8, 1));
    for (int16_t line : {1, 2}) {
        Caption(7, 49, line);
        Caption(7, 44, line);
    }
    Caption(8, 49, 1);

    EXPECT_TRUE(H().DeleteRec('1', "0000000000700000000001"));
    EXPECT_EQ(Captions(), (std::vector<std::string>{CaptionKey(7, 44, 1), CaptionKey(7, 44, 2), CaptionKey(7, 49, 2),
                                                    CaptionKey(8, 49, 1)}));
    // A row that is not there deletes no caption and answers False.
    EXPECT_FALSE(H().DeleteRec('1', "0000000000700000000005"));
    EXPECT_EQ(Captions().size(), 4u);

    // The bill's routine: every entry of the bill, each with its caption.
    EXPECT_TRUE(DeleteLvHierarchieRecs('1', Id11(7)));
    EXPECT_EQ(Keys<TTbLvHierarchie>(LvDb.get()), std::vector<std::string>{"0000000000800000000001"});
    EXPECT_EQ(Captions(), (std::vector<std::string>{CaptionKey(7, 44, 1), CaptionKey(7, 44, 2), CaptionKey(8, 49, 1)}));
}

TEST_F(LvHierarchie, AnEntryWithoutNumberOrProjectTakesNoCaption) {
    // The caption's line is the Word form of HierarchieNr: NoId has none, and without it the text
    // key would select every caption of the bill in that language.
    ActivateProject().Sprache = 49;
    Put<TTbLvHierarchie>(LvDb.get(), Entry(7, NoId));
    Put<TTbLvHierarchie>(LvDb.get(), Entry(7, 1));
    for (int16_t line : {1, 2, 3}) Caption(7, 49, line);
    Findings.clear();
    EXPECT_TRUE(H().DeleteRec('1', Id11(7) + std::string(11, KeyFiller)));
    EXPECT_EQ(Captions().size(), 3u);
    bool passed = false;
    for (const auto& f : Findings) passed = passed || (f.Routine == "DeleteTexteRecs" && f.What == kDeleteUnsetKeyPart);
    EXPECT_TRUE(passed);

    // Without an active project the language is unknown: the entry goes, the captions stay.
    Project.reset();
    EXPECT_TRUE(H().DeleteRec('1', "0000000000700000000001"));
    EXPECT_TRUE(Keys<TTbLvHierarchie>(LvDb.get()).empty());
    EXPECT_EQ(Captions().size(), 3u);
}

TEST_F(LvHierarchie, CheckProgramSkipsReservedBills) {
    auto record = Host.Registry->NewRecordObject(LvLetter, 'B');
    ASSERT_TRUE(record);
    R& r = *static_cast<R*>(record->GetRecordPointer());
    const std::string lv(1, LvLetter);
    struct Case {
        int32_t idLv;
        bool exists;
        std::vector<std::string> calls;
        int32_t after;
    } cases[] = {
        {7, true, {"id 7", "fk IdLv 7 def 2147483647 " + lv + " TTbLV"}, 7},
        {9, false, {"id 9", "fk IdLv 9 def 2147483647 " + lv + " TTbLV"}, NoId},
        {NoId - 1, false, {"id 2147483646"}, NoId - 1},
        {NoId - 2, false, {"id 2147483645"}, NoId - 2},
        {NoId - 3, false, {"id 2147483644"}, NoId - 3},
    };
    for (const Case& c : cases) {
        r = Entry(c.idLv, 1);
        TRecordingCheck check;
        check.ClassNames = {{typeid(TTbLV), "TTbLV"}};
        if (c.exists) check.Existing = {{"TTbLV", 7}};
        H().DoValidateRecord(check, record, nullptr);  // the record alone is asked
        EXPECT_EQ(check.Calls, c.calls) << c.idLv;
        EXPECT_EQ(+r.IdLv, c.after) << c.idLv;
    }
}

TEST_F(LvHierarchie, RecordsBefore802GainTheirFlag) {
    // 64 bytes with the 5-byte core header: IdLv at 5, HierarchieNr at 9, 51 bytes behind them.
    std::vector<uint8_t> old(64, 0x33);
    const int32_t length = 64;
    std::memcpy(old.data(), &length, 4);
    old[4] = 'B';
    H().SetTbVarRecLen(256);
    std::memset(H().GetDbRecord(), 0xEE, 256);
    std::memcpy(H().GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(H().Convert(801));
    const auto* b = static_cast<const uint8_t*>(H().GetDbRecord());
    std::vector<uint8_t> expected(69, 0);
    std::copy(old.begin(), old.end(), expected.begin());
    const int32_t grown = 69;
    std::memcpy(expected.data(), &grown, 4);
    expected[64] = 1;
    EXPECT_EQ(std::vector<uint8_t>(b, b + 69), expected);
    EXPECT_EQ(H().GetTbVarRecLen(), 69);

    // A longer record, or one of 802, stays as it is.
    for (auto [version, size] : {std::pair{801, 70}, std::pair{802, 64}}) {
        std::vector<uint8_t> record(static_cast<size_t>(size), 0x44);
        const int32_t n = size;
        std::memcpy(record.data(), &n, 4);
        std::memcpy(H().GetDbRecord(), record.data(), record.size());
        ASSERT_TRUE(H().Convert(version));
        EXPECT_EQ(std::vector<uint8_t>(b, b + size), record) << version;
    }
}

}  // namespace
