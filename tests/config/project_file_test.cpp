// The sections and keys of ObjectData.Ini as the project settings record reads and writes them.

#include "config/c_ObjectData.h"
#include "config/c_ProjectData.h"
#include "config_test_support.h"
#include "foundation/ConfigServices.h"
#include "foundation/GuidEx.h"
#include "foundation/TxtIni.h"
#include "foundation/YGlobals.h"
#include "foundation/c_nls.h"
#include "platform/delphi_format.h"

#include <functional>

namespace {

using configtest::ReadFile;
using configtest::WriteFile;

// The file a new record writes into an empty folder ({LANG}: the data language of the machine).
constexpr const char* kDefaultFile =
    "[Globals]\r\n"
    "FileTyp=ObjectData\r\n"
    "\r\n"
    "[Common]\r\n"
    "CreateProgramVersion=Nimbra [3300.03.2025.723]\r\n"
    "LastProgramVersion=3300.03.2025.723\r\n"
    "Object=\r\n"
    "Version=182\r\n"
    "PjTyp=P\r\n"
    "BuildingSite=\r\n"
    "StructuralEngineer=\r\n"
    "Engineer=\r\n"
    "PhaseDescription=\r\n"
    "PhaseDate=0\r\n"
    "PhaseTime=0\r\n"
    "LastDrawingFile=\r\n"
    "LastIFCImportFilename=\r\n"
    "\r\n"
    "[Option]\r\n"
    "gross=0\r\n"
    "GaebCompliantType=3\r\n"
    "OeNormComliant=0\r\n"
    "LockControl=0\r\n"
    "UseAliasList=0\r\n"
    "UseLongKT=0\r\n"
    "REBVersion=3\r\n"
    "UseAufmassMgr=1\r\n"
    "REBAutoIstGleich=1\r\n"
    "REBAltgrad=0\r\n"
    "REBAdressPrint=0\r\n"
    "RebMethodDescription=REB23003-2009\r\n"
    "goREB=1\r\n"
    "GBBVersion=0\r\n"
    "SwapedOut=0\r\n"
    "ReadOnly=0\r\n"
    "Round=1\r\n"
    "WBDescriptionPrint=0\r\n"
    "RoundCurrency=1\r\n"
    "PrjID=2147483647\r\n"
    "CADSystemExtension=0\r\n"
    "LktFormat=11.22.33.RR\r\n"
    "BTFormat=11.22.33.BB.TT\r\n"
    "OZFormat=11.22.PPPP\r\n"
    "UseKatCode=0\r\n"
    "UseKatOZ=0\r\n"
    "AutoCalc=1\r\n"
    "TolvyQuantitiesRound=0\r\n"
    "OnlyProjectVars=0\r\n"
    "InsertAllCadVars=0\r\n"
    "LktStepLengthGT=10,10,10,10,10,10,10,10,10,10\r\n"
    "BTStepLengthGT=10,10,10,10,10,10,10,10,10,10\r\n"
    "OZStepLengthGT=10,10,10,10,10,10,10,10,10,10\r\n"
    "KatOZStepLengthGT=10,10,10,10,10,10,10,10,10,10\r\n"
    "LktAutoNumGT=1,1,1,1,1,1,1,1,1,1\r\n"
    "BTAutoNumGT=1,1,1,1,1,1,1,1,1,1\r\n"
    "OZAutoNumGT=1,1,1,1,1,1,1,1,1,1\r\n"
    "KatOZAutoNumGT=1,1,1,1,1,1,1,1,1,1\r\n"
    "LktGTFormular=,,,,,,,,,\r\n"
    "LktGTFormularAuto=0,0,0,0,0,0,0,0,0,0\r\n"
    "CurrencyPriceRegion=\r\n"
    "Abteilung=\r\n"
    "PrjStatus=0\r\n"
    "Amt=\r\n"
    "PjArt=\r\n"
    "PjLand=\r\n"
    "Kategorie=\r\n"
    "Language={LANG}\r\n"
    "GBBDeckungsbeitragProz=0\r\n"
    "SecondLanguage={LANG}\r\n"
    "QtyRoundingType=1\r\n"
    "CurrencyRoundingType=2\r\n"
    "DUVavLktImpRemoveDeletedQuantities=0\r\n"
    "DUVavLktImpDoNotExportDeletedQuantities=1\r\n"
    "ProcentDecimalPlaces=2\r\n"
    "BoqRecalcAfterConvert=0\r\n"
    "IsProjectCopy=0\r\n"
    "\r\n"
    "[Values]\r\n"
    "CurrentCostsFromSpec=0\r\n"
    "BuildingCostsIndex=100\r\n"
    "Tax=19\r\n"
    "ProjectDruckLogo=0\r\n"
    "LktComplete=[0],32766\r\n"
    "BTComplete=[0],32766\r\n"
    "LvActual=[0],32766\r\n"
    "LvBudget=[0],32766\r\n"
    "LvEstimSum=[0],32766\r\n"
    "LvAwardSum=[0],32766\r\n"
    "LvAddendumSum=[0],32766\r\n"
    "LvPaymentSum=[0],32766\r\n"
    "LvForecastSum=[0],32766\r\n"
    "LvAuditedSum=[0],32766\r\n"
    "LvClearedSum=[0],32766\r\n"
    "LvBiddingSum=[0],32766\r\n"
    "\r\n"
    "[Location]\r\n"
    "BGF=0\r\n"
    "BRI=0\r\n"
    "LandRegister=\r\n"
    "LandBand=0\r\n"
    "LandPaper=0\r\n"
    "LandLNr=0\r\n"
    "LandLea=0\r\n"
    "LandOpenFields=0\r\n"
    "LandDescription=\r\n"
    "LandArea=0\r\n"
    "BGFex=0\r\n"
    "BRIex=0\r\n"
    "\r\n"
    "[Currency]\r\n"
    "Currency=EUR\r\n"
    "CurrencyPrecision=2\r\n"
    "IdCurrency=32766\r\n"
    "\r\n"
    "[PrintOptionPB]\r\n"
    "Pb_FormularData=1\r\n"
    "Pb_Baubeschreibungen=1\r\n"
    "Pb_Protokolle=1\r\n"
    "Pb_LktVariable=1\r\n"
    "Pb_LktVarAnsaetze=1\r\n"
    "Pb_TmBauteile=1\r\n"
    "Pb_TmBtLtx=0\r\n"
    "Pb_TmBtLtxFormatiert=1\r\n"
    "Pb_TmBtTl=1\r\n"
    "Pb_TmBtTlLtx=0\r\n"
    "Pb_TmBtTlLtxFormatiert=1\r\n"
    "Pb_TmBtTlAnsaetze=1\r\n"
    "Pb_TmVariable=1\r\n"
    "Pb_TmVarAnsaetze=1\r\n"
    "Pb_CalcBeforePrint=1\r\n"
    "\r\n"
    "[PrintOptionKE]\r\n"
    "Ke_Bauteile=1\r\n"
    "Ke_BtLtx=0\r\n"
    "Ke_BtLtxFormatiert=1\r\n"
    "Ke_NurBTsMitTMs=0\r\n"
    "Ke_BtTl=1\r\n"
    "Ke_BtTlLtx=0\r\n"
    "Ke_BtTlLtxFormatiert=1\r\n"
    "Ke_BtTlAnsaetze=1\r\n"
    "Ke_BtVariable=1\r\n"
    "Ke_BtVarAnsaetze=1\r\n"
    "Ke_TmLkt=1\r\n"
    "Ke_TmBtTl=1\r\n"
    "Ke_TmBtTlLtx=0\r\n"
    "Ke_TmBtTlAnsaetze=1\r\n"
    "Ke_TmVariable=1\r\n"
    "Ke_TmVarAnsaetze=1\r\n"
    "Ke_CalcBeforePrint=1\r\n"
    "\r\n"
    "[PrintOptionAV]\r\n"
    "Av_MatLohn=0\r\n"
    "Av_Teilmengen=0\r\n"
    "Av_Unterschrift=1\r\n"
    "Av_LText=1\r\n"
    "Av_OZ=1\r\n"
    "Av_StlbNr=0\r\n"
    "Av_Preise=0\r\n"
    "Av_Normalformat=1\r\n"
    "Av_Kogr=0\r\n"
    "Av_Krtlwerte=0\r\n"
    "Av_Hervorhebung=1\r\n"
    "Av_Ktext=1\r\n"
    "Av_Unformatiert=0\r\n"
    "Av_VollsteandigeOZ=1\r\n"
    "Av_OZvorHinweistexten=0\r\n"
    "Av_Vortext=0\r\n"
    "Av_Mengen=1\r\n"
    "Av_Mengenermittlung=0\r\n"
    "Av_LKText=0\r\n"
    "Av_FormFeedBG=1\r\n"
    "Av_NurTitelsummen=0\r\n"
    "Av_NurBieterAngaben=0\r\n"
    "Av_PersistentPrintedPreText=1\r\n"
    "\r\n"
    "[Directory]\r\n"
    "StammProjectDir=\r\n"
    "CatalogDir=\r\n"
    "\r\n"
    "[DUVavOptions]\r\n"
    "DUVavLktImpUseBEZR=0\r\n"
    "DUVavLktImpZeichenstile=1\r\n"
    "DUVavLktImpRohbau=1\r\n"
    "DUVavLktImpUpdateAll=1\r\n"
    "DUVavLktImpAusbau=1\r\n"
    "DUVavLktImpOnlyAssignedFreeStruct=1\r\n"
    "DUVavLktImpAddUserVars=0\r\n"
    "DUVavLktImpOnlyVisibleLayer=0\r\n"
    "DUVavLktImpUseStructDef=1\r\n"
    "PI_String=3,142\r\n"
    "\r\n"
    "[CostEval]\r\n"
    "CostEvalLktFilterCode=\r\n"
    "\r\n";

// Answers the identity question as scripted and records the dialogs.
class ScriptedHost : public configtest::Host {
public:
    // The message is recorded before the possible throw, so a failed question still counts. Only
    // kind F can fail; the error message that follows such a failure still gets through and is
    // recorded as well.
    int ModulMessageDlg(const std::string& text, int, const std::string& kind) override {
        Messages.push_back(kind + ":" + text);
        if (kind == "F" && FailQuestion) throw Exception("dialog failed");
        return Answer;
    }
    // Questions are declined unless a test says otherwise, so a test that expects an overwrite has
    // to set mrYes.
    int Answer = mrNo;
    bool FailQuestion = false;
    std::vector<std::string> Messages;
};

// Gives each test an empty project folder and a scripted dialog host, plus helpers that write
// ObjectData.Ini and cut single sections out of its text. Nothing is loaded here; a test decides
// when SetPath reads the folder.
class ProjectFileTest : public configtest::ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        UseCommandLinePath(SystemPath);
        EditionInfo->Oem = "Nimbra";
        // The same host is reachable in two ways: the program code calls it through the global,
        // and the test reads its messages through Scripted.
        Scripted = std::make_shared<ScriptedHost>();
        ModulDependentFunctions = Scripted;
        Project = Root + "/proj/";
        std::filesystem::create_directories(Project);
    }
    void TearDown() override {
        FinalizeTxtIni();
        // The write flags are global. A test that stops with the identity bit still set would
        // otherwise make the next test's save ask a question.
        ProjectWriteFlags = 0;
        ProgramKind = kProgramKind;
        ConfigEnvironment::TearDown();
    }
    std::string Ini() const { return Project + "ObjectData.Ini"; }
    // The FileTyp header is what makes the loader accept the file as project settings. An empty
    // body therefore means a valid file without any keys, not a foreign one.
    void WriteIni(const std::string& body) { WriteFile(Ini(), "[Globals]\r\nFileTyp=ObjectData\r\n" + body); }
    static std::string DefaultFile() {
        std::string text = kDefaultFile;
        const std::string lang = IntToStr(TVXNLS::DefaultCountryCode());
        // The placeholder occurs twice, for Language and SecondLanguage, and is six characters
        // long. The loop ends because the inserted number never contains the placeholder again.
        for (size_t p; (p = text.find("{LANG}")) != std::string::npos;) text.replace(p, 6, lang);
        return text;
    }
    // One section of a settings text, "[name]" included, up to its empty line.
    static std::string Section(const std::string& text, const std::string& name) {
        // Brackets and line end are part of the search, so a name that merely begins like another
        // section does not match.
        const size_t begin = text.find("[" + name + "]\r\n");
        if (begin == std::string::npos) return {};
        // Adding 2 keeps the line end of the last key and drops the empty line. For "[A]", "x=1"
        // and an empty line, the match is at 8 and the result is the first 10 characters. The
        // section must therefore be followed by an empty line.
        return text.substr(begin, text.find("\r\n\r\n", begin) + 2 - begin);
    }

    std::shared_ptr<ScriptedHost> Scripted;
    std::string Project;
};

// Moves the record away from its defaults, so that a key lost in writing or reading shows up in
// the comparison. A new setting needs a line here too, or the round trip would pass with its
// default on both sides.
void Fill(TProjectData& d) {
    // The outer blanks are trimmed by the setter, so the file and the reloaded record hold P-100.
    d.SetIdentifier(" P-100 ");
    // The comma and the quotes are there on purpose: a single text value is written as it stands,
    // unlike the entries of a comma-separated list.
    d.Description = "Neubau, Halle \"Nord\"";
    d.Auftraggeber = "Stadt";
    d.SetGUID(TGuidEx::FromString("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));
    d.Brutto = true;
    d.AktuelleKostenAusLVs = 1234.56;
    d.BGF = 1.5;
    d.BRI = 2500.25;
    d.KurzerProjectAbsender = "Amt 4";
    d.GAEBKonform = gfXML330;
    d.OeNormKonform = true;
    d.MultiUserAccess = true;
    d.Version = 183;
    d.PjTyp = 'K';
    d.bUseAliasList = true;
    d.UseLongKT = 2;
    // This must come before interface and version, because a new program id resets both to none.
    d.SetCadProgID("Cad.App");
    d.CadInterface = ciRevit;
    d.CadVersion = cvCorvid2012;
    d.REBVersion = 4;
    d.UseAufmassMgr = false;
    d.REBAutoIstGleich = false;
    d.SetREBAltgrad(true);
    d.REBAdressenDrucken = true;
    d.SetRebMethodDescription(qdm23003_1979);
    d.goREB = false;
    d.GBBVersion = 7;
    d.Ausgelagert = true;
    d.ReadOnly = true;
    d.Baukostenindex = 101.5;
    d.Waehrung = "CHF";
    d.Mwst = 7.7;
    d.Runden = false;
    d.WBbezeichnungDrucken = true;
    d.RundenWaehrung = false;
    d.ID = 42;
    d.ProjectDruckLogo = 3;
    d.EditLookUpSettings.CadSystemExtension = 200;
    d.PrintOptionPB.TmBtLtxDrucken = true;
    d.PrintOptionPB.FormulardatenDrucken = false;
    d.PrintOptionKE.BtLtxDrucken = true;
    d.PrintOptionAV.MatLohn = true;
    // The file has a single key for both members and it follows this one: with MatLohnDrucken off,
    // Av_MatLohn is written as 0 even if MatLohn is on.
    d.PrintOptionAV.MatLohnDrucken = true;
    d.PrintOptionAV.NurBieterAngaben = true;
    d.WaehrungsGenauigkeit = 3;
    d.IdWaehrung = 756;
    d.Lage = TLage{"Grundbuch A", 1, 2, 3, 4, "17/2", "Hof", 812.25};
    d.LktFormat = "1.22.RRR";
    d.BTFormat = "11.BB";
    d.OZFormat = "1.PPP";
    d.useKatCode = true;
    d.useKatOZ = true;
    d.AutoCalc = false;
    d.TolvyMengenRunden = true;
    d.AdvancedCalculation = true;
    d.QuickCalc = true;
    d.NurProjektVariable = true;
    d.AlleCadVariableEinsetzen = true;
    // The four step arrays are changed at different positions, including the first and last index,
    // so arrays mixed up or shifted by one would be noticed. The -1 checks that a negative step
    // survives.
    d.LktSchrittweiteGT[0] = 100;
    d.BTSchrittweiteGT[9] = -1;
    d.OZSchrittweiteGT[4] = 5;
    d.KatOZSchrittweiteGT[1] = 20;
    d.LktAutoNumGT[3] = false;
    d.BTAutoNumGT[0] = false;
    d.OZAutoNumGT[9] = false;
    d.KatOZAutoNumGT[5] = false;
    // Entry 1 stays empty between two filled ones, and entry 2 contains the separator. The line
    // must come out as "Form A",,"B,C" followed by seven more commas for the remaining empty
    // entries.
    d.LktGTFormular[0] = "Form A";
    d.LktGTFormular[2] = "B,C";
    d.LktGTFormularAuto[2] = true;
    d.CurrencyPriceRegion = "CH";
    d.Abteilung = "Hochbau";
    d.PrjStatus = 2;
    d.Amt = "Bauamt";
    d.PjArt = "Neubau";
    d.Land = "CH";
    d.Kategorie = "A1";
    d.Sprache = 41;
    d.GBBDeckungsbeitragProz = 12.5;
    d.SecondSprache = 49;
    // These are the reverse of the defaults, so neither a missing key nor a swapped pair can go
    // unnoticed.
    d.SetQtyRoundingType(rtArithmetic);
    d.SetCurrencyRoundingType(rtCommercial);
    d.DUVavLktImpRemoveDeletedQuantities = true;
    d.DUVavLktImpDoNotExportDeletedQuantities = false;
    d.Baustelle = "Hauptstr. 1";
    d.Statiker = "Statik GmbH";
    d.Fachingenieur = "TGA AG";
    d.Phasenbezeichnung = "LP 5";
    d.PhaseDate = 20250723;
    d.PhaseTime = 101500;
    // The two amounts carry different currency ids, because an id is stored with its amount and
    // not taken from the project currency.
    d.LVAktuell = TWaeBetrag{-1500.75, 756};
    d.LVAngebotsSum = TWaeBetrag{99.5, 1};
    d.Drawing = {"plan 1.dwg", "plan,2.dwg"};
    d.SetProcentDecimalPlaces(3);
    d.BoqRecalcAfterConvert = true;
    d.LastDrawingFile = "plan 1.dwg";
    d.LastIFCImportFilename = "model.ifc";
    d.IsProjectCopy = true;
    d.DUVavLktImpParams.DUVavLktImpUseBEZR = true;
    d.DUVavLktImpParams.DUVavLktImpUseStructDef = usdFreeStruct;
    d.DUVavLktImpParams.DUVavLktImpPI_String = "PI2";
    d.CostEvalLktFilterCode = "K*";
    d.FormatPattern = {"Date=dd.mm.yyyy", "Money=#,##0.00"};
    // A counter is set although a save does not write counters; the round-trip test relies on it
    // being absent from the file and reading back as 0.
    d.SetCounter('L', 12);
}

TEST_F(ProjectFileTest, DefaultsWrittenIntoAnEmptyFolder) {
    TProjectData d(false);
    // No Save is needed: SetPath on a folder without settings writes the file with the defaults by
    // itself.
    d.SetPath(Project);
    ASSERT_TRUE(d.LastResult()) << d.LastErrorString();
    // The whole text is compared, so the order of sections and keys, the line ends and the number
    // formats are fixed as well. A new key has to be added to kDefaultFile at its exact place.
    EXPECT_EQ(ReadFile(Ini()), DefaultFile());

    // Read back and written into a fresh folder: the same text.
    TProjectData back(false);
    back.SetPath(Project);
    const std::string other = Root + "/other/";
    std::filesystem::create_directories(other);
    // SetPathText changes the folder without loading from it, so the save writes the values read
    // from the first folder.
    back.SetPathText(other);
    ASSERT_TRUE(back.Save());
    EXPECT_EQ(ReadFile(other + "ObjectData.Ini"), DefaultFile());
}

TEST_F(ProjectFileTest, FilledRecordIsWrittenAndReadBackEqual) {
    TProjectData d(false);
    Fill(d);
    // SetPath would load from the folder here and replace the filled values; SetPathText leaves
    // them as they are.
    d.SetPathText(Project);
    ASSERT_TRUE(d.Save()) << d.LastErrorString();
    const std::string written = ReadFile(Ini());
    // GUID, ObjectDescription and Builder appear here but not in the default file, since they were
    // empty there. The blanks around the identifier are gone.
    EXPECT_EQ(Section(written, "Common"),
              "[Common]\r\nCreateProgramVersion=Nimbra [3300.03.2025.723]\r\nLastProgramVersion=3300.03.2025.723\r\n"
              "GUID={0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\r\nObject=P-100\r\n"
              "ObjectDescription=Neubau, Halle \"Nord\"\r\nBuilder=Stadt\r\nVersion=183\r\nPjTyp=K\r\n"
              "BuildingSite=Hauptstr. 1\r\nStructuralEngineer=Statik GmbH\r\nEngineer=TGA AG\r\n"
              "PhaseDescription=LP 5\r\nPhaseDate=20250723\r\nPhaseTime=101500\r\nLastDrawingFile=plan 1.dwg\r\n"
              "LastIFCImportFilename=model.ifc\r\n");
    // Drawings are numbered from 1, and a comma in a name is not quoted because each name has its
    // own line.
    EXPECT_EQ(Section(written, "Drawing"), "[Drawing]\r\n1=plan 1.dwg\r\n2=plan,2.dwg\r\n");
    EXPECT_EQ(Section(written, "Counter"), "") << "counters are not written by a save";
    // The amount stands in brackets with a decimal point, and the currency id follows after the
    // comma.
    EXPECT_NE(written.find("LvActual=[-1500.75],756\r\n"), std::string::npos);
    EXPECT_NE(written.find("LktGTFormular=\"Form A\",,\"B,C\",,,,,,,\r\n"), std::string::npos);
    EXPECT_NE(written.find("CadInterface=ciRevit\r\nCadVersion=cvCorvid2012\r\n"), std::string::npos);
    EXPECT_NE(written.find("Av_MatLohn=1\r\n"), std::string::npos);
    EXPECT_NE(written.find("Pernot=1\r\n"), std::string::npos);
    EXPECT_NE(written.find("CADSystemExtension=200\r\n"), std::string::npos);
    EXPECT_EQ(Section(written, "Formatpattern"), "[Formatpattern]\r\nDate=dd.mm.yyyy\r\nMoney=#,##0.00\r\n");

    TProjectData back(false);
    back.SetPath(Project);
    ASSERT_TRUE(back.LastResult());
    EXPECT_EQ(back.Identifier(), "P-100");
    EXPECT_EQ(back.Description, d.Description);
    EXPECT_TRUE(TGuidEx::EqualGuids(back.GUID(), d.GUID()));
    EXPECT_EQ(back.GAEBKonform, gfXML330);
    EXPECT_EQ(back.CadInterface, ciRevit);
    EXPECT_EQ(back.CadProgID(), "Cad.App");
    EXPECT_TRUE(back.REBAltgrad());
    EXPECT_EQ(back.RebMethodDescription(), qdm23003_1979);
    EXPECT_EQ(back.PrintOptionPB, d.PrintOptionPB);
    EXPECT_EQ(back.PrintOptionKE, d.PrintOptionKE);
    EXPECT_EQ(back.PrintOptionAV, d.PrintOptionAV);
    EXPECT_EQ(back.Lage, d.Lage);
    EXPECT_EQ(back.LktSchrittweiteGT, d.LktSchrittweiteGT);
    EXPECT_EQ(back.BTSchrittweiteGT, d.BTSchrittweiteGT);
    EXPECT_EQ(back.KatOZAutoNumGT[5].Value, 0);
    EXPECT_EQ(back.LktGTFormular, d.LktGTFormular);
    EXPECT_EQ(back.LVAktuell, d.LVAktuell);
    EXPECT_EQ(back.LVAngebotsSum, d.LVAngebotsSum);
    EXPECT_EQ(back.Drawing, d.Drawing);
    EXPECT_EQ(back.FormatPattern, d.FormatPattern);
    EXPECT_EQ(back.DUVavLktImpParams.DUVavLktImpPI_String, "PI2");
    // Fill does not touch this member; a loaded record has it switched on.
    EXPECT_TRUE(back.DUVavLktImpParams.LktAbgleich);
    EXPECT_EQ(back.StoredQtyRoundingType(), rtArithmetic);
    EXPECT_EQ(back.ProcentDecimalPlaces(), 3);
    EXPECT_EQ(back.Counter('L'), 0) << "the counter was never saved";

    // Written again from what was read: every value came back.
    const std::string other = Root + "/other/";
    std::filesystem::create_directories(other);
    back.SetPathText(other);
    ASSERT_TRUE(back.Save());
    // Comparing the second file with the first covers the fields that have no check of their own
    // above.
    EXPECT_EQ(ReadFile(other + "ObjectData.Ini"), written);
}

TEST_F(ProjectFileTest, ReadingKeysWithTheirOwnDefaults) {
    struct Case {
        const char* Body;
        std::function<void(TProjectData&)> Check;
    };
    // A key has its own default for reading, which can differ from the value in a new record. Each
    // body is loaded on its own, so a check sees only what that text causes.
    const std::vector<Case> cases = {
        {"[Option]\r\nGAEBcompliant=1\r\n", [](TProjectData& d) { EXPECT_EQ(d.GAEBKonform, gf90); }},
        {"[Option]\r\nGaebCompliantType=2\r\nGAEBcompliant=1\r\n",
         [](TProjectData& d) { EXPECT_EQ(d.GAEBKonform, gfXML); }},
        {"",
         [](TProjectData& d) {
             EXPECT_EQ(d.GAEBKonform, gfXML320);
             EXPECT_EQ(d.CadInterface, ciNone);
             EXPECT_EQ(d.CadVersion, cvNone) << "a missing key is cvNone, not the default";
             // The default file writes REBAltgrad=0, but a file without the key reads as true.
             // Omitting a key is therefore not the same as writing a new record's value.
             EXPECT_TRUE(d.REBAltgrad());
             EXPECT_EQ(d.DUVavLktImpParams.DUVavLktImpPI_String, "PI");
         }},
        {"[Option]\r\nCadInterface=ciFoo\r\nCadVersion=cvCorvid11\r\n",
         [](TProjectData& d) {
             EXPECT_EQ(d.CadInterface, ciNone) << "an unknown name keeps the value";
             EXPECT_EQ(d.CadVersion, cvCorvid11);
         }},
        {"[Option]\r\nKategorie=ABCDE\r\n", [](TProjectData& d) { EXPECT_EQ(d.Kategorie, "ABC"); }},
        {"[Common]\r\nPjTyp=\r\n", [](TProjectData& d) { EXPECT_EQ(d.PjTyp, 'P'); }},
        {"[Common]\r\nPjTyp=Xyz\r\n", [](TProjectData& d) { EXPECT_EQ(d.PjTyp, 'X'); }},
        {"[Location]\r\nBGF=1.5\r\nBGFex=2.5\r\nBRI=1,5\r\n",
         [](TProjectData& d) {
             // BGFex wins over BGF when both are present. The next line shows that without an
             // extra key the plain one is used, and that a decimal comma is accepted: 1,5 reads as
             // 1.5.
             EXPECT_DOUBLE_EQ(d.BGF, 2.5);
             EXPECT_DOUBLE_EQ(d.BRI, 1.5);
         }},
        {"[PrintOptionAV]\r\nAv_MatLohn=1\r\n",
         [](TProjectData& d) {
             // The one key fills both members, the counterpart of the single line that a save
             // writes for them.
             EXPECT_TRUE(d.PrintOptionAV.MatLohn);
             EXPECT_TRUE(d.PrintOptionAV.MatLohnDrucken);
         }},
        {"[Option]\r\nRebMethodDescription=reb23003-1979\r\nCADSystemExtension=513\r\n",
         [](TProjectData& d) {
             // The method name is matched without regard to case.
             EXPECT_EQ(d.RebMethodDescription(), qdm23003_1979);
             // Only the low byte is kept: 513 is 2 times 256 plus 1, so 1 remains.
             EXPECT_EQ(d.EditLookUpSettings.CadSystemExtension, 1);
         }},
        {"[Option]\r\nRebMethodDescription=other\r\n",
         [](TProjectData& d) { EXPECT_EQ(d.RebMethodDescription(), qdm23003_2009); }},
        // Damaged values give the defaults.
        {"[Option]\r\nREBVersion=x\r\nLktStepLengthGT=5,a\r\nPrjID=\r\n[Values]\r\nTax=abc\r\nLvBudget=[x],y\r\n",
         [](TProjectData& d) {
             // What a damaged value turns into depends on the key. REBVersion and PrjID return to
             // their starting values, but an unreadable Tax becomes 0 and not 19, and a list with
             // one good entry is filled up with 0 and not with 10.
             EXPECT_EQ(d.REBVersion, 3);
             EXPECT_EQ(d.LktSchrittweiteGT, (TIntArray10{5, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
             EXPECT_EQ(d.ID, 2147483647);
             EXPECT_DOUBLE_EQ(d.Mwst, 0);
             EXPECT_EQ(d.LvBudget, (TWaeBetrag{0, 0}));
         }},
        {"[Counter]\r\nL=12\r\nB=\r\nK\r\n[Drawing]\r\n7=b.dwg\r\n1=a.dwg\r\n",
         [](TProjectData& d) {
             // A counter with an equals sign but no value is dropped, while a bare name without
             // the sign is kept as 0.
             EXPECT_EQ(d.Counters(), (TStrings{"L=12", "K=0"}));
             // Drawings keep the order of their lines. The numbers in front are not used for
             // sorting, so 7 stays ahead of 1.
             EXPECT_EQ(d.Drawing, (TStrings{"b.dwg", "a.dwg"}));
         }},
    };
    for (const Case& c : cases) {
        WriteIni(c.Body);
        // A new record for each case keeps the values of the previous body from showing through.
        TProjectData d(true);
        d.SetPath(Project);
        // The trace prints the body with a failed check, since the checks themselves do not name
        // their case.
        SCOPED_TRACE(c.Body);
        EXPECT_TRUE(d.LastResult());
        c.Check(d);
    }
}

TEST_F(ProjectFileTest, KeysWrittenOnlyWhenTheyHoldSomething) {
    TProjectData d(false);
    d.SetPath(Project);
    // With this interface and no program id, neither CadInterface nor CadVersion is written. The
    // filled record, with ciRevit and an id, has both lines.
    d.CadInterface = ciIntern;
    d.CadVersion = cvCorvid16;
    d.PrintOptionAV.MatLohn = true;
    d.PrintOptionAV.MatLohnDrucken = false;
    ASSERT_TRUE(d.Save());
    const std::string written = ReadFile(Ini());
    EXPECT_EQ(written.find("CadInterface="), std::string::npos);
    EXPECT_EQ(written.find("CadVersion="), std::string::npos);
    EXPECT_EQ(written.find("Pernot="), std::string::npos);
    EXPECT_NE(written.find("Av_MatLohn=0\r\n"), std::string::npos);
    TProjectData back(true);
    back.SetPath(Project);
    // The version set above was not saved, so it is gone after the reload and reads as cvNone
    // instead of cvCorvid16.
    EXPECT_EQ(back.CadVersion, cvNone);
}

TEST_F(ProjectFileTest, LineRoundingFollowsTheCreatingVersion) {
    // The system setting is on, which makes visible where it takes part. A project created with
    // 3300.03 ignores it and follows its own key, with a missing key meaning off. A project from
    // 3100 reads as on although its file says 0.
    SystemInfo()->SystemConfig()->REBZeilenRunden = true;
    struct Case {
        const char* Created;
        const char* Stored;
        bool Read;
    };
    for (const Case& c : {Case{"X [3300.03.0.0]", "", false}, Case{"X [3300.03.0.0]", "1", true},
                          Case{"X [3100.0.0.0]", "0", true}}) {
        std::string body = std::string("[Common]\r\nCreateProgramVersion=") + c.Created + "\r\n";
        // An empty Stored text leaves the key out altogether, which is a different case from a
        // stored 0.
        if (*c.Stored) body += std::string("[Option]\r\nREBZeilenRunden=") + c.Stored + "\r\n";
        WriteIni(body);
        TProjectData d(false);
        d.SetPath(Project);
        EXPECT_EQ(d.REBZeilenRunden, c.Read) << c.Created << " " << c.Stored;
        // The value is forced on before saving, so a missing key can only come from the creating
        // version and not from the value being off.
        d.REBZeilenRunden = true;
        ASSERT_TRUE(d.Save());
        EXPECT_EQ(ReadFile(Ini()).find("REBZeilenRunden=") != std::string::npos, !d.REBConformRounding())
            << "a conforming project never writes the key";
    }
}

TEST_F(ProjectFileTest, MissingCreatingVersionWithoutAdministratorWritesOldRounding) {
    WriteIni("[Option]\r\nQtyRoundingType=2\r\nCurrencyRoundingType=1\r\n");
    TProjectData d(false);
    d.SetPath(Project);
    // Without a creating version the rounding types are not selectable for an ordinary user, so
    // the stored 2 gives way to rtTillV2015.
    EXPECT_EQ(d.StoredQtyRoundingType(), rtTillV2015);
    ASSERT_TRUE(d.Save());
    // The save makes that permanent: the 2 and 1 of the file are replaced by 0. Loading and saving
    // such a project is enough to lose the stored types.
    EXPECT_NE(ReadFile(Ini()).find("QtyRoundingType=0\r\nCurrencyRoundingType=0\r\n"), std::string::npos);
}

TEST_F(ProjectFileTest, FoldersAreResolvedBelowTheObjectsRoot) {
    const std::string root = Root + "/objects/";
    // Only this one folder is created, so the catalogue folder named in the file does not exist.
    std::filesystem::create_directories(root + "master");
    SystemInfo()->MachineConfig()->ObjektstammDirectory = root;
    // LastProgramVersion is needed here, because a file without it loses its folders on loading.
    WriteIni("[Common]\r\nLastProgramVersion=3300.03.2025.723\r\n[Directory]\r\nStammProjectDir=/master\r\n"
             "CatalogDir=nowhere\r\n");
    TProjectData d(false);
    d.SetPath(Project);
    // The stored path is joined to the objects root. The leading slash does not make it absolute
    // or double the separator, and a closing slash is added.
    EXPECT_EQ(d.StammProjektDirectory, root + "master/");
    EXPECT_EQ(d.KatalogDirectory, "");
    ASSERT_TRUE(d.Save());
    // Saving takes the root off again, so the file holds master/ and still fits when the objects
    // root moves. The folder that was not found is written back empty.
    EXPECT_EQ(Section(ReadFile(Ini()), "Directory"), "[Directory]\r\nStammProjectDir=master/\r\nCatalogDir=\r\n");
}

TEST_F(ProjectFileTest, FormatPatternsComeFromTheSharedTextSettingsOnlyWhenTheFileHasNone) {
    FinalizeTxtIni();  // a text settings object of an earlier folder
    // This pattern lives in the text settings shared by the projects and serves as the fallback
    // for a project without its own.
    WriteFile(ConfigServices()->SysStammDirectory() + kTxtIniName, "[Formatpattern]\r\nMenge=#,##0.000\r\n");
    // The section exists but has no lines, which counts as having no patterns.
    WriteIni("[Formatpattern]\r\n");
    TProjectData shared(true);
    shared.SetPath(Project);
    EXPECT_EQ(shared.FormatPattern, TStrings{"Menge=#,##0.000"});

    WriteIni("[Formatpattern]\r\nPreis=0.00\r\nLeer=\r\n");
    TProjectData own(true);
    own.SetPath(Project);
    // One usable line of its own is enough to shut out the shared patterns; the two sets are not
    // merged. The line without a value is left out.
    EXPECT_EQ(own.FormatPattern, TStrings{"Preis=0.00"});
}

// Two kinds of record share the Common section of one file. Saving the project record must update
// its own keys there and leave those of the text record in place.
TEST_F(ProjectFileTest, SaveKeepsTheTextDataKeysOfCommon) {
    TProjectTextData text(false);
    text.SetPath(Project);
    text.SetProjektLeiter("Meier");
    text.Beschreibung() = {"Zeile 1"};
    ASSERT_TRUE(text.Save());
    TProjectData d(false);
    d.SetPath(Project);
    d.SetIdentifier("P1");
    ASSERT_TRUE(d.Save());
    TProjectTextData back(false);
    back.SetPath(Project);
    EXPECT_EQ(back.ProjektLeiter(), "Meier");
    EXPECT_EQ(back.Beschreibung(), TStrings{"Zeile 1"});
}

TEST_F(ProjectFileTest, ShorterDataTransferHistoryLeavesNoOldKeys) {
    WriteIni("[DataTransfers]\r\n0=a\r\n1=b\r\n2=c\r\n3=d\r\n");
    TProjectData d(false);
    d.SetPath(Project);
    ASSERT_EQ(d.DataTransfers().size(), 4u);
    // Going from four entries to two is the critical case: if the save merely overwrote keys, 2=c
    // and 3=d would remain and be loaded again as part of the history.
    d.MutableDataTransfers() = {"0=x", "1=y"};
    ASSERT_TRUE(d.Save());
    EXPECT_EQ(Section(ReadFile(Ini()), "DataTransfers"), "[DataTransfers]\r\n0=x\r\n1=y\r\n");
    TProjectData back(false);
    back.SetPath(Project);
    EXPECT_EQ(back.DataTransfers(), (TStrings{"0=x", "1=y"}));

    // With an empty history the section disappears as a whole, heading included.
    back.MutableDataTransfers().clear();
    ASSERT_TRUE(back.Save());
    EXPECT_EQ(Section(ReadFile(Ini()), "DataTransfers"), "");
}

TEST_F(ProjectFileTest, DataTransferLogIsSavedAsNumberedKeys) {
    TProjectData source(false);
    source.SetIdentifier("SRC");
    TProjectData d(false);
    d.SetPath(Project);
    d.LogDataTransfer(source);
    ASSERT_TRUE(d.Save());
    const std::string section = Section(ReadFile(Ini()), "DataTransfers");
    // Only the beginning is compared, because the entry ends with the current time. A source
    // without a GUID is logged with the null GUID, not with an empty field.
    EXPECT_EQ(section.rfind("[DataTransfers]\r\n0={00000000-0000-0000-0000-000000000000};SRC;3300.03.2025.723;", 0),
              0u)
        << section;
}

TEST_F(ProjectFileTest, BadGuidReadsAsNullAndTheRestIsRead) {
    WriteIni("[Common]\r\nGUID={not-a-guid}\r\nObject=P9\r\nObjectDescription=Halle\r\n[Option]\r\nREBVersion=5\r\n");
    TProjectData d(false);
    d.SetPath(Project);
    // An unreadable GUID does not make the load fail. Object and ObjectDescription follow it in
    // the same section, so they show that reading goes on after the bad line.
    EXPECT_TRUE(d.LastResult());
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(d.GUID()));
    EXPECT_EQ(d.Identifier(), "P9");
    EXPECT_EQ(d.Description, "Halle");
    EXPECT_EQ(d.REBVersion, 5);
    ASSERT_TRUE(d.Save());
    EXPECT_NE(ReadFile(Ini()).find("Object=P9\r\n"), std::string::npos) << "the next save keeps the values";
}

TEST_F(ProjectFileTest, WriterFailureWritesNothing) {
    WriteIni("[Common]\r\nObject=P1\r\n[Option]\r\nREBVersion=5\r\n");
    const std::string stored = ReadFile(Ini());
    TProjectData d(false);
    d.SetPath(Project);
    d.SetIdentifier("P2");
    // The identity question fails after the writer began.
    d.ShowWarning = true;
    // The question needs ShowWarning and this bit, and the stored number P1 differs from the
    // record's P2. With those in place the scripted dialog throws in the middle of the save.
    ProjectWriteFlags = kProjectWriteCheckIdentity;
    Scripted->FailQuestion = true;
    EXPECT_FALSE(d.Save());
    EXPECT_EQ(d.LastErrorString(), "dialog failed");
    // The file is unchanged down to the last byte, so nothing of the interrupted save, not even
    // the sections already prepared, may reach the disk.
    EXPECT_EQ(ReadFile(Ini()), stored);
    // The first message is the identity question, the second the report of its failure. The text
    // of the exception is found in both the report and LastErrorString.
    ASSERT_EQ(Scripted->Messages.size(), 2u);
    EXPECT_EQ(Scripted->Messages[1].rfind("E:text 62044 %sdialog failed\r\n", 0), 0u) << Scripted->Messages[1];
}

TEST_F(ProjectFileTest, IdentityQuestionDeclinedKeepsTheStoredNumber) {
    WriteIni("[Common]\r\nObject=P1\r\nObjectDescription=Alt\r\n");
    TProjectData d(false);
    d.SetPath(Project);
    d.SetIdentifier("P2");
    d.Description = "Neu";
    d.Mwst = 7;
    d.ShowWarning = true;
    ProjectWriteFlags = kProjectWriteCheckIdentity;
    Scripted->Answer = mrNo;
    ASSERT_TRUE(d.Save());
    const std::string written = ReadFile(Ini());
    // Declining protects the identity only: number and description stay as stored, while the
    // changed tax rate in the next check is written all the same. The save still counts as
    // successful.
    EXPECT_NE(written.find("Object=P1\r\nObjectDescription=Alt\r\n"), std::string::npos);
    EXPECT_NE(written.find("Tax=7\r\n"), std::string::npos);
    ASSERT_EQ(Scripted->Messages.size(), 1u);
    EXPECT_NE(Scripted->Messages[0].find("Nummer     : P1"), std::string::npos);
    // Both switches are off after the question, so it has to be requested anew for a later save.
    EXPECT_EQ(ProjectWriteFlags & kProjectWriteCheckIdentity, 0);
    EXPECT_FALSE(d.ShowWarning);

    ASSERT_TRUE(d.Save());
    EXPECT_EQ(Scripted->Messages.size(), 1u) << "asked once";
    // The refusal did not change the record, which still holds P2. The second save no longer asks
    // and therefore writes the new number.
    EXPECT_NE(ReadFile(Ini()).find("Object=P2\r\n"), std::string::npos);
}

TEST_F(ProjectFileTest, IdentityQuestionAnsweredYesWritesTheRecord) {
    WriteIni("[Common]\r\nObject=P1\r\n");
    TProjectData d(false);
    d.SetPath(Project);
    d.SetIdentifier("P2");
    d.ShowWarning = true;
    ProjectWriteFlags = kProjectWriteCheckIdentity;
    Scripted->Answer = mrYes;
    ASSERT_TRUE(d.Save());
    const std::string written = ReadFile(Ini());
    EXPECT_NE(written.find("Object=P2\r\n"), std::string::npos);
    // After a yes the GUID is written even though it is null; a plain save of a new record leaves
    // that key out.
    EXPECT_NE(written.find("GUID={00000000-0000-0000-0000-000000000000}\r\n"), std::string::npos);
}

TEST_F(ProjectFileTest, SaveCountersWritesItsLinesAndLeavesOtherCounters) {
    WriteIni("[Counter]\r\nK=5\r\nL=1\r\n");
    TProjectData d(false);
    d.SetPath(Project);
    // L and K were loaded from the file by SetPath, so this changes a known counter, while B in
    // the next line is new.
    d.SetCounter('L', 12);
    d.SetCounter('B', 3);
    d.SaveCounters();
    // Existing lines keep their place and a new counter goes to the end. Counters reach the file
    // through SaveCounters; Save does not write them.
    EXPECT_EQ(Section(ReadFile(Ini()), "Counter"), "[Counter]\r\nK=5\r\nL=12\r\nB=3\r\n");
}

TEST_F(ProjectFileTest, ForeignOrDamagedFilesKeepTheDefaultsAndAreNotOverwritten) {
    for (const std::string& content :
         {std::string("[Settings]\r\nObject=X\r\n"), std::string("\x00\x01\x02garbage", 10)}) {
        // The second content starts with a zero byte, so its string is built with an explicit
        // length of 10, three control bytes and the seven letters. Without the length it would end
        // at the first byte and be empty.
        WriteFile(Ini(), content);
        TProjectData d(false);
        d.SetPath(Project);
        EXPECT_FALSE(d.LastResult());
        EXPECT_EQ(d.Identifier(), "");
        EXPECT_DOUBLE_EQ(d.Mwst, 19);
        // In an empty folder SetPath writes the defaults. Here a file exists that cannot be read
        // as settings, and writing the defaults would destroy its content.
        EXPECT_EQ(ReadFile(Ini()), content) << "a file that is no settings file stays";
    }
}

TEST_F(ProjectFileTest, OldFileWithLengthsBeyondItsFieldsIsReadToTheFieldEnds) {
    // Filling the old file with x also sets its length bytes to 120, the code of that letter. That
    // is longer than the fields, so the reader has to stop at the field ends: 59 characters for
    // the description and 13 for the currency.
    WriteFile(Project + "OBJEKT.DAT", std::string(707, 'x'));
    TProjectData d(false);
    d.SetPath(Project);
    EXPECT_TRUE(d.LastResult());
    EXPECT_EQ(d.Description, std::string(59, 'x'));
    EXPECT_EQ(d.Waehrung, std::string(13, 'x'));
    // Loading also converts the project: the old file is renamed to .bak and the values are
    // written to a new ObjectData.Ini. The next load then finds the new file and no longer the old
    // one.
    EXPECT_FALSE(std::filesystem::exists(Project + "OBJEKT.DAT"));
    EXPECT_TRUE(std::filesystem::exists(Project + "OBJEKT.bak"));
    EXPECT_TRUE(std::filesystem::exists(Ini()));
}

}  // namespace
