// The structure table of a bill: keys of its four indexes and the index-'4' value, the check
// program with its root hint and entry kinds, and the delete routine with the entry's dependants.

#include "BillTestHost.h"
#include "BatchDeleteCases.h"

#include "foundation/KeyTexts.h"
#include "tables/boq/tb_Lv.h"
#include "tables/boq/tb_Struktur.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using R = t_Struktur;

// Fixture for the tests below: a bill database from BillTest, one structure table opened on it,
// and helpers that build rows, store them and spell out the dependant calls a delete should make.
class Struktur : public BillTest {
protected:
    // Created through the interface of LvDb, so rows that Store puts into LvDb are the ones this
    // table reads and deletes.
    TStdTBPtr Table{TTbStruktur::Create(LvDb->Interface())};
    TTbStruktur& S() { return static_cast<TTbStruktur&>(*Table); }
    // Reads the record the table currently holds, so the result changes with a later SetKeyString;
    // take the values before moving on.
    const R& Cur() { return *static_cast<const R*>(S().GetDbRecord()); }

    // Starts from an initialised record and sets five fields; SzBg, ZuPos and SzPos keep their
    // initial value. A zuBg of NoId - 1 marks a root entry, any other value is the id of the
    // parent entry.
    static R Entry(int32_t lv, int32_t id, char kind = 'P', int32_t szLv = 0, int32_t zuBg = 0) {
        R r = New<TTbStruktur, R>();
        r.IdLv = lv, r.IdBgBeschr = id, r.KzBgBeschr = kind, r.SzLv = szLv, r.ZuBg = zuBg;
        return r;
    }
    // Takes the record by value, so the caller's own copy stays as it was and can still be
    // compared with what is read back.
    void Store(R r) { Put<TTbStruktur>(LvDb.get(), r); }
    // `count` entries of bill `lv` (ids from `lv` * 1000 + 1) whose sort numbers run against their
    // ids; their ids in the order of index '2' (bill, sort number).
    std::vector<int32_t> StoreEntries(int32_t lv, int count) {
        // Bill 7 gets ids from 7001 and bill 8 from 8001, so the two never collide. Because sort
        // numbers run against ids, three rows of bill 7 come back as 7003, 7002, 7001, and a walk
        // in id order would show up as a wrong sequence. All rows are roots.
        return PutAgainstIdOrder(lv * 1000 + 1, count,
                                 [&](int32_t id, int sort) { Store(Entry(lv, id, 'P', sort + 1, NoId - 1)); });
    }
    // What the delete of entry `id` asks of its dependants.
    static std::vector<std::string> DependantsOf(int32_t id) {
        // The order matters, since tests compare whole call lists. The first two routines are
        // asked by index '1', the third by index '2', each with the entry's id as an 11-character
        // key: id 72 gives "DeleteLvBgRecs 1 00000000072" first.
        return {"DeleteLvBgRecs 1 " + Id11(id), "DeleteLvBeschrRecs 1 " + Id11(id), "TTbAufmass.DeleteRecs 2 " + Id11(id)};
    }
};

TEST_F(Struktur, KeyTextsOfEveryIndexAndBack) {
    struct Case {
        R record;
        const char *key1, *key2, *key3, *key4;
    } cases[] = {
        {{.Header = {}, .IdLv = 7, .SzLv = 2, .ZuBg = 71, .SzBg = 3, .ZuPos = 0, .SzPos = 1, .IdBgBeschr = 73, .KzBgBeschr = 'P'},
         "00000000073", "0000000000700000000002",
         "00000000007P000000000710000000000300000000000" "00000000001",
         "0000000000700000000071000000000030000000000000000000001"},
        // A root entry, a negative sort number, #0 as the kind.
        {{.Header = {}, .IdLv = 7, .SzLv = -5, .ZuBg = NoId - 1, .SzBg = 0, .ZuPos = 0, .SzPos = 0, .IdBgBeschr = 71, .KzBgBeschr = '\0'},
         "00000000071", "00000000007-0000000005",
         "00000000007002147483646000000000000000000000000000000000",
         "0000000000702147483646000000000000000000000000000000000"},
        // Unset fields key as #4 over their width.
        {{.Header = {}, .IdLv = NoId, .SzLv = 0, .ZuBg = NoId, .SzBg = 0, .ZuPos = NoId, .SzPos = 0, .IdBgBeschr = NoId, .KzBgBeschr = '\x04'},
         "###########", "###########00000000000",
         "#######################00000000000###########00000000000",
         "######################00000000000###########00000000000"},
    };
    for (Case c : cases) {
        R r = New<TTbStruktur, R>();
        // Copying starts at byte 48, so r keeps the leading bytes that New prepared and takes only
        // the fields after them from the case, whose Header is empty.
        std::memcpy(reinterpret_cast<uint8_t*>(&r) + 48, reinterpret_cast<uint8_t*>(&c.record) + 48, sizeof r - 48);
        // With the high bit set on the index and an empty key, the table takes its fields from r
        // itself instead of parsing a key; the four GetKeyString calls below then build their
        // texts from r.
        ASSERT_TRUE(S().SetKeyString(&r, static_cast<char>('1' | 0x80), ""));
        EXPECT_EQ(Shown(S().GetKeyString('1')), c.key1) << c.key1;
        EXPECT_EQ(Shown(S().GetKeyString('2')), c.key2) << c.key1;
        EXPECT_EQ(Shown(S().GetKeyString('3')), c.key3) << c.key1;
        EXPECT_EQ(Shown(S().GetKeyString('4')), c.key4) << c.key1;
        // Index '3' read back into a record holding other values ('0' stands for #0).
        R other = Entry(1, 2, 'L', 3, 4);
        // The starting record differs from every case in the fields checked, so a field the parser
        // skipped would show its old value, for example 1 for IdLv or 'L' for the kind.
        ASSERT_TRUE(S().SetKeyString(&other, '3', K(c.key3)));
        EXPECT_EQ(+Cur().IdLv, c.record.IdLv) << c.key1;
        EXPECT_EQ(+Cur().KzBgBeschr, c.record.KzBgBeschr) << c.key1;
        EXPECT_EQ(+Cur().ZuBg, c.record.ZuBg) << c.key1;
        EXPECT_EQ(+Cur().ZuPos, c.record.ZuPos) << c.key1;
        EXPECT_EQ(+Cur().IdBgBeschr, 2) << "not part of index '3'";
    }
    // Every number takes 11 characters and the kind takes one: index '3' is 5 * 11 + 1 = 56, and
    // index '4' has the same fields without the kind, 55. An index that does not exist has length
    // 0.
    const std::pair<char, int> lengths[] = {{'1', 11}, {'2', 22}, {'3', 56}, {'4', 55}, {'5', 0}};
    for (auto [index, length] : lengths) EXPECT_EQ(S().GetLenIndex(index), length) << index;
    EXPECT_EQ(S().GetMaxIndex(), '4');
}

TEST_F(Struktur, IndexFourValue) {
    auto v = TTbStruktur::Create_Index_4();
    EXPECT_EQ(Shown(v->GetRawRecord()), std::string(55, '#'));
    EXPECT_EQ(v->GetRawLength(), 55);
    EXPECT_EQ(v->GetToken(), '4');
    v->SetIdLv(7), v->SetZuBg(NoId - 1), v->SetSzBg(2), v->SetZuPos(0), v->SetSzPos(-1);
    const std::string raw = v->GetRawRecord();
    // Five fields of 11 characters in the order bill, ZuBg, SzBg, ZuPos, SzPos. A minus sign uses
    // up one of the 11 places, so -1 becomes "-0000000001".
    EXPECT_EQ(raw, "00000000007021474836460000000000200000000000-0000000001");
    auto back = TTbStruktur::Create_Index_4();
    back->SetRawRecord(raw);
    EXPECT_EQ(back->GetIdLv(), 7);
    EXPECT_EQ(back->GetZuBg(), NoId - 1);
    EXPECT_EQ(back->GetSzBg(), 2);
    EXPECT_EQ(back->GetZuPos(), 0);
    EXPECT_EQ(back->GetSzPos(), -1);
    auto copy = std::dynamic_pointer_cast<ITbStruktur_Index_4>(back->Clone());
    ASSERT_TRUE(copy);
    // Changing the source after the clone shows that the two share no state: the copy must still
    // say 2.
    back->SetSzBg(9);
    EXPECT_EQ(copy->GetSzBg(), 2);
}

TEST_F(Struktur, RowWrittenAndReadBackByEveryIndex) {
    R r = Entry(7, 73, 'P', 2, 71);
    r.SzBg = 3, r.ZuPos = 72, r.SzPos = 1;
    Store(r);
    // Shares bill and ZuBg with the first row, so indexes '2' to '4' must tell the two apart by
    // their sort numbers or ZuPos.
    Store(Entry(7, 74, 'P', 3, 71));
    Store(Entry(8, 81, 'B', 1, NoId - 1));
    S().SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    for (char index : {'1', '2', '3', '4'}) {
        const std::string key = S().GetKeyString(index);
        R back = New<TTbStruktur, R>();
        ASSERT_EQ(S().GetRec(&back, index, key), 0) << index;
        EXPECT_TRUE(back == r) << index;
    }
    // The default kind is 'P' and the other fields start as the record's defaults.
    R fresh;
    // Filling the record with a pattern first means that a field InitRecord leaves alone would
    // read 0x55555555 instead of passing as zero by chance.
    std::memset(static_cast<void*>(&fresh), 0x55, sizeof fresh);
    S().InitRecord(&fresh);
    EXPECT_EQ(+fresh.IdLv, NoId);
    EXPECT_EQ(+fresh.IdBgBeschr, NoId);
    EXPECT_EQ(+fresh.KzBgBeschr, 'P');
    for (int32_t v : {fresh.SzLv, fresh.ZuBg, fresh.SzBg, fresh.ZuPos, fresh.SzPos}) EXPECT_EQ(v, 0);
}

TEST_F(Struktur, CheckProgramNamesTheEntrysTableByItsKind) {
    TStandInTable<struct BgTag> groups{"TTbLvBg"};
    TStandInTable<struct BeschrTag> positions{"TTbLvBeschr"};
    auto record = Host.Registry->NewRecordObject(LvLetter, 'C');
    auto before = Host.Registry->NewRecordObject(LvLetter, 'C');
    ASSERT_TRUE(record && before);
    // A reference into the record object, so the assignment in the loop changes what the check
    // program sees, and its corrections can be read from r afterwards.
    R& r = *static_cast<R*>(record->GetRecordPointer());
    static_cast<R*>(before->GetRecordPointer())->IdBgBeschr = 70;
    const std::string lv(1, LvLetter);
    // A root entry gets a hint in place of the lookup of ZuBg. Kind 'B' is looked up in TTbLvBg,
    // while 'P' and also the unknown 'X' go to TTbLvBeschr. The last case finds no referenced
    // rows, so each field falls back to its default: ZuBg 0, IdLv NoId, kind 'P'.
    struct Case {
        char kind;
        int32_t zuBg;
        bool exists;
        std::vector<std::string> calls;
        std::string message;
        int32_t zuBgAfter, idLvAfter;
        char kindAfter;
    } cases[] = {
        {'B', NoId - 1, true,
         {"id 71", "checkid IdBgBeschr 71 after 70", "fk IdLv 7 def 2147483647 " + lv + " TTbLV",
          "msg \r\n      Hinweis: ZuBg = DK_L_NULL-1 -> IdBgBeschr ist Root -> kein Fehler!",
          "fk IdBgBeschr 71 def 71 " + lv + " TTbLvBg", "domain KzBgBeschr 'B' def 'P' list KzBeschr"},
         "\r\n      Hinweis: ZuBg = DK_L_NULL-1 -> IdBgBeschr ist Root -> kein Fehler!", NoId - 1, 7, 'B'},
        {'P', 70, true,
         {"id 71", "checkid IdBgBeschr 71 after 70", "fk IdLv 7 def 2147483647 " + lv + " TTbLV",
          "fk ZuBg 70 def 0 " + lv + " TTbStruktur", "fk IdBgBeschr 71 def 71 " + lv + " TTbLvBeschr",
          "domain KzBgBeschr 'P' def 'P' list KzBeschr"},
         "", 70, 7, 'P'},
        {'X', 70, false,
         {"id 71", "checkid IdBgBeschr 71 after 70", "fk IdLv 7 def 2147483647 " + lv + " TTbLV",
          "fk ZuBg 70 def 0 " + lv + " TTbStruktur", "fk IdBgBeschr 71 def 71 " + lv + " TTbLvBeschr",
          "domain KzBgBeschr 'X' def 'P' list KzBeschr"},
         "", 0, NoId, 'P'},
    };
    for (const Case& c : cases) {
        r = Entry(7, 71, c.kind, 1, c.zuBg);
        TRecordingCheck check;
        // The check is handed classes, not names; this map supplies the names that appear in the
        // recorded calls, so it has to be filled before the validation runs.
        check.ClassNames = {{typeid(TTbLV), "TTbLV"}, {typeid(TTbStruktur), "TTbStruktur"},
                            {groups.Class, "TTbLvBg"}, {positions.Class, "TTbLvBeschr"}};
        // Entry 71 is not listed in either target table, yet IdBgBeschr stays 71 in all cases
        // because its default is its own value.
        if (c.exists) check.Existing = {{"TTbLV", 7}, {"TTbStruktur", 70}};
        S().DoValidateRecord(check, record, before);
        EXPECT_EQ(check.Calls, c.calls) << c.kind;
        EXPECT_EQ(check.Message, c.message) << c.kind;
        EXPECT_EQ(+r.ZuBg, c.zuBgAfter) << c.kind;
        EXPECT_EQ(+r.IdLv, c.idLvAfter) << c.kind;
        EXPECT_EQ(+r.IdBgBeschr, 71) << c.kind << ": its own id is the default";
        EXPECT_EQ(+r.KzBgBeschr, c.kindAfter) << c.kind;
    }
}

TEST_F(Struktur, DeletingTheRowsOfABillDeletesEachEntrysDependants) {
    TRoutineProbe probe{{TDeleteRoutineId::DeleteLvBgRecs, TDeleteRoutineId::DeleteLvBeschrRecs,
                         TDeleteRoutineId::TTbAufmass_DeleteRecs}};
    Store(Entry(7, 71, 'B', 1, NoId - 1));
    Store(Entry(7, 72, 'P', 2, 71));
    Store(Entry(7, 73, 'P', 3, 71));
    Store(Entry(8, 81, 'B', 1, NoId - 1));
    // The key holds only the bill, the first 11 of the 22 characters of index '2', so it matches
    // the three rows of bill 7 whatever their sort numbers and leaves bill 8 alone.
    EXPECT_TRUE(DeleteStrukturRecs('2', Id11(7)));
    EXPECT_EQ(Keys<TTbStruktur>(LvDb.get()), std::vector<std::string>{Id11(81)});
    std::vector<std::string> expected;
    for (int32_t id : {71, 72, 73})
        for (const char* routine : {"DeleteLvBgRecs 1 ", "DeleteLvBeschrRecs 1 ", "TTbAufmass.DeleteRecs 2 "})
            expected.push_back(routine + Id11(id));
    EXPECT_EQ(probe.Calls, expected);

    // Through index '4' a row's dependants are those of its own entry, not of the key.
    probe.Calls.clear();
    Store(Entry(8, 82, 'P', 2, 81));
    R r = Entry(8, 82, 'P', 2, 81);
    // Makes r the table's record so that GetKeyString('4') yields the key of entry 82. That key
    // holds bill 8 and ZuBg 81 but not the id 82, which the dependants' calls must therefore take
    // from the row found.
    S().SetKeyString(&r, static_cast<char>('1' | 0x80), "");
    EXPECT_TRUE(S().DeleteRec('4', S().GetKeyString('4')));
    EXPECT_EQ(probe.Calls, (std::vector<std::string>{"DeleteLvBgRecs 1 " + Id11(82), "DeleteLvBeschrRecs 1 " + Id11(82),
                                                     "TTbAufmass.DeleteRecs 2 " + Id11(82)}));
    EXPECT_EQ(Keys<TTbStruktur>(LvDb.get()), std::vector<std::string>{Id11(81)});
}

TEST_F(Struktur, KeysThatNameNoRowDeleteNothing) {
    TRoutineProbe probe{{TDeleteRoutineId::DeleteLvBgRecs, TDeleteRoutineId::DeleteLvBeschrRecs,
                         TDeleteRoutineId::TTbAufmass_DeleteRecs}};
    Store(Entry(7, 71, 'B', 1, NoId - 1));
    Store(Entry(7, 72, 'P', 2, 71));
    // An empty key must not act as a prefix of every row. The others carry the unset character #4
    // in the bill or the sort number, and no stored row has such a key. All of them count as
    // success with nothing deleted.
    for (const std::string& key : {std::string(), K("#"), K("###########"), K("00000000007#0000000002")})
        EXPECT_TRUE(DeleteStrukturRecs('2', key)) << Shown(key);
    // This is 23 characters against 22. Cut to length it would name bill 7 with sort number 2,
    // which is row 72, so the key has to be refused rather than shortened.
    EXPECT_FALSE(DeleteStrukturRecs('2', Id11(7) + "000000000021")) << "a key longer than its index";
    EXPECT_TRUE(DeleteStrukturRecs('1', Id11(79))) << "nothing matched";
    EXPECT_EQ(Keys<TTbStruktur>(LvDb.get()).size(), 2u);
    EXPECT_TRUE(probe.Calls.empty());

    // The first failed delete stops the walk; the rows not reached stay.
    LvDb->DeleteFailures = {4627};
    EXPECT_FALSE(DeleteStrukturRecs('2', Id11(7)));
    EXPECT_EQ(Keys<TTbStruktur>(LvDb.get()).size(), 2u);
    EXPECT_TRUE(DeleteStrukturRecs('2', Id11(7)));
    EXPECT_TRUE(Keys<TTbStruktur>(LvDb.get()).empty());
}

TEST_F(Struktur, TheEntriesOfABillGoAsOneBatchInTheOrderOfTheirSortNumbers) {
    for (const TBatchCase& c : kBatchCases) {
        TRoutineProbe probe{{TDeleteRoutineId::DeleteLvBgRecs, TDeleteRoutineId::DeleteLvBeschrRecs,
                             TDeleteRoutineId::TTbAufmass_DeleteRecs}};
        // Writes the locks into the same list as the routine calls, so their relative order can be
        // compared. Declared after probe, it is destroyed first and never outlives the list it
        // refers to.
        const TLockWatch locks(probe.Calls);
        const std::vector<int32_t> order = StoreEntries(7, c.Count);
        // Two rows of another bill that every delete by bill 7 must leave in place.
        const std::vector<int32_t> neighbours = StoreEntries(8, 2);
        c.ScriptFailure(*LvDb, 4627);
        Findings.clear();

        // A FailingDelete of 0 means that no delete is scripted to fail, and only then may the
        // routine report success.
        EXPECT_EQ(DeleteStrukturRecs('2', Id11(7)), c.FailingDelete == 0) << c.What;
        // Each entry's dependants, then the entry; the failed one's dependants are gone, it stays.
        // Above 100 rows a lock before each delete.
        EXPECT_EQ(probe.Calls, c.Events(order, c.Count > 100, DependantsOf)) << c.What;
        EXPECT_EQ(Keys<TTbStruktur>(LvDb.get()), c.KeysLeft(order, neighbours)) << c.What;
        c.ExpectFindings(Findings, order);

        // The scripted failure is used up by now, so a second call clears whatever the first one
        // left of bill 7.
        EXPECT_TRUE(DeleteStrukturRecs('2', Id11(7))) << c.What;
        EXPECT_EQ(Keys<TTbStruktur>(LvDb.get()).size(), neighbours.size()) << c.What;
        // Index '1' walks by the last key, with a lock before each delete.
        probe.Calls.clear();
        for (int32_t id : neighbours) EXPECT_TRUE(DeleteStrukturRecs('1', Id11(id))) << c.What;
        // Two rows without a failure, with locks expected although the count is far below 100:
        // walking by index '1' locks regardless of the number of rows.
        EXPECT_EQ(probe.Calls, (TBatchCase{2, 0, ""}.Events(neighbours, true, DependantsOf))) << c.What;
        // The next case stores the same ids again, so the table has to be empty at the end of each
        // round.
        EXPECT_TRUE(Keys<TTbStruktur>(LvDb.get()).empty()) << c.What;
    }
}

}  // namespace
