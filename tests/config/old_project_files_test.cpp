// Folders that hold only the old binary settings files: what each byte becomes, how short files are
// read, and that the conversion happens once.

#include "config/OldObjektFiles.h"
#include "config/c_ProjectData.h"
#include "config_test_support.h"

#include <cstring>
#include <limits>

namespace {

using configtest::ReadFile;
using configtest::WriteFile;

class OldProjectFilesTest : public configtest::ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        UseCommandLinePath(SystemPath);
        Project = Root + "/proj/";
        std::filesystem::create_directories(Project);
    }
    // Copies the raw memory of a record, so the test file has the layout of the struct itself. A
    // `size` below the record's own gives a cut file; a larger one would read past the record.
    static std::string Bytes(const void* record, size_t size) { return std::string(static_cast<const char*>(record), size); }
    bool Exists(const char* name) const { return std::filesystem::exists(Project + name); }
    std::string Project;
};

// Values are chosen to differ from what an unread field would hold, where the tests rely on it:
// Mwst is 16 while a load without it gives 19, and ProjectDruckLogo is 3 instead of 0.
t_OldObjekt FilledObjekt() {
    t_OldObjekt o{};
    o.Description = "Neubau Halle";
    o.Auftraggeber = "Stadt \xC4" "hren";  // Windows-1252 bytes stay as they are
    o.Brutto = true;
    o.AktuelleKostenAusLVs = 1234.5;
    o.BGF = 100.25;
    o.BRI = 300.5;
    // The blanks around the number are dropped on conversion, so the tests expect "P-17".
    o.Identifier = "  P-17 ";
    o.PjTyp = 'V';
    o.bUseAliasList = true;
    o.UseLongKT = 2;
    o.CadInterface = 4;
    o.REBVersion = -2;
    o.Ausgelagert = true;
    o.ReadOnly = true;
    o.CadVersion = 11;
    o.REBAutoIstGleich = false;
    o.GBBVersion = 7;
    o.KurzerProjectAbsender = "Bauamt";
    o.RundenWaehrung = false;
    // The record keeps print options as numbered flags, the settings as named members. Setting
    // single flags shows that each lands on its own name: flag 22 of PrintOptionAV, for example,
    // has to arrive as OZvorHinweistexten while MatLohn stays false.
    o.PrintOptionPB[1] = true;
    o.PrintOptionPB[13] = true;
    o.PrintOptionKE[0] = true;
    o.PrintOptionKE[15] = true;
    o.PrintOptionAV[22] = true;
    o.Runden = false;
    o.REBAdressenDrucken = true;
    o.WBbezeichnungDrucken = true;
    o.GAEB90Konform = true;
    o.Mwst = 16;
    o.Baukostenindex = 112.5;
    o.Version = 9;
    o.OeNormKonform = true;
    o.MultiUserAccess = true;
    o.Waehrung = "DM";
    o.ID = 4711;
    o.ProjectDruckLogo = 3;
    return o;
}

TEST_F(OldProjectFilesTest, TheOldRecordBecomesTheSettingsOnce) {
    const t_OldObjekt o = FilledObjekt();
    WriteFile(Project + "OBJEKT.DAT", Bytes(&o, sizeof o));
    {
        // Passing false lets the load save, which the conversion needs in order to write
        // ObjectData.Ini. The block ends the object's life before the folder is examined.
        TProjectData d(false);
        d.SetPath(Project);
        EXPECT_TRUE(d.LastResult());
        EXPECT_EQ(d.Description, "Neubau Halle");
        EXPECT_EQ(d.Auftraggeber, "Stadt \xC4hren");
        EXPECT_TRUE(d.Brutto);
        EXPECT_DOUBLE_EQ(d.AktuelleKostenAusLVs, 1234.5);
        EXPECT_DOUBLE_EQ(d.BGF, 100.25);
        EXPECT_DOUBLE_EQ(d.BRI, 300.5);
        EXPECT_EQ(d.Identifier(), "P-17");
        EXPECT_EQ(d.PjTyp, 'V');
        EXPECT_TRUE(d.bUseAliasList);
        EXPECT_EQ(d.UseLongKT, 2);
        // Stored numbers become enumerators here: interface 4 is ciArchiCad, and further down
        // version 11 becomes cvNewer.
        EXPECT_EQ(d.CadInterface, ciArchiCad);
        EXPECT_EQ(d.REBVersion, -2);
        EXPECT_TRUE(d.Ausgelagert);
        EXPECT_TRUE(d.ReadOnly);
        EXPECT_EQ(d.CadVersion, cvNewer);
        EXPECT_FALSE(d.REBAutoIstGleich);
        EXPECT_EQ(d.GBBVersion, 7);
        EXPECT_EQ(d.KurzerProjectAbsender, "Bauamt");
        EXPECT_FALSE(d.RundenWaehrung);
        EXPECT_TRUE(d.PrintOptionPB.BaubeschreibungenDrucken);
        EXPECT_TRUE(d.PrintOptionPB.TmVarAnsaetzeDrucken);
        EXPECT_FALSE(d.PrintOptionPB.FormulardatenDrucken);
        EXPECT_TRUE(d.PrintOptionKE.BauteileDrucken);
        EXPECT_TRUE(d.PrintOptionKE.TmVarAnsaetzeDrucken);
        EXPECT_TRUE(d.PrintOptionAV.OZvorHinweistexten);
        EXPECT_FALSE(d.PrintOptionAV.MatLohn);
        EXPECT_FALSE(d.Runden);
        EXPECT_TRUE(d.REBAdressenDrucken);
        EXPECT_TRUE(d.WBbezeichnungDrucken);
        // The old yes/no field turns into a format choice: true gives gf90, while false gives
        // gfXML320, as the test of short records shows.
        EXPECT_EQ(d.GAEBKonform, gf90);
        EXPECT_DOUBLE_EQ(d.Mwst, 16);
        EXPECT_DOUBLE_EQ(d.Baukostenindex, 112.5);
        EXPECT_EQ(d.Version, 9);
        EXPECT_TRUE(d.OeNormKonform);
        EXPECT_TRUE(d.MultiUserAccess);
        EXPECT_EQ(d.Waehrung, "DM");
        EXPECT_EQ(d.ID, 4711);
        EXPECT_EQ(d.ProjectDruckLogo, 3);
    }
    EXPECT_FALSE(Exists("OBJEKT.DAT"));
    EXPECT_TRUE(Exists("OBJEKT.bak"));
    const std::string converted = ReadFile(Project + "ObjectData.Ini");
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
    // the section and its type line must come first.
    EXPECT_EQ(converted.rfind("[Globals]\r\nFileTyp=ObjectData\r\n", 0), 0u);

    // The next load retires the backup and reads the settings file; nothing is converted again.
    TProjectData again(false);
    // A marker that the load must overwrite; if the settings file were not read, "vorher" would
    // remain.
    again.Description = "vorher";
    again.SetPath(Project);
    EXPECT_EQ(again.Description, "Neubau Halle");
    EXPECT_EQ(again.Identifier(), "P-17");
    EXPECT_FALSE(Exists("OBJEKT.bak"));
    // The retired file still holds the complete original record, so the conversion loses nothing.
    EXPECT_EQ(ReadFile(Project + "OBJEKT.~dat"), Bytes(&o, sizeof o));
    EXPECT_EQ(ReadFile(Project + "ObjectData.Ini"), converted);
}

TEST_F(OldProjectFilesTest, LineBreaksInTextsOfTheOldRecordAddNoKeys) {
    t_OldObjekt o = FilledObjekt();
    // Written out unchanged, this text would end its own line and add a PrjID key and a Counter
    // section to the settings file.
    o.KurzerProjectAbsender = "Bauamt\r\nPrjID=666\r\n[Counter]\r\nL=-5";
    WriteFile(Project + "OBJEKT.DAT", Bytes(&o, sizeof o));
    TProjectData converted(false);
    converted.SetPath(Project);
    ASSERT_TRUE(converted.LastResult());
    // A second object is needed because the first one took its values from the binary record; this
    // one reads the text back from the settings file.
    TProjectData d(false);
    d.SetPath(Project);
    // CR and LF each become one blank, hence two blanks for every line break.
    EXPECT_EQ(d.KurzerProjectAbsender, "Bauamt  PrjID=666  [Counter]  L=-5");
    EXPECT_EQ(d.ID, 4711);
    EXPECT_TRUE(d.Counters().empty());
}

TEST_F(OldProjectFilesTest, AShortOrOddRecordYieldsWhatItCovers) {
    t_OldObjekt o = FilledObjekt();
    o.CadInterface = 12;  // no such interface
    o.GAEB90Konform = false;
    struct Case {
        size_t size;
        bool values;  // the fields from offset 184 on
        bool logo;
    };
    // The sizes lie around the borders of the parts that are read as a whole. 183 is one byte
    // short of the first part and yields nothing from it; 200 covers that part but not enough of
    // the next; 704 covers all checked fields except the logo, and 707 includes it.
    for (const Case c : {Case{183, false, false}, Case{200, false, false}, Case{704, true, false}, Case{707, true, true}}) {
        SCOPED_TRACE(c.size);
        // The previous round left an ObjectData.Ini behind. With it in place the next record would
        // not be converted.
        std::filesystem::remove_all(Project);
        std::filesystem::create_directories(Project);
        WriteFile(Project + "OBJEKT.DAT", Bytes(&o, c.size));
        TProjectData d(false);
        d.SetPath(Project);
        EXPECT_EQ(d.Description, c.size >= 184 ? "Neubau Halle" : "");
        EXPECT_EQ(d.Brutto, c.size >= 184);
        EXPECT_EQ(d.Identifier(), c.values ? "P-17" : "");
        // 19 is the value of a project whose record does not reach this field; likewise ID stays
        // kProjectNoId.
        EXPECT_DOUBLE_EQ(d.Mwst, c.values ? 16 : 19);
        EXPECT_EQ(d.ID, c.values ? 4711 : kProjectNoId);
        EXPECT_EQ(d.ProjectDruckLogo, c.logo ? 3 : 0);
        // Holds for every size: the unknown number 12 falls back to ciNone, which is also the
        // value when the field is not covered.
        EXPECT_EQ(d.CadInterface, ciNone);
        EXPECT_EQ(d.GAEBKonform, gfXML320);
        // Even the 183-byte record, which yields no values, counts as converted and leaves a
        // settings file.
        EXPECT_TRUE(Exists("ObjectData.Ini"));
    }
}

t_OldObjektEx FilledObjektEx() {
    t_OldObjektEx x{};
    x.WaehrungsGenauigkeit = 3;
    x.Lage.Grundbuch = "Mitte";
    x.Lage.Band = 12;
    x.Lage.Blatt = -3;
    x.Lage.LNr = 4;
    x.Lage.Flur = 5;
    x.Lage.FlurStueck = "17/2";
    x.Lage.Bezeichnung = "Acker";
    x.Lage.Flaeche = 812.5;
    x.LktFormat = "11.22.RR";
    x.BTFormat = "11.BB";
    x.OZFormat = "11.PPP";
    x.goREB = false;
    x.useKatCode = true;
    x.useKatOZ = true;
    x.AutoCalc = false;
    x.TolvyMengenRunden = true;
    x.AlleCadVariableEinsetzen = true;
    x.NurProjektVariable = true;
    x.AdvancedCalculation = true;
    x.LktSchrittweiteGT[0] = -1;
    x.LktSchrittweiteGT[9] = 20;
    x.KatOZSchrittweiteGT[4] = 7;
    x.OZAutoNumGT[2] = 2;
    x.LktGTFormularAuto[9] = 1;
    x.Sprache = 43;
    x.GBBDeckungsbeitragProz = 12.5;
    x.IdWaehrung = 5;
    x.Baustelle = "Hof";
    x.Statiker = "S";
    x.Fachingenieur = "F";
    x.SecondSprache = 41;
    x.Phasenbezeichnung = "LP5";
    // Amount and currency both follow from the index, so a mixed-up slot shows: slot 0 holds 10 in
    // currency 0, slot 11 holds 120 in currency 11.
    for (size_t i = 0; i < 12; ++i) x.Betraege[i] = {10.0 * static_cast<double>(i + 1), static_cast<int16_t>(i)};
    // Currency numbers at the edges: 886 is kept, while 900 and -1 are both expected back as
    // 32766.
    x.Betraege[2].IdWaehrung = 900;
    x.Betraege[3].IdWaehrung = 886;
    x.Betraege[4].IdWaehrung = -1;
    // Differs from the 100.25 in FilledObjekt, which shows which of the two records wins.
    x.BGF = 55;
    x.BRI = 66;
    x.QuickCalc = true;
    x.LastProgramVersion = "3100.01.2.3";
    return x;
}

TEST_F(OldProjectFilesTest, TheExtensionRecordIsReadWhenWhole) {
    const t_OldObjekt o = FilledObjekt();
    const t_OldObjektEx x = FilledObjektEx();
    // One byte less than the full size makes the whole extension record be ignored, even the
    // fields that lie complete within it. WaehrungsGenauigkeit then stays 2, and BGF keeps the
    // value of the main record.
    for (const size_t size : {sizeof x - 1, sizeof x}) {
        SCOPED_TRACE(size);
        std::filesystem::remove_all(Project);
        std::filesystem::create_directories(Project);
        WriteFile(Project + "OBJEKT.DAT", Bytes(&o, sizeof o));
        WriteFile(Project + "OBJEKTEX.DAT", Bytes(&x, size));
        TProjectData d(true);  // reads without saving, which would stamp this program's version
        d.SetPath(Project);
        const bool whole = size == sizeof x;
        EXPECT_EQ(d.WaehrungsGenauigkeit, whole ? 3 : 2);
        EXPECT_EQ(d.QuickCalc, whole);
        if (!whole) {
            EXPECT_DOUBLE_EQ(d.BGF, 100.25);  // from OBJEKT.DAT
            continue;
        }
        EXPECT_EQ(d.Lage.Grundbuch, "Mitte");
        EXPECT_EQ(d.Lage.Band, 12);
        EXPECT_EQ(d.Lage.Blatt, -3);
        EXPECT_EQ(d.Lage.FlurStueck, "17/2");
        EXPECT_EQ(d.Lage.Bezeichnung, "Acker");
        EXPECT_DOUBLE_EQ(d.Lage.Flaeche, 812.5);
        EXPECT_EQ(d.LktFormat, "11.22.RR");
        EXPECT_EQ(d.OZFormat, "11.PPP");
        EXPECT_FALSE(d.goREB);
        EXPECT_TRUE(d.useKatCode);
        EXPECT_TRUE(d.useKatOZ);
        EXPECT_FALSE(d.AutoCalc);
        EXPECT_TRUE(d.TolvyMengenRunden);
        EXPECT_TRUE(d.AlleCadVariableEinsetzen);
        EXPECT_TRUE(d.NurProjektVariable);
        EXPECT_TRUE(d.AdvancedCalculation);
        EXPECT_EQ(d.LktSchrittweiteGT[0], -1);
        EXPECT_EQ(d.LktSchrittweiteGT[9], 20);
        EXPECT_EQ(d.KatOZSchrittweiteGT[4], 7);
        EXPECT_EQ(d.OZAutoNumGT[2].Value, 2);
        EXPECT_EQ(d.LktGTFormularAuto[9].Value, 1);
        EXPECT_EQ(d.Sprache, 43);
        EXPECT_DOUBLE_EQ(d.GBBDeckungsbeitragProz, 12.5);
        EXPECT_EQ(d.IdWaehrung, 5);
        EXPECT_EQ(d.Baustelle, "Hof");
        EXPECT_EQ(d.Fachingenieur, "F");
        EXPECT_EQ(d.SecondSprache, 41);
        EXPECT_EQ(d.Phasenbezeichnung, "LP5");
        // The inner parentheses are required: the preprocessor does not treat braces as grouping,
        // so the comma would split the macro argument. Slots 0, 2, 3, 4 and 11 are checked, each
        // through the member it feeds.
        EXPECT_EQ(d.LktGesamt, (TWaeBetrag{10, 0}));
        EXPECT_EQ(d.LVAktuell, (TWaeBetrag{30, 32766}));  // currency 900
        EXPECT_EQ(d.LvBudget, (TWaeBetrag{40, 886}));
        EXPECT_EQ(d.LvSchaetzSum, (TWaeBetrag{50, 32766}));
        EXPECT_EQ(d.LVAngebotsSum, (TWaeBetrag{120, 11}));
        // A whole extension record overrides the areas of OBJEKT.DAT, here 55 instead of 100.25.
        EXPECT_DOUBLE_EQ(d.BGF, 55);
        EXPECT_DOUBLE_EQ(d.BRI, 66);
        EXPECT_EQ(d.LastProgramVersion(), "3100.01.2.3");
        // The version text is also available in parsed form, and both must describe the same
        // version.
        EXPECT_EQ(d.VersionLastChanged(), TNimVersion::FromString("3100.01.2.3"));
    }
}

}  // namespace

// Stored numbers that are none and folders that do not exist convert as the settings file reads
// them back (0 and no folder), so the converted settings read the same at every later load.
TEST_F(OldProjectFilesTest, NumbersThatAreNoneAndMissingFoldersConvertAsTheyReadBack) {
    t_OldObjekt o = FilledObjekt();
    o.Mwst = -std::numeric_limits<double>::infinity();
    t_OldObjektEx x = FilledObjektEx();
    x.BGF = std::numeric_limits<double>::quiet_NaN();
    x.GBBDeckungsbeitragProz = std::numeric_limits<double>::quiet_NaN();
    x.Lage.Flaeche = std::numeric_limits<double>::infinity();
    // Slot 3 feeds LvBudget, so its amount has to come out as 0.
    x.Betraege[3].Betrag = std::numeric_limits<double>::quiet_NaN();
    x.KatalogDirectory = "/no/such/folder/";
    WriteFile(Project + "OBJEKT.DAT", Bytes(&o, sizeof o));
    WriteFile(Project + "OBJEKTEX.DAT", Bytes(&x, sizeof x));
    // The first pass converts the two records and saves the result; the second finds the settings
    // file and reads that. Equal expectations for both prove that conversion and later loads
    // agree.
    for (const char* load : {"converted", "read back"}) {
        SCOPED_TRACE(load);
        TProjectData d(false);
        d.SetPath(Project);
        // The result is 0 and not the 100.25 of the main record: a NaN in the extension still
        // replaces the earlier value. A NaN left in place would fail here, since it compares
        // unequal to everything.
        EXPECT_EQ(d.BGF, 0);
        EXPECT_EQ(d.Mwst, 0);
        EXPECT_EQ(d.GBBDeckungsbeitragProz, 0);
        EXPECT_EQ(d.Lage.Flaeche, 0);
        EXPECT_EQ(d.LvBudget.Betrag, 0);
        EXPECT_EQ(d.KatalogDirectory, "");
    }
}
