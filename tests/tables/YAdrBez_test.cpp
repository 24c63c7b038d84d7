// Address references: keys of the three indexes, rows read back by each, defaults, the check
// program, the conversion of the stored older forms, the dump and the delete routine the other
// tables' cascades call.

#include "TablesTestHost.h"

#include "dbaccess/TableWalk.h"
#include "foundation/KeyTexts.h"
#include "platform/exception.h"
#include "tables/CopyWrites.h"
#include "tables/HostChoices.h"
#include "tables/general/tb_YAdrBez.h"
#include "tables/general/tb_YProjekt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

class YAdrBez : public TablesTest {
protected:
    TFakeStdDbPtr OfficeDb{new TFakeStdDb('U', kYOfficeDbRecLen)};
    TStdTBPtr Table;

    void SetUp() override {
        TablesTest::SetUp();
        gDbYOffice = OfficeDb->Interface();
        Table.reset(TTbYAdrBez::Create(gDbYOffice));
    }
    void TearDown() override {
        Table.reset();
        gDbYOffice.reset();
        TablesTest::TearDown();
    }
    t_YAdrBez Ref(char kind, const std::string& project, int32_t bezug, char role, int32_t adr, char adrKind = 'G') {
        t_YAdrBez r;
        Table->InitRec(&r);
        r.Bezug_Kz = kind;
        r.Bezug_PrjNr = project;
        r.Bezug_ID = bezug;
        r.BezugTyp = role;
        r.Adr_ID = adr;
        r.Adr_Kz = adrKind;
        return r;
    }
    std::string Store(t_YAdrBez r) { return Table->UpDateRec(&r, static_cast<char>('1' | 0x80), ""); }
    std::vector<std::string> Keys(char index = '1') {
        std::vector<std::string> keys;
        t_YAdrBez r;
        Table->InitRec(&r);
        std::string filter;
        for (std::string k = Table->GetFirstKey(&r, '1', index, filter, true); !k.empty();
             k = Table->GetNextKey(&r, '1', index, filter, true))
            keys.push_back(Shown(k));
        return keys;
    }
};

TEST_F(YAdrBez, KeyTextsOfEveryIndexAndBack) {
    struct Case {
        t_YAdrBez row;
        const char *key1, *key2, *key3;
    };
    const Case cases[] = {
        {Ref('L', "P-42", 7, 'B', 12), "LP-42                00000000007B00000000012G", "00000000012G",
         "P-42                L0000000000700000000012G"},
        // The project number is trimmed before it is keyed.
        {Ref('D', "  P 1 ", 123456, 'D', 5, 'P'), "DP 1                 00000123456D00000000005P", "00000000005P",
         "P 1                 D0000012345600000000005P"},
        {Ref(KeyFiller, "", NoId, KeyFiller, NoId), "############################################G", "###########G",
         "###########################################G"},
    };
    for (const Case& c : cases) {
        t_YAdrBez row = c.row;
        Table->SetKeyString(&row, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(Shown(Table->GetKeyString('1')), c.key1);
        EXPECT_EQ(Shown(Table->GetKeyString('2')), c.key2);
        EXPECT_EQ(Shown(Table->GetKeyString('3')), c.key3);
        for (const auto& [index, key] : {std::pair{'1', c.key1}, {'3', c.key3}}) {
            t_YAdrBez back = Ref('X', "other", 1, 'X', 1, 'X');
            ASSERT_TRUE(Table->SetKeyString(&back, index, K(key)));
            const auto& cur = *static_cast<const t_YAdrBez*>(Table->GetDbRecord());
            EXPECT_EQ(+cur.Bezug_Kz, +c.row.Bezug_Kz) << index;
            EXPECT_EQ(+cur.Bezug_ID, +c.row.Bezug_ID) << index;
            EXPECT_EQ(+cur.Adr_ID, +c.row.Adr_ID) << index;
            EXPECT_EQ(+cur.Adr_Kz, +c.row.Adr_Kz) << index;
            const size_t first = c.row.Bezug_PrjNr.View().find_first_not_of(' ');
            const std::string trimmed =
                first == std::string::npos ? "" : std::string(c.row.Bezug_PrjNr.View().substr(first));
            EXPECT_EQ(cur.Bezug_PrjNr.Str(), trimmed.substr(0, trimmed.find_last_not_of(' ') + 1)) << index;
            if (index == '1') {
                EXPECT_EQ(+cur.BezugTyp, +c.row.BezugTyp);
            }
        }
    }
    EXPECT_EQ(Table->GetLenIndex('1'), 45);
    EXPECT_EQ(Table->GetLenIndex('2'), 12);
    EXPECT_EQ(Table->GetLenIndex('3'), 44);
    EXPECT_EQ(Table->GetLenIndex('4'), 0);
    EXPECT_EQ(Table->GetMaxIndex(), '3');
    EXPECT_EQ(Table->GetKeyString('4'), "");
}

TEST_F(YAdrBez, DefaultsAndRowsReadBackByEveryIndex) {
    t_YAdrBez fresh;
    std::memset(&fresh, 0x55, sizeof fresh);
    Table->InitRec(&fresh);
    EXPECT_EQ(+fresh.Adr_ID, NoId);
    EXPECT_EQ(+fresh.Adr_Kz, 'G');
    EXPECT_EQ(+fresh.Bezug_ID, NoId);
    EXPECT_EQ(+fresh.Bezug_Kz, KeyFiller);
    EXPECT_EQ(+fresh.Bezug_PrjNr.Len, 0);
    EXPECT_EQ(+fresh.BezugTyp, KeyFiller);
    EXPECT_TRUE(IsEqualGUID(fresh.Adr_GUID.Get(), GUID_NULL));
    EXPECT_TRUE(Table->ValidateRecordBeforeUpdate(&fresh));

    // A reference is written under the key of its own fields, not a drawn one.
    t_YAdrBez a = Ref('L', "P-1", 7, 'B', 12), b = Ref('V', "P-1", 8, 'V', 13, 'P'), c = Ref('S', "P-2", 1, 'S', 14);
    a.Adr_GUID = TGUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    for (const t_YAdrBez& r : {a, b, c}) EXPECT_EQ(Table->GetNextFreeKey(const_cast<t_YAdrBez*>(&r), '1', "given"), "given");
    EXPECT_EQ(Shown(Store(a)), "LP-1                 00000000007B00000000012G");
    Store(b);
    Store(c);
    EXPECT_EQ(Keys('1').size(), 3u);
    for (const t_YAdrBez& row : {a, b, c}) {
        t_YAdrBez keyed = row;
        Table->SetKeyString(&keyed, static_cast<char>('1' | 0x80), "");
        for (char index : {'1', '2', '3'}) {
            const std::string key = Table->GetKeyString(index);
            t_YAdrBez read;
            Table->InitRec(&read);
            ASSERT_EQ(Table->GetRec(&read, index, key), 0) << index << " " << Shown(key);
            EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&read) + 48, reinterpret_cast<const uint8_t*>(&row) + 48,
                                  sizeof row - 48),
                      0)
                << index << " " << Shown(key);
        }
    }
}

TEST_F(YAdrBez, CheckProgram) {
    TStandInTable<struct Lv> lv("TTbLV");
    TStandInTable<struct Vertrag> vertrag("TTbVertrag");
    TStandInTable<struct Projekt> projekt("TTbYProjekt");
    TRecordingCheck check;
    check.ClassNames = {{lv.Class, "TTbLV"}, {vertrag.Class, "TTbVertrag"}, {projekt.Class, "TTbYProjekt"}};
    check.Existing = {{"TTbLV", 7}, {"TTbVertrag", 8}};
    struct Case {
        t_YAdrBez row;
        std::vector<std::string> calls;
        int32_t bezugAfter;
        char typAfter, adrKzAfter;
    };
    const Case cases[] = {
        // An LV reference with a role of its kind.
        {Ref('L', "P", 7, 'B', 12),
         {"id 12", "msg Bezug_Kz='L'", "domain Adr_Kz 'G' def 'G'", "domain Bezug_Kz 'L' def '\x04'",
          "isdefault Bezug_Kz", "fk Bezug_ID 7 def 2147483647 A TTbLV", "isdefault Bezug_ID",
          "domain BezugTyp 'B' def '\x04'"},
         7, 'B', 'G'},
        // A contractor of a contract is checked against the contracts of the billing database.
        {Ref('V', "P", 8, 'A', 13, 'P'),
         {"id 13", "msg Bezug_Kz='V'", "domain Adr_Kz 'P' def 'G'", "domain Bezug_Kz 'V' def '\x04'",
          "isdefault Bezug_Kz", "fk Bezug_ID 8 def 2147483647 M TTbVertrag", "isdefault Bezug_ID",
          "domain BezugTyp 'A' def '\x04'"},
         8, '\x04', 'P'},
        // A reference to a project that does not exist: no role check.
        {Ref('T', "P", 9, 'T', 14, 'X'),
         {"id 14", "msg Bezug_Kz='T'", "domain Adr_Kz 'X' def 'G'", "domain Bezug_Kz 'T' def '\x04'",
          "isdefault Bezug_Kz", "fk Bezug_ID 9 def 2147483647 W TTbYProjekt", "isdefault Bezug_ID"},
         NoId, 'T', 'G'},
        // Without kind nothing more is looked at.
        {Ref(KeyFiller, "P", 9, 'Q', 15),
         {"id 15", "msg Bezug_Kz='\x04'", "domain Adr_Kz 'G' def 'G'", "domain Bezug_Kz '\x04' def '\x04'",
          "isdefault Bezug_Kz"},
         9, 'Q', 'G'},
        // A kind outside the domain becomes #4.
        {Ref('Z', "P", 9, 'Q', 16),
         {"id 16", "msg Bezug_Kz='Z'", "domain Adr_Kz 'G' def 'G'", "domain Bezug_Kz 'Z' def '\x04'",
          "isdefault Bezug_Kz"},
         9, 'Q', 'G'},
    };
    for (const Case& c : cases) {
        check.Calls.clear();
        auto record = NewNimRecord<TSpecRecord>(TTbYAdrBez::Spec());
        std::memcpy(record->GetRecordPointer(), &c.row, sizeof c.row);
        Table->DoValidateRecord(check, record, nullptr);
        t_YAdrBez after;
        std::memcpy(&after, record->GetRecordPointer(), sizeof after);
        EXPECT_EQ(check.Calls, c.calls) << c.row.Bezug_Kz;
        EXPECT_EQ(+after.Bezug_ID, +c.bezugAfter) << c.row.Bezug_Kz;
        EXPECT_EQ(+after.BezugTyp, +c.typAfter) << c.row.Bezug_Kz;
        EXPECT_EQ(+after.Adr_Kz, +c.adrKzAfter) << c.row.Bezug_Kz;
    }
}

TEST_F(YAdrBez, DumpLinesInTheOrderOfIndexOne) {
    t_YAdrBez a = Ref('S', "P-2", 1, 'S', 12);
    a.Adr_GUID = TGUID{0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
    Store(a);
    Store(Ref('L', "P-1", -7, 'B', 3, 'P'));
    TStrings lines{"left over"};
    Table->Dump(lines, ';');
    EXPECT_EQ(lines, (TStrings{"Adr_ID;Adr_Kz;Bezug_ID;Bezug_Kz;Bezug_PrjNr;BezugTyp;Adr_GUID",
                               "00000000003;P;-00000000007;L;P-1;B;{00000000-0000-0000-0000-000000000000}",
                               "00000000012;G;00000000001;S;P-2;S;{11223344-5566-7788-99AA-BBCCDDEEFF00}"}));
}

// The stored older forms: 5-byte core header, the current fields 43 bytes earlier.
std::vector<uint8_t> Old806(char kind, const std::string& project) {
    std::vector<uint8_t> r(53, 0);
    const int32_t len = 53, adr = 12, bezug = 7;
    std::memcpy(r.data(), &len, 4);
    r[4] = 'D';
    std::memcpy(r.data() + 5, &adr, 4);
    r[9] = 'G';
    std::memcpy(r.data() + 10, &bezug, 4);
    r[14] = static_cast<uint8_t>(kind);
    r[15] = static_cast<uint8_t>(project.size());
    std::memcpy(r.data() + 16, project.data(), project.size());
    r[36] = 'B';
    for (int i = 37; i < 53; ++i) r[i] = static_cast<uint8_t>(i);  // the GUID as stored
    return r;
}

class YAdrBezConversion : public YAdrBez {
protected:
    TTbYAdrBez& T() { return static_cast<TTbYAdrBez&>(*Table); }
    std::vector<uint8_t> Converted(const std::vector<uint8_t>& stored, int version, bool& result) {
        T().SetTbVarRecLen(static_cast<int>(stored.size()));
        std::memcpy(T().GetDbRecord(), stored.data(), stored.size());
        result = T().Convert(version);
        int32_t len;
        std::memcpy(&len, T().GetDbRecord(), 4);
        const auto* now = static_cast<const uint8_t*>(T().GetDbRecord());
        return {now, now + len};
    }
};

TEST_F(YAdrBezConversion, TheValidityTestReadsTheStoredForm) {
    bool result = false;
    // A reference of 806 is kept as stored; kind and number stand at 14 and 15 there (the current
    // layout's 57 and 58 lie past the 53 bytes).
    const std::vector<uint8_t> valid = Old806('L', "P-1");
    EXPECT_EQ(Converted(valid, 806, result), valid);
    EXPECT_TRUE(result);
    for (const auto& bad : {Old806('\0', "P-1"), Old806('L', ""), Old806('L', "   ")}) {
        Converted(bad, 806, result);
        EXPECT_FALSE(result);
    }
    // A number whose length byte claims more than the record holds is read within the record.
    std::vector<uint8_t> damaged = Old806('L', "");
    damaged[15] = 200;
    std::fill(damaged.begin() + 36, damaged.end(), 0);
    Converted(damaged, 806, result);
    EXPECT_FALSE(result) << "only zeros behind the length byte up to the record's end";
    damaged[52] = 'X';
    Converted(damaged, 806, result);
    EXPECT_TRUE(result);
}

TEST_F(YAdrBezConversion, Before806TheGuidIsEmptied) {
    std::vector<uint8_t> v805 = Old806('P', "P-9");
    v805.resize(40);
    const int32_t len = 40;
    std::memcpy(v805.data(), &len, 4);
    bool result = false;
    const std::vector<uint8_t> after = Converted(v805, 805, result);
    EXPECT_TRUE(result);
    std::vector<uint8_t> expected = Old806('P', "P-9");
    std::fill(expected.begin() + 37, expected.end(), 0);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(T().GetTbVarRecLen(), 53);
}

TEST_F(YAdrBezConversion, Before757TheProjectIdBecomesItsNumber) {
    TFakeStdDbPtr projects{new TFakeStdDb('W', kYProjektDbRecLen)};
    gDbYProjekt = projects->Interface();
    {
        TStdTBPtr table(TTbYProjekt::Create(gDbYProjekt));
        t_YProjekt p;
        table->InitRec(&p);
        p.Id = 5;
        p.PjNr = "BV-Nord-2024-Abschnitt-7";  // longer than the reference's 20 characters
        table->UpDateRec(&p, '1', IntToKey(11, 5));
    }
    // 23 bytes: Adr_ID, Adr_Kz as string[1], Bezug_ID, Bezug_Kz as string[1], the project id, BezugTyp.
    std::vector<uint8_t> v700 = {23, 0, 0, 0, 'D', 12, 0, 0, 0, 1, 'G', 7, 0, 0, 0, 1, 'L', 5, 0, 0, 0, 1, 'B'};
    bool result = false;
    const std::vector<uint8_t> after = Converted(v700, 700, result);
    std::vector<uint8_t> expected = {53, 0, 0, 0, 'D', 12, 0, 0, 0, 1, 'G', 7, 0, 0, 0, 1, 'L', 20};
    // The number's 20th character (37) and BezugTyp (38) of the 40-byte form lie under the GUID
    // that the next step empties.
    const std::string number = "BV-Nord-2024-Abschn";
    expected.insert(expected.end(), number.begin(), number.end());
    expected.resize(53, 0);
    EXPECT_EQ(after, expected);
    // The stored form's kind and number positions (14, 15) hold the id's high byte and Bezug_Kz's
    // length byte here: such a reference is left out.
    EXPECT_FALSE(result);

    // A project that is not there leaves the number empty.
    v700[17] = 6;
    Converted(v700, 700, result);
    EXPECT_EQ(static_cast<const uint8_t*>(T().GetDbRecord())[17], 0);
    gDbYProjekt.reset();
}

// A project that could not be read leaves the reference's number unknown, not empty: the
// conversion raises with the status instead of leaving the reference out as one without project.
TEST_F(YAdrBezConversion, AProjectThatCannotBeReadStopsTheConversionOfItsReference) {
    TFakeStdDbPtr projects{new TFakeStdDb('W', kYProjektDbRecLen)};
    gDbYProjekt = projects->Interface();
    projects->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = 1});
    const std::vector<uint8_t> v700 = {23, 0, 0, 0, 'D', 12, 0, 0, 0, 1, 'G', 7, 0, 0, 0, 1, 'L', 5, 0, 0, 0, 1, 'B'};
    bool result = false;
    try {
        Converted(v700, 700, result);
        ADD_FAILURE() << "converted without its project";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("4320"), std::string::npos) << e.what();
    }
    gDbYProjekt.reset();
}

// The delete routine other tables' cascades call: index '1' or '2' only, never a wildcard, in the
// master address database whatever folder the cascade runs in.
TEST_F(YAdrBez, DeleteRoutineSelectsByKeyOnIndexOneOrTwo) {
    Store(Ref('L', "P-1", 7, 'B', 12));
    Store(Ref('L', "P-1", 7, 'A', 13));
    Store(Ref('L', "P-1", 8, 'B', 12));
    Store(Ref('B', "P-1", 7, 'B', 12));
    Store(Ref('L', "P-2", 7, 'B', 12));
    const size_t all = Keys().size();
    ASSERT_EQ(all, 5u);

    const std::string lv7 = std::string("L").append(HostStrToKey("P-1", 20)).append(IntToKey(11, 7));
    for (const auto& [index, key] : std::vector<std::pair<char, std::string>>{
             {'3', HostStrToKey("P-1", 20)}, {'1', ""}, {'1', std::string(1, KeyFiller)},
             {'1', "L" + std::string(20, KeyFiller) + IntToKey(11, 7)}}) {
        EXPECT_TRUE(DeleteYAdrBezRecs(index, key)) << index << Shown(key);
        EXPECT_EQ(Keys().size(), all) << index << Shown(key);
    }
    EXPECT_TRUE(CallDeleteRoutine(TDeleteRoutineId::DeleteYAdrBezRecs, '1', lv7));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"BP-1                 00000000007B00000000012G",
                                                "LP-1                 00000000008B00000000012G",
                                                "LP-2                 00000000007B00000000012G"}));
    // By address: every reference to branch office 12.
    EXPECT_TRUE(DeleteYAdrBezRecs('2', IntToKey(11, 12) + "G"));
    EXPECT_TRUE(Keys().empty());

    // A failed delete stops the walk and says so.
    Store(Ref('L', "P-1", 7, 'B', 12));
    Store(Ref('L', "P-1", 7, 'A', 13));
    OfficeDb->DeleteFailures = {4627};
    EXPECT_FALSE(DeleteYAdrBezRecs('1', lv7));
    EXPECT_EQ(Keys().size(), 2u);

    // Without a master address database nothing is deleted.
    gDbYOffice.reset();
    EXPECT_TRUE(DeleteYAdrBezRecs('1', lv7));
    gDbYOffice = OfficeDb->Interface();
    EXPECT_EQ(Keys().size(), 2u);
}

// The master references of a deleted project: references that could not all be read delete none,
// and the project's delete keeps the project (and them).
TEST_F(YAdrBez, AProjectsReferencesThatCannotBeReadKeepTheProject) {
    TFakeStdDbPtr projects{new TFakeStdDb('W', kYProjektDbRecLen)};
    gDbYProjekt = projects->Interface();
    TStdTBPtr project(TTbYProjekt::Create(gDbYProjekt));
    {
        t_YProjekt p;
        project->InitRec(&p);
        p.Id = 42;
        p.PjNr = "P-1";
        project->UpDateRec(&p, '1', IntToKey(11, 42));
    }
    const auto projectThere = [&] {
        t_YProjekt p;
        project->InitRec(&p);
        return project->GetRec(&p, '1', IntToKey(11, 42)) == 0;
    };
    Store(Ref('L', "P-1", 7, 'B', 12));
    Store(Ref('L', "P-2", 7, 'B', 12));
    Store(Ref('S', "P-1", 1, 'S', 13));
    const std::vector<std::string> all = Keys();
    struct Case {
        const char* what;
        TFakeReadScript script;
    } cases[] = {
        {"the first kind's first row", {.FailAt = 1}},
        {"a later kind's walk", {.FailAt = 4}},  // kind 'L' reads two rows and its end
        {"every read", {.FailAt = 1, .FromThenOn = true}},
    };
    for (const Case& c : cases) {
        for (const bool byProject : {false, true}) {
            Findings.clear();
            OfficeDb->ReadScript = std::make_shared<TFakeReadScript>(c.script);
            if (byProject)
                EXPECT_FALSE(project->DeleteRec('1', IntToKey(11, 42))) << c.what;
            else
                EXPECT_FALSE(TTbYAdrBez::DeleteProjectStammAdrRecs("P-1")) << c.what;
            OfficeDb->ReadScript.reset();
            EXPECT_EQ(Keys(), all) << c.what << byProject;
            EXPECT_TRUE(projectThere()) << c.what << byProject;
            bool named = false;
            for (const TDeleteFinding& f : Findings)
                named = named || (f.Routine == "DeleteProjectStammAdrRecs" && f.What == std::string(kDeleteReadFailed) &&
                                  f.Status == 4320);
            EXPECT_TRUE(named) << c.what << byProject;
        }
    }
    // Read, the project goes with its references, as before.
    EXPECT_TRUE(project->DeleteRec('1', IntToKey(11, 42)));
    EXPECT_FALSE(projectThere());
    EXPECT_EQ(Keys(), (std::vector<std::string>{"LP-2                 00000000007B00000000012G"}));
    gDbYProjekt.reset();
}

// The transfer into the project's address database stops at a read that fails and says so; a
// reference or address that is not there is passed over as before.
TEST_F(YAdrBez, ATransferThatCannotReadStopsAndSaysSo) {
    TFakeStdDbPtr target{new TFakeStdDb('U', kYOfficeDbRecLen)};
    target->Path = "/project/";
    gDbYOfficeProjekt = target->Interface();
    std::vector<TCopyFinding> copyFindings;
    TCopyFindingHook previous = SetCopyFindingHook([&](const TCopyFinding& f) { copyFindings.push_back(f); });
    Store(Ref('L', "P-1", 7, 'B', 12));
    Store(Ref('L', "P-2", 7, 'B', 12));
    struct Case {
        const char* what;
        int failAt;
    } cases[] = {
        {"the references' walk", 1},
        {"the reference's row", 4},  // after the walk's two rows and its end
        {"its address", 5},
    };
    for (const Case& c : cases) {
        copyFindings.clear();
        OfficeDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        EXPECT_FALSE(TTbYAdrBez::TransferStammAdrRecsToProject("P-1")) << c.what;
        EXPECT_EQ(OfficeDb->ReadScript->Failed, 1) << c.what;
        OfficeDb->ReadScript.reset();
        ASSERT_EQ(copyFindings.size(), 1u) << c.what;
        EXPECT_EQ(copyFindings[0].What, kCopyReadFailed);
        EXPECT_EQ(copyFindings[0].Status, 4320);
        EXPECT_EQ(copyFindings[0].Copied, 0);
        EXPECT_EQ(target->KeyCount(), 0u);
    }
    // Read: the reference whose address is not in the address book is passed over.
    copyFindings.clear();
    EXPECT_TRUE(TTbYAdrBez::TransferStammAdrRecsToProject("P-1"));
    EXPECT_TRUE(copyFindings.empty());
    SetCopyFindingHook(std::move(previous));
    gDbYOfficeProjekt.reset();
}

}  // namespace
