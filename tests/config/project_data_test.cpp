// The project settings record: defaults, derived values, setters, counters, masks, copies and the
// data-transfer history.

#include "config/c_ProjectData.h"
#include "config_test_support.h"
#include "foundation/GuidEx.h"
#include "foundation/TxtIni.h"
#include "config/MachineIdentity.h"
#include "foundation/c_nls.h"

namespace {

using configtest::ReadFile;
using configtest::WriteFile;

// Checks the project settings record through its public interface, partly in memory and partly by
// loading a small ObjectData.Ini that the test writes itself. Tests that load write the file
// first, then construct the record and call SetPath, which reads the folder. The base set-up has
// to run before the project folder is made, because that folder lies below Root. Program kind,
// clock, edition name and the OEM flag are shared by the whole process, so they are set again or
// put back between tests.
class ProjectDataTest : public configtest::ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        UseCommandLinePath(SystemPath);
        Project = Root + "/proj/";
        std::filesystem::create_directories(Project);
        // The edition name becomes the text in front of the bracket in CreateProgramVersion, so
        // the expected version strings depend on this value.
        EditionInfo->Oem = "Nimbra";
    }
    void TearDown() override {
        FinalizeTxtIni();  // opened below this test's folder by loads without format patterns
        // The defaults test switches the program kind and leaves it switched, so it is put back
        // here even when a test ends early.
        ProgramKind = kProgramKind;
        SetClockSource(nullptr);
        ConfigEnvironment::TearDown();
    }
    std::string Project;
};

TEST_F(ProjectDataTest, NewRecordHoldsTheDefaults) {
    TProjectData d(false);
    EXPECT_DOUBLE_EQ(d.Mwst, 19);
    EXPECT_DOUBLE_EQ(d.Baukostenindex, 100);
    EXPECT_EQ(d.Waehrung, "EUR");
    EXPECT_EQ(d.IdWaehrung, 32766);
    EXPECT_EQ(d.WaehrungsGenauigkeit, 2);
    EXPECT_EQ(d.GAEBKonform, gfXML320);
    EXPECT_EQ(d.CadVersion, cvNewer);
    EXPECT_EQ(d.REBVersion, 3);
    EXPECT_EQ(d.Version, 182);
    EXPECT_EQ(d.ID, 2147483647);
    EXPECT_TRUE(d.goREB);
    EXPECT_EQ(d.LktFormat, "11.22.33.RR");
    EXPECT_EQ(d.BTFormat, "11.22.33.BB.TT");
    EXPECT_EQ(d.OZFormat, "11.22.PPPP");
    // The per-level arrays hold ten entries, index 0 to 9, and a new record has to fill them to
    // the last one.
    for (int level = 0; level < 10; ++level) {
        EXPECT_EQ(d.LktSchrittweiteGT[level], 10);
        EXPECT_EQ(d.KatOZSchrittweiteGT[level], 10);
        EXPECT_TRUE(d.OZAutoNumGT[level]);
        EXPECT_FALSE(d.LktGTFormularAuto[level]);
    }
    // A money value pairs the amount with a currency id, here the same 32766 that IdWaehrung
    // starts with.
    EXPECT_EQ(d.LVAngebotsSum, (TWaeBetrag{0, 32766}));
    EXPECT_EQ(d.Lage.FlurStueck, "0");
    // The creating version carries the edition name with the number in brackets, while the last
    // version is the bare number.
    EXPECT_EQ(d.CreateProgramVersion(), "Nimbra [3300.03.2025.723]");
    EXPECT_EQ(d.LastProgramVersion(), "3300.03.2025.723");
    EXPECT_EQ(d.Sprache, TVXNLS::DefaultCountryCode());
    EXPECT_FALSE(d.PrintOptionPB.TmBtLtxDrucken);
    EXPECT_TRUE(d.PrintOptionPB.CalcBeforePrint);
    EXPECT_FALSE(d.PrintOptionKE.NurBTsMitTMsDrucken);
    EXPECT_TRUE(d.PrintOptionKE.TmVarAnsaetzeDrucken);
    EXPECT_TRUE(d.PrintOptionAV.PersistentPrintedPreText);
    EXPECT_FALSE(d.PrintOptionAV.MatLohn);
    EXPECT_FALSE(d.Modified());
    // The two rounding types start out different, so swapping quantity and currency would fail
    // here.
    EXPECT_EQ(d.StoredQtyRoundingType(), rtCommercial);
    EXPECT_EQ(d.StoredCurrencyRoundingType(), rtArithmetic);

    // goREB is chosen from the program kind during construction, so the kind must change before
    // the record is built.
    ProgramKind = kModulCalbry;
    TProjectData calbry(false);
    EXPECT_FALSE(calbry.goREB);

    EditionInfo->Oem = "Zeq Bau";
    // The flag has to be on while the constructor picks the OEM formats. It is lowered at once
    // because TearDown does not reset it.
    OemEditionActive = true;
    TProjectData zeq(false);
    OemEditionActive = false;
    EXPECT_EQ(zeq.LktFormat, "1.22.RRR");
    EXPECT_EQ(zeq.CreateProgramVersion(), "Zeq Bau [3300.03.2025.723]");
}

TEST_F(ProjectDataTest, SettersThatDoMoreThanStore) {
    TProjectData d(false);
    d.SetIdentifier("  P-1 \t");
    EXPECT_EQ(d.Identifier(), "P-1");

    // The id is set before interface and version, because a change of id resets both. Set the
    // other way round, the two values would already be lost before the first check.
    d.SetCadProgID("Cad.App");
    d.CadInterface = ciCorvid;
    d.CadVersion = cvCorvid12;
    d.SetCadProgID("Cad.App");
    EXPECT_EQ(d.CadInterface, ciCorvid) << "the same id changes nothing";
    d.SetCadProgID("Other.App");
    EXPECT_EQ(d.CadInterface, ciNone);
    EXPECT_EQ(d.CadVersion, cvNone);

    const TGUID guid = TGuidEx::FromString("{12345678-1234-1234-1234-123456789ABC}");
    // A new record holds the empty GUID, so this call changes nothing and must not mark the record
    // as modified.
    d.SetGUID(TGuidEx::EmptyGuid());
    EXPECT_FALSE(d.Modified()) << "the GUID it already holds";
    d.SetGUID(guid);
    EXPECT_TRUE(d.Modified());

    std::vector<bool> told;
    d.WinkelEinheitChanged = [&](bool altgrad) { told.push_back(altgrad); };
    const bool start = d.REBAltgrad();
    // The callback reports changes only: setting the current value stays silent, and the flipped
    // value is reported once. Reading the start value first keeps the test independent of the
    // default.
    d.SetREBAltgrad(start);
    d.SetREBAltgrad(!start);
    EXPECT_EQ(told, std::vector<bool>{!start});

    // Switching GAEB 90 off on a record that is not in that format keeps the exact format, here
    // gfXML320.
    d.SetGAEB90konform(false);
    EXPECT_EQ(d.GAEBKonform, gfXML320);
    d.SetGAEB90konform(true);
    EXPECT_TRUE(d.GAEB90konform());
}

TEST_F(ProjectDataTest, CadQuantitiesAsElementsReadOnlyTheBracketedVersion) {
    struct Case {
        const char* Created;
        bool AsTM;
    };
    // Numbers in front of the bracket must not count: "Edition 2024 [2010.1.0.0]" gives false
    // despite the 2024. A text without brackets is taken as the version itself, so "2013.1.0.0"
    // gives true, and an empty text gives false. The limit lies above 2012.01 and not above
    // 2013.1.
    for (const Case& c : {Case{"Nimbra [3300.03.2025.723]", true}, Case{"Nimbra 3300 [2012.01.0.0]", false},
                          Case{"Edition 2024 [2010.1.0.0]", false}, Case{"2013.1.0.0", true}, Case{"", false}}) {
        WriteFile(Project + "ObjectData.Ini",
                  std::string("[Globals]\r\nFileTyp=ObjectData\r\n[Common]\r\nCreateProgramVersion=") + c.Created +
                      "\r\n");
        TProjectData d(true);
        d.SetPath(Project);
        EXPECT_EQ(d.CADElementQtyAsTM(), c.AsTM) << c.Created;
    }
}

TEST_F(ProjectDataTest, RoundingConformityAndRoundingTypesFollowTheCreatingVersion) {
    struct Case {
        const char* Created;
        bool Conform;
        bool Available;
    };
    // The cases sit on both sides of two limits. Conforming rounding starts at 3200.00, so 3199.09
    // fails, and selectable rounding types start after 2015.1, with 2016.0 already included.
    for (const Case& c : {Case{"X [3200.00.0.0]", true, true}, Case{"X [3199.09.0.0]", false, true},
                          Case{"X [2015.1.0.0]", false, false}, Case{"X [2016.0.0.0]", false, true}}) {
        // The stored types are the reverse of a new record's defaults, so a value that was not
        // read would show. Where types are not selectable, the stored 2 is ignored and rtTillV2015
        // is returned.
        WriteFile(Project + "ObjectData.Ini", std::string("[Globals]\r\nFileTyp=ObjectData\r\n[Common]\r\n") +
                                                  "CreateProgramVersion=" + c.Created +
                                                  "\r\n[Option]\r\nQtyRoundingType=2\r\nCurrencyRoundingType=1\r\n");
        TProjectData d(true);
        d.SetPath(Project);
        EXPECT_EQ(d.REBConformRounding(), c.Conform) << c.Created;
        EXPECT_EQ(d.RoundingTypeAvailable(), c.Available) << c.Created;
        EXPECT_EQ(d.QtyRoundingType(), c.Available ? rtArithmetic : rtTillV2015) << c.Created;
        // An administrator may choose rounding types whatever the creating version is. The right
        // is withdrawn again before the next case, which would otherwise load with it.
        SystemInfo()->CurrentUser()->SetIsAdmin(true);
        EXPECT_TRUE(d.RoundingTypeAvailable());
        SystemInfo()->CurrentUser()->SetIsAdmin(false);
    }
}

TEST_F(ProjectDataTest, CountersByOneCharacterName) {
    TProjectData d(false);
    EXPECT_EQ(d.Counter('L'), 0);
    d.SetCounter('L', 12);
    d.SetCounter('B', 3);
    // Setting a known counter replaces its value in place, so L stays ahead of B in the list.
    d.SetCounter('L', 13);
    EXPECT_EQ(d.Counter('L'), 13);
    EXPECT_EQ(d.Counters(), (TStrings{"L=13", "B=3"}));
}

TEST_F(ProjectDataTest, MaskCacheFollowsTheFormat) {
    TProjectData d(false);
    EXPECT_EQ(d.OZMaskRec().FMask.Str(), "11.22.PPPP");
    // The format is a plain field that tells nobody about a change, so the mask getter itself has
    // to notice that its cached mask is out of date.
    d.OZFormat = "1.2.PPP";
    EXPECT_EQ(d.OZMaskRec().FMask.Str(), "1.2.PPP");
    // The mask text holds at most 30 characters, so a 40-character format is cut while the format
    // field keeps its full length.
    const std::string longMask(40, '1');
    d.BTFormat = longMask;
    EXPECT_EQ(d.BTMaskRec().FMask.Str(), longMask.substr(0, 30));
    const int32_t lktMaskLen = d.LktMaskRec().FMaskLen;  // a packed field, read into a value
    // The default format 11.22.33.RR has 11 characters.
    EXPECT_EQ(lktMaskLen, 11);
}

TEST_F(ProjectDataTest, LoadAdjustsOutOfRangeValues) {
    // The folder really exists, so its absence cannot be the reason why the loaded path is
    // cleared.
    std::filesystem::create_directories(Root + "/stamm");
    WriteFile(Project + "ObjectData.Ini", "[Globals]\r\nFileTyp=ObjectData\r\n[Option]\r\nUseLongKT=5\r\n"
                                          "[Directory]\r\nStammProjectDir=" + Root + "/stamm/\r\n");
    TProjectData d(true);
    d.SetPath(Project);
    EXPECT_EQ(d.UseLongKT, 0);
    EXPECT_EQ(d.StammProjektDirectory, "") << "no LastProgramVersion: the folders go";
}

TEST_F(ProjectDataTest, ResetKeepsTheLists) {
    TProjectData d(false);
    d.Drawing = {"a.dwg"};
    d.SetCounter('L', 4);
    d.Mwst = 7;
    // Reset returns single values to their defaults but leaves drawings and counters alone, so a
    // caller reusing a record has to clear those itself.
    d.Reset();
    EXPECT_DOUBLE_EQ(d.Mwst, 19);
    EXPECT_EQ(d.Drawing, TStrings{"a.dwg"});
    EXPECT_EQ(d.Counter('L'), 4);
}

TEST_F(ProjectDataTest, AssignCopiesValuesAndRoundingTypesAsTheyRead) {
    WriteFile(Project + "ObjectData.Ini",
              "[Globals]\r\nFileTyp=ObjectData\r\n[Common]\r\nCreateProgramVersion=X [2015.1.0.0]\r\n"
              "Object=P7\r\n[Option]\r\nQtyRoundingType=2\r\n[Counter]\r\nL=9\r\n");
    TProjectData source(true);
    source.SetPath(Project);
    // These values are set after SetPath, because loading would overwrite them.
    source.PrintOptionKE.Test = 5;
    source.Lage.Flaeche = 3.5;
    source.LastDrawingFile = "not copied";
    TProjectData copy(false);
    copy.Assign(source);
    EXPECT_EQ(copy.Identifier(), "P7");
    EXPECT_EQ(copy.Path(), Project);
    EXPECT_EQ(copy.VersionCreated(), TNimVersion::New(2015, 1));
    EXPECT_EQ(copy.PrintOptionKE, source.PrintOptionKE);
    EXPECT_EQ(copy.Lage, source.Lage);
    EXPECT_EQ(copy.Counter('L'), 9);
    // The file stores 2, but version 2015.1 makes the source read as rtTillV2015. The copy stores
    // that effective value, not the raw number.
    EXPECT_EQ(copy.StoredQtyRoundingType(), rtTillV2015);
    EXPECT_EQ(copy.LastDrawingFile, "");
}

TEST_F(ProjectDataTest, DataTransferLogAddsOneLineForTheSource) {
    // Central European summer time: two hours ahead of UTC.
    const char* savedTz = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = savedTz ? savedTz : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // The clock delivers local time. 01:15 on 23 July less two hours is 23:15 on 22 July, so the
    // expected stamp also checks the change of day and the milliseconds.
    SetClockSource([] { return EncodeDate(2025, 7, 23) + EncodeTime(1, 15, 0, 250); });
    TProjectData source(false);
    source.SetIdentifier("SRC");
    source.SetGUID(TGuidEx::FromString("{12345678-1234-1234-1234-123456789ABC}"));
    source.MutableDataTransfers() = {"0=first", "1=second"};
    TProjectData target(false);
    // The target takes over the source's two history lines and appends its own entry under the
    // next number, 2.
    target.LogDataTransfer(source);
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(target.DataTransfers(),
              (TStrings{"0=first", "1=second",
                        "2={12345678-1234-1234-1234-123456789ABC};SRC;3300.03.2025.723;3300.03.2025.723;"
                        "2025-07-22T23:15:00.250Z"}));
}

TEST_F(ProjectDataTest, AdditionalTextsGoThroughTheHostsLoaderAndWriter) {
    struct Text : IInterface {};
    std::vector<std::string> calls;
    AddTextHooks.Load = [&](TInterfaceList& list, int32_t language) {
        calls.push_back("load " + std::to_string(language));
        list.push_back(std::make_shared<Text>());
    };
    AddTextHooks.Write = [&](const std::string& caption, TInterfaceList& list, int32_t language) {
        calls.push_back("write " + caption + " " + std::to_string(list.size()) + " " + std::to_string(language));
    };
    {
        // The inner block destroys the record while the hooks are still in place.
        TProjectTextData text(false);
        text.SetPath(Project);
        text.SetLanguage(49);
        EXPECT_EQ(text.AddTexts().size(), 1u);
        EXPECT_EQ(text.AddTexts().size(), 1u) << "a filled list is not loaded again";
        text.SetAddTextCaptionTemplate("Zusatz %d");
        ASSERT_TRUE(text.Save());
        // A save uses up the caption template. The writer receives it unformatted, with %d still
        // in it.
        EXPECT_EQ(text.AddTextCaptionTemplate(), "");
        EXPECT_EQ(calls, (std::vector<std::string>{"load 49", "write Zusatz %d 1 49"}));
    }
    // The hooks are global and refer to the local call list, so they must not outlive this test.
    AddTextHooks = {};
}

// The host's enumerator of the additional texts goes with every reset, with or without a list.
TEST_F(ProjectDataTest, AResetReleasesTheEnumeratorOfTheAdditionalTexts) {
    struct Enumerator : IInterface {};
    for (const bool withList : {false, true}) {
        TProjectTextData text(false);
        if (withList) text.AddTexts();
        auto enumerator = std::make_shared<Enumerator>();
        // The record takes over the only strong reference, so an expired weak pointer proves the
        // object was released and not merely hidden by the getter.
        const std::weak_ptr<Enumerator> held = enumerator;
        text.SetAddTextsEnum(std::move(enumerator));
        ASSERT_NE(text.AddTextsEnum(), nullptr);
        text.Reset();
        EXPECT_EQ(text.AddTextsEnum(), nullptr) << withList;
        EXPECT_TRUE(held.expired()) << withList;
    }
}

}  // namespace
