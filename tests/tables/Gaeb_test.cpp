// GAEB rows of bills of quantities: the host's default text, keys by the bill, the check, every
// conversion step, and deletes that take one bill's row and refuse empty and wildcard keys.

#include "LvTablesTestHost.h"

#include "tables/boq/tb_Gaeb.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using E = t_Gaeb;

// A class standing in for the bill-of-quantities header table in the check.
struct LvTag {};

// A host whose text 50430 is longer than the field.
class TGaebTextHost : public TScriptedHost {
public:
    std::string cLoadStr(int id, int reserved) override {
        return id == kGaebDefaultTextId ? "GAEB-Standardtext lang" : TScriptedHost::cLoadStr(id, reserved);
    }
};

class GaebRows : public LvTablesTest {
protected:
    TStdTBPtr Table{TTbGaeb::Create(LvDb->Interface())};

    static E Row(int32_t lv) {
        E r = New<TTbGaeb, E>();
        r.IdLv = lv;
        return r;
    }
};

TEST_F(GaebRows, AnEmptyDefaultTextIsTheHostsText) {
    auto host = std::make_shared<TGaebTextHost>();
    host->KeyForm = Host.Host->KeyForm;
    auto old = std::exchange(ModulDependentFunctions, host);
    E r;
    std::memset(static_cast<void*>(&r), 0x55, sizeof r);
    Table->InitRecord(&r);
    EXPECT_EQ(+r.IdLv, NoId);
    EXPECT_EQ(r.Flag, 1);
    EXPECT_EQ(r.DefaultText.Str(), "GAEB-Standardt");  // cut to the field
    EXPECT_EQ(r.Name.Len, 0);
    EXPECT_EQ(r.LongName.Len, 0);
    EXPECT_EQ(r.Value1, decltype(r.Value1){});

    // Stored without the text: read with it; saved without it: stored with it.
    E bare = Row(1);
    bare.DefaultText.Len = 0;
    LvDb->Put(*Table, &bare, sizeof bare);
    E read;
    ASSERT_EQ(Table->GetRec(&read, '1', Id11(1)), 0);
    EXPECT_EQ(read.DefaultText.Str(), "GAEB-Standardt");
    E saved = Row(2);
    saved.DefaultText.Len = 0;
    Table->UpDateRec(&saved, '1', Id11(2));
    EXPECT_EQ(LvDb->Stored(2)[offsetof(E, DefaultText)], 14);
    // A text of its own stays.
    E own = Row(3);
    own.DefaultText = "eigener";
    Table->UpDateRec(&own, '1', Id11(3));
    ASSERT_EQ(Table->GetRec(&read, '1', Id11(3)), 0);
    EXPECT_EQ(read.DefaultText.Str(), "eigener");
    // A row stored shorter than the text's place reads with the host's text, not with what the
    // buffer kept of the row read before.
    E shortRow = Row(4);
    LvDb->Put(*Table, &shortRow, 200);
    ASSERT_EQ(Table->GetRec(&read, '1', Id11(3)), 0);
    ASSERT_EQ(Table->GetRec(&read, '1', Id11(4)), 0);
    EXPECT_EQ(read.DefaultText.Str(), "GAEB-Standardt");
    EXPECT_EQ(read.Flag, 0);

    // Without a host the text is what a missing text reads, cut as well.
    ModulDependentFunctions.reset();
    Table->InitRecord(&r);
    EXPECT_EQ(r.DefaultText.Str(), "cLoadStr(50430");
    ModulDependentFunctions = old;
}

TEST_F(GaebRows, ARowIsStoredUnderTheKeyOfItsBill) {
    E r = Row(NoId);
    EXPECT_EQ(Table->GetNextFreeKey(&r, '1', Id11(42)), Id11(42));
    EXPECT_EQ(Table->GetNextFreeKey(&r, '1', ""), "");
    Put<TTbGaeb>(LvDb.get(), Row(41));
    EXPECT_EQ(Table->GetNextFreeKey(&r, '1', Id11(42)), Id11(42));
}

// Every index's key is the bill's: an update asks whether the bill changed, whatever the index.
TEST_F(GaebRows, EveryIndexKeepsItsKeyExactlyWhileTheBillStays) {
    const E a = Row(41), same = Row(41), other = Row(42);
    for (const char index : {'1', '2', '3'}) {
        EXPECT_TRUE(Table->KeyFieldsSame(index, &a, &same)) << index;
        EXPECT_FALSE(Table->KeyFieldsSame(index, &a, &other)) << index;
    }
}

TEST_F(GaebRows, TheCheckAsksForTheBillOfTheRowAlone) {
    TStandInTable<LvTag> lvTable("TTbLV");
    for (bool exists : {true, false}) {
        auto record = Host.Registry->NewRecordObject(LvLetter, 'F');
        *static_cast<E*>(record->GetRecordPointer()) = Row(5);
        TRecordingCheck check;
        check.ClassNames = {{typeid(LvTag*), "TTbLV"}};
        if (exists) check.Existing = {{"TTbLV", 5}};
        Table->DoValidateRecord(check, record, nullptr);
        EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 5", "fk IdLv 5 def 2147483647 " + std::string(1, LvLetter) + " TTbLV",
                                                         "isdefault IdLv"}));
        EXPECT_EQ(static_cast<E*>(record->GetRecordPointer())->IdLv, exists ? 5 : NoId);
    }
}

TEST_F(GaebRows, EachConversionStepMakesItsRecord) {
    auto& t = static_cast<TSpecTable&>(*Table);
    const uint8_t zero = 0, one = 1;
    EXPECT_EQ(FirstDifference(RunStep(t, 762, OldRecord(850, 'F')),
                              TExpected(OldRecord(850, 'F'))
                                  .Old(0, 489)
                                  .Zeros(16)
                                  .Value(zero)
                                  .OldUpTo(506, 566)
                                  .Value(zero)
                                  .OldUpTo(567, 627)
                                  .Value(zero)
                                  .OldUpTo(628, 688)
                                  .Value(one)
                                  .Zeros(8 + 201)
                                  .WithLength()),
              "");
    std::vector<uint8_t> before802 = OldRecord(898, 'F');
    PutText(before802, 39, 60, "Vergabe Los 1");
    PutText(before802, 698, 20, "LV-Nr 4711");
    EXPECT_EQ(FirstDifference(RunStep(t, 802, before802), TExpected(before802)
                                                              .Old(0, 39)
                                                              .Text(60, "LV-Nr 4711")
                                                              .OldUpTo(100, 698)
                                                              .Zeros(790 - 698)
                                                              .Text(100, "Vergabe Los 1")
                                                              .Zeros(10)
                                                              .WithLength()),
              "");

    // A record of 761 already 898 long skips the first step; at the database's version nothing runs.
    std::vector<uint8_t> old = OldRecord(898, 'F');
    PutText(old, 39, 60, "Name");
    PutText(old, 698, 20, "Nr");
    Table->SetTbVarRecLen(1916);
    std::memcpy(Table->GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(Table->Convert(761));
    const auto* r = static_cast<const uint8_t*>(Table->GetDbRecord());
    EXPECT_EQ(std::memcmp(r + 489, old.data() + 489, 16), 0);  // not cleared by the first step
    EXPECT_EQ(r[790], 4);
    const std::vector<uint8_t> current = OldRecord(901, 'F');
    std::memcpy(Table->GetDbRecord(), current.data(), current.size());
    ASSERT_TRUE(Table->Convert(kCurrentDbVersion));
    EXPECT_EQ(std::memcmp(Table->GetDbRecord(), current.data(), current.size()), 0);
}

TEST_F(GaebRows, DeletesTakeTheRowOfOneBillAndRefuseEmptyAndWildcardKeys) {
    for (int32_t lv : {1, 2, 3}) Put<TTbGaeb>(LvDb.get(), Row(lv));
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool result;
        std::vector<std::string> left;
    } cases[] = {
        {"routine, empty key", [] { return DeleteGaebRecs('1', ""); }, true, {Id11(1), Id11(2), Id11(3)}},
        {"routine, #4", [] { return DeleteGaebRecs('1', K("#")); }, true, {Id11(1), Id11(2), Id11(3)}},
        {"table, empty key", [this] { return Table->DeleteRec('1', ""); }, false, {Id11(1), Id11(2), Id11(3)}},
        {"table, wildcard", [this] { return Table->DeleteRec('1', K("###########")); }, false, {Id11(1), Id11(2), Id11(3)}},
        {"routine, the bill's key", [] { return DeleteGaebRecs('1', Id11(2)); }, true, {Id11(1), Id11(3)}},
        {"table, the bill's key", [this] { return Table->DeleteRec('1', Id11(3)); }, true, {Id11(1)}},
        {"table, no such bill", [this] { return Table->DeleteRec('1', Id11(3)); }, false, {Id11(1)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(Keys<TTbGaeb>(LvDb.get()), c.left) << c.what;
    }
}

}  // namespace
