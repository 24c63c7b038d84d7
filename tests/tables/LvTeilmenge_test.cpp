// Sub-quantities of positions: keys of every index, a row written and read back by each, the
// numbering of new rows within their parents, the save rules, the check program, the conversions,
// the delete with its cascade (by id as index '6' too) and the detaching from a deleted parent,
// which stops at a failed write or delete instead of taking the same row again for ever.

#include "BillingTestHost.h"

#include "dbaccess/RcrdHeader.h"
#include "foundation/GuidEx.h"
#include "tables/UnlinkWalk.h"
#include "tables/general/tb_LvTeilmenge.h"
#include "tables/general/tb_RebAnsatz.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using S = t_LvTeilmenge;

class SubQuantities : public BillingTest {
protected:
    TFakeStdDbPtr AnsatzDb{new TFakeStdDb(CoNimDBType::Create(dfAnsatz)->GetKey(), 4149)};
    TStdTBPtr Table{TTbLvTeilmenge::Create(LvExDb->Interface())};

    void SetUp() override {
        BillingTest::SetUp();
        gDbAnsatz = AnsatzDb->Interface();
    }
    void TearDown() override {
        gDbAnsatz.reset();
        BillingTest::TearDown();
    }
    TTbLvTeilmenge& T() { return static_cast<TTbLvTeilmenge&>(*Table); }

    static S Row(int32_t id) {
        S r = New<TTbLvTeilmenge, S>();
        r.ID = id;
        return r;
    }
    // Writes a new row (its id given by the table) and answers the row as stored.
    S Insert(S r) {
        r.ID = NoId;
        Table->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(Table->GetLastError(), 0);
        return r;
    }
    S Read(int32_t id) {
        S r = Row(NoId);
        EXPECT_EQ(Table->GetRec(&r, '1', Id11(id)), 0) << id;
        return r;
    }
    bool Exists(int32_t id) {
        S r = Row(NoId);
        return Table->GetRec(&r, '1', Id11(id)) == 0;
    }
    void Line(int32_t owner, char kind) {
        TStdTBPtr lines(TTbRebAnsatz::Create(gDbAnsatz));
        t_RebAnsatz r = New<TTbRebAnsatz, t_RebAnsatz>();
        r.IdBezug = owner, r.KzBezug = kind, r.SzBezug = 1;
        lines->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        ASSERT_EQ(lines->GetLastError(), 0);
    }
};

TEST_F(SubQuantities, KeysOfEveryIndex) {
    S full = Row(12);
    full.IdBT = 3, full.SzBT = 4, full.IdLkt = 5, full.SzLkt = 6, full.IdLVBeschr = 7, full.SzLVBeschr = 8;
    full.IdCAD.IdEntity = 9, full.IdCAD.IdCadApp = 2, full.SzCad = 10;
    S cadNone = full;  // the application part takes the Word form: 32767 stands as a number, -1 as none
    cadNone.IdCAD.IdCadApp = NoSmallInt;
    S cadMinus = full;
    cadMinus.IdCAD.IdCadApp = -1;
    const S empty = Row(NoId);
    struct Case {
        const S* row;
        char index;
        const char* key;
    } cases[] = {
        {&full, '1', "00000000012"},
        {&full, '2', "00000000003000004"},
        {&full, '3', "00000000005000006"},
        {&full, '4', "00000000007000008"},
        {&full, '5', "00000000009000002000010"},
        {&cadNone, '5', "00000000009032767000010"},
        {&cadMinus, '5', "00000000009######000010"},
        {&empty, '1', "###########"},
        {&empty, '2', "###########065534"},
        {&empty, '5', "###########032767065534"},
    };
    for (const Case& c : cases) {
        S r = *c.row;
        Table->SetKeyString(&r, static_cast<char>(c.index | 0x80), "");
        EXPECT_EQ(Shown(Table->GetKeyString(c.index)), c.key) << c.index;
        EXPECT_EQ(Table->GetLenIndex(c.index), static_cast<int>(std::strlen(c.key))) << c.index;
    }
    EXPECT_EQ(Table->GetMaxIndex(), '5');
    EXPECT_EQ(Table->GetLenIndex('6'), 0);
    EXPECT_EQ(Table->GetKeyString('6'), "");
    // Read back: the key's fields from a key text (index '5': the application part as a SmallInt).
    S back = Row(NoId);
    Table->SetKeyString(&back, '5', "00000000009000002000010");
    S& stored = *static_cast<S*>(Table->GetDbRecord());
    EXPECT_EQ(+stored.IdCAD.IdEntity, 9);
    EXPECT_EQ(+stored.IdCAD.IdCadApp, 2);
    EXPECT_EQ(+stored.SzCad, 10);
}

TEST_F(SubQuantities, ARowIsFoundByEveryIndex) {
    S r = Row(NoId);
    r.IdBT = 3, r.SzBT = 4, r.IdLkt = 5, r.SzLkt = 6, r.IdLVBeschr = 7, r.SzLVBeschr = 8;
    r.IdCAD.IdEntity = 9, r.IdCAD.IdCadApp = 2, r.SzCad = 10, r.IdAufmass = 11;
    r.CtlgAssignCode3 = "KG 300";
    const S stored = Insert(r);
    for (const TIndexSpec& index : TTbLvTeilmenge::Spec().Indexes) {
        S back = Row(NoId);
        ASSERT_EQ(Table->GetRec(&back, index.Letter, TSpecTable::KeyOf(&stored, index.Parts)), 0) << index.Letter;
        EXPECT_EQ(+back.ID, +stored.ID) << index.Letter;
        EXPECT_EQ(back.CtlgAssignCode3.Str(), "KG 300") << index.Letter;
        EXPECT_EQ(+back.IdAufmass, 11) << index.Letter;
    }
}

TEST_F(SubQuantities, NewRowsAreNumberedWithinEachParent) {
    for (uint16_t nr : {3, 7}) {
        S r = Row(NoId);
        r.IdBT = 10, r.SzBT = nr;
        r.IdCAD.IdEntity = 20, r.IdCAD.IdCadApp = 1, r.SzCad = nr;
        Insert(r);
    }
    S other = Row(NoId);  // another element and another CAD application: not counted
    other.IdBT = 11, other.SzBT = 40, other.IdCAD.IdEntity = 20, other.IdCAD.IdCadApp = 2, other.SzCad = 50;
    Insert(other);

    S r = Row(NoId);
    r.IdBT = 10, r.IdCAD.IdEntity = 20, r.IdCAD.IdCadApp = 1, r.IdLkt = 30, r.IdAufmass = 5;
    const S first = Insert(r);
    EXPECT_EQ(+first.SzBT, 8);
    EXPECT_EQ(+first.SzCad, 8);
    EXPECT_EQ(+first.SzLkt, kNotNumbered);  // no row of that location yet
    EXPECT_EQ(+first.SzAufmass, kNotNumbered);      // the measurement link is not numbered

    // A number given is kept; a row of an element whose last row is unnumbered stays unnumbered.
    S given = Row(NoId);
    given.IdBT = 10, given.SzBT = 2;
    EXPECT_EQ(+Insert(given).SzBT, 2);
    S unnumbered = Row(NoId);
    unnumbered.IdBT = 10;
    EXPECT_EQ(+Insert(unnumbered).SzBT, 9);
    S keeps = Row(NoId);
    keeps.IdBT = 10;
    EXPECT_EQ(+Insert(keeps).SzBT, 10);
    S after = Row(NoId);
    after.IdBT = 12;
    after.SzBT = kNotNumbered;
    Insert(after);
    S next = Row(NoId);
    next.IdBT = 12;
    EXPECT_EQ(+Insert(next).SzBT, kNotNumbered);
    // An existing row is not numbered again.
    S stored = Read(first.ID);
    stored.SzLkt = kNotNumbered;
    Table->UpDateRec(&stored, '1', Id11(first.ID));
    EXPECT_EQ(+Read(first.ID).SzLkt, kNotNumbered);
}

// The number within a parent is the last row's + 1: where that row could not be read no number is
// handed out, and the new row is not written (it would take a number another row has).
TEST_F(SubQuantities, ANewRowWhoseParentsLastRowCannotBeReadIsNotWritten) {
    S stored = Row(NoId);
    stored.IdBT = 10, stored.SzBT = 3, stored.IdLkt = 30, stored.SzLkt = 4;
    Insert(stored);
    const size_t rows = LvExDb->KeyCount();
    struct Case {
        const char* what;
        TFakeReadScript script;
    } cases[] = {
        {"the element's last row", {.FailAt = 1}},
        {"the location's last row", {.FailAt = 2}},
        {"every read", {.FailAt = 1, .FromThenOn = true}},
    };
    for (const Case& c : cases) {
        LvExDb->ReadScript = std::make_shared<TFakeReadScript>(c.script);
        S r = Row(NoId);
        r.IdBT = 10, r.IdLkt = 30;
        Table->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(Table->GetLastError(), 4320) << c.what;
        EXPECT_EQ(LvExDb->KeyCount(), rows) << c.what;
        EXPECT_GE(LvExDb->ReadScript->Failed, 1) << c.what;
    }
    // Read, the row is numbered in both parents as before.
    LvExDb->ReadScript.reset();
    S r = Row(NoId);
    r.IdBT = 10, r.IdLkt = 30;
    const S written = Insert(r);
    EXPECT_EQ(+written.SzBT, 4);
    EXPECT_EQ(+written.SzLkt, 5);
}

TEST_F(SubQuantities, SavesGiveAGuidOnceAndClearTheIntegerAt84) {
    S r = Row(NoId);
    r.Unnamed84 = 77;
    const S stored = Insert(r);
    EXPECT_EQ(+stored.Unnamed84, 0);
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(stored.Guid.Get()));
    S again = Read(stored.ID);
    again.Unnamed84 = 5;
    Table->UpDateRec(&again, '1', Id11(stored.ID));
    const S back = Read(stored.ID);
    EXPECT_TRUE(TGuidEx::EqualGuids(back.Guid.Get(), stored.Guid.Get()));
    EXPECT_EQ(+back.Unnamed84, 0);
    // A new record: the link ids unset, numbers 65534, byte 104 is 1, the position mark blank.
    const S fresh = Row(NoId);
    EXPECT_EQ(+fresh.Unnamed104, 1);
    EXPECT_EQ(fresh.PosKz, ' ');
    EXPECT_EQ(+fresh.IdCAD.IdCadApp, NoSmallInt);
    EXPECT_EQ(+fresh.SzAufmass, kNotNumbered);
}

TEST_F(SubQuantities, ClearIndexResetsTheKeyFieldsOfOneIndex) {
    S full = Row(12);
    full.IdBT = 3, full.SzBT = 4, full.IdLkt = 5, full.SzLkt = 6, full.IdLVBeschr = 7, full.SzLVBeschr = 8;
    full.IdCAD.IdEntity = 9, full.IdCAD.IdCadApp = 2, full.SzCad = 10, full.IdAufmass = 11;
    struct Case {
        char index;
        const char* cleared;  // the keys of indexes 1..5 afterwards
    } cases[] = {
        {'1', "########### 00000000003000004 00000000005000006 00000000007000008 00000000009000002000010"},
        {'2', "00000000012 ###########065534 00000000005000006 00000000007000008 00000000009000002000010"},
        {'3', "00000000012 00000000003000004 ###########065534 00000000007000008 00000000009000002000010"},
        {'4', "00000000012 00000000003000004 00000000005000006 ###########065534 00000000009000002000010"},
        {'5', "00000000012 00000000003000004 00000000005000006 00000000007000008 ###########032767065534"},
        {'6', "00000000012 00000000003000004 00000000005000006 00000000007000008 00000000009000002000010"},
        {'0', "00000000012 00000000003000004 00000000005000006 00000000007000008 00000000009000002000010"},
    };
    for (const Case& c : cases) {
        S r = full;
        TTbLvTeilmenge::ClearIndex(&r, c.index);
        std::string keys;
        for (const TIndexSpec& index : TTbLvTeilmenge::Spec().Indexes)
            keys.append(keys.empty() ? "" : " ").append(Shown(TSpecTable::KeyOf(&r, index.Parts)));
        EXPECT_EQ(keys, c.cleared) << c.index;
        EXPECT_EQ(+r.IdAufmass, 11);
    }
    TTbLvTeilmenge::ClearIndex(nullptr, '1');  // nothing to clear
}

TEST_F(SubQuantities, CheckProgramAsksForEveryParentAndThePositionMark) {
    TRecordingCheck check;
    S r = Row(12);
    r.IdBT = 3, r.IdLkt = 5, r.IdLVBeschr = 7, r.IdCAD.IdEntity = 9, r.IdCAD.IdCadApp = 2, r.IdAufmass = 11;
    r.PosKz = 'Q';
    auto record = NewNimRecord<TSpecRecord>(TTbLvTeilmenge::Spec());
    std::memcpy(record->GetRecordPointer(), &r, sizeof r);
    Table->DoValidateRecord(check, record, nullptr);
    std::vector<std::string> asked;
    for (const std::string& c : check.Calls)
        if (c.rfind("fk ", 0) == 0 || c.rfind("domain ", 0) == 0 || c.rfind("checkid ", 0) == 0) asked.push_back(c.substr(0, c.find(" def")));
    // Every parent is a built target and is asked.
    const std::vector<std::string> expected = {
        "checkid Id 12 after 2147483647", "fk IdBT 3", "fk IdLkt 5", "fk IdLVBeschr 7", "fk IdCAD.IdDrawing 2",
        "fk IdCAD.IdEntity 9", "fk IdAufmass 11", "domain PosKz 'Q'"};
    EXPECT_EQ(asked, expected);
    const S& checked = *static_cast<const S*>(record->GetRecordPointer());
    EXPECT_EQ(checked.PosKz, ' ');  // not in the domain: the default
    EXPECT_EQ(+checked.IdLVBeschr, NoId);
}

TEST_F(SubQuantities, DeletingARowTakesItsDependantsAlong) {
    S r = Row(NoId);
    r.IdLVBeschr = 7;
    const S row = Insert(r);
    S other = Insert(r);
    for (int32_t owner : {row.ID, other.ID}) {
        PutText(owner, 'T');
        for (char kind : {'O', 'P', 'T', 'L'}) Line(owner, kind);
        Put<TTbAbzug>(LvExDb.get(), [&] {
            auto d = New<TTbAbzug, t_Abzug>();
            d.ID = owner * 10, d.KzBezug = 'T', d.IDBezug = owner, d.SubTyp = 'M';
            return d;
        }());
    }
    // By id as index '6': the row, its texts, its O, P and T lines and its deduction go.
    ASSERT_TRUE(Table->DeleteRec(kLvTeilmengeByIdIndex, Id11(row.ID)));
    EXPECT_FALSE(Exists(row.ID));
    EXPECT_TRUE(Exists(other.ID));
    EXPECT_EQ(TextOwners(), std::vector<std::string>{Id11(other.ID) + "T"});
    std::vector<std::string> lines = Keys<TTbRebAnsatz>(AnsatzDb.get(), '2');
    const std::vector<std::string> left = {Id11(row.ID) + "L000001", Id11(other.ID) + "L000001", Id11(other.ID) + "O000001",
                                           Id11(other.ID) + "P000001", Id11(other.ID) + "T000001"};
    EXPECT_EQ(lines, left);
    EXPECT_EQ(Keys<TTbAbzug>(LvExDb.get()), std::vector<std::string>{Id11(other.ID * 10)});
    // The lock refused: nothing goes.
    LvExDb->LockDbResult = 4319;
    EXPECT_FALSE(Table->DeleteRec('1', Id11(other.ID)));
    LvExDb->LockDbResult = 0;
    EXPECT_TRUE(Exists(other.ID));
    EXPECT_EQ(TextOwners().size(), 1u);
    // By the position index, through the unit routine.
    EXPECT_TRUE(TTbLvTeilmenge_DeleteRecs('4', Id11(7)));
    EXPECT_FALSE(Exists(other.ID));
    // Wildcards and foreign keys delete nothing.
    const S kept = Insert(r);
    for (const std::string& key : {std::string(), std::string(11, '\x04'), std::string("\x04") + "0000000001"})
        EXPECT_FALSE(Table->DeleteRec('1', key)) << Shown(key);
    EXPECT_TRUE(TTbLvTeilmenge_DeleteRecs('4', std::string(11, '\x04')));
    EXPECT_FALSE(Table->DeleteRec('1', Id11(kept.ID) + "9"));  // longer than the index
    EXPECT_TRUE(Exists(kept.ID));
}

// Detaching from a deleted parent.
class SubQuantityUnlink : public SubQuantities {
protected:
    int32_t Onlyelement = 0, WithLocation = 0, WithCad = 0, OtherElement = 0;
    void SetUp() override {
        SubQuantities::SetUp();
        S a = Row(NoId);
        a.IdBT = 10, a.SzBT = 1, a.IdLVBeschr = 7;  // only the element (and a position): goes with it
        Onlyelement = Insert(a).ID;
        S b = Row(NoId);
        b.IdBT = 10, b.SzBT = 2, b.IdLkt = 30, b.IdCAD.IdEntity = 40, b.IdCAD.IdCadApp = 1;
        WithLocation = Insert(b).ID;
        S c = Row(NoId);
        c.IdBT = 10, c.IdAufmass = 50;
        WithCad = Insert(c).ID;
        S d = Row(NoId);
        d.IdBT = 11, d.IdLkt = 30;
        OtherElement = Insert(d).ID;
    }
};

TEST_F(SubQuantityUnlink, AnElementsRowsAreDetachedOrDeleted) {
    PutText(Onlyelement, 'T');
    EXPECT_TRUE(UnlinkLvTeilmengeRecs('2', Id11(10)));
    EXPECT_FALSE(Exists(Onlyelement));
    EXPECT_TRUE(TextOwners().empty());  // deleted with its cascade
    const S b = Read(WithLocation);
    EXPECT_EQ(+b.IdBT, NoId);
    EXPECT_EQ(+b.IdLkt, 30);
    EXPECT_EQ(+b.SzBT, 2);  // running numbers stay
    EXPECT_EQ(+Read(WithCad).IdBT, NoId);
    EXPECT_EQ(+Read(OtherElement).IdBT, 11);
    // Nothing left to detach: False, as nothing was handled; the cascade form answers True.
    EXPECT_FALSE(UnlinkLvTeilmengeRecs('2', Id11(10)));
    EXPECT_TRUE(CallDeleteRoutine(TDeleteRoutineId::UnlinkLvTeilmengeRecs, '2', Id11(10)));
}

TEST_F(SubQuantityUnlink, ALocationTakesTheCadEntityAlong) {
    EXPECT_TRUE(UnlinkLvTeilmengeRecs('3', Id11(30)));
    const S b = Read(WithLocation);
    EXPECT_EQ(+b.IdLkt, NoId);
    EXPECT_EQ(+b.IdCAD.IdEntity, NoId);
    EXPECT_EQ(+b.IdCAD.IdCadApp, NoSmallInt);
    EXPECT_EQ(+b.IdBT, 10);
    EXPECT_EQ(+Read(OtherElement).IdLkt, NoId);
    // A CAD entity by its index: the row keeps the rest.
    EXPECT_FALSE(UnlinkLvTeilmengeRecs('5', IntToKey(11, 40)));  // cleared already: nothing handled
}

TEST_F(SubQuantityUnlink, AFailedWriteOrDeleteStopsTheWalk) {
    // The last row of the element (WithCad) cannot be written: the walk ends with False at once
    // instead of taking it again, and the rows before it are untouched.
    LvExDb->UpdateFailures = {kStatusAreaLocked, kStatusAreaLocked, kStatusAreaLocked};
    const int updates = LvExDb->Updates;
    EXPECT_FALSE(UnlinkLvTeilmengeRecs('2', Id11(10)));
    EXPECT_FALSE(CallDeleteRoutine(TDeleteRoutineId::UnlinkLvTeilmengeRecs, '2', Id11(10)));
    EXPECT_LE(LvExDb->Updates - updates, 6);
    EXPECT_EQ(+Read(WithCad).IdBT, 10);
    EXPECT_EQ(+Read(WithLocation).IdBT, 10);
    EXPECT_TRUE(Exists(Onlyelement));
    LvExDb->UpdateFailures.clear();
    // A row that is to go but cannot be deleted stops it too.
    LvExDb->DeleteFailures = {kStatusAreaLocked, kStatusAreaLocked};
    EXPECT_FALSE(UnlinkLvTeilmengeRecs('2', Id11(10)));
    LvExDb->DeleteFailures.clear();
    // Run again, it finishes.
    EXPECT_TRUE(UnlinkLvTeilmengeRecs('2', Id11(10)));
    EXPECT_FALSE(Exists(Onlyelement));
}

TEST_F(SubQuantityUnlink, BadKeysAndIndexesDetachNothing) {
    const std::pair<char, std::string> cases[] = {
        {'2', ""}, {'2', std::string(11, '\x04')}, {'2', std::string("\x04").append(IntToKey(10, 10))},  // wildcards
        {'2', Id11(10) + "000001X"},                                             // longer than the index
        {'1', Id11(Onlyelement)}, {'6', Id11(Onlyelement)}, {'7', Id11(10)},       // indexes not served
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(UnlinkLvTeilmengeRecs(c.first, c.second)) << c.first << " " << Shown(c.second);
        EXPECT_EQ(+Read(Onlyelement).IdBT, 10);
        EXPECT_EQ(+Read(WithLocation).IdBT, 10);
    }
    gDbLvEx.reset();
    EXPECT_FALSE(UnlinkLvTeilmengeRecs('2', Id11(10)));
    EXPECT_TRUE(TTbLvTeilmenge_DeleteRecs('2', Id11(10)));
}

// ---------------------------------------------------------------------------------------------
// Conversions

class SubQuantityConversion : public SubQuantities {
protected:
    // The current record of the table filled with `bytes` (old layout, 5-byte header).
    uint8_t* Stored(const std::vector<uint8_t>& bytes) {
        Table->SetTbPhysRecLen(static_cast<int>(bytes.size()));
        auto* r = static_cast<uint8_t*>(Table->GetDbRecord());
        std::memset(r, 0, 792);
        std::memcpy(r, bytes.data(), bytes.size());
        return r;
    }
};

// A record of version 802 (189 bytes): the six short texts become the first six catalogue codes.
TEST_F(SubQuantityConversion, Version802GetsItsCatalogueCodes) {
    std::vector<uint8_t> old(189, 0xEE);
    const int32_t len = 189;
    std::memcpy(old.data(), &len, 4);
    old[4] = 'B';
    auto text = [&](size_t at, const std::string& s) {
        old[at] = static_cast<uint8_t>(s.size());
        std::memcpy(old.data() + at + 1, s.data(), s.size());
    };
    text(41, "A1"), text(93, "B22"), text(151, "C333"), text(51, "D4444"), text(72, "E55555"), text(130, "F666666");
    uint8_t* r = Stored(old);
    ASSERT_TRUE(Table->Convert(802));
    r = static_cast<uint8_t*>(Table->GetDbRecord());
    EXPECT_EQ(Table->GetTbVarRecLen(), 701);
    const char* codes[] = {"A1", "B22", "C333", "D4444", "E55555", "F666666"};
    for (int i = 0; i < 6; ++i) {
        const uint8_t* f = r + 185 + 51 * i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + 1), f[0]), codes[i]) << i;
    }
    for (size_t i : {size_t(41), size_t(102), size_t(130), size_t(160), size_t(491), size_t(694), size_t(695), size_t(700)})
        EXPECT_EQ(r[i], 0) << i;
    // Bytes outside the cleared and moved areas stay: the position mark at 103.
    EXPECT_EQ(r[103], 0xEE);
    // Step 802 does not run for a record of 802: its Doubles stay.
    EXPECT_EQ(r[161], 0xEE);
    EXPECT_EQ(r[184], 0xEE);
}

TEST_F(SubQuantityConversion, ShortRecordsGrowStepByStep) {
    // A record of 140 bytes below 735: cleared from 128, the CAD application inserted at 27.
    std::vector<uint8_t> old(140, 0);
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i);
    const int32_t len = 140;
    std::memcpy(old.data(), &len, 4);
    old[4] = 'B';
    Stored(old);
    ASSERT_TRUE(Table->Convert(700));
    const auto* r = static_cast<const uint8_t*>(Table->GetDbRecord());
    EXPECT_EQ(Table->GetTbVarRecLen(), 701);
    int16_t app;
    std::memcpy(&app, r + 27, 2);
    EXPECT_EQ(app, NoSmallInt);
    EXPECT_EQ(r[29], 27);  // the bytes from 27 moved up by two
    EXPECT_EQ(r[35], 33);
    EXPECT_EQ(r[103], 101);
    EXPECT_EQ(r[129], 127);
    EXPECT_EQ(r[142], 0);  // what the record held beyond 128 is cleared
    EXPECT_EQ(r[41], 0);   // the texts' old places
}

TEST_F(SubQuantityConversion, HeaderStepsOf807And808) {
    struct Case {
        int version;
        bool reserveCleared;
        bool stamped;
    } cases[] = {{806, true, true}, {807, false, true}, {808, false, false}, {809, false, false}, {811, false, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> row(792, 0);
        S r = Row(4);
        r.Unnamed84 = 9;
        std::memcpy(&row[0], &r, sizeof r);
        std::memset(row.data() + 738, 0x5A, 54);
        TDbEntityHeader2600 before(row.data()), after(row.data());
        after.SetVersion(1);
        after.SetRecLen(700);
        ASSERT_TRUE(Table->ConvertRecord(c.version, before, after)) << c.version;
        S out;
        std::memcpy(&out, row.data(), sizeof out);
        EXPECT_EQ(row[738] == 0 && row[791] == 0, c.reserveCleared) << c.version;
        EXPECT_EQ(after.GetVersion(), c.stamped ? 808 : 1) << c.version;
        EXPECT_EQ(after.GetRecLen(), c.stamped ? 792 : 700) << c.version;
        EXPECT_EQ(+out.Unnamed84, c.stamped ? 0 : 9) << c.version;
        EXPECT_EQ(TGuidEx::IsEmptyGuid(out.Guid.Get()), !c.stamped) << c.version;
        EXPECT_EQ(+out.ID, 4);
    }
}

}  // namespace
