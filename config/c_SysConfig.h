#pragma once
// The settings that are the same for every machine and user of one data environment, kept in
// SYS/Y_System.ini (sections Flags, RunOnce, Numerics, Strings, Structs, SQL, DUVavOptions), an
// older 699-byte record of the same name, or a sectioned text in a stream; and the project
// counter, which lives only in the file.

#include "config/c_Configurations.h"
#include "dbkernel/YTypen.h"
#include "foundation/c_LogHandler.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

NIM_ENUM(TLoginStyle, lsNetwork, lsNever, lsAllways)
NIM_ENUM(TCADInterface, ciNone, ciIntern, ciCorvid, ciCestaro, ciArchiCad, ciMicrostation, ciZAWCadCalc, ciAufmass,
         ciRevit, ciTrossel, ciIfc)
NIM_ENUM(TCadVersion, cvNone, cvCorvid10, cvCorvid11, cvCorvid12, cvCorvid14, cvCorvid15, cvCorvid16, cvCorvid2009,
         cvCorvid2010, cvCorvid2011, cvCorvid2012, cvNewer)
NIM_ENUM(TRoundingType, rtTillV2015, rtCommercial, rtArithmetic)
NIM_ENUM(TGAEBFormat, gf90, gf2000, gfXML, gfXML320, gfXML330, gfUnknown)

// "[tcDBLock,tcStreamLock]": the member names in value order; "[]" for none.
std::string TraceCategoriesToText(TTraceCategories set);
// Names that are no member are skipped; "[" and "]" around the list are optional.
TTraceCategories TraceCategoriesFromText(std::string_view text);

// The lowest supported operating system, for the whole process; read from the settings text only.
struct TSupportOptions {
    static inline bool Enabled = false;
    static inline int32_t MinOSMajor = 10;
    static inline int32_t MinOSMinor = 0;
    static inline int32_t MinOSBuild = 0;
    static void Reset() {
        Enabled = false;
        MinOSMajor = 10;
        MinOSMinor = 0;
        MinOSBuild = 0;
    }
};

// The counter lock: one byte of this file beside the system file. The settings file itself is
// replaced by rename on every write, so it cannot carry a lock that outlives one write.
inline constexpr const char* kSystemLockFile = "Y_System.lck";
// How long a counter waits for the lock before it gives up with ENimConfigError.
inline constexpr int kCounterLockTimeoutMs = 10000;
// The failure of a counter that stands at the largest 32-bit number: it is never stepped past it.
inline constexpr const char* kCounterExhaustedText = "Zaehler am Hoechstwert: keine weitere Nummer";

// The old system record: 699 bytes.
inline constexpr int64_t kSyskonSystemRecordSize = 699;
// The default endpoint of the bid-check service (the host or the settings file names the real one).
inline constexpr const char* kDefaultBidHost = "https://bidcheck.invalid/service";

class TSysConfig : public TBaseConfig {
public:
    static constexpr const char* SingletonName = "TSysConfig";

    std::string FileName() const override { return GetSystemConfigFileName(); }
    // The system file is not watched for changes made by others.
    bool Updated() override { return false; }
    void ReadFromStream(TStream& stream) override;
    void WriteToStream(TStream& stream, const std::string& configTyp) override;
    void WriteToIni(TCustomIniFile& ini, const std::string& configTyp) override;

    // "ProjektCounter" of section "Numerics" in the system file, read on every call; 0 when absent.
    int32_t ProjektCounter();
    // Writes the counter when it differs, under the counter lock. A system file that is still the
    // old record is converted first (OldRecordAsText): the counter is written beside every setting.
    void SetProjektCounter(int32_t value);
    // Reads, increments and writes the counter in one step under the counter lock, so that two
    // processes never draw the same number; the number drawn. A counter at its maximum raises
    // ENimConfigError kCounterExhaustedText and stays. An old record is converted as above. A
    // rewrite whose flush failed (of the file, or of its folder after the rename) raises and hands
    // out nothing: a number that may not stand on the device could be drawn again after a power
    // cut. The counter may then stand one further on, so that number is never handed out.
    int32_t NextProjektCounter();

    // The settings text a save writes for the old system record `record` read over the defaults
    // (the same post-processing included), without the database settings the record does not hold.
    static std::string OldRecordAsText(std::string_view record);

    // The VAT rates in force on `today` (yyyymmdd).
    void SetDefaultVatRates(int32_t today);
    // "SupportOptionsEnabled" = "true" (any case) switches the support options on and takes
    // "MinOSVersion" as major[.minor[.build]]; a part that is no number keeps its value.
    static void ParseSupportOptions(const std::string& enabled, const std::string& minOSVersion);
    // A different id also resets the CAD interface and version.
    void SetCADProgID(const std::string& value);
    const std::string& CADProgID() const { return FCADProgID; }
    bool IsChromiumProcess() const { return FIsChromiumProcess; }
    // Whether the current user may see the database settings ([SQL] is written only then).
    std::function<bool()> CurrentUserIsAdmin;

    bool RundenWaehrung = true, RoundInput = false, useKatCode = false, goREB = true, ShowWaeZero = false,
         DontAutoLiveUpdate = false, OZAutoNum = true, AllwaysTextergaenzungBold = true, useKatOZ = false,
         UseAnzeigeWaeGenauigkeit = false, LktAutoNum = true, UserSelectedProjekte = false,
         AlleCadVariableEinsetzen = false, UseLongKT = false, CodeUmwandlung = false, BTAutoNum = true,
         bUseAliasList = false;
    uint8_t LandesWaeGenauigkeit = 2;
    TLoginStyle LoginStyle = lsNetwork;
    uint8_t EuroWaeGenauigkeit = 2, AutoSaveIntervallLvPos = 15, AnzeigeWaeGenauigkeit = 5;
    double EuroFaktor = 1.95583;
    int32_t IdAdrAN = 0x7FFFFFFF;
    double Mwst = 19.0, MwstNeu = 19.0;
    int32_t MwstNeuDatum = 20210101;
    double Baukostenindex = 100.0;
    int16_t REBVersion = 3, OZSchrittweite = 10;
    int32_t DatenSprache1 = 0, Datensprache2 = 0;
    int16_t LktSchrittweite = 1, IdAnzeigeWae = 32766, BTSchrittweite = 1, IdBasisWae = 32766;
    std::string OZFormat, LandesWaeEinheit, EuroWaeEinheit, VertragFormat, Absender, sBidCompany, Version, sBidHost,
        LktFormat;
    // Kept in clear text in the file for the family's other programs: never log or show it.
    std::string UserAdminPW;
    std::string RechnungFormat, BTFormat;
    TCADInterface CADInterface = ciNone;
    TCadVersion CADVersion = cvNone;
    // Kept in clear text for the family's other programs: never log or show them.
    std::array<std::string, 3> Urtextpasswort;
    TWaehrungstyp AnzeigeWae = wtEuro, BasisWae = wtEuro;
    bool UseUserObjektDirectory = false, DirectoryDirty = false, UIConfigStrgDirty = false;
    int32_t AutoCloseTimeout = 0;
    bool ContinueOnException = false;
    std::string UserOrt, UserInf;
    bool UpdateNow = false, UseObjLocalCopy = false, UseLocalCopyForRebuild = false, UseLocalCopyForConvert = false,
         TraceApplication = false, ShowFirstStart = true, ExcptAutoSmtp = false;
    std::string ExcptSmtpServer, ExcptSmtpMailFrom, ExcptSmtpAccount;
    // Kept in clear text for the family's other programs: never log or show it.
    std::string ExcptSmtpPassword;
    int32_t ExcptSmtpPort = 25;
    bool ExcptAsSmtpClient = false, ExcptAutoMapi = true;
    TTraceCategories TraceCategories;
    bool UserGroupSelectedProjects = false;
    std::array<bool, 10> OZAutoNumGT{}, BTAutoNumGT{}, LktAutoNumGT{}, KatOZAutoNumGT{};
    std::array<int16_t, 10> OZSchrittweiteGT{}, BTSchrittweiteGT{}, KatOZSchrittweiteGT{}, LktSchrittweiteGT{};
    std::array<std::string, 10> LktGTFormular;
    std::array<bool, 10> LktGTFormularAuto{};
    int32_t IdGsOem = 0x7FFFFFFF, EHelpFavoriteCount = 3;
    std::string iPinAccount, iPinPassword;  // memory only
    bool EditDataPath = false;
    std::string ProjektFormat;
    bool ProjektFormatEnabled = true;
    int32_t RefDateForContractDate = 20091217;
    bool UseRecordReadCache = true, REBZeilenRunden = false, AutoPictureResize = true;
    int32_t Language = 49;
    bool SQLLoginPrompt = false;
    std::string SQLCatalog, SQLScriptFile;
    int32_t SQLPort = 0;
    bool SQLLogging = false;
    std::string SQLLogfile, SQLDatabase;
    // Sealed in the file (c_SettingsSecrets.h): never log or show it.
    std::string SQLPassword;
    std::string SQLProperties, SQLLibraryLocation, SQLUser, SQLHostName, SQLProtocol;
    TColor ExcelBidderColorEven = 0x00A9A9A9, ExcelBidderColorOdd = 0x00DCDCDC, ExcelRevisionColor = 0x0000FFFF;
    TCorvidLktImportParams DUVavLktImpParams;
    bool LktVariablesQty = true;
    TRoundingType CurrencyRoundingType = rtCommercial, QtyRoundingType = rtCommercial;
    TQtyDetermMethodDescription RebMethodDescription = qdm23003_2009;
    bool REBAltgrad = false;
    int32_t LastNewsCheckDate = 0;
    bool CheckForNews = true;
    int32_t CheckForNewsInterval = 1;
    bool ExcelExportDetailText = true;
    int32_t TimeOfInactivity = 300000;
    bool YOfficeGUIDConvert = false;
    TEditLookUpSettings EditLookUpSettings;
    bool DUVavLktImpRemoveDeletedQuantities = false, DUVavLktImpDoNotExportDeletedQuantities = true, UseAufmassMgr = true;

protected:
    // Makes SYS; "Unable to create directory" when it cannot be made.
    void SyskonPathChanged() override;
    int64_t OldRecordSize(const std::string& configTyp) const override;
    void BuildTree() override {}
    void SetDefaults() override;
    // dkALL, dkSys: the system file.
    void LoadKind(TDirectoryKind kind) override;
    // dkALL, dkSys, dkDefault: the system file, under the counter lock, readable by its owner and
    // group only (it holds passwords).
    void SaveKind(TDirectoryKind kind) override;

private:
    // Every default of SetDefaults but the process-wide support options.
    void SetSettingDefaults();
    // The settings of the type "Sys" into `ini` (WriteToIni without its message).
    void WriteSettings(TCustomIniFile& ini);
    // Under the counter lock: the counter `step` makes of the current one, written into the system
    // file (an old record converted first) while it differs from it. The counter written.
    int32_t WriteCounter(const std::function<int32_t(int32_t current)>& step);
    void ReadOldRecord(std::string_view bytes);
    void ReadText(const std::vector<std::string>& lines);
    void AfterRead();
    bool WritesSql() const { return CurrentUserIsAdmin && CurrentUserIsAdmin(); }

    std::string FCADProgID;
    bool FIsChromiumProcess = false;
};
