// The tables of the configuration's value mapper as the host services reach them: catalogue
// definitions and their short texts through the shared table objects, and the assignment table of
// a folder through a table wrapper, which reads as none when it cannot be reached.

#include "TablesTestHost.h"
#include "support/PlainSystemInfo.h"

#include "config/c_ValueMapper.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/YDataBases.h"
#include "dbaccess/c_StdDBProvider.h"
#include "foundation/YGlobals.h"
#include "foundation/ModulDependentFunctions.h"
#include "tables/HostServices.h"
#include "tables/SpecTable.h"
#include "tables/ValueMapperTables.h"

#include <gtest/gtest.h>

namespace {

// Catalogue definitions keyed by their id, short texts by owner, kind and language.
constexpr TKeyPart kDefinitionKey[] = {NIM_KEY_INT(TCtlgDefinition, ID)};
constexpr TIndexSpec kDefinitionIndexes[] = {{'1', kDefinitionKey}};
const TTableSpec kDefinitionSpecData{.ClassName = "CtlgDefinitionProbe",
                                 .DbKind = dfStamm,
                                 .TableLetter = 'D',
                                 .DbRecLen = 460,
                                 .RecordSize = sizeof(TCtlgDefinition),
                                 .Layout = &LayoutOf<TCtlgDefinition>(),
                                 .Indexes = kDefinitionIndexes,
                                 .CallerChosenKeys = "1"};
constexpr TKeyPart kShortTextKey[] = {NIM_KEY_INT(TShortText, IdRef), NIM_KEY_CHAR0(TShortText, RefType),
                                      NIM_KEY_SMALLINT(TShortText, IdLang)};
constexpr TIndexSpec kShortTextIndexes[] = {{'1', kShortTextKey}};
const TTableSpec kShortTextSpecData{.ClassName = "ShortTextProbe",
                                .DbKind = dfStamm,
                                .TableLetter = 'S',
                                .DbRecLen = 460,
                                .RecordSize = sizeof(TShortText),
                                .Layout = &LayoutOf<TShortText>(),
                                .Indexes = kShortTextIndexes,
                                .CallerChosenKeys = "1"};

class TTbCtlgDefinitionProbe : public TSpecTableClass<TTbCtlgDefinitionProbe> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() { return kDefinitionSpecData; }
};
class TTbShortTextProbe : public TSpecTableClass<TTbShortTextProbe> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() { return kShortTextSpecData; }
};

class ValueMapperTables : public TablesTest {
protected:
    void SetUp() override {
        TablesTest::SetUp();
        // The provider the wrapper's tables reach their folders' databases through, and the tables'
        // hooks into it, as the host installs them at its start.
        InitStdDBProvider();
        InstallHostServices();
        gTbCtlgDefinition = Definitions.get();
        gTbShortText = ShortTexts.get();
    }
    void TearDown() override {
        gTbCtlgDefinition = nullptr;
        gTbShortText = nullptr;
        gDbBm.reset();
        // The database objects the wrapper's provider made for the folders.
        if (auto provider = GetAppContext()) provider->YDataBases().clear();
        TablesTest::TearDown();
    }
    template <class Row>
    void Store(TStdTB& table, Row row) {
        auto& spec = static_cast<TSpecTable&>(table);
        table.UpDateRec(&row, '1', TSpecTable::KeyOf(&row, spec.IndexOf('1')->Parts));
        ASSERT_EQ(table.GetLastError(), 0);
    }

    TFakeStdDbPtr Stamm{new TFakeStdDb('U', 460)};
    TStdTBPtr Definitions{TTbCtlgDefinitionProbe::Create(Stamm->Interface())};
    TStdTBPtr ShortTexts{TTbShortTextProbe::Create(Stamm->Interface())};
    testsupport::PlainSystemInfo System{3};
};

}  // namespace

TEST_F(ValueMapperTables, DefinitionsAndTheirTextsComeFromTheSharedTables) {
    auto definition = [](int32_t id, int32_t nameId, std::string_view ctlgId) {
        TCtlgDefinition d{};
        d.ID = id;
        d.CtlgType = ectLocality;
        d.CtlgNameID = nameId;
        d.CtlgID.Assign(ctlgId);
        return d;
    };
    Store(*Definitions, definition(4, NoId, "Ort"));
    Store(*Definitions, definition(5, NoId, "Ohne Text"));
    for (int16_t language : {1, 3}) {
        TShortText text{};
        text.IdRef = 4;
        text.RefType = sttCtlgDefinition;
        text.IdLang = language;
        text.Text.Assign(language == 3 ? "Location" : "Ort");
        Store(*ShortTexts, text);
    }

    TCtlgDefinitionData data{};
    ASSERT_TRUE(LoadCtlgDefinitionData(4, data));
    EXPECT_EQ(data.CtlgDefinition.CtlgID.View(), "Ort");
    EXPECT_EQ(data.Texte.Text.View(), "Location") << "the text of the system's language";
    TCtlgDefinitionData untexted{};
    EXPECT_TRUE(LoadCtlgDefinitionData(5, untexted));
    EXPECT_EQ(untexted.Texte.Text.View(), "");
    EXPECT_FALSE(LoadCtlgDefinitionData(6, data));

    gTbCtlgDefinition = nullptr;
    EXPECT_FALSE(LoadCtlgDefinitionData(4, data)) << "no shared table: nothing found";
}

// A definition or caption whose read fails is not loaded: never a definition without its caption.
TEST_F(ValueMapperTables, ADefinitionWhoseReadsFailIsNotLoaded) {
    TCtlgDefinition definition{};
    definition.ID = 4;
    definition.CtlgNameID = NoId;
    definition.CtlgID.Assign("Ort");
    Store(*Definitions, definition);
    TShortText caption{};
    caption.IdRef = 4;
    caption.RefType = sttCtlgDefinition;
    caption.IdLang = 3;
    caption.Text.Assign("Location");
    Store(*ShortTexts, caption);
    struct Case {
        const char* what;
        int failAt;  // the definition's read is the first, its caption's the second
        bool loaded;
        IStdTB* failed;
    } cases[] = {
        {"no read fails", 0, true, nullptr},
        {"the definition's read fails", 1, false, Definitions.get()},
        {"the caption's read fails", 2, false, ShortTexts.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stamm->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = c.failAt});
        TCtlgDefinitionData data{};
        data.Texte.Text.Assign("vorher");
        EXPECT_EQ(LoadCtlgDefinitionData(4, data), c.loaded);
        EXPECT_EQ(data.Texte.Text.View(), c.loaded ? "Location" : "vorher");
        if (c.failed) {
            EXPECT_EQ(c.failed->GetLastError(), 4320) << "the shared table says why";
        }
    }
    Stamm->ReadScript.reset();
}

TEST_F(ValueMapperTables, AnAssignmentTableThatCannotBeReachedReadsAsNone) {
    TValueMapper mapper(nullptr);
    mapper.SetPath("/nowhere/p1");
    TCtlgDefinitionData data{};
    EXPECT_FALSE(mapper.CtlgMapper().GetCtlgDefinitionData(ictCtlg1, data)) << "no Bm template";

    // A template, but no database of its kind in that folder: the wrapper finds no table.
    gDbBm = Stamm->Interface();
    TValueMapper placed(nullptr);
    placed.SetPath("/nowhere/p2");
    EXPECT_NO_THROW(EXPECT_FALSE(placed.CtlgMapper().GetCtlgDefinitionData(ictCtlg1, data)));
}
