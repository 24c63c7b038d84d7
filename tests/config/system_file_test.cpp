/*
 * Follows the system settings through their file in both directions: the text form with sections
 * and keys, and the older binary record of fixed size. Most tests put a text or record in place,
 * load it, check the fields, then save and look at the bytes or load again. Init puts the defaults
 * back before a reload, so a value seen afterwards must come from the file. The rules checked
 * include which of several lines counts, what happens to values that cannot be read, who may write
 * the database section and how its password is sealed. The last two force a failed status call and
 * check the access bits of new files.
 */
#include "config_test_support.h"

#include "config/c_SettingsSecrets.h"
#include "foundation/c_VxIniFiles.h"
#include "foundation/c_nls.h"
#include "platform/streams.h"
#include "platform/win_error.h"
#include "support/FileFaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

using namespace configtest;

namespace {

// Sixty-four hex digits make 32 bytes, the key length of AES-256.
constexpr const char* kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

class SystemFile : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        UseCommandLinePath(SystemPath);
        Sys = SystemInfo()->SystemConfig();
        File = SystemPath + "SYS/Y_System.ini";
    }
    void TearDown() override {
        // The environment belongs to the process, so a key left here would reach later tests, one
        // of which expects a save to fail for want of it.
        unsetenv("NIM_SETTINGS_KEY");
        ConfigEnvironment::TearDown();
    }
    // Returns the raw bytes of the file after a save. An exception of the save passes through, so
    // a caller can wrap this in EXPECT_THROW.
    std::string Saved() {
        Sys->Save(dkSys);
        return ReadFile(File);
    }
    // Init runs between writing and loading, so a key the text lacks shows its default and not the
    // value of an earlier case.
    void Load(const std::string& text) {
        WriteFile(File, text);
        SystemInfo()->Init();
        Sys->Load(dkSys);
    }
    // Every setting a save writes, as it writes them.
    std::string Settings() {
        TVxMemIniFile ini("");
        // Written to an ini object in memory, so two states of the settings can be compared as
        // text without touching the file.
        Sys->WriteToIni(ini, "Sys");
        return ini.Text();
    }
    TSysConfig* Sys = nullptr;
    std::string File;
};

// The default language comes from the running system, so the expected text takes it at run time.
std::string Lang() { return std::to_string(TVXNLS::DefaultCountryCode()); }

// Copies the bytes as they lie in memory, in the host's byte order. The range from at to at + size
// must lie inside the record.
void Put(std::string& r, size_t at, const void* value, size_t size) { std::memcpy(r.data() + at, value, size); }
// Writes a length byte and then the characters: PutText(r, 0, "65") puts 2 at offset 0 and the
// digits at 1 and 2. The replaced range is as long as the text, so the record keeps its size as
// long as the text fits. The length has to fit one byte.
void PutText(std::string& r, size_t at, const std::string& text) {
    r[at] = static_cast<char>(text.size());
    r.replace(at + 1, text.size(), text);
}

}  // namespace

TEST_F(SystemFile, DefaultsAreWrittenByteForByte) {
    // Order of sections and keys, CRLF line ends and the blank line after each section all count
    // here. The literal is split behind \xCE because the hex escape would otherwise take the d
    // that follows as a further digit. Settings that are written by leaving their key out, such as
    // RundenWaehrung, do not appear.
    const std::string expected =
        "[Globals]\r\nConfigTyp=Sys\r\n\r\n"
        "[Flags]\r\nRoundInput=0\r\nUseKatCode=0\r\ngoREB=1\r\nShowWaeZero=0\r\nDontAutoLiveUpdate=0\r\nOZAutoNum=1\r\n"
        "AllwaysTextergaenzungBold=1\r\nUseKatOZ=0\r\nUseAnzeigeWaeGenauigkeit=0\r\nLktAutoNum=1\r\n"
        "UserSelectedProjekte=0\r\nAlleCadVariableEinsetzen=0\r\nBTAutoNum=1\r\nUseAliasList=0\r\nUseLongKT=0\r\n"
        "FUseUserObjektDirectory=0\r\nDirectoryDirty=0\r\nUIConfigStrgDirty=0\r\nContinueOnException=0\r\n"
        "UpdateNow=0\r\nUseObjLocalCopy=0\r\nUseLocalCopyForRebuild=0\r\nUseLocalCopyForConvert=0\r\n"
        "TraceApplication=0\r\nShowFirstStart=1\r\nExceptAutoMapi=1\r\nExceptAutoSmtp=0\r\nExcptAsSMTPClient=0\r\n"
        "TraceCategories=[tcDBLock,tcStreamLock]\r\nUserGroupSelectedProjects=0\r\nEHelpFavoriteCount=3\r\n"
        "EditDataPath=0\r\nProjektFormatEnabled=1\r\nUseRecordReadCache=1\r\nREBZeilenRunden=0\r\n"
        "AutoPictureResize=1\r\nLanguage=49\r\nLktVariablesQty=1\r\nQtyRoundingType=1\r\nCurrencyRoundingType=1\r\n"
        "CheckForNews=1\r\nExcelExportDetailText=1\r\nDUVavLktImpRemoveDeletedQuantities=0\r\n"
        "DUVavLktImpDoNotExportDeletedQuantities=1\r\nREBAltgrad=0\r\nUseAufmassMgr=1\r\n\r\n"
        "[RunOnce]\r\nYOfficeGUIDConvert=0\r\n\r\n"
        "[Numerics]\r\nLandesWaeGenauigkeit=2\r\nLoginStyle=0\r\nEuroWaeGenauigkeit=2\r\nAutoSaveIntervallLvPos=15\r\n"
        "AnzeigeWaeGenauigkeit=5\r\nEuroFaktor=1.95583\r\nIdAdrAN=2147483647\r\nMwst=16\r\nMwstNeu=19\r\n"
        "MwstNeuDatum=20070101\r\nBaukostenindex=100\r\nREBVersion=3\r\nOZSchrittweite=10\r\nBTSchrittweite=1\r\n"
        "LktSchrittweite=1\r\nDatenSprache1=" + Lang() + "\r\nDatensprache2=" + Lang() + "\r\nIdAnzeigeWae=32766\r\n"
        "IdBasisWae=32766\r\nAutoCloseTimeout=0\r\nExcptSmtpPort=25\r\n\xCE" "dGsOem=2147483647\r\n"
        "RefDateForContractDate=20091217\r\nNewsCheckDate=0\r\nCheckForNewsInterval=1\r\nTimeOfInactivity=300000\r\n\r\n"
        "[Strings]\r\nRebMethodDescription=REB23003-2009\r\nOZFormat=11.22.PPPP\r\nLandesWaeEinheit=DEM\r\n"
        "EuroWaeEinheit=EUR\r\nVertragFormat={*LNR*}-{*MM*}-{*JJJJ*}\r\nAbsender=\r\nBidCompany=\r\nVersion=70\r\n"
        "UserPasswort=\r\nBidHost=https://bidcheck.invalid/service\r\nLktFormat=11.22.33.RR\r\n"
        "UserAdminPassword=Nim#01\r\nRechnungFormat={*%5.5+*}-{*MM*}-{*JJJJ*}\r\nBTFormat=11.22.33.BB.TT\r\n"
        "UserInf=\r\nUserOrt=\r\nExcptSmtpServer=\r\nExcptSmtpMailFrom=\r\nExcptSmtpAccount=\r\n"
        "ExcptSmtpPassword=\r\nProjektFormat={*JJJJ*}-{*MM*}-{*&5.5+*}\r\nExcelBidderColorEven=$00A9A9A9\r\n"
        "ExcelBidderColorOdd=$00DCDCDC\r\nExcelRevisionColor=$0000FFFF\r\n\r\n"
        "[Structs]\r\nOZStepLengthGT=10,10,10,10,10,10,10,10,10,10\r\nLktStepLengthGT=10,10,10,10,10,10,10,10,10,10\r\n"
        "BTStepLengthGT=10,10,10,10,10,10,10,10,10,10\r\nKatOZStepLengthGT=10,10,10,10,10,10,10,10,10,10\r\n"
        "OZAutoNumGT=1,1,1,1,1,1,1,1,1,1\r\nLktAutoNumGT=1,1,1,1,1,1,1,1,1,1\r\nBTAutoNumGT=1,1,1,1,1,1,1,1,1,1\r\n"
        "KatOZAutoNumGT=1,1,1,1,1,1,1,1,1,1\r\nLktGTFormular=,,,,,,,,,\r\nLktGTFormularAuto=0,0,0,0,0,0,0,0,0,0\r\n"
        "Urtextpasswort=||\r\nAnzeigeWae=0\r\nBasisWae=0\r\n\r\n"
        "[DUVavOptions]\r\nDUVavLktImpUseBEZR=0\r\nDUVavLktImpZeichenstile=1\r\nDUVavLktImpRohbau=1\r\n"
        "DUVavLktImpUpdateAll=1\r\nDUVavLktImpAusbau=1\r\nDUVavLktImpOnlyAssignedFreeStruct=1\r\n"
        "DUVavLktImpAddUserVars=0\r\nDUVavLktImpOnlyVisibleLayer=0\r\nDUVavLktImpUseStructDef=1\r\nPI_String=3,142\r\n\r\n";
    EXPECT_EQ(Saved(), expected);
    struct stat st {};
    stat(File.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0007, 0u);  // it holds passwords: closed to other users
}

TEST_F(SystemFile, FilledSettingsComeBackUnchanged) {
    // The key must be set before the save, which needs it to seal the SQL password.
    setenv("NIM_SETTINGS_KEY", kKeyHex, 1);
    // The database section is written for administrators; without this the SQL values set below
    // would not reach the file.
    SystemInfo()->CurrentUser()->SetIsAdmin(true);
    Sys->RundenWaehrung = false;
    Sys->goREB = false;
    Sys->TraceCategories = {tcAll, tcActions};
    Sys->LoginStyle = lsAllways;
    Sys->EuroFaktor = 2.5;
    Sys->IdGsOem = 77;
    // Single entries in the middle, at the end and at the start of the ten-part lists: a list read
    // one place off would show.
    Sys->OZSchrittweiteGT[3] = 5;
    Sys->LktGTFormular[9] = "form9";
    Sys->LktAutoNumGT[0] = false;
    Sys->Absender = "Office \xE4";
    Sys->sBidCompany = "Bidder";
    // A backslash and a quote have to survive the way texts are written and read back.
    Sys->UserAdminPW = "a\\b\"c";
    Sys->Urtextpasswort = {"one", "", "three"};
    Sys->SetCADProgID("Cad.App");
    Sys->CADInterface = ciRevit;
    Sys->CADVersion = cvNewer;
    Sys->SQLHostName = "db";
    Sys->SQLPort = 5432;
    Sys->SQLPassword = "s3cret";
    Sys->ExcelRevisionColor = 0x00123456;
    Sys->DUVavLktImpParams.DUVavLktImpUseStructDef = usdFreeStruct;
    Sys->RebMethodDescription = qdmNONE;
    Sys->YOfficeGUIDConvert = true;
    const std::string first = Saved();
    // Neither the plain password nor the key may stand anywhere in the file; the sealed form
    // carries its own mark in front.
    EXPECT_EQ(first.find("s3cret"), std::string::npos);
    EXPECT_NE(first.find("Password={AES256GCM}"), std::string::npos);
    EXPECT_EQ(first.find(kKeyHex), std::string::npos);

    SystemInfo()->Init();
    Sys->Load(dkSys);
    EXPECT_FALSE(Sys->RundenWaehrung);
    EXPECT_EQ(Sys->TraceCategories, (TTraceCategories{tcAll, tcActions}));
    EXPECT_EQ(Sys->UserAdminPW, "a\\b\"c");
    EXPECT_EQ(Sys->Urtextpasswort[2], "three");
    EXPECT_EQ(Sys->CADProgID(), "Cad.App");
    EXPECT_EQ(Sys->CADInterface, ciRevit);
    EXPECT_EQ(Sys->SQLPassword, "s3cret");
    EXPECT_EQ(Sys->LktGTFormular[9], "form9");
    EXPECT_EQ(Sys->RebMethodDescription, qdmNONE);
    EXPECT_EQ(Sys->DUVavLktImpParams.DUVavLktImpUseStructDef, usdFreeStruct);
    const std::string second = Saved();
    // Only the sealed password differs (a fresh nonce each time).
    auto withoutPassword = [](std::string text) {
        const size_t at = text.find("Password={AES256GCM}");
        return text.erase(at, text.find("\r\n", at) - at);
    };
    EXPECT_EQ(withoutPassword(second), withoutPassword(first));
}

TEST_F(SystemFile, OddValuesFollowTheirRules) {
    // Keys are found whatever section they stand in, which is why SQL, VAT and colour settings can
    // sit together under [Other].
    Load("[Globals]\r\nConfigTyp=Sys\r\n[Strings]\r\nUserInf=Office\r\nUserOrt=Town\r\nEuroWaeEinheit=DEM\r\n"
         "UserAdminPassword=\r\nUserAdminPW=plain\r\n[Structs]\r\nOZStepLengthGT=5,,7\r\nUrtextpasswort=a|b\r\n"
         "[Other]\r\nPort=1433\r\nUser=sa\r\nMwstNeuDatum=20000101\r\nMwstNeu=20\r\nMwst=7\r\n"
         "TraceCategories=tcDBRead,noSuchName\r\nExcelBidderColorOdd=clNoColour\r\nRundenWaehrung=\r\n");
    // With no Absender in the text, UserInf and UserOrt are joined with a comma and a blank, and
    // UserInf is emptied. The company has no value of its own either and takes the same text.
    EXPECT_EQ(Sys->Absender, "Office, Town");
    EXPECT_EQ(Sys->UserInf, "");
    EXPECT_EQ(Sys->sBidCompany, "Office, Town");
    // DEM is not accepted as the unit of the euro amounts and becomes EUR.
    EXPECT_EQ(Sys->EuroWaeEinheit, "EUR");
    // An empty UserAdminPassword gives way to the key UserAdminPW; the installation default comes
    // in when that yields nothing either.
    EXPECT_EQ(Sys->UserAdminPW, "plain");
    EXPECT_EQ(Sys->OZSchrittweiteGT[0], 5);
    // In "5,,7" the empty place counts as 0, while the places after the end of the list keep their
    // default of 10.
    EXPECT_EQ(Sys->OZSchrittweiteGT[1], 0);
    EXPECT_EQ(Sys->OZSchrittweiteGT[2], 7);
    EXPECT_EQ(Sys->OZSchrittweiteGT[3], 10);
    EXPECT_EQ(Sys->Urtextpasswort[1], "b");
    // One separator fills two of the three passwords and leaves the third empty.
    EXPECT_EQ(Sys->Urtextpasswort[2], "");
    EXPECT_EQ(Sys->SQLPort, 1433);
    EXPECT_EQ(Sys->SQLUser, "sa");
    EXPECT_EQ(Sys->MwstNeu, 20);
    EXPECT_EQ(Sys->Mwst, 7);  // the host's today (0) lies before the date
    // A name the set does not know is skipped and the known ones stay.
    EXPECT_EQ(Sys->TraceCategories, (TTraceCategories{tcDBRead}));
    EXPECT_EQ(Sys->ExcelBidderColorOdd, 0x00DCDCDC);
    // An empty value does not count as false: rounding stays on, as by default.
    EXPECT_TRUE(Sys->RundenWaehrung);
}

// A colour reads from its name in any letter case, from "$" and hex digits or a decimal number;
// anything else leaves the colour as it was.
TEST_F(SystemFile, ColoursReadFromNamesAndNumbers) {
    struct Case {
        const char* Text;
        TColor Expected;
    };
    const Case cases[] = {
        {"clRed", 0x000000FF},       {"CLRED", 0x000000FF},   {"clBlue", 0x00FF0000},
        {"clWhite", 0x00FFFFFF},     {"clBlack", 0},          {"clBtnFace", static_cast<TColor>(0xFF00000F)},
        {"clNone", 0x1FFFFFFF},      {"$00123456", 0x00123456}, {"$FF000005", static_cast<TColor>(0xFF000005)},
        {"255", 255},                {"clRedish", 0x0000FFFF}, {"red", 0x0000FFFF},
        {"$12G4", 0x0000FFFF},
    };
    for (const Case& c : cases) {
        // Each row starts from the default 0x0000FFFF because Load calls Init. That value is
        // therefore the result where the text is refused as a whole: "clRedish" is not taken for
        // clRed, and "$12G4" does not yield the 12 in front of the G.
        Load(std::string("[Globals]\r\nConfigTyp=Sys\r\n[Other]\r\nExcelRevisionColor=") + c.Text + "\r\n");
        EXPECT_EQ(Sys->ExcelRevisionColor, c.Expected) << c.Text;
    }
    // What is written stays the hex form.
    Load("[Globals]\r\nConfigTyp=Sys\r\n[Other]\r\nExcelRevisionColor=clRed\r\n");
    EXPECT_NE(Saved().find("ExcelRevisionColor=$000000FF\r\n"), std::string::npos);
}

TEST_F(SystemFile, OtherTypeLoadsNothingButThePostProcessing) {
    Load("[Globals]\r\nConfigTyp=User\r\n[Strings]\r\nOZFormat=1.2\r\nUserInf=x\r\n");
    // The text is of type User, so its OZFormat of 1.2 is passed over and the default stands.
    EXPECT_EQ(Sys->OZFormat, "11.22.PPPP");
    EXPECT_EQ(Sys->UserInf, "");
}

TEST_F(SystemFile, RoundingSwitchedBackOnRemovesItsKey) {
    Sys->RundenWaehrung = false;
    // Only the departure from the default is written: false puts the key at the top of [Flags],
    // true takes it out again.
    EXPECT_NE(Saved().find("[Flags]\r\nRundenWaehrung=0\r\n"), std::string::npos);
    Sys->RundenWaehrung = true;
    EXPECT_EQ(Saved().find("RundenWaehrung"), std::string::npos);
    Sys->RundenWaehrung = false;
    // Memory says false and the file has no key. Loading without Init still gives true, so a
    // missing key means the default and not "leave as it is".
    Sys->Load(dkSys);
    EXPECT_TRUE(Sys->RundenWaehrung);
}

TEST_F(SystemFile, DatabaseSettingsAreForAdministratorsOnly) {
    WriteFile(File, "[SQL]\r\nHostName=kept\r\nPassword=" + EscapeSettingText(ScrambleString("legacy")) + "\r\n");
    Sys->Load(dkSys);  // no ConfigTyp: nothing read
    EXPECT_EQ(Sys->SQLHostName, "");
    // The argument is complete before WriteFile is entered, so the old content is read before the
    // file is overwritten.
    WriteFile(File, "[Globals]\r\nConfigTyp=Sys\r\n" + ReadFile(File));
    Sys->Load(dkSys);
    EXPECT_EQ(Sys->SQLHostName, "kept");
    EXPECT_EQ(Sys->SQLPassword, "legacy");  // the old scrambled form still reads
    Sys->SQLHostName = "changed";
    // The save keeps the [SQL] section of the file for this user, although the host name in memory
    // has changed.
    const std::string text = Saved();  // not an administrator
    EXPECT_NE(text.find("[SQL]\r\nHostName=kept\r\n"), std::string::npos);

    SystemInfo()->CurrentUser()->IsSuperUser = true;
    // The error comes before the file is replaced, so the old host name is still there afterwards.
    EXPECT_THROW(Saved(), ESettingsSecretError);  // no key to seal the password with
    EXPECT_NE(ReadFile(File).find("HostName=kept"), std::string::npos);
    setenv("NIM_SETTINGS_KEY", kKeyHex, 1);
    const std::string sealed = Saved();
    EXPECT_NE(sealed.find("HostName=changed"), std::string::npos);
    // With a key present the save writes the sealed form in place of the scrambled one, which must
    // not stay behind in the file.
    EXPECT_EQ(sealed.find(EscapeSettingText(ScrambleString("legacy"))), std::string::npos);
}

TEST_F(SystemFile, ValuesThatCannotBeReadAreKeptAndTheRestIsRead) {
    setenv("NIM_SETTINGS_KEY", kKeyHex, 1);
    // Sealed while the key is set and loaded after it is gone, so the read meets a password it
    // cannot open.
    const std::string sealed = SealPassword("db-secret");
    unsetenv("NIM_SETTINGS_KEY");
    HostFunctions = std::make_shared<RefusingHost>();
    ModulDependentFunctions = HostFunctions;
    SystemInfo()->CurrentUser()->IsSuperUser = true;  // the database section is written
    ASSERT_NO_THROW(Load("[Globals]\r\nConfigTyp=Sys\r\n[Flags]\r\nRundenWaehrung=nein\r\n[Numerics]\r\n"
                         "EuroWaeGenauigkeit=zwei\r\nIdBasisWae=978\r\n[Structs]\r\nCADInterface=x\r\n[SQL]\r\n"
                         "Password=" + sealed + "\r\nHostName=db\r\n"));
    // A password that cannot be opened is empty in memory and does not stop the load: the host
    // name on the line after it is still read.
    EXPECT_EQ(Sys->SQLPassword, "");
    EXPECT_TRUE(Sys->RundenWaehrung);
    EXPECT_EQ(Sys->IdBasisWae, 978);
    EXPECT_EQ(Sys->SQLHostName, "db");
    const std::string saved = Saved();
    // A save writes these values back in their own words rather than as defaults. Otherwise a save
    // made while the key is absent would destroy the sealed password. The line ends put around
    // each text in the search tie it to a whole line.
    const std::string kept[] = {"RundenWaehrung=nein", "EuroWaeGenauigkeit=zwei", "CADInterface=x", "Password=" + sealed};
    for (const std::string& line : kept)
        EXPECT_NE(saved.find("\r\n" + line + "\r\n"), std::string::npos) << line;
}

// Lines ahead of every section belong to none: a save drops them, so a read takes nothing from
// them and the value of the section is the one read, before and after a save.
TEST_F(SystemFile, KeysAheadOfEverySectionAreNotRead) {
    // Both settings stand twice, once ahead of the sections and once inside one. Had the first
    // lines counted, the number would be 5 and the password "ahead".
    Load("IdBasisWae=5\r\nUserAdminPassword=ahead\r\n[Globals]\r\nConfigTyp=Sys\r\n[Numerics]\r\n"
         "IdBasisWae=978\r\n[Strings]\r\nUserAdminPassword=section\r\n");
    EXPECT_EQ(Sys->IdBasisWae, 978);
    EXPECT_EQ(Sys->UserAdminPW, "section");
    const std::string saved = Saved();
    EXPECT_EQ(saved.find("ahead"), std::string::npos);
    // Loading the saved text again shows that the save did not change which value is read.
    Load(saved);
    EXPECT_EQ(Sys->IdBasisWae, 978);
    EXPECT_EQ(Sys->UserAdminPW, "section");
}

// A setting at its default is written by removing its key. The settings are read whatever their
// section, so the key goes from every section: else another of its lines would be read after the save.
TEST_F(SystemFile, AKeyASaveRemovesGoesFromEverySection) {
    Load("[Globals]\r\nConfigTyp=Sys\r\n[Flags]\r\nRundenWaehrung=1\r\n[Flags]\r\nRundenWaehrung=0\r\n"
         "[Structs]\r\nCADInterface=0\r\n[Strings]\r\nCADInterface=2\r\nRebMethodDescription=x\r\n");
    // The first line found counts: RundenWaehrung=1 before 0, CADInterface=0 before 2. Both are
    // defaults, so the save takes the keys out. If it removed just the first of each, the reload
    // would find 0 and 2.
    EXPECT_TRUE(Sys->RundenWaehrung);
    EXPECT_EQ(Sys->CADInterface, ciNone);
    const std::string saved = Saved();
    EXPECT_EQ(saved.find("RundenWaehrung"), std::string::npos);
    EXPECT_EQ(saved.find("CADInterface"), std::string::npos);
    // A key the save moves to another section stays there.
    EXPECT_NE(saved.find("[Strings]\r\nRebMethodDescription="), std::string::npos);
    Load(saved);
    EXPECT_TRUE(Sys->RundenWaehrung);
    EXPECT_EQ(Sys->CADInterface, ciNone);
}

// A key the save moves from its old section to its own is found there only: another section that
// names it before its own would otherwise be read after the save.
TEST_F(SystemFile, AKeyASaveMovesIsLeftOnlyWhereItIsWritten) {
    Load("[Globals]\r\nConfigTyp=Sys\r\n[Numerics]\r\nRebMethodDescription=REB23003-1979\r\n"
         "[Other]\r\nRebMethodDescription=\r\nKept=1\r\n");
    // The first of the two lines is read. Its place after the save is [Strings], and an empty line
    // left in [Other] would then come first and hide it.
    EXPECT_EQ(Sys->RebMethodDescription, qdm23003_1979);
    const std::string saved = Saved();
    // Just the moved key leaves the section; the unknown key beside it stays.
    EXPECT_NE(saved.find("[Other]\r\nKept=1\r\n"), std::string::npos);
    Load(saved);
    EXPECT_EQ(Sys->RebMethodDescription, qdm23003_1979);
}

// A text of the old record with line breaks stays one value: it adds no key to the file.
TEST_F(SystemFile, LineBreaksInTextsOfTheOldRecordAddNoKeys) {
    // A record is told by its exact size, so even this nearly empty one has to be filled up to it
    // with zero bytes.
    std::string r(kSyskonSystemRecordSize, '\0');
    PutText(r, 3, "X\r\nUserAdminPassword=owned");
    WriteFile(File, r);
    Sys->Load(dkSys);
    // The carriage return and the line feed each become a blank, hence the two blanks.
    EXPECT_EQ(Sys->Absender, "X  UserAdminPassword=owned");
    Saved();
    // The text form is what matters here: had the line break been written out, this reload would
    // find a second key and take "owned" as the admin password.
    SystemInfo()->Init();
    Sys->Load(dkSys);
    EXPECT_EQ(Sys->UserAdminPW, kDefaultAdminPassword);
    EXPECT_EQ(Sys->Absender, "X  UserAdminPassword=owned");
}

TEST_F(SystemFile, OldRecordIsReadFromItsFixedLayout) {
    // Zero bytes stand for an empty text or the number 0; the tests below set single fields at
    // their fixed offsets.
    std::string r(kSyskonSystemRecordSize, '\0');
    PutText(r, 0, "65");
    PutText(r, 3, "Old Office");
    // These fields are 11 characters wide, without a length byte and padded with blanks. Blanks
    // are trimmed on both sides, so " pw2       " reads as "pw2".
    r.replace(84, 11, "pw1        ");
    r.replace(95, 11, " pw2       ");
    const double mwst = 16.0, tiny = 1e-20, faktor = 1.95583;
    Put(r, 128, &mwst, 8);
    Put(r, 136, &tiny, 8);
    r[145] = 2;
    PutText(r, 146, "DEM");
    // The unit of the euro amounts follows the same rule as in the text form: DEM turns into EUR.
    PutText(r, 151, "DEM");
    Put(r, 160, &faktor, 8);
    r[170] = 1;
    const int32_t adr = 4711;
    Put(r, 171, &adr, 4);
    PutText(r, 299, "1.2.3");
    // Stored as signed 16-bit numbers: the language -2 has to arrive as -2 in the wider field, not
    // as 65534.
    const int16_t step = 5, sprache = -2, reb = 2;
    Put(r, 334, &step, 2);
    r[646] = 1;
    Put(r, 662, &sprache, 2);
    r[666] = 2;
    Put(r, 667, &reb, 2);
    r[670] = 0;
    WriteFile(File, r);
    Sys->Load(dkSys);
    EXPECT_EQ(Sys->Version, "65");
    EXPECT_EQ(Sys->Absender, "Old Office");
    // The record's company field is empty, so the company takes the sender's text.
    EXPECT_EQ(Sys->sBidCompany, "Old Office");
    EXPECT_EQ(Sys->Urtextpasswort[0], "pw1");
    EXPECT_EQ(Sys->Urtextpasswort[1], "pw2");
    EXPECT_EQ(Sys->Mwst, 16.0);
    EXPECT_EQ(Sys->Baukostenindex, 0.0);  // out of the plausible range
    EXPECT_EQ(Sys->LoginStyle, lsAllways);
    EXPECT_EQ(Sys->EuroWaeEinheit, "EUR");
    EXPECT_EQ(Sys->EuroFaktor, faktor);
    EXPECT_TRUE(Sys->RundenWaehrung);
    EXPECT_EQ(Sys->IdAdrAN, 4711);
    EXPECT_EQ(Sys->OZFormat, "1.2.3");
    EXPECT_EQ(Sys->OZSchrittweite, 5);
    // Both switches are off by default, so it is the record that turns them on.
    EXPECT_TRUE(Sys->useKatCode);
    EXPECT_TRUE(Sys->useKatOZ);
    EXPECT_EQ(Sys->DatenSprache1, -2);
    EXPECT_EQ(Sys->CADInterface, ciCorvid);
    EXPECT_EQ(Sys->REBVersion, 2);
    EXPECT_FALSE(Sys->goREB);
    EXPECT_EQ(Sys->UserAdminPW, kDefaultAdminPassword);  // empty in the record

    // The same size with a [Globals] line is text.
    std::string text = "[Globals]\r\nConfigTyp=Sys\r\nVersion=71\r\n";
    // Brought to the record's exact length, so that the size alone would speak for the old form.
    text.resize(kSyskonSystemRecordSize, ' ');
    WriteFile(File, text);
    Sys->Load(dkSys);
    EXPECT_EQ(Sys->Version, "71");
}

// A project counter written while the system file is still the old record stands beside every
// setting of the record: the record becomes the settings text first.
TEST_F(SystemFile, ACounterOverTheOldRecordKeepsEverySetting) {
    std::string r(kSyskonSystemRecordSize, '\0');
    PutText(r, 0, "65");
    PutText(r, 3, "Old Office");
    // Three password fields of 11 characters each, 33 in all: the first is filled, the other two
    // are blank.
    r.replace(84, 33, "pw1        " + std::string(22, ' '));
    const double mwst = 19.0, index = 112.5, faktor = 13.7603;
    Put(r, 128, &mwst, 8);
    Put(r, 136, &index, 8);
    r[145] = 1;
    PutText(r, 146, "ATS");
    PutText(r, 151, "EUR");
    r[156] = 3;
    r[158] = 1;
    Put(r, 160, &faktor, 8);
    r[168] = 30;
    r[170] = 0;  // amounts not rounded: a key of its own in the text
    const int32_t adr = 4711;
    Put(r, 171, &adr, 4);
    PutText(r, 175, "V-{*LNR*}");
    PutText(r, 206, "R-{*LNR*}");
    PutText(r, 237, "1.22.RRR");
    PutText(r, 268, "11.BB");
    PutText(r, 299, "1.2.3");
    const int16_t step = 5, sprache = 43, reb = 2;
    Put(r, 334, &step, 2);
    PutText(r, 340, "https://bid.invalid/old");
    PutText(r, 596, "Old Company");
    r[646] = 1;
    PutText(r, 648, "secret");
    Put(r, 662, &sprache, 2);
    r[666] = 2;
    Put(r, 667, &reb, 2);
    r[669] = 3;
    struct Case {
        const char* Name;
        std::function<void(TSysConfig&)> Count;
        int32_t Counter;
    };
    // The record can be met first by setting the counter or by drawing from it, so both ways are
    // run. It holds no number of its own, so a lone draw starts at 1.
    const Case cases[] = {
        {"set, then drawn",
         [](TSysConfig& sys) {
             sys.SetProjektCounter(41);
             EXPECT_EQ(sys.NextProjektCounter(), 42);
         },
         42},
        {"drawn", [](TSysConfig& sys) { EXPECT_EQ(sys.NextProjektCounter(), 1); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Load(r);
        ASSERT_EQ(Sys->Absender, "Old Office");
        // Taken after the record is read and before the counter is touched: the state the
        // converted file has to reproduce.
        const std::string before = Settings();
        c.Count(*Sys);
        const std::string file = ReadFile(File);
        // rfind with position 0 matches at the start alone, so this asks whether the file now
        // begins as settings text.
        EXPECT_EQ(file.rfind("[Globals]\r\nConfigTyp=Sys\r\n", 0), 0u) << file;
        EXPECT_NE(file.find("ProjektCounter=" + std::to_string(c.Counter) + "\r\n"), std::string::npos) << file;
        // From the defaults, the file alone brings every setting back.
        SystemInfo()->Init();
        Sys->Load(dkSys);
        // Comparing the complete text catches any written setting lost in the conversion; the
        // single checks after it name a few that matter most.
        EXPECT_EQ(Settings(), before);
        EXPECT_EQ(Sys->Absender, "Old Office");
        EXPECT_EQ(Sys->sBidCompany, "Old Company");
        EXPECT_EQ(Sys->UserAdminPW, "secret");
        EXPECT_FALSE(Sys->RundenWaehrung);
        EXPECT_EQ(Sys->ProjektCounter(), c.Counter);
    }
}

TEST_F(SystemFile, StreamFormLeavesOutEmptyValuesAndTheIniExtras) {
    TMemoryStream stream;
    Sys->WriteToStream(stream, "Sys");
    const std::string text(stream.View());
    // The stream form has its own order and starts with [RunOnce], without the [Globals] header of
    // the file.
    EXPECT_EQ(text.rfind("[RunOnce]\r\nYOfficeGUIDConvert=0\r\n[Flags]\r\nRoundInput=0\r\n", 0), 0u) << text;
    EXPECT_EQ(text.find("Absender="), std::string::npos);
    EXPECT_EQ(text.find("ContinueOnException"), std::string::npos);
    EXPECT_EQ(text.find("[Globals]"), std::string::npos);
    EXPECT_EQ(text.find("[SQL]"), std::string::npos);
    // CADInterface and CADVersion appear here even at 0, while the file leaves them out at their
    // defaults.
    EXPECT_NE(text.find("[Structs]\r\nCADInterface=0\r\nCADVersion=0\r\nUrtextpasswort=||\r\n"), std::string::npos);
    EXPECT_NE(text.find("PI_String=3,142\r\n"), std::string::npos);
    TMemoryStream none;
    // A type other than the object's own writes nothing at all, not even a header.
    Sys->WriteToStream(none, "User");
    EXPECT_EQ(none.Size(), 0);
}

TEST_F(SystemFile, CadProgramIdResetsInterfaceOnlyWhenItChanges) {
    Sys->SetCADProgID("A");
    Sys->CADInterface = ciRevit;
    // Setting the same id again keeps the chosen interface; a different id puts it back to ciNone.
    Sys->SetCADProgID("A");
    EXPECT_EQ(Sys->CADInterface, ciRevit);
    Sys->SetCADProgID("B");
    EXPECT_EQ(Sys->CADInterface, ciNone);
}

// A save whose new file cannot take the old one's group and bits (its status, read last in the save,
// cannot be read) keeps the old file and names what failed, not a failed read of a device.
TEST_F(SystemFile, ASaveWhoseNewFileCannotTakeTheOldOnesAccessSaysSo) {
    using file_faults::Kind;
    // Leaves a file in place, because the step under test copies the access of an existing one.
    const std::string old = Saved();
    file_faults::ResetCounts();
    Sys->Save(dkSys);
    // The number of status calls in one save over an existing file. The same save is repeated
    // below, so this number also picks out its last call.
    const int stats = file_faults::Count(Kind::Stat);
    ASSERT_GE(stats, 1);
    Sys->Absender = "Changed";
    // Caught by hand because the text of the error is compared, not just its type.
    try {
        file_faults::Scoped fault(Kind::Stat, stats);
        Sys->Save(dkSys);
        ADD_FAILURE() << "saved";
    } catch (const ENimConfigError& e) {
        EXPECT_EQ(e.Message(), SysErrorMessage(ERROR_FILE_ACCESS_NOT_SET));
    }
    EXPECT_EQ(ReadFile(File), old);
}

// The counter's lock made by the first draw or save, before the system file it serves, takes what
// that file will take: the group of the folder (which root can give it) and 660 less the umask, so
// that whoever may write the system file may take the lock.
TEST_F(SystemFile, TheCountersLockMadeBeforeTheSystemFileTakesWhatThatWillTake) {
    // The destructor puts the old mask back on every way out, including the early return of a
    // failed ASSERT. With 002 the mode 660 stays whole, since the mask takes bits from others
    // alone.
    const struct TMask {
        mode_t Old = umask(002);
        ~TMask() { umask(Old); }
    } mask;
    constexpr gid_t kGroup = 64100;
    // Without root the folder cannot be handed to a foreign group, so the group is checked for
    // root alone and the mode in either case.
    const bool root = geteuid() == 0;
    const std::string sys = SystemPath + "SYS", lock = sys + "/" + kSystemLockFile;
    std::filesystem::create_directories(sys);
    for (const bool draw : {true, false}) {
        SCOPED_TRACE(draw ? "a draw" : "a save");
        std::filesystem::remove(File);
        // Both files go, so each round has to make the lock with no system file to take the access
        // from.
        std::filesystem::remove(lock);
        if (root) {
            // An owner of -1 leaves the owner as it is and changes the group alone.
            ASSERT_EQ(chown(sys.c_str(), static_cast<uid_t>(-1), kGroup), 0);
        }
        if (draw) Sys->NextProjektCounter();
        else Sys->Save(dkSys);
        for (const std::string& file : {lock, File}) {
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
            // The mask 07777 covers the set-id and sticky bits as well, so none of them may be set
            // either.
            EXPECT_EQ(st.st_mode & 07777, 0660u) << file;
            if (root) {
                EXPECT_EQ(st.st_gid, kGroup) << file;
            }
        }
    }
}
