/*
 * Checks how the user settings object is stored: fields go out through Save(dkUser) to a real
 * Y_User.ini and come back through Load(dkUser). Most tests either set fields and look at the text
 * from Saved(), or hand text to the fixture's Load() and look at the fields; others check the
 * permission bits, the stream form and the change messages. SystemInfo()->Init() stands before
 * most re-reads, so that what is seen afterwards comes from the file and not from values left in
 * memory. The environment variable NIM_SETTINGS_KEY and the global ProgramKind belong to the whole
 * process, so the fixture puts them back after each test.
 */
#include "config_test_support.h"

#include "config/c_SettingsSecrets.h"
#include "foundation/c_VxIniFiles.h"
#include "foundation/c_nls.h"
#include "platform/streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

using namespace configtest;

namespace {

constexpr const char* kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

class UserFile : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        // The path is set before SystemInfo() is asked for the user object, so that the settings
        // are looked for under SystemPath, where File points.
        UseCommandLinePath(SystemPath);
        User = SystemInfo()->FSyskonUser();
        File = SystemPath + "USER/Standard User/Y_User.ini";
    }
    // Runs after a failed assertion too, so a key or module number set by one test cannot change
    // what the next one reads or writes.
    void TearDown() override {
        unsetenv("NIM_SETTINGS_KEY");
        ProgramKind = kProgramKind;
        ConfigEnvironment::TearDown();
    }
    // Goes through the disk on purpose: the result is the bytes of the file, line ends included.
    // If Save() throws, nothing is read.
    std::string Saved() {
        User->Save(dkUser);
        return ReadFile(File);
    }
    // The file has to be there before the load, which otherwise starts from the template. Init()
    // in between resets the fields, so a key left out of the text shows its default and not the
    // value of an earlier step.
    void Load(const std::string& text) {
        WriteFile(File, text);
        SystemInfo()->Init();
        User->Load(dkUser);
    }
    TUserConfig* User = nullptr;
    std::string File;
};

// Builds "[ck01,ck02,...,ck48]". Numbers below 10 get a leading zero: 9 appends ",ck09" and 10
// appends ",ck10".
std::string AllChecks() {
    std::string text = "[ck01";
    for (int i = 2; i <= 48; ++i) text.append(i < 10 ? ",ck0" : ",ck").append(std::to_string(i));
    return text.append("]");
}

}  // namespace

TEST_F(UserFile, DefaultsAreWrittenByteForByte) {
    // The default of AnzeigeWaehrung is the country code, which is asked for here so that the
    // expected text does not depend on the machine.
    const std::string cc = std::to_string(TVXNLS::DefaultCountryCode());
    const std::string expected =
        "[Globals]\r\nConfigTyp=User\r\n\r\n"
        "[Directories]\r\nObjektvorgabe=\r\n\r\n"
        "[DataPrint]\r\nDataPrintPath=\r\nDataPrintSelection=0\r\n\r\n"
        "[Flags]\r\nShowInfoStatus=1\r\nFractalValues=0\r\nNoCalcLocking=0\r\nAllwaysMaximized=0\r\nButFlat=1\r\n"
        "UseUndoRedo=1\r\nHiddenMenu=0\r\nFixDockSize=1\r\nDblClk2Edit=0\r\nSplitter=0\r\nSaveOpenWindows=1\r\n"
        "ShortContextMenu=1\r\nUPosFromKat=0\r\nsaveZeile=1\r\nsaveDeskops=0\r\nAllwaysOwnBP=0\r\nHideNav=0\r\n"
        "HideKopf=0\r\nSaveFeldOnEscape=1\r\nSubMenus=0\r\ncoolBarAutoArrange=1\r\nButStatic=0\r\nLockControlAlt=0\r\n"
        "ShowBmpInTree=1\r\nsavePos=1\r\nShowAllTextChar=1\r\nAnfuegenNext=1\r\nDirectEdit=1\r\nHideStatus=0\r\n"
        "CoolBarShowText=1\r\nNextRawOnEnter=1\r\nUseDBDOffline=0\r\nUseDBDBIMOffline=0\r\nUseHBOOffline=0\r\n"
        "UseSiradosOffline=0\r\nListeScrollTrack=1\r\nLVCheck4Print=1\r\nShowQuickInfo=1\r\nShowCRLF=1\r\nShowTab=1\r\n"
        "ShowSpc=1\r\nShowBmCode=0\r\nSelektionsModus=1\r\nWindowsKeys=1\r\nLineBreak=0\r\nUIonEdit=4\r\n"
        "UserCounter=0\r\nUseLmxConverter=1\r\nDisableUndoWhileImport=0\r\nNewOptionsDialog=1\r\n"
        "ActiveBoQChecks=" + AllChecks() + "\r\nBoQChecks=" + AllChecks() + "\r\nBuildSumAlways=1\r\n"
        "DBDBIMClient=0\r\nShowStringGrid=1\r\nEditMzKTOnBG=0\r\nIncludeIfcSpaces=0\r\nUseBRepQuantities=0\r\n"
        "ChromiumZoomPctHeinze=100\r\nChromiumZoomPctOrca=100\r\nChromiumZoomPctSirados=100\r\n"
        "ChromiumZoomPctStlbBAU=100\r\nChromiumZoomPctDBD=100\r\n\r\n"
        "[GUI]\r\nAllCAD=A\r\nNavWidth1=-1\r\nNavWidth2=-1\r\nBidUserID=\r\nBidPassword=\r\ncdrDatei=standard\r\n"
        "AnzeigeWaehrung=" + cc + "\r\nFavorites=\r\nBarFile_10=\r\nBarConfigToDesktop=1\r\nUseLargeIcons=0\r\n"
        "BarCustomizing=0\r\nStandardBarCustomizing=0\r\nFullStdBarCustomizeDlg=0\r\nClassicMenuConvert=0\r\n"
        "HintDuration=1\r\nHintTimeLow=500\r\nHintTimeMiddle=2500\r\nHintTimeHigh=5000\r\nDBDSBOClientUser=\r\n"
        "DBDSBOClientPassword=\r\nDBDSBOOfflineClientUser=\r\nDBDSBOfflineOClientPassword=\r\nDBDBIMClientUser=\r\n"
        "DBDBIMClientPassword=\r\nDBDBIMOfflineClientUser=\r\nDBDBIMOfflineClientPassword=\r\nSiradosServer=\r\n"
        "SiradosClientUser=\r\nSiradosClientPassword=\r\nHeinzeClientUser=\r\nHeinzeClientPassword=\r\n"
        "CurrencyPriceRegion=\r\n\r\n"
        "[ModulOptions10]\r\nMain_goNeuheitenOnce=0\r\nMain_Language=49\r\nMain_WMaxi=1\r\nMain_WPX=0\r\nMain_WPY=0\r\n"
        "Main_WPH=1080\r\nMain_WPW=1920\r\nlastAccess_LastUser=(leer)\r\nJingle_File=\r\nJingle_go=0\r\n"
        "lastAccess_Date=0\r\nlastAccess_Time=0\r\n\r\n";
    // Comparing the whole file fixes the order of sections and keys, the CRLF line ends and the
    // blank line after each section. A new key or a changed default has to be entered in the text
    // above.
    EXPECT_EQ(Saved(), expected);
    struct stat st {};
    stat(File.c_str(), &st);
    // Without a login every user of the environment shares it: made as the system file, closed only
    // to users outside the group (it holds a clear-text password).
    const mode_t mask = umask(0);
    // umask() tells the old mask only by setting a new one, so it is 0 for a moment and put back
    // at once. With a mask of 022 the mode expected below is 0660 & ~022 = 0640.
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0660u & ~mask);
}

TEST_F(UserFile, FilledSettingsComeBackUnchanged) {
    // The key must be set before the save, because the client passwords below are sealed and a
    // save that has to seal without a key throws.
    setenv("NIM_SETTINGS_KEY", kKeyHex, 1);
    // The values differ from the defaults, so one that is lost on the way shows up: NavWidth2
    // would come back as -1 and HintTimeMiddle as 2500.
    User->ShowInfoStatus = false;
    User->SaveDesktops = true;
    User->AllCAD = 'Z';
    User->NavWidth2 = 250;
    // The quotation mark inside the value shows that the text is written as it is, neither quoted
    // nor escaped.
    User->BidPassword = "bid\"pw";
    User->HintTimeMiddle = 1234;
    User->UIonEdit = oeListe;
    User->ShowCharOptions.Include(scoShowBmCode);
    User->ShowCharOptions.Exclude(scoShowTab);
    User->SetLvCheckActive(5, false);
    User->HeinzeClientPassword = "heinze-secret";
    User->DBDSBOOfflineClientPassword = "sbo";
    User->ChromiumZoomPctDBD = 125.5;
    User->Main_WPX = 40;
    User->BarFile = "bars.xml";
    const std::string first = Saved();
    EXPECT_EQ(first.find("heinze-secret"), std::string::npos);
    EXPECT_NE(first.find("BidPassword=bid\"pw\r\n"), std::string::npos);  // clear text, as peers read it

    // Without this reset the checks below would pass on the values still in memory, even if Load()
    // read nothing.
    SystemInfo()->Init();
    User->Load(dkUser);
    EXPECT_FALSE(User->ShowInfoStatus);
    EXPECT_TRUE(User->SaveDesktops);
    EXPECT_EQ(User->AllCAD, 'Z');
    EXPECT_EQ(User->NavWidth2, 250);
    EXPECT_EQ(User->HintTimeMiddle, 1234);
    EXPECT_EQ(User->UIonEdit, oeListe);
    EXPECT_TRUE(User->ShowCharOptions.Contains(scoShowBmCode));
    EXPECT_FALSE(User->ShowCharOptions.Contains(scoShowTab));
    EXPECT_FALSE(User->GetLvCheckActive(5));
    // The neighbour of check 5 is still active, so switching one check off touches that check
    // alone.
    EXPECT_TRUE(User->GetLvCheckActive(6));
    EXPECT_EQ(User->HeinzeClientPassword, "heinze-secret");
    EXPECT_EQ(User->DBDSBOOfflineClientPassword, "sbo");
    // 125.5 has an exact binary form, so an exact comparison holds after the trip through text.
    EXPECT_EQ(User->ChromiumZoomPctDBD, 125.5);
    EXPECT_EQ(User->Main_WPX, 40);
    EXPECT_EQ(User->BarFile, "bars.xml");
}

// A sealed password without its key (none, or a key file refused) and a number the host refuses
// are kept as they stand; the keys after them are read, and a save writes them back unchanged.
TEST_F(UserFile, ValuesThatCannotBeReadAreKeptAndTheRestIsRead) {
    // Sealing needs the key; it is taken away again before the load, so that the load meets a
    // sealed value it cannot open.
    setenv("NIM_SETTINGS_KEY", kKeyHex, 1);
    const std::string sealed = SealPassword("geheim");
    unsetenv("NIM_SETTINGS_KEY");
    HostFunctions = std::make_shared<RefusingHost>();
    ModulDependentFunctions = HostFunctions;
    const std::string text = "[Globals]\r\nConfigTyp=User\r\n\r\n[GUI]\r\nHintTimeLow=abc\r\nDBDSBOClientPassword=" +
                             sealed + "\r\nHeinzeClientUser=heinz\r\n\r\n[Flags]\r\nChromiumZoomPctDBD=150\r\n";
    const std::string keyFile = Root + "/common/nim-settings.key";
    // The first round has no key at all, the second a key file whose mode 0644 rules it out. Both
    // must give the same result.
    for (const bool refusedKeyFile : {false, true}) {
        if (refusedKeyFile) {
            WriteFile(keyFile, std::string(kKeyHex) + "\n");
            chmod(keyFile.c_str(), 0644);  // open to others: not used
        }
        ASSERT_NO_THROW(Load(text)) << refusedKeyFile;
        // The two fields hold their defaults, empty and 500, while the file's own text is kept
        // beside them for the save below.
        EXPECT_EQ(User->DBDSBOClientPassword, "");
        EXPECT_EQ(User->HintTimeLow, 500);
        EXPECT_EQ(User->HeinzeClientUser, "heinz");
        EXPECT_EQ(User->ChromiumZoomPctDBD, 150.0);
        const std::string saved = Saved();
        EXPECT_NE(saved.find("\r\nDBDSBOClientPassword=" + sealed + "\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("\r\nHintTimeLow=abc\r\n"), std::string::npos);
        EXPECT_NE(saved.find("\r\nHeinzeClientUser=heinz\r\n"), std::string::npos);
    }
    // With its key the password opens again; a value set since the read is written as it is.
    setenv("NIM_SETTINGS_KEY", kKeyHex, 1);
    // The file still holds the sealed text from the last save of the loop, so a reset and a load
    // are enough to open it, although the refused key file is still there.
    SystemInfo()->Init();
    User->Load(dkUser);
    EXPECT_EQ(User->DBDSBOClientPassword, "geheim");
    unsetenv("NIM_SETTINGS_KEY");
    Load(text);
    // 700 differs from the 500 the field had after the read, so the save writes the new number in
    // place of the kept "abc".
    User->HintTimeLow = 700;
    EXPECT_NE(Saved().find("\r\nHintTimeLow=700\r\n"), std::string::npos);
}

// One file serves several modules: the window values and the tool bar file are stored under names
// that carry the module's number, as in [ModulOptions10] and BarFile_10, and ProgramKind picks the
// number.
TEST_F(UserFile, EachModuleKeepsItsOwnWindowAndToolBars) {
    User->Main_WPX = 10;
    User->BarFile = "ten.xml";
    User->Save(dkUser);
    ProgramKind = 3;
    SystemInfo()->Init();
    User->Load(dkUser);
    EXPECT_EQ(User->Main_WPX, 0);      // nothing stored for module 3 yet
    EXPECT_EQ(User->BarFile, "");
    User->Main_WPX = 30;
    // Module 3 writes to the same file here. Reading 10 and "ten.xml" afterwards shows that its
    // save left the other module's entries in place.
    User->Save(dkUser);
    ProgramKind = kProgramKind;
    SystemInfo()->Init();
    User->Load(dkUser);
    EXPECT_EQ(User->Main_WPX, 10);
    EXPECT_EQ(User->BarFile, "ten.xml");
    Load("[Globals]\r\nConfigTyp=User\r\n[GUI]\r\nBarFile=old.xml\r\n");
    EXPECT_EQ(User->BarFile, "old.xml");  // the older key without a number
}

TEST_F(UserFile, ChecksNewerThanTheStoredListsStartActive) {
    // BoQChecks lists the checks the file knows, ActiveBoQChecks those switched on; a check is
    // active if it is in the second list or missing from the first. So ck02, known but not listed
    // as active, is off, and ck48, in neither list, is on. The name "unknown" is passed over.
    Load("[Globals]\r\nConfigTyp=User\r\n[Flags]\r\nActiveBoQChecks=[ck01,ck03,unknown]\r\nBoQChecks=[ck01,ck02,ck03]\r\n");
    EXPECT_TRUE(User->GetLvCheckActive(1));
    EXPECT_FALSE(User->GetLvCheckActive(2));  // known and switched off
    EXPECT_TRUE(User->GetLvCheckActive(3));
    EXPECT_TRUE(User->GetLvCheckActive(48));  // newer than the file
    // The checks run from 1 to 48. A number outside that range reads as inactive, and setting 70,
    // which has no bit in a 64-bit set, changes nothing.
    EXPECT_FALSE(User->GetLvCheckActive(0));
    EXPECT_FALSE(User->GetLvCheckActive(70));
    User->SetLvCheckActive(70, true);
    EXPECT_FALSE(User->GetLvCheckActive(70));
    EXPECT_EQ(LvCheckKindName(ckNONE), "ckNONE");
    // Names are read without regard to case or to the space after the comma, and each sets the bit
    // of its number: ckNONE is bit 0, CK48 is bit 48.
    EXPECT_EQ(StrToLvCheckKinds("[ckNONE, CK48]"), (uint64_t{1} | (uint64_t{1} << 48)));
    EXPECT_EQ(LvCheckKindsToStr(0), "[]");
}

TEST_F(UserFile, CheckSetsReadBackAsTheyWereRead) {
    struct Case {
        const char* Flags;
        int SwitchedOffBefore;  // a check the host switched off before the file was read again; 0 none
        bool ThirdActive;       // check 3 after the read
    };
    // Either list may be missing. With BoQChecks alone, check 3 is unknown to the file and becomes
    // active, even if it was switched off in memory before. With ActiveBoQChecks alone, every
    // check counts as known, so check 3, which is not listed, is off. With both, check 3 is again
    // unknown and active.
    const Case cases[] = {
        {"BoQChecks=[ck01,ck02]", 0, true},
        {"BoQChecks=[ck01,ck02]", 3, true},  // unknown to the file: active
        {"ActiveBoQChecks=[ck01]", 0, false},
        {"ActiveBoQChecks=[ck02]\r\nBoQChecks=[ck01,ck02]", 5, true},
    };
    for (const Case& c : cases) {
        SystemInfo()->Init();
        if (c.SwitchedOffBefore) User->SetLvCheckActive(c.SwitchedOffBefore, false);
        WriteFile(File, std::string("[Globals]\r\nConfigTyp=User\r\n[Flags]\r\n") + c.Flags + "\r\n");
        User->Load(dkUser);
        // Taken after the first read, as the state that a save and a second read must reproduce.
        // That second read runs without Init(), on top of the values in memory.
        const TLvCheckKinds active = User->LvCheckActives, known = User->KnownLvChecks();
        EXPECT_EQ(User->GetLvCheckActive(3), c.ThirdActive) << c.Flags << " " << c.SwitchedOffBefore;
        User->Save(dkUser);
        User->Load(dkUser);
        EXPECT_EQ(User->LvCheckActives, active) << c.Flags << " " << c.SwitchedOffBefore;
        EXPECT_EQ(User->KnownLvChecks(), known) << c.Flags << " " << c.SwitchedOffBefore;
    }
}

TEST_F(UserFile, OldKeysGoAndOddKeysStay) {
    // Mixes keys that are no longer written with unusual values: "$10" is hexadecimal and gives
    // 16, and of "xyz" AllCAD takes the first character.
    Load("[Globals]\r\nConfigTyp=User\r\n[Flags]\r\nTextDiff=1\r\nDBDXmlOnline=1\r\nUseDBDXml=1\r\n"
         "[ModulOptions10]\r\nlastAccess_Datum=01.01.2000\r\nMain_WPX=$10\r\n[Strings]\r\nTimeManagementToken=t\r\n"
         "[GUI]\r\nHintTimeMiddle=777\r\nAllCAD=xyz\r\n");
    EXPECT_TRUE(User->UseDBDOffline);  // read from the older key
    EXPECT_EQ(User->Main_WPX, 16);
    EXPECT_EQ(User->HintTimeMiddle, 777);
    EXPECT_EQ(User->AllCAD, 'x');
    const std::string text = Saved();
    // The search covers the whole text, so a dropped name may not turn up in any section, nor
    // inside a longer key.
    for (const char* gone : {"TextDiff", "DBDXmlOnline", "UseDBDXml", "lastAccess_Datum", "TimeManagementToken"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
}

// A first save that fails (a password to seal and no settings key) leaves no user file behind, so
// the next load makes it from its template and reads the template's settings.
TEST_F(UserFile, AFailedFirstSaveLeavesTheTemplateToTheNextLoad) {
    WriteFile(SystemPath + "USER/Vorgabe/Y_User.ini", "[Globals]\r\nConfigTyp=User\r\n[GUI]\r\ncdrDatei=vorlage\r\n");
    for (const bool userFolder : {false, true}) {
        if (userFolder) std::filesystem::create_directories(SystemPath + "USER/Standard User");
        // Set again in each round, because Init() and the load have replaced it. No settings key
        // is set in this test, so sealing fails.
        User->DBDSBOClientPassword = "geheim";
        EXPECT_THROW(User->Save(dkUser), ESettingsSecretError);
        // Even an empty or half-written file would count as the user's own at the next load, and
        // the template would be passed over.
        EXPECT_FALSE(std::filesystem::exists(File)) << userFolder;
        SystemInfo()->Init();
        User->Load(dkUser);
        EXPECT_EQ(User->cdrDatei, "vorlage") << userFolder;
        // Takes away the copy the load made from the template, so that the save of the next round
        // is a first save again.
        std::filesystem::remove(File);
    }
}

TEST_F(UserFile, OtherTypeLoadsNothing) {
    // The type in [Globals] is not User, so no key is taken over: ShowInfoStatus=0 is ignored and
    // the default 1 stays.
    Load("[Globals]\r\nConfigTyp=Machine\r\n[Flags]\r\nShowInfoStatus=0\r\n");
    EXPECT_TRUE(User->ShowInfoStatus);
}

TEST_F(UserFile, OldRecordIsReadFromItsFixedLayout) {
    // The old form is one binary block of fixed size, with every field at a fixed offset. Text has
    // its length in the byte before it: 4 at offset 3 for "VORG" at 4, 6 at offset 31 for "layout"
    // at 32.
    std::string r(kSyskonUserRecordSize, '\0');
    const uint16_t cad = 'Q';
    std::memcpy(r.data(), &cad, 2);
    r[2] = 3;
    r[3] = 4;
    r.replace(4, 4, "VORG");
    r[13] = 1;
    // 40000 is above 32767, so it comes back right only if the field is read as unsigned; the -5
    // further down needs a signed read.
    const uint16_t currency = 40000;
    std::memcpy(r.data() + 20, &currency, 2);
    const int16_t nav = -5;
    // Offset 27 is odd, so the number is copied bytewise and not stored through a pointer, which
    // would need an aligned address.
    std::memcpy(r.data() + 27, &nav, 2);
    r[31] = 6;
    r.replace(32, 6, "layout");
    r[307] = 2;
    r.replace(308, 2, "pw");
    r[497] = 0;
    r[503] = 1;
    r[504] = 2;
    WriteFile(File, r);
    User->Load(dkUser);
    EXPECT_EQ(User->AllCAD, 'Q');
    EXPECT_EQ(User->WindowsKeys, 3);
    EXPECT_EQ(User->Objektvorgabe, "VORG");
    EXPECT_TRUE(User->SaveDesktops);
    // The default is 1 and the record holds zero here, so false shows that the value came from the
    // record. The same holds for LVCheck4Print.
    EXPECT_FALSE(User->saveZeile);
    EXPECT_EQ(User->AnzeigeWaehrung, 40000);
    EXPECT_EQ(User->NavWidth1, -5);
    EXPECT_EQ(User->cdrDatei, "layout");
    EXPECT_EQ(User->BidPassword, "pw");
    EXPECT_FALSE(User->LVCheck4Print);
    EXPECT_TRUE(User->NoAufmasssperre);
    EXPECT_EQ(User->UIonEdit, oeListe);
}

TEST_F(UserFile, StreamFormKeepsItsHeadAndLeavesOutEmptyValues) {
    TMemoryStream stream;
    // The stream already holds a section. Its known key is replaced in place, the foreign key
    // Other stays, and the remaining sections are added behind it, without the blank lines of the
    // file form.
    const std::string head = "[Directories]\r\nObjektvorgabe=old\r\nOther=1\r\n";
    stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    User->Objektvorgabe = "new";
    User->WriteToStream(stream, "User");
    const std::string text(stream.View());
    // rfind() with position 0 can match only at the start, so this tests what the text begins
    // with.
    EXPECT_EQ(text.rfind("[Directories]\r\nObjektvorgabe=new\r\nOther=1\r\n[Flags]\r\nShowInfoStatus=1\r\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("DBDXmlVersion=2\r\n"), std::string::npos);
    EXPECT_EQ(text.find("BidUserID="), std::string::npos);
    EXPECT_NE(text.find("[ModulOptions10]\r\n"), std::string::npos);
    // Only empty text is left out; a zero is a value and is written.
    EXPECT_NE(text.find("UserCounter=0\r\n"), std::string::npos);
}

TEST_F(UserFile, WritingTellsTheFormsOfItsOwnTypeOnly) {
    std::vector<uint32_t> received;
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TFormMessage>(
        [&](const void*, const TFormMessage& m) { received.push_back(m.Msg); });
    User->Save(dkUser);
    SystemInfo()->SystemConfig()->Save(dkSys);
    User->WriteToIni(*std::make_unique<TVxMemIniFile>("").get(), "Machine");  // another type: nothing
    // The handler refers to the local vector, so it must be gone before the test ends.
    TMessageManager::DefaultManager().Unsubscribe(id);
    // The order counts as well: the user's save reports first, then the system's, and the write
    // under the type "Machine" adds no message.
    EXPECT_EQ(received, (std::vector<uint32_t>{WM_USERCONFIG_CHANGED, WM_SYSCONFIG_CHANGED}));
}

// The sync cache is the object's own list: made empty with it and never written to the file.
TEST_F(UserFile, TheSyncCacheIsAnEmptyListThatIsNotStored) {
    ASSERT_NE(User->SyncCache(), nullptr);
    EXPECT_TRUE(User->SyncCache()->empty());
    User->SyncCache()->push_back("SyncEntry=1");
    User->Save(dkUser);
    EXPECT_EQ(ReadFile(User->FileName()).find("SyncEntry"), std::string::npos);
    User->Load(dkUser);
    EXPECT_EQ(*User->SyncCache(), TStrings{"SyncEntry=1"});  // loading leaves it alone
}

// A save keeps the bits of the file it replaces: it never narrows those of a file that others may
// read or write, nor widens a file its user keeps to himself.
TEST_F(UserFile, ASaveKeepsTheBitsOfTheFileItReplaces) {
    for (const mode_t mode : {0660, 0664, 0640, 0600}) {
        SCOPED_TRACE(mode);
        WriteFile(File, "[Globals]\r\nConfigTyp=User\r\n");
        // The mode is set by hand, since the one a new file gets depends on the umask.
        ASSERT_EQ(chmod(File.c_str(), mode), 0);
        User->Save(dkUser);
        struct stat st {};
        ASSERT_EQ(stat(File.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode);
        // The text written above has no [GUI] section, so finding one proves that the save
        // replaced the content and did not just leave the file alone.
        EXPECT_NE(ReadFile(File).find("[GUI]"), std::string::npos);
    }
}

// A named user's file holds his own passwords: the copy of the template at his load and his first
// save make it 0600 and his own (not of its folder's group), and a save leaves it no wider. The
// file of the user every process is without a login, which all of them share, is the group's.
TEST_F(UserFile, ANamedUsersFileIsHisAlone) {
    // Sets the umask for this test and puts it back at the end of the scope, also when an ASSERT
    // returns early. With 002 a mode of 0660 stays whole, where 022 would make it 0640.
    const struct TMask {
        mode_t Old = umask(002);
        ~TMask() { umask(Old); }
    } mask;
    constexpr gid_t kGroup = 64100;  // the environment's group, which root can give the folders
    const bool root = geteuid() == 0;
    const std::string named = SystemPath + "USER/Bert/Y_User.ini";
    WriteFile(SystemPath + "USER/Vorgabe/Y_User.ini", "[Globals]\r\nConfigTyp=User\r\n[GUI]\r\ncdrDatei=vorlage\r\n");
    for (const char* folder : {"USER/Bert", "USER/Standard User"}) {
        std::filesystem::create_directories(SystemPath + folder);
        if (root) {
            // An owner of -1 leaves the owner as it is and changes the group alone.
            ASSERT_EQ(chown((SystemPath + folder).c_str(), static_cast<uid_t>(-1), kGroup), 0);
        }
    }
    // The group is compared only as root, since the folders got their group only then: a shared
    // file must have the folder's group, a named user's file that of the process. An ASSERT in
    // here leaves the lambda, not the test.
    const auto expectAccess = [&](const std::string& file, mode_t mode, bool groups, const char* what) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << what;
        EXPECT_EQ(st.st_mode & 0777, mode) << what;
        if (root) {
            EXPECT_EQ(st.st_gid, groups ? kGroup : getegid()) << what;
        }
    };

    SystemInfo()->CurrentUser()->SetName("Bert");  // loads his settings: copied from the template
    ASSERT_EQ(User->FileName(), named);
    EXPECT_EQ(User->cdrDatei, "vorlage");
    expectAccess(named, 0600, false, "the template's copy");
    // With the file gone, the save has to create one and cannot take over the mode of an existing
    // file.
    std::filesystem::remove(named);
    User->Save(dkUser);
    expectAccess(named, 0600, false, "the first save");
    // Whatever the file allowed before, only the owner's bits remain: 0644 and 0640 both end as
    // 0600.
    const struct {
        mode_t Before, After;
    } saves[] = {{0644, 0600}, {0660, 0600}, {0666, 0600}, {0640, 0600}, {0600, 0600}};
    for (const auto& c : saves) {
        ASSERT_EQ(chmod(named.c_str(), c.Before), 0);
        User->Save(dkUser);
        // The mode appears in decimal in the message, so 0644 reads as 420.
        expectAccess(named, c.After, false, ("a save over " + std::to_string(c.Before)).c_str());
    }

    SystemInfo()->CurrentUser()->SetName(kStandardUserName);
    ASSERT_EQ(User->FileName(), File);
    expectAccess(File, 0660, true, "the shared user's template copy");
    std::filesystem::remove(File);
    User->Save(dkUser);
    expectAccess(File, 0660, true, "the shared user's first save");
    // 0664 differs from the 0660 of a new shared file, so the check shows that the old bits were
    // kept and not set afresh.
    ASSERT_EQ(chmod(File.c_str(), 0664), 0);
    User->Save(dkUser);
    expectAccess(File, 0664, true, "a save over the shared user's 0664");
}
