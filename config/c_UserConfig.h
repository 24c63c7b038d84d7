#pragma once
// The settings of the user logged on to the data environment, kept in USER/<user>/Y_User.ini (or an
// older 524-byte record, or a sectioned text in a stream); each program of the family keeps its
// window placement in its own section "ModulOptions<module>". Also the program's temporary folder.

#include "config/c_Configurations.h"
#include "dbkernel/YTypen.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

NIM_ENUM(TUIOnEdit, oeNone, oeTree, oeListe, oeMaske, oeFremdMaske)
NIM_ENUM(TShowCharOption, scoShowCRLF, scoShowTab, scoShowSpc, scoShowBmCode)
using TShowCharOptions = TSet8<TShowCharOption>;

// The bill-of-quantities checks. No file names them but the user file, which stores check sets by
// name: the names are chosen here once ("ckNONE", then "ck01" to "ck48"); a stored name that is
// none of them is skipped.
inline constexpr int kLvCheckKindCount = 49;
using TLvCheckKind = uint8_t;
using TLvCheckKinds = uint64_t;  // bit n = check kind n
inline constexpr TLvCheckKind ckNONE = 0;
std::string LvCheckKindName(TLvCheckKind kind);
std::string LvCheckKindsToStr(TLvCheckKinds kinds);
TLvCheckKinds StrToLvCheckKinds(std::string_view text);
// Kinds 1..48.
inline constexpr TLvCheckKinds kAllLvChecks = ((uint64_t{1} << kLvCheckKindCount) - 1) & ~uint64_t{1};

// The old user record: 524 bytes.
inline constexpr int64_t kSyskonUserRecordSize = 524;
// The main window's size before the program has placed it (no screen is read here).
inline constexpr int32_t kDefaultScreenWidth = 1920;
inline constexpr int32_t kDefaultScreenHeight = 1080;

class TUserConfig : public TBaseConfig {
public:
    static constexpr const char* SingletonName = "TUserConfig";

    std::string FileName() const override { return GetUserConfigFileName(); }
    // Fresh defaults, then the new user's file.
    void CurrentUserChanged() override;
    void Init2() override { SetDefaults(); }
    void ReadFromStream(TStream& stream) override;
    void WriteToStream(TStream& stream, const std::string& configTyp) override;
    void WriteToIni(TCustomIniFile& ini, const std::string& configTyp) override;

    // This program's temporary folder: "~<edition>-<uid>/" (or "~NIM-<uid>/") in the temporary
    // folder, mode 0700, owned by the process's user; never a symbolic link.
    const std::string& TempDir() const { return FTempDir; }
    // The folder made or checked; ENimConfigError when a folder of that name is not the user's own.
    static std::string GetTempDirName();
    // Removes the temporary folder unless another instance was running at start-up or the switch
    // "SkipInstanceCheck" is given; a folder that is not the user's own is left alone.
    void RemoveTempDir();

    // The settings text this class writes for the old user record `record` read over the defaults: the
    // record converted, for the save of another class into a user file that is still the record.
    static std::string OldRecordAsText(std::string_view record);

    // False (and no change) for a kind above 63.
    bool GetLvCheckActive(int kind) const;
    void SetLvCheckActive(int kind, bool active);
    TLvCheckKinds KnownLvChecks() const { return FKnownLvChecks; }

    bool ShowInfoStatus = true, FractalValues = false, NoAufmasssperre = false, AllwaysMaximized = false, ButFlat = true,
         UseUndoRedo = true, HiddenMenu = false, FixDockSize = true, DblClk2Edit = false, Splitter = false,
         SaveOpenWindows = true, ShortContextMenu = true, UPosFromKat = false, saveZeile = true, SaveDesktops = false,
         AllwaysOwnBP = false, HideNav = false, HideKopf = false, SaveFeldOnEscape = true, SubMenus = false,
         coolBarAutoArrange = true, ButStatic = false, LockControlAlt = false, ShowBmpInTree = true, savePos = true,
         ShowAllTextChar = true, AnfuegenNext = true, DirectEdit = true, HideStatus = false, CoolBarShowText = true,
         NextRawOnEnter = true, UseDBDOffline = false, UseDBDBIMOffline = false, UseHBOOffline = false,
         ListeScrollTrack = true, LVCheck4Print = true;
    uint8_t SelektionsModus = 1, WindowsKeys = 1, LineBreak = 0;
    char AllCAD = 'A';
    int16_t NavWidth1 = -1, NavWidth2 = -1;
    std::string BidUserID;
    // Kept in clear text for the family's other programs: never log or show it.
    std::string BidPassword;
    std::string cdrDatei = "standard";
    int32_t AnzeigeWaehrung = 0;
    std::string Objektvorgabe;
    bool ShowQuickInfo = true;
    int32_t DBDXMLVersion = 2;
    TUIOnEdit UIonEdit = oeFremdMaske;
    std::string Favorites, BarFile;
    bool BarConfigToDesktop = true, UseLargeIcons = false, BarCustomizing = false, SaveOnlyDockPanel = false,
         ClassicMenuConvert = false;
    TShowCharOptions ShowCharOptions{};
    bool StandardBarCustomizing = false, FullStdBarCustomizeDlg = false;
    int32_t HintTimeLow = 500, HintTimeHigh = 5000, HintTimeMiddle = 2500, HintDuration = 1;
    bool NewOptionsDialog = true, Main_goNeuheitenOnce = false;
    int32_t Main_Language = 49;
    bool Main_WMaxi = true;
    int32_t Main_WPX = 0, Main_WPY = 0, Main_WPW = kDefaultScreenWidth, Main_WPH = kDefaultScreenHeight;
    std::string lastAccess_LastUser = "(leer)", Jingle_File;
    bool Jingle_go = false;
    std::string DataPrintPath;
    int32_t DataPrintSelection = 0, lastAccess_Date = 0, lastAccess_Time = 0, UserCounter = 0;
    bool UseLmxConverter = true, DisableUndoWhileImport = false;
    TLvCheckKinds LvCheckActives = kAllLvChecks;
    bool BuildSumAlways = true, HighlightCADItems = false;
    // The service passwords are sealed in the file (c_SettingsSecrets.h): never log or show them.
    std::string DBDBIMOfflineClientUser, DBDBIMOfflineClientPassword, DBDBIMClientPassword, DBDBIMClientUser;
    bool DBDBIMClient = false;
    std::string DBDSBOClientPassword, DBDSBOClientUser, DBDSBOOfflineClientPassword, DBDSBOOfflineClientUser,
        SiradosClientUser, SiradosClientPassword;
    bool UseSiradosOffline = false;
    std::string SiradosServer, HeinzeClientUser, HeinzeClientPassword, CurrencyPriceRegion;
    int32_t UserPreferedTextSize = 10;
    bool ShowStringGrid = true, EditMzKTOnBG = false, IncludeIfcSpaces = false, UseBRepQuantities = false;
    double ChromiumZoomPctHeinze = 100.0, ChromiumZoomPctOrca = 100.0, ChromiumZoomPctSirados = 100.0,
           ChromiumZoomPctStlbBAU = 100.0, ChromiumZoomPctDBD = 100.0;

    // A list the host keeps while the object lives (made empty at allocation, never stored).
    TStrings* SyncCache() const { return FSyncCache.get(); }

protected:
    void AllocResources() override;
    void FreeResources() override;
    void BuildTree() override {}
    // The user record, and the machine record, over which a save of the type "Machine" (a type line
    // alone) leaves the file as it is, for the machine configuration to convert.
    int64_t OldRecordSize(const std::string& configTyp) const override;
    std::optional<std::string> OldRecordText(const std::string& configTyp, std::string_view record) const override;
    // The defaults of the settings, then the temporary folder.
    void SetDefaults() override;
    // dkMachine: machine file; dkUser, dkALL: the user file.
    void LoadKind(TDirectoryKind kind) override;
    // dkMachine: machine file; dkUser, dkALL, dkDefault: the user file.
    void SaveKind(TDirectoryKind kind) override;

private:
    void SetSettingDefaults();
    void ReadOldRecord(std::string_view bytes);
    // The settings of the type "User" into `ini` (WriteToIni without its message).
    void WriteSettings(TCustomIniFile& ini);
    void ReadText(const std::string& bytes);

    std::string FTempDir;
    TLvCheckKinds FKnownLvChecks = kAllLvChecks;
    std::unique_ptr<TStrings> FSyncCache;
};
