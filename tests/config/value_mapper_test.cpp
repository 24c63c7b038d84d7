// The catalogue value mapper: look-ups over the mapping items a host supplies, the component names
// of building-cost databases, the definition of a catalogue column through the table hooks, and the
// mapper of a project folder.

#include "config/c_ProjectInfo.h"
#include "config/c_ValueMapper.h"
#include "config_test_support.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"
#include "foundation/test_support.h"
#include "support/PlainSystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

// A catalogue mapping item with fixed answers, of the kind a test puts into GetMaps() in place of
// the host.
struct CtlgItem : ICtlgMapItem {
    CtlgItem(std::string caption, TExtCtlgType ext, TIntCtlgColumnType internal)
        : Caption(std::move(caption)), Ext(ext), Int(internal) {}
    std::string GetCaption() override { return Caption; }
    TExtCtlgType GetExtCtlgType() override { return Ext; }
    TIntCtlgColumnType GetIntCtlgType() override { return Int; }
    std::string Caption;
    TExtCtlgType Ext;
    TIntCtlgColumnType Int;
};

struct UpCompItem : IUpCompMapItem {
    UpCompItem(std::string caption, int32_t ext, int32_t internal) : Caption(std::move(caption)), Ext(ext), Int(internal) {}
    std::string GetCaption() override { return Caption; }
    int32_t GetExtIndex() override { return Ext; }
    int32_t GetIntIndex() override { return Int; }
    std::string Caption;
    int32_t Ext, Int;
};

// An entry that is neither kind of mapping item; a look-up has to step over it instead of treating
// it as one.
struct NotAnItem : IInterface {};

// Catalogue column assignments in memory: column -> id of the definition; the record is checked
// for the column the mapping asks for.
class AssignmentTable : public IMappingTable {
public:
    std::map<uint8_t, int32_t> Assigned;
    // The column sits in byte 56 and the definition's id in bytes 57 to 60, so a row needs at
    // least 61 bytes; a size of 60 is one short.
    int Size = 80;
    bool Fails = false;  // each read fails
    std::vector<std::string> Calls;

    int RecordSize() override { return Size; }
    void InitRec(void* record) override {
        Calls.push_back("init");
        // Fills with 0x11 instead of zero, so the column byte reads 17 unless the mapping sets its
        // column after this call.
        std::memset(record, 0x11, static_cast<size_t>(Size));
    }
    // Plays an index search: the column is taken from the record, the assigned id is written back
    // into it and a non-empty key reports the hit. A failed read and a missing assignment both
    // give an empty key; only ReadFailed tells them apart.
    std::string GetFirstKey(void* record, char unique, char filter, std::string& filterKey, bool toCaller) override {
        auto* bytes = static_cast<uint8_t*>(record);
        // The filter goes through uint8_t because a char above 127 would print as a negative
        // number where char is signed.
        Calls.push_back(std::string("first ") + unique + " " + std::to_string(static_cast<uint8_t>(filter)) + " '" +
                        filterKey + "' " + (toCaller ? "data" : "nodata") + " column " + std::to_string(bytes[56]));
        auto it = Assigned.find(bytes[56]);
        if (Fails || it == Assigned.end()) return {};
        // Offset 57 is not aligned for a 32-bit value, so the id is copied bytewise.
        std::memcpy(bytes + 57, &it->second, sizeof it->second);
        return "key";
    }
    bool ReadFailed() override { return Fails; }
};

// The shared definition and short-text tables in memory.
struct Definitions {
    std::map<int32_t, TCtlgDefinition> Rows;
    std::vector<TShortText> Texts;
    bool DefinitionReadFails = false, ShortTextReadFails = false;
    // Counts failed and fruitless reads too, so 0 proves that the hook was not called at all.
    int DefinitionReads = 0;
    std::vector<std::string> ShortTextKeys;
};

// Sort is derived from the id, 10 for id 1, so a test can tell that the rest of the row was taken
// over as well.
TCtlgDefinition Definition(int32_t id, TExtCtlgType type, int32_t nameId, std::string_view ctlgId) {
    TCtlgDefinition d{};
    d.ID = id;
    d.Sort = id * 10;
    d.CtlgType = type;
    d.CtlgNameID = nameId;
    d.CtlgID.Assign(ctlgId);
    return d;
}

class ValueMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installing returns the hooks that were there before, which TearDown puts back. The new
        // ones capture this fixture, so they must not stay installed after it is gone.
        previous = SetValueMapperTables(
            {.OpenTable =
                 [this](const std::string& path, TMappingDatabase database, char letter) -> std::shared_ptr<IMappingTable> {
                     opened.push_back(path + (database == TMappingDatabase::Bm ? " Bm " : " Texte ") + letter);
                     // Hands out the one shared table, so a test can change its contents or size
                     // after the mapping has opened it; an emptied pointer plays a table that
                     // cannot be opened.
                     return table;
                 },
             .ReadCtlgDefinition =
                 [this](TCtlgDefinition& row) {
                     ++defs.DefinitionReads;
                     if (defs.DefinitionReadFails) return TMappingRead::Failed;
                     // The row comes in with only its ID as the key and is overwritten as a whole
                     // on a hit; on a miss or failure it stays untouched.
                     auto it = defs.Rows.find(row.ID);
                     if (it == defs.Rows.end()) return TMappingRead::None;
                     row = it->second;
                     return TMappingRead::Found;
                 },
             .ReadShortText =
                 [this](TShortText& row) {
                     // Noted before the outcome is decided, so failed searches are listed too.
                     defs.ShortTextKeys.push_back(std::to_string(row.IdRef) + "/" + std::to_string(row.RefType) + "/" +
                                                  std::to_string(row.IdLang));
                     if (defs.ShortTextReadFails) return TMappingRead::Failed;
                     for (const TShortText& t : defs.Texts)
                         if (t.IdRef == row.IdRef && t.RefType == row.RefType && t.IdLang == row.IdLang) {
                             row = t;
                             return TMappingRead::Found;
                         }
                     return TMappingRead::None;
                 }});
        host = std::make_shared<testsupport::FakeHost>();
        ModulDependentFunctions = host;
    }
    void TearDown() override {
        SetValueMapperTables(std::move(previous));
        ModulDependentFunctions.reset();
    }

    TValueMapperTables previous;
    std::shared_ptr<AssignmentTable> table = std::make_shared<AssignmentTable>();
    std::vector<std::string> opened;
    Definitions defs;
    std::shared_ptr<testsupport::FakeHost> host;
    testsupport::PlainSystemInfo system{0x10002};  // language 2 in the low 16 bits
    // Constructed with the fixture, before SetUp has installed the hooks, so the table hooks of
    // the fixture serve it only from the test body on.
    TValueMapper mapper{nullptr};
};

// Exposes the up-component mapping's table, which no look-up of the library reads.
struct UpCompTableProbe : TUpCompMapping {
    using TUpCompMapping::GetTable;
    using TUpCompMapping::TUpCompMapping;
};

}  // namespace

TEST_F(ValueMapperTest, WithoutItemsEveryLookUpGivesItsNotFoundAnswer) {
    TCtlgMapping& ctlg = mapper.CtlgMapper();
    TUpCompMapping& upComp = mapper.UpCompMapper();
    EXPECT_EQ(ctlg.GetCtlgCaption(ictCtlg1), "");
    EXPECT_EQ(ctlg.GetExtCtlgForIntCtlg(ictCtlg1), ectUnused);
    EXPECT_EQ(ctlg.GetIntCtlgForExtCtlg(ectDIN276_06, ""), ictUnused);
    EXPECT_EQ(ctlg.GetMappedIntCtlgType(ectDIN276_06), 0);
    EXPECT_EQ(upComp.GetCaptionForIntIndex(2), "");
    // An index without an item maps to itself, 4 to 4, while the look-ups by caption or type below
    // answer -1.
    EXPECT_EQ(upComp.GetExtIndexForIntIndex(4), 4);
    EXPECT_EQ(upComp.GetIntIndexForExtIndex(4), 4);
    EXPECT_EQ(upComp.GetIntIndexForLblUpCompCaption("Lohn"), -1);
    EXPECT_EQ(upComp.GetIntIndexForLblUpCompType(2), -1);
    EXPECT_TRUE(ctlg.GetMaps().empty());
    EXPECT_TRUE(opened.empty()) << "building the item list reads no table";
}

TEST_F(ValueMapperTest, LookUpsUseTheFirstMatchingItemAHostSupplied) {
    TCtlgMapping& ctlg = mapper.CtlgMapper();
    TInterfaceList& items = ctlg.GetMaps();
    // Placed first, so the look-ups of this test meet it before they reach a usable item.
    items.push_back(std::make_shared<NotAnItem>());
    items.push_back(std::make_shared<CtlgItem>("Kostengruppe", ectDIN276_06, ictCtlg2));
    items.push_back(std::make_shared<CtlgItem>("Bauteil", ectLocality, ictCtlg3));
    // Shares its external type with the item for ictCtlg2, so a look-up by type alone must stop at
    // the earlier one and only the caption leads here.
    items.push_back(std::make_shared<CtlgItem>("Kostengruppe neu", ectDIN276_06, ictCtlg4));
    items.push_back(std::make_shared<CtlgItem>("Zweite", ectLocality, ictCtlg3));

    EXPECT_EQ(ctlg.GetCtlgCaption(ictCtlg3), "Bauteil");
    EXPECT_EQ(ctlg.GetExtCtlgForIntCtlg(ictCtlg4), ectDIN276_06);
    EXPECT_EQ(ctlg.GetIntCtlgForExtCtlg(ectDIN276_06, ""), ictCtlg2) << "no caption: the first of the type";
    EXPECT_EQ(ctlg.GetIntCtlgForExtCtlg(ectDIN276_06, "Kostengruppe neu"), ictCtlg4);
    EXPECT_EQ(ctlg.GetIntCtlgForExtCtlg(ectDIN276_06, "kostengruppe neu"), ictUnused) << "captions match exactly";
    EXPECT_EQ(ctlg.GetIntCtlgForExtCtlg(ectCostUnit, ""), ictUnused);
    EXPECT_EQ(ctlg.GetMappedIntCtlgType(ectLocality), ictCtlg3);

    TUpCompMapping& upComp = mapper.UpCompMapper();
    upComp.GetMaps().push_back(std::make_shared<UpCompItem>("Lohn", 5, 1));
    upComp.GetMaps().push_back(std::make_shared<UpCompItem>("Material", 7, 2));
    EXPECT_EQ(upComp.GetCaptionForIntIndex(2), "Material");
    EXPECT_EQ(upComp.GetExtIndexForIntIndex(1), 5);
    EXPECT_EQ(upComp.GetIntIndexForExtIndex(7), 2);
    // No item has external index 3, so the index comes back unchanged even though the list is not
    // empty.
    EXPECT_EQ(upComp.GetIntIndexForExtIndex(3), 3);
}

TEST_F(ValueMapperTest, ChangesOfBillLanguageAndFolderDropTheItems) {
    TUpCompMapping& upComp = mapper.UpCompMapper();
    EXPECT_EQ(upComp.LvId(), NoId);
    EXPECT_EQ(upComp.Language(), -1);
    // The item pairs external index 5 with internal index 1. Looking up 1 therefore gives 5 while
    // the item is there and falls back to 1 once it has been dropped, which is how the checks
    // below see a reset.
    auto supply = [&upComp] { upComp.GetMaps().push_back(std::make_shared<UpCompItem>("Lohn", 5, 1)); };

    supply();
    mapper.SetLvID(NoId);  // the same bill
    EXPECT_EQ(upComp.GetExtIndexForIntIndex(1), 5);
    mapper.SetLvID(42);
    EXPECT_EQ(upComp.LvId(), 42) << "the mapper hands the bill on";
    EXPECT_EQ(upComp.GetExtIndexForIntIndex(1), 1) << "items of another bill are dropped";

    // The previous change emptied the list, so each step needs a fresh item before it can show
    // anything.
    supply();
    upComp.SetLanguage(-1);
    EXPECT_EQ(upComp.GetExtIndexForIntIndex(1), 5);
    upComp.SetLanguage(3);
    EXPECT_EQ(upComp.GetExtIndexForIntIndex(1), 1);

    supply();
    mapper.SetPath("/data/p1");
    EXPECT_EQ(upComp.Path(), "/data/p1");
    EXPECT_EQ(upComp.GetExtIndexForIntIndex(1), 1) << "a new folder resets the mapping";
    supply();
    mapper.SetPath("/data/P1");
    EXPECT_EQ(upComp.GetExtIndexForIntIndex(1), 1) << "folders differing in case are two folders";

    // A mapping made later takes the mapper's folder and bill.
    TValueMapper other(nullptr);
    // Folder and bill are set before the first call of UpCompMapper() or CtlgMapper(), so the
    // mappings have to pick them up when they are made.
    other.SetPath("/x");
    other.SetLvID(7);
    EXPECT_EQ(other.UpCompMapper().Path(), "/x");
    EXPECT_EQ(other.UpCompMapper().LvId(), 7);
    EXPECT_EQ(other.CtlgMapper().Path(), "/x");
    // Repeated calls give the same mapping, so items and settings put into it are still there at
    // the next call.
    EXPECT_EQ(&other.CtlgMapper(), &other.CtlgMapper());
}

TEST_F(ValueMapperTest, ComponentNamesOfBuildingCostDatabases) {
    // Names are UTF-8 and compared whole: "Stoffe " with its trailing blank and the empty name
    // both end at 6, the answer for an unknown name. "l\xC3\xB6HNE" still gives 2, because its
    // umlaut has the same bytes and only ASCII letters differ in case.
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"L\xC3\xB6hne", 2},       {"Stoffe", 3},   {"Ger\xC3\xA4te", 4}, {"Sonstige", 5}, {"Nachunternehmer", 5},
        {"", 6},                   {"STOFFE", 3},   {"l\xC3\xB6HNE", 2},  {"GER\xC3\xA4TE", 4},
        {"nachUNTERnehmer", 5},    {"Lohn", 6},     {"Stoffe ", 6},
        // Only ASCII letters are folded: a capital umlaut is another letter.
        {"L\xC3\x96HNE", 6},
    };
    for (const auto& c : cases) EXPECT_EQ(TUpCompMapping::GetLblUpCompTypeForDBD(c.name), c.type) << c.name;
}

TEST_F(ValueMapperTest, DefinitionOfEachCatalogueType) {
    // Casts each number in the range to the enum, so a type added between the two ends is covered
    // without a change here.
    for (int type = ectUnused; type <= ectDIN276_2018_12; ++type) {
        const auto ext = static_cast<TExtCtlgType>(type);
        // Named by a host text: the text, and the 2018 edition for its text id whatever was stored.
        for (int32_t nameId : {4711, kCtlgNameIdDIN276_2018_12}) {
            defs.Rows[1] = Definition(1, ext, nameId, "KG");
            TCtlgDefinitionData data{};
            // A marker that must survive the load: filling in the caption may not overwrite the
            // other fields of Texte.
            data.Texte.IdRef = 99;
            ASSERT_TRUE(LoadCtlgDefinitionData(1, data)) << type;
            // The name id outranks the stored type: with 4711 the type stays as stored, with the
            // 2018 id it becomes ectDIN276_2018_12 even for a row stored as ectUnused.
            EXPECT_EQ(data.CtlgDefinition.CtlgType, nameId == kCtlgNameIdDIN276_2018_12 ? ectDIN276_2018_12 : ext) << type;
            EXPECT_EQ(data.CtlgDefinition.CtlgID.View(), "KG");
            EXPECT_EQ(+data.CtlgDefinition.Sort, 10);
            EXPECT_EQ(data.Texte.Text.View(), "text " + std::to_string(nameId));
            EXPECT_EQ(+data.Texte.IdRef, 99) << "only the text is set";
        }
    }
    EXPECT_TRUE(defs.ShortTextKeys.empty()) << "a named definition reads no short text";
}

TEST_F(ValueMapperTest, DefinitionWithoutCaptionTextTakesTheShortTextOfTheLanguage) {
    // NoId as the name id means that no host text names the definition, which sends the load to
    // the short texts.
    defs.Rows[3] = Definition(3, ectCostUnit, NoId, "KT");
    TShortText german{};
    german.IdRef = 3;
    german.RefType = sttCtlgDefinition;
    german.IdLang = 1;
    german.Text.Assign("Kostentr\xE4ger");
    // Copied from the German text and changed only in language and wording, so the language alone
    // decides which of the two is found.
    TShortText english = german;
    english.IdLang = 2;
    english.Text.Assign("Cost unit");
    defs.Texts = {german, english};

    TCtlgDefinitionData data{};
    ASSERT_TRUE(LoadCtlgDefinitionData(3, data));
    EXPECT_EQ(data.Texte.Text.View(), "Cost unit");
    EXPECT_EQ(data.CtlgDefinition.CtlgType, ectCostUnit);
    EXPECT_EQ(defs.ShortTextKeys, std::vector<std::string>{"3/1/2"}) << "id, definition text, the language's low 16 bits";

    // No text in the language: True, the text stays as it was.
    defs.Texts = {german};
    TCtlgDefinitionData kept{};
    kept.Texte.Text.Assign("vorher");
    EXPECT_TRUE(LoadCtlgDefinitionData(3, kept));
    EXPECT_EQ(kept.Texte.Text.View(), "vorher");
    EXPECT_EQ(+kept.CtlgDefinition.ID, 3);
}

TEST_F(ValueMapperTest, DefinitionThatCannotBeReadGivesFalse) {
    TCtlgDefinitionData data{};
    // A marker to show that a failed load leaves the caller's data as it was.
    data.CtlgDefinition.Sort = 5;
    EXPECT_FALSE(LoadCtlgDefinitionData(NoId, data));
    EXPECT_EQ(defs.DefinitionReads, 0) << "the no-id value reads nothing";
    // Id 8 has no row yet, so the hook is asked once and finds nothing.
    EXPECT_FALSE(LoadCtlgDefinitionData(8, data));
    EXPECT_EQ(defs.DefinitionReads, 1);
    EXPECT_EQ(+data.CtlgDefinition.Sort, 5) << "nothing is taken over";

    // Without the table hooks nothing is found.
    TValueMapperTables installed = SetValueMapperTables({});
    // The row is there now, so the False below can come only from the removed hooks and not from a
    // missing definition.
    defs.Rows[8] = Definition(8, ectLocality, NoId, "O");
    EXPECT_FALSE(LoadCtlgDefinitionData(8, data));
    SetValueMapperTables(std::move(installed));
}

TEST_F(ValueMapperTest, HostCaptionsAreStoredAsOneByteTextsOfAtMost255) {
    // Text 1 holds two characters beyond ASCII: in Windows-1252 the two bytes C3 A4 become E4 and
    // the three bytes E2 82 AC become 80. Any other number gives 300 letters, of which 255 are
    // kept.
    struct LongTexts : testsupport::FakeHost {
        std::string cLoadStr(int id, int) override {
            return id == 1 ? "Kostengruppe \xC3\xA4\xE2\x82\xAC" : std::string(300, 'y');
        }
    };
    // Replaces the host from SetUp; TearDown clears the pointer whichever host is in it.
    ModulDependentFunctions = std::make_shared<LongTexts>();
    defs.Rows[1] = Definition(1, ectDIN276_81, 1, "1");
    defs.Rows[2] = Definition(2, ectDIN276_81, 2, "2");
    TCtlgDefinitionData data{};
    ASSERT_TRUE(LoadCtlgDefinitionData(1, data));
    EXPECT_EQ(data.Texte.Text.View(), "Kostengruppe \xE4\x80");
    ASSERT_TRUE(LoadCtlgDefinitionData(2, data));
    EXPECT_EQ(data.Texte.Text.View(), std::string(255, 'y'));
}

TEST_F(ValueMapperTest, ColumnDefinitionFromTheAssignmentOfTheFolder) {
    mapper.SetPath("/data/p1");
    defs.Rows[7] = Definition(7, ectWorkCategory, 4711, "GW");
    table->Assigned[ictCtlg2] = 7;
    TCtlgMapping& ctlg = mapper.CtlgMapper();

    TCtlgDefinitionData data{};
    ASSERT_TRUE(ctlg.GetCtlgDefinitionData(ictCtlg2, data));
    EXPECT_EQ(+data.CtlgDefinition.ID, 7);
    EXPECT_EQ(data.CtlgDefinition.CtlgType, ectWorkCategory);
    // The record must be initialised before its column is set, since InitRec overwrites the whole
    // row. The character '3' has code 51, and with bit 8 set that is 51 + 128 = 179.
    EXPECT_EQ(table->Calls, (std::vector<std::string>{"init", "first 1 179 '' data column 2"}))
        << "unique index 1, filter index 3 with bit 8: the filter key comes from the record";

    EXPECT_FALSE(ctlg.GetCtlgDefinitionData(ictCtlg5, data)) << "a column without assignment";
    // The assignment is found but leads to an id without a row, so the second of the two reads
    // ends the look-up.
    table->Assigned[ictUnits] = 12;  // no such definition
    EXPECT_FALSE(ctlg.GetCtlgDefinitionData(ictUnits, data));
    EXPECT_EQ(opened, std::vector<std::string>{"/data/p1/ Bm I"}) << "the table is kept between look-ups";

    // A table whose rows cannot hold the assignment is not read.
    table->Calls.clear();
    // The id would end in byte 60, one past the last byte of a 60-byte row, so reading it would go
    // beyond the record.
    table->Size = 60;
    EXPECT_FALSE(ctlg.GetCtlgDefinitionData(ictCtlg2, data));
    // Not even InitRec was called: the size has to be checked before the record is touched.
    EXPECT_TRUE(table->Calls.empty());

    // No folder: the delimiter alone. No table: nothing.
    TValueMapper unplaced(nullptr);
    // From here on the hook returns a null table, yet it still notes the path it was asked for.
    table.reset();
    EXPECT_FALSE(unplaced.CtlgMapper().GetCtlgDefinitionData(ictCtlg2, data));
    EXPECT_EQ(opened.back(), "/ Bm I");
}

// A read that fails is no "nothing there": the look-up answers False, says its read failed and
// leaves the caller's data as it was; a caption that could not be read makes no definition without
// one.
TEST_F(ValueMapperTest, AFailedReadIsToldFromNothingThere) {
    mapper.SetPath("/data/p1");
    defs.Rows[3] = Definition(3, ectCostUnit, NoId, "KT");  // captioned by its short text
    TShortText caption{};
    caption.IdRef = 3;
    caption.RefType = sttCtlgDefinition;
    caption.IdLang = 2;
    caption.Text.Assign("Cost unit");
    defs.Texts = {caption};
    table->Assigned[ictCtlg2] = 3;
    TCtlgMapping& ctlg = mapper.CtlgMapper();
    // Switches on at most one failure at a time, along the order of the reads: assignment,
    // definition, caption. The first row proves that the same data is found when nothing fails.
    struct Case {
        const char* what;
        bool assignmentFails, definitionFails, shortTextFails;
        bool found;
    } cases[] = {
        {"no read fails", false, false, false, true},
        {"the assignment's read fails", true, false, false, false},
        {"the definition's read fails", false, true, false, false},
        {"the caption's read fails", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->Fails = c.assignmentFails;
        defs.DefinitionReadFails = c.definitionFails;
        defs.ShortTextReadFails = c.shortTextFails;
        TCtlgDefinitionData data{};
        data.Texte.Text.Assign("vorher");
        EXPECT_EQ(ctlg.GetCtlgDefinitionData(ictCtlg2, data), c.found);
        // Assignment, definition and caption all exist here, so a look-up that finds nothing can
        // only have failed.
        EXPECT_EQ(ctlg.ReadFailed(), !c.found);
        EXPECT_EQ(data.Texte.Text.View(), c.found ? "Cost unit" : "vorher");
        EXPECT_EQ(+data.CtlgDefinition.ID, c.found ? 3 : 0) << "nothing is taken over";
        TCtlgDefinitionData direct{};
        // Loading by id skips the assignment table, so a failure there does not affect it.
        EXPECT_EQ(LoadCtlgDefinitionData(3, direct), !c.definitionFails && !c.shortTextFails);
    }
    // After a failure, a column without assignment is nothing there again.
    table->Fails = defs.DefinitionReadFails = defs.ShortTextReadFails = false;
    TCtlgDefinitionData data{};
    EXPECT_FALSE(ctlg.GetCtlgDefinitionData(ictCtlg5, data));
    // The last case above left the failure set, so this look-up must clear it before it reads.
    EXPECT_FALSE(ctlg.ReadFailed());
}

TEST_F(ValueMapperTest, UpComponentMappingOpensTheTextsOfItsFolder) {
    UpCompTableProbe placed(&mapper);
    placed.SetPath("/data/p2");
    placed.GetTable();
    // The second call must reuse the open table: the list below holds a single entry for this
    // folder.
    placed.GetTable();
    UpCompTableProbe unplaced(&mapper);
    unplaced.GetTable();
    // The folder gets its delimiter, but an empty path stays empty, whereas the catalogue mapping
    // asks for "/" in that case.
    EXPECT_EQ(opened, (std::vector<std::string>{"/data/p2/ Texte I", " Texte I"}));
    EXPECT_EQ(placed.Owner(), &mapper);
}

class ProjectValueMapper : public configtest::ConfigEnvironment {
protected:
    void SetUp() override {
        // This override hides the base version, which googletest would then not run, so it is
        // called by hand.
        ConfigEnvironment::SetUp();
        UseCommandLinePath(SystemPath);
    }
};

TEST_F(ProjectValueMapper, ProjectInfoMakesOneMapperForItsFolder) {
    TProjectInfo info;
    // The folder must be set before the first call of ValueMapper(), which makes the mapper and
    // fixes its path.
    info.SetDirectory("/data/p3/");
    TValueMapper& first = info.ValueMapper();
    EXPECT_EQ(first.Path(), "/data/p3/");
    EXPECT_EQ(first.Owner(), &info);
    EXPECT_EQ(first.LvID(), NoId);
    info.SetDirectory("/data/p4/");
    EXPECT_EQ(&info.ValueMapper(), &first);
    EXPECT_EQ(info.ValueMapper().Path(), "/data/p3/") << "a later folder does not reach it";
}
