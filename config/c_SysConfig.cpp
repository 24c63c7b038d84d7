/*
 * Holds the system-wide settings: it fills the defaults, reads them from an old fixed-offset
 * record or from ini text, and writes them back as ini text. ReadFromStream picks the reader by
 * the form of the bytes and then lets AfterRead fill and convert fields that depend on others. Two
 * writers take the way back, WriteSettings into an existing ini object and WriteToStream into a
 * text of its own. Both consult FUnread, which the text reader hands to its key reader, so a read
 * decides part of what a later write puts out. The project counter lives in the same file but in
 * no field; drawing a number and saving the settings therefore take the same lock file.
 */
#include "config/c_SysConfig.h"

#include "config/SettingsText.h"
#include "config/c_SettingsSecrets.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "foundation/PathHelpers.h"
#include "foundation/YGlobals.h"
#include "foundation/c_VxIniFiles.h"
#include "foundation/c_nls.h"
#include "platform/command_line.h"
#include "platform/file_lock.h"
#include "platform/group_access.h"
#include "platform/paths.h"
#include "platform/streams.h"
#include "platform/text_case.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

using namespace settings_text;

namespace {

// The config type that marks a text as belonging to this class. ReadText, WriteToIni and
// WriteToStream return without doing anything when they meet another type.
constexpr const char* kSysTyp = "Sys";
constexpr const char* kNumericsSection = "Numerics";
// Stands in the Numerics section among the settings, but WriteSettings does not write it. A save
// keeps the counter only because it works on an ini object that already holds it.
constexpr const char* kProjektCounterKey = "ProjektCounter";

// Holds one byte of the system folder's lock file while it lives. Waits in pauses of a millisecond:
// longer ones let a process that draws numbers in a row take the lock again before a waiter looks.
// Whoever may write the system file may take the lock: a lock file made here takes the system
// file's group and read and write bits, or where that is not made yet, those it will be made with.
class TCounterLock {
public:
    // Returns only with the lock held; each failure ends in ENimConfigError. The folder is made
    // first because the lock file lies in it and could not be created otherwise.
    TCounterLock(const std::string& sysDir, const std::string& systemFile) {
        // With an empty folder the lock name would be relative to the current directory, and two
        // processes could then lock different files.
        if (sysDir.empty()) throw ENimConfigError("No system path");
        ForceConfigDirectory(sysDir);
        const std::string name = ResolvePath(sysDir + kSystemLockFile);
        // Opened without O_CREAT, so that a missing file is made by MakeCompanionFile with the
        // group and bits of the system file instead of those the umask would leave. O_CLOEXEC
        // closes the descriptor when a started child program replaces the process image.
        FFd = open(name.c_str(), O_RDWR | O_CLOEXEC);
        const mode_t systemBits = SettingsFileAccess(systemFile).Bits;
        if (FFd < 0 && errno == ENOENT && MakeCompanionFile(name, systemFile, systemBits) == 0)
            FFd = open(name.c_str(), O_RDWR | O_CLOEXEC);
        if (FFd < 0) throw ENimConfigError("Unable to open " + name);
        // The steady clock keeps the waiting time right when the system time is changed meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCounterLockTimeoutMs);
        // The lock is tried before the deadline is looked at, so there is at least one attempt.
        // Any failure is retried, not only a lock held by somebody else, so a lasting error is
        // reported only after the whole waiting time.
        while (LockFileRange(FFd, 0, 1) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                // A constructor that throws gets no destructor call, so the descriptor has to be
                // closed here or it would leak.
                close(FFd);
                throw ENimConfigError("Unable to lock " + name);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Runs only for a fully constructed object, so FFd is a valid descriptor with the lock held.
    ~TCounterLock() {
        UnlockFileRange(FFd, 0, 1);
        close(FFd);
    }
    // A copy would unlock and close the same descriptor a second time, by then perhaps one that
    // belongs to another file.
    TCounterLock(const TCounterLock&) = delete;
    TCounterLock& operator=(const TCounterLock&) = delete;

private:
    int FFd = -1;
};

// The system file; ".ini" and ".INI" name the same file (found ignoring case).
std::string SystemIniName(const TBaseConfig& config) {
    const std::string name = config.GetSystemConfigFileName();
    // Ends the counter methods before an empty name reaches the path search or the lock.
    if (name.empty()) throw ENimConfigError("No system path");
    return name;
}

// The position in this table is the numeric value of the TTraceCategory, cast in both directions
// below. A new category must be added at the matching place, or stored names would switch on the
// wrong one.
constexpr std::string_view kTraceCategoryNames[] = {"tcAll",        "tcDBRead", "tcDBWrite",  "tcDBLock",
                                                    "tcDBFlush",    "tcStreamLock", "tcScreen", "tcWinMsg",
                                                    "tcBookmark",   "tcProject",    "tcStorage", "tcActions"};
// Indexed by RebMethodDescription when it is written. The empty first text is a value of its own,
// which is why ReadText looks this key up in a way that also finds empty values.
constexpr const char* kRebMethodTexts[] = {"", "REB23003-1979", "REB23003-2009"};
constexpr double kOldRecordEpsilon = 1E-13;





// Gives a dollar sign and eight hexadecimal digits: 0x0000FFFF becomes "$0000FFFF". That is nine
// characters and the closing zero, exactly the ten of the buffer; the cast to an unsigned 32-bit
// value keeps it at eight digits for negative colours too.
std::string ColorText(TColor color) {
    char text[10];
    std::snprintf(text, sizeof text, "$%08X", static_cast<uint32_t>(color));
    return text;
}




// A length-prefixed text of at most `max` characters at `offset` of the old record, on one line.
std::string OldText(std::string_view bytes, size_t offset, size_t max) {
    // The byte at the offset is the length and the characters follow it. Capping at the field's
    // size keeps a damaged length from running into the next field. The cast to unsigned matters
    // for lengths above 127: 200 in the 255-character host field would otherwise turn into a huge
    // number and be capped to 255 instead of staying 200.
    const size_t length = std::min<size_t>(static_cast<uint8_t>(bytes[offset]), max);
    return IniValueText(bytes.substr(offset + 1, length));
}
// Copies the bytes because the record is packed: a 32-bit number stands at offset 171 and a 16-bit
// one at 639, where reading through a cast pointer would be undefined. The bytes are taken in the
// machine's own order. Nothing is checked, so the caller must make sure that the whole value lies
// inside the record.
template <class T>
T OldValue(std::string_view bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}


}  // namespace

// Lists the names in table order between brackets: the default set of tcDBLock and tcStreamLock
// gives "[tcDBLock,tcStreamLock]", an empty set "[]".
std::string TraceCategoriesToText(TTraceCategories set) {
    std::string text = "[";
    for (size_t i = 0; i < std::size(kTraceCategoryNames); ++i) {
        if (!set.Contains(static_cast<TTraceCategory>(i))) continue;
        // The opening bracket already counts as one character, so a longer text means that a name
        // stands before this one and a comma is due.
        if (text.size() > 1) text.push_back(',');
        text.append(kTraceCategoryNames[i]);
    }
    text.push_back(']');
    return text;
}

// Reverses TraceCategoriesToText but takes more: either bracket may be missing, blanks around a
// name do not matter and a repeated name has no further effect. Names not in the table are
// dropped, so "[tcDBLock, other]" gives tcDBLock alone.
TTraceCategories TraceCategoriesFromText(std::string_view text) {
    if (!text.empty() && text.front() == '[') text.remove_prefix(1);
    if (!text.empty() && text.back() == ']') text.remove_suffix(1);
    TTraceCategories set;
    for (const std::string& item : SplitText(text, ','))
        for (size_t i = 0; i < std::size(kTraceCategoryNames); ++i)
            if (SameTextAscii(Trimmed(item), kTraceCategoryNames[i])) set.Include(static_cast<TTraceCategory>(i));
    return set;
}

// Called for a changed path, so that the folder is there before a load, save or lock needs it.
void TSysConfig::SyskonPathChanged() { ForceConfigDirectory(SysDir()); }


// Chooses the rates by the date, given as a number of the form yyyymmdd, so that comparing numbers
// compares dates. For 20201001 the row from 20210101 is passed over and the one from 20200701
// taken: 16 percent now, 19 percent from 20210101.
void TSysConfig::SetDefaultVatRates(int32_t today) {
    struct TRates {
        int32_t From;
        double Mwst, MwstNeu;
        int32_t NeuDatum;
    };
    // Newest first, because the loop stops at the first row that has begun; a new row belongs at
    // the top. In the newest row both rates are equal, as no change lies ahead. When a rate is
    // announced, the row in force needs the new rate and its date as well.
    static constexpr TRates kRates[] = {
        {20210101, 19.0, 19.0, 20210101},
        {20200701, 16.0, 19.0, 20210101},
        {20070101, 19.0, 16.0, 20200701},
        {0, 16.0, 19.0, 20070101},
    };
    for (const TRates& r : kRates) {
        if (today < r.From) continue;
        Mwst = r.Mwst;
        MwstNeu = r.MwstNeu;
        MwstNeuDatum = r.NeuDatum;
        return;
    }
    const TRates& oldest = kRates[std::size(kRates) - 1];  // before the year 1
    Mwst = oldest.Mwst;
    MwstNeu = oldest.MwstNeu;
    MwstNeuDatum = oldest.NeuDatum;
}

// Sets process-wide options, not fields of this object. It can only switch them on: any text but
// "true" leaves them as they were, and switching them off is left to the reset in SetDefaults.
void TSysConfig::ParseSupportOptions(const std::string& enabled, const std::string& minOSVersion) {
    if (!SameTextAscii(enabled, "true")) return;
    TSupportOptions::Enabled = true;
    if (minOSVersion.empty()) return;
    int32_t* parts[] = {&TSupportOptions::MinOSMajor, &TSupportOptions::MinOSMinor, &TSupportOptions::MinOSBuild};
    size_t start = 0;
    // Takes up to three numbers divided by dots. "6.1" sets major 6 and minor 1, then the missing
    // dot ends the loop and the build number keeps its value; a fourth part would be ignored.
    for (int32_t* part : parts) {
        const size_t dot = minOSVersion.find('.', start);
        ParseInt(minOSVersion.substr(start, dot == std::string::npos ? std::string::npos : dot - start), *part);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

// Reads without the lock, so the number may be outdated as soon as it is returned. Use it for
// display; a number to be handed out must come from NextProjektCounter. A missing key counts as 0.
int32_t TSysConfig::ProjektCounter() {
    const std::string name = SystemIniName(*this);
    // The file is looked up ignoring case, and the configured spelling is used when none is found.
    TVxMemIniFile ini(FindExistingPath(name).empty() ? name : FindExistingPath(name));
    return ini.ReadInteger(kNumericsSection, kProjektCounterKey, 0);
}

// Replaces the counter whatever its present value, under the same lock as a draw. Setting the
// value it already has leaves the text unwritten.
void TSysConfig::SetProjektCounter(int32_t value) {
    WriteCounter([value](int32_t) { return value; });
}

// Reading, adding one and storing happen under one lock, so two processes cannot draw the same
// number. With 41 stored, 42 is written and returned; the first draw from a file without a counter
// gives 1.
int32_t TSysConfig::NextProjektCounter() {
    return WriteCounter([](int32_t current) {
        // At 2147483647 adding one would overflow, which is undefined for signed numbers. Throwing
        // inside the step leaves before any new text exists, and the lock is released on the way
        // out.
        if (current == std::numeric_limits<int32_t>::max()) throw ENimConfigError(kCounterExhaustedText);
        return current + 1;
    });
}

// The one place where the counter changes. The step gets the stored value and returns the new one;
// it runs while the lock is held, so it must be short and must not take the lock itself.
int32_t TSysConfig::WriteCounter(const std::function<int32_t(int32_t current)>& step) {
    const std::string name = ResolvePath(SystemIniName(*this));
    // Taken before the file is read and kept until the function ends. If only the writing were
    // covered, another process could read the same old value in between.
    TCounterLock lock(SysDir(), name);
    int32_t value = 0;
    RewriteSettingsFile(name, [&](std::string bytes) -> std::optional<std::string> {
        // The record holds no lines to write the counter beside: its settings become the text a
        // save writes, so that the counter never stands in their place.
        if (IsOldBinaryConfig(bytes, kSyskonSystemRecordSize)) bytes = OldRecordAsText(bytes);
        // The ini object is filled from the bytes just handed in, not from a file of its own, so
        // the text written back rests on what was read under the lock. The other settings pass
        // through it and only the counter key is changed.
        TVxMemIniFile ini("");
        ini.SetStrings(IniTextLines(bytes));
        const int32_t current = ini.ReadInteger(kNumericsSection, kProjektCounterKey, 0);
        value = step(current);
        // No text is returned when nothing changes, which spares a rewrite for setting the same
        // number again.
        if (value == current) return std::nullopt;
        ini.WriteInteger(kNumericsSection, kProjektCounterKey, value);
        return ini.Text();
    }, true);  // a number is handed out only once it stands on the device
    return value;
}

// Carries an old record through the steps of a load and a save: defaults, record, follow-up
// changes, ini text. WriteCounter uses it so that storing a number does not cost the settings of a
// file still in the old form.
std::string TSysConfig::OldRecordAsText(std::string_view record) {
    // An object of its own outside the singletons: it tells no form and leaves the process-wide
    // support options alone.
    TSysConfig converter;
    // Must come first, since the record has no place for many fields, such as the SQL and mail
    // settings and the project format. Without it they would be written with whatever the new
    // object holds.
    converter.SetSettingDefaults();
    converter.ReadOldRecord(record);
    converter.AfterRead();
    TVxMemIniFile ini("");
    // ReadText refuses a text without this type, so the converted settings would be ignored at the
    // next load if it were missing.
    ini.WriteString(kGlobalsSection, kConfigTypKey, kSysTyp);
    converter.WriteSettings(ini);
    return ini.Text();
}

// Reacts to two kinds only, while SaveKind also accepts dkDefault.
void TSysConfig::LoadKind(TDirectoryKind kind) {
    if (kind == dkALL || kind == dkSys) LoadFromFile(FileName());
}

// Interface and version belong to the program chosen before, so a different identifier resets
// both; setting the same one again keeps them. A caller that sets all three must therefore set
// this one first.
void TSysConfig::SetCADProgID(const std::string& value) {
    if (value == FCADProgID) return;
    FCADProgID = value;
    CADInterface = ciNone;
    CADVersion = cvNone;
}

// Adds the reset of the process-wide support options to the defaults of the object. The two are
// apart so that OldRecordAsText can fill an object without touching the running process.
void TSysConfig::SetDefaults() {
    SetSettingDefaults();
    TSupportOptions::Reset();
}

// Changes only this object. The readers leave a field alone when its key or its place in the
// record is missing, so a field added to the class needs a default here as well.
void TSysConfig::SetSettingDefaults() {
    FIsChromiumProcess = false;
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string p = ParamStr(i);
        // The first character is skipped and the rest must begin with "-type=", so
        // "--type=renderer", the form Chromium gives its helper processes, is recognised, while
        // "-type=renderer" with one dash is not.
        if (p.size() > 1 && (p[0] == '-' || p[0] == '/') && StartsTextAscii(std::string_view(p).substr(1), "-type="))
            FIsChromiumProcess = true;
    }
    Absender.clear();
    SetDefaultVatRates(TodayToInt());
    Baukostenindex = 100.0;
    CodeUmwandlung = false;
    Urtextpasswort = {};
    // For this program kind two defaults are turned round: goREB here and LktVariablesQty further
    // down start as false instead of true.
    const bool calbry = ProgramKind == 3;
    RundenWaehrung = true;
    RoundInput = useKatCode = false;
    goREB = !calbry;
    ShowWaeZero = DontAutoLiveUpdate = false;
    OZAutoNum = AllwaysTextergaenzungBold = true;
    useKatOZ = UseAnzeigeWaeGenauigkeit = false;
    LktAutoNum = true;
    UserSelectedProjekte = AlleCadVariableEinsetzen = UseLongKT = false;
    BTAutoNum = true;
    bUseAliasList = false;
    LandesWaeGenauigkeit = 2;
    LoginStyle = lsNetwork;
    EuroWaeGenauigkeit = 2;
    AutoSaveIntervallLvPos = 15;
    AnzeigeWaeGenauigkeit = 5;
    // The fixed rate of German marks to one euro, fitting the units DEM and EUR set below: 100
    // marks are about 51.13 euros.
    EuroFaktor = 1.95583;
    IdAdrAN = 0x7FFFFFFF;
    REBVersion = 3;
    OZSchrittweite = 10;
    DatenSprache1 = Datensprache2 = TVXNLS::DefaultCountryCode();
    LktSchrittweite = 1;
    IdAnzeigeWae = 32766;
    BTSchrittweite = 1;
    IdBasisWae = 32766;
    OZFormat = "11.22.PPPP";
    LandesWaeEinheit = "DEM";
    EuroWaeEinheit = "EUR";
    VertragFormat = "{*LNR*}-{*MM*}-{*JJJJ*}";
    sBidCompany.clear();
    Version = "70";
    sBidHost = kDefaultBidHost;
    LktFormat = IsZeqOemEdition() ? "1.22.RRR" : "11.22.33.RR";
    UserAdminPW = DefaultAdminPassword();
    RechnungFormat = "{*%5.5+*}-{*MM*}-{*JJJJ*}";
    BTFormat = "11.22.33.BB.TT";
    CADInterface = ciNone;
    CADVersion = cvNone;
    FCADProgID.clear();
    AnzeigeWae = BasisWae = wtEuro;
    UseUserObjektDirectory = DirectoryDirty = UIConfigStrgDirty = false;
    AutoCloseTimeout = 0;
    ContinueOnException = false;
    UserOrt.clear();
    UserInf.clear();
    UseObjLocalCopy = UseLocalCopyForRebuild = UseLocalCopyForConvert = TraceApplication = false;
    ShowFirstStart = true;
    ExcptAutoSmtp = false;
    ExcptSmtpServer.clear();
    ExcptSmtpMailFrom.clear();
    ExcptSmtpAccount.clear();
    ExcptSmtpPassword.clear();
    ExcptSmtpPort = 25;
    ExcptAsSmtpClient = false;
    ExcptAutoMapi = true;
    TraceCategories = {tcDBLock, tcStreamLock};
    UserGroupSelectedProjects = false;
    OZAutoNumGT.fill(true);
    BTAutoNumGT.fill(true);
    LktAutoNumGT.fill(true);
    KatOZAutoNumGT.fill(true);
    OZSchrittweiteGT.fill(10);
    BTSchrittweiteGT.fill(10);
    KatOZSchrittweiteGT.fill(10);
    LktSchrittweiteGT.fill(10);
    LktGTFormular = {};
    LktGTFormularAuto.fill(false);
    IdGsOem = 0x7FFFFFFF;
    EHelpFavoriteCount = 3;
    iPinAccount.clear();
    iPinPassword.clear();
    EditDataPath = false;
    ProjektFormat = "{*JJJJ*}-{*MM*}-{*&5.5+*}";
    ProjektFormatEnabled = true;
    RefDateForContractDate = 20091217;
    UseRecordReadCache = true;
    REBZeilenRunden = false;
    AutoPictureResize = true;
    Language = 49;
    SQLLoginPrompt = SQLLogging = false;
    SQLPort = 0;
    for (std::string* text : {&SQLCatalog, &SQLScriptFile, &SQLLogfile, &SQLDatabase, &SQLPassword, &SQLProperties,
                              &SQLLibraryLocation, &SQLUser, &SQLHostName, &SQLProtocol})
        text->clear();
    ExcelBidderColorEven = 0x00A9A9A9;
    ExcelBidderColorOdd = 0x00DCDCDC;
    ExcelRevisionColor = 0x0000FFFF;
    // The whole group is reset first, so the members not named below get the initial values of the
    // struct instead of those of an earlier load.
    DUVavLktImpParams = TCorvidLktImportParams{};
    DUVavLktImpParams.LktAbgleich = DUVavLktImpParams.DUVavLktImpRohbau = DUVavLktImpParams.DUVavLktImpUpdateAll = true;
    DUVavLktImpParams.DUVavLktImpAusbau = DUVavLktImpParams.DUVavLktImpOnlyAssignedFreeStruct = true;
    DUVavLktImpParams.DUVavLktImpUseStructDef = usdDefaultStruct;
    DUVavLktImpParams.DUVavLktImpZeichenstile = true;
    // A text with a decimal comma, stored and read back as it stands, unlike the floating-point
    // settings, which are written with a dot by FloatToStrDot.
    DUVavLktImpParams.DUVavLktImpPI_String = "3,142";
    LktVariablesQty = !calbry;
    CurrencyRoundingType = QtyRoundingType = rtCommercial;
    RebMethodDescription = qdm23003_2009;
    REBAltgrad = false;
    LastNewsCheckDate = 0;
    CheckForNews = true;
    CheckForNewsInterval = 1;
    ExcelExportDetailText = true;
    TimeOfInactivity = 300000;
    YOfficeGUIDConvert = false;
    DUVavLktImpRemoveDeletedQuantities = false;
    DUVavLktImpDoNotExportDeletedQuantities = true;
    UseAufmassMgr = true;
}

// Other kinds return before the lock is asked for, so they neither wait nor fail because of it.
void TSysConfig::SaveKind(TDirectoryKind kind) {
    if (kind != dkALL && kind != dkSys && kind != dkDefault) return;
    // Under the counter lock: a counter drawn meanwhile is not overwritten by the older text.
    TCounterLock lock(SysDir(), ResolvePath(FileName()));
    WriteIniFile(FileName(), kSysTyp);
}

// --- Reading ------------------------------------------------------------------------------------------

int64_t TSysConfig::OldRecordSize(const std::string& configTyp) const {
    return configTyp == kSysTyp ? kSyskonSystemRecordSize : 0;
}

// Reads the whole stream from its start, wherever it stood. The position is part of the work: the
// bytes are fetched first, then the stream is examined for its form.
void TSysConfig::ReadFromStream(TStream& stream) {
    stream.SetPosition(0);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The read above left the stream at its end, but the check for the old form is given the
    // stream itself, so it is set back to the start.
    stream.SetPosition(0);
    if (IsOldBinaryConfig(stream, kSyskonSystemRecordSize)) {
        // The text reader clears these entries itself. A record has no unreadable keys, so entries
        // left from a text read earlier would otherwise influence the next write.
        FUnread.Clear();
        ReadOldRecord(bytes);
    } else {
        ReadText(IniSectionLines(bytes));
    }
    // Runs after both readers, and also when ReadText has refused the text because of its type.
    AfterRead();
}

// Takes the fields from fixed places in a packed record. A text of at most n characters fills n +
// 1 bytes with its length: the one at 3 with 80 characters ends at 83, and the next field starts
// at 84. The last byte used is 670 and the index is not checked, so the caller must pass at least
// 671 bytes. Fields without a place in the record stay as they are.
void TSysConfig::ReadOldRecord(std::string_view r) {
    auto flag = [&](size_t at) { return r[at] != 0; };
    // Without the cast, bytes from 128 upwards would come out negative where char is signed.
    auto byte = [&](size_t at) { return static_cast<uint8_t>(r[at]); };
    auto real = [&](size_t at) { return PlausibleDouble(OldValue<double>(r, at), kOldRecordEpsilon); };
    Version = OldText(r, 0, 2);
    Absender = OldText(r, 3, 80);
    // Three fields of 11 bytes at 84, 95 and 106. They carry no length byte here: all 11 bytes are
    // taken and the blanks at the ends trimmed.
    for (size_t i = 0; i < 3; ++i) Urtextpasswort[i] = Trimmed(IniValueText(r.substr(84 + 11 * i, 11)));
    Mwst = real(128);
    Baukostenindex = real(136);
    LoginStyle = static_cast<TLoginStyle>(byte(145));
    LandesWaeEinheit = OldText(r, 146, 4);
    EuroWaeEinheit = OldText(r, 151, 4);
    LandesWaeGenauigkeit = byte(156);
    EuroWaeGenauigkeit = byte(157);
    BasisWae = static_cast<TWaehrungstyp>(byte(158));
    AnzeigeWae = static_cast<TWaehrungstyp>(byte(159));
    EuroFaktor = real(160);
    AutoSaveIntervallLvPos = byte(168);
    AllwaysTextergaenzungBold = flag(169);
    RundenWaehrung = flag(170);
    IdAdrAN = OldValue<int32_t>(r, 171);
    VertragFormat = OldText(r, 175, 30);
    RechnungFormat = OldText(r, 206, 30);
    LktFormat = OldText(r, 237, 30);
    BTFormat = OldText(r, 268, 30);
    OZFormat = OldText(r, 299, 30);
    LktSchrittweite = OldValue<int16_t>(r, 330);
    BTSchrittweite = OldValue<int16_t>(r, 332);
    OZSchrittweite = OldValue<int16_t>(r, 334);
    LktAutoNum = flag(336);
    BTAutoNum = flag(337);
    OZAutoNum = flag(338);
    ShowWaeZero = flag(339);
    sBidHost = OldText(r, 340, 255);
    sBidCompany = OldText(r, 596, 40);
    AlleCadVariableEinsetzen = flag(637);
    bUseAliasList = flag(638);
    IdBasisWae = OldValue<int16_t>(r, 639);
    IdAnzeigeWae = OldValue<int16_t>(r, 641);
    RoundInput = flag(643);
    UseAnzeigeWaeGenauigkeit = flag(644);
    AnzeigeWaeGenauigkeit = byte(645);
    // One byte of the record stands for both switches; the text form has a key for each, so they
    // can differ after a later change.
    useKatCode = useKatOZ = flag(646);
    UserAdminPW = OldText(r, 648, 10);
    UserSelectedProjekte = flag(659);
    DontAutoLiveUpdate = flag(660);
    UseLongKT = byte(661) != 0;
    DatenSprache1 = OldValue<int16_t>(r, 662);
    Datensprache2 = OldValue<int16_t>(r, 664);
    CADInterface = static_cast<TCADInterface>(byte(666));
    REBVersion = OldValue<int16_t>(r, 667);
    CADVersion = static_cast<TCadVersion>(byte(669));
    goREB = flag(670);
}

// A text of another type changes nothing, not even the entries in FUnread. Otherwise keys that are
// missing leave their fields alone, so the result also depends on what the object held before.
void TSysConfig::ReadText(const std::vector<std::string>& lines) {
    if (ValueOfKey(lines, kConfigTypKey) != kSysTyp) return;
    FUnread.Clear();  // those of the file read before
    ParseSupportOptions(ValueOfKey(lines, "SupportOptionsEnabled"), ValueOfKey(lines, "MinOSVersion"));
    // Keys are looked up without their section, so a key name must be unique in the whole file: a
    // second "Port" or "Version" in another section would be mixed up with the first. The reader
    // also gets FUnread, which the writers ask later about values that could not be read.
    const TKeyReader k(lines, &FUnread);
    std::string v;
    // Without this line a missing key would leave the false of an earlier load in place.
    RundenWaehrung = true;  // written only when off
    k.Bool("RundenWaehrung", RundenWaehrung);
    k.Bool("RoundInput", RoundInput);
    k.Bool("UseKatCode", useKatCode);
    k.Bool("goREB", goREB);
    k.Bool("ShowWaeZero", ShowWaeZero);
    k.Bool("DontAutoLiveUpdate", DontAutoLiveUpdate);
    k.Bool("OZAutoNum", OZAutoNum);
    k.Bool("AllwaysTextergaenzungBold", AllwaysTextergaenzungBold);
    k.Bool("UseKatOZ", useKatOZ);
    k.Bool("UseAnzeigeWaeGenauigkeit", UseAnzeigeWaeGenauigkeit);
    k.Bool("LktAutoNum", LktAutoNum);
    k.Bool("UserSelectedProjekte", UserSelectedProjekte);
    k.Bool("AlleCadVariableEinsetzen", AlleCadVariableEinsetzen);
    k.Bool("BTAutoNum", BTAutoNum);
    k.Bool("UseAliasList", bUseAliasList);
    k.Bool("UseLongKT", UseLongKT);
    k.Bool("FUseUserObjektDirectory", UseUserObjektDirectory);
    k.Bool("DirectoryDirty", DirectoryDirty);
    k.Bool("UIConfigStrgDirty", UIConfigStrgDirty);
    k.Bool("ContinueOnException", ContinueOnException);
    k.Bool("UpdateNow", UpdateNow);
    k.Bool("UseObjLocalCopy", UseObjLocalCopy);
    k.Bool("UseLocalCopyForRebuild", UseLocalCopyForRebuild);
    k.Bool("UseLocalCopyForConvert", UseLocalCopyForConvert);
    k.Bool("TraceApplication", TraceApplication);
    k.Bool("ShowFirstStart", ShowFirstStart);
    k.Bool("ExceptAutoMapi", ExcptAutoMapi);
    k.Bool("ExceptAutoSmtp", ExcptAutoSmtp);
    k.Bool("ExcptAsSMTPClient", ExcptAsSmtpClient);
    // A missing key keeps the present categories, while "[]" clears them all.
    if (k.Has("TraceCategories", v)) TraceCategories = TraceCategoriesFromText(v);
    k.Bool("UserGroupSelectedProjects", UserGroupSelectedProjects);
    k.Int("EHelpFavoriteCount", EHelpFavoriteCount);
    k.Bool("EditDataPath", EditDataPath);
    k.Bool("ProjektFormatEnabled", ProjektFormatEnabled);
    k.Bool("UseRecordReadCache", UseRecordReadCache);
    k.Bool("REBZeilenRunden", REBZeilenRunden);
    k.Bool("AutoPictureResize", AutoPictureResize);
    k.Int("Language", Language);
    k.Bool("LktVariablesQty", LktVariablesQty);
    k.Enum("QtyRoundingType", QtyRoundingType);
    k.Enum("CurrencyRoundingType", CurrencyRoundingType);
    k.Bool("CheckForNews", CheckForNews);
    k.Bool("ExcelExportDetailText", ExcelExportDetailText);
    k.Bool("DUVavLktImpRemoveDeletedQuantities", DUVavLktImpRemoveDeletedQuantities);
    k.Bool("DUVavLktImpDoNotExportDeletedQuantities", DUVavLktImpDoNotExportDeletedQuantities);
    k.Bool("YOfficeGUIDConvert", YOfficeGUIDConvert);
    k.Int("LandesWaeGenauigkeit", LandesWaeGenauigkeit);
    k.Enum("LoginStyle", LoginStyle);
    k.Int("EuroWaeGenauigkeit", EuroWaeGenauigkeit);
    k.Int("AutoSaveIntervallLvPos", AutoSaveIntervallLvPos);
    k.Int("AnzeigeWaeGenauigkeit", AnzeigeWaeGenauigkeit);
    k.Float("EuroFaktor", EuroFaktor);
    k.Int("IdAdrAN", IdAdrAN);
    // The tax rates and the cost index are left alone in this module; both writers have the same
    // condition, so it does not write values it never read.
    if (!IsSolmaBrowserModul()) {
        k.Float("MwstNeu", MwstNeu);
        k.Int("MwstNeuDatum", MwstNeuDatum);
        // Needs the new rate and its date from the two lines above. With 16 stored as Mwst, 19 as
        // MwstNeu and 20210101 as the date, 20201231 still gives 16; from 20210101 on the stored
        // Mwst is ignored and 19 taken, which the next save then writes as Mwst too.
        if (TodayToInt() < MwstNeuDatum)
            k.Float("Mwst", Mwst);
        else
            Mwst = MwstNeu;
        k.Float("Baukostenindex", Baukostenindex);
    }
    k.Int("REBVersion", REBVersion);
    k.Bool("REBAltgrad", REBAltgrad);
    k.Bool("UseAufmassMgr", UseAufmassMgr);
    // qdmNONE is written as an empty value: a key present without a value means it, not "keep".
    if (FindValueOfKey(lines, "RebMethodDescription", v))
        RebMethodDescription = static_cast<TQtyDetermMethodDescription>(StrToRebMethod(v));
    k.Int("OZSchrittweite", OZSchrittweite);
    k.Int("BTSchrittweite", BTSchrittweite);
    k.Int("LktSchrittweite", LktSchrittweite);
    k.Int("DatenSprache1", DatenSprache1);
    k.Int("Datensprache2", Datensprache2);
    k.Int("IdAnzeigeWae", IdAnzeigeWae);
    k.Int("IdBasisWae", IdBasisWae);
    k.Int("AutoCloseTimeout", AutoCloseTimeout);
    k.Int("ExcptSmtpPort", ExcptSmtpPort);
    // The literal is split because a hexadecimal escape takes as many digits as follow: in one
    // piece the "d" would be read as part of the number. The writers use the same bytes, and the
    // three places must stay alike.
    k.Int("\xCE" "dGsOem", IdGsOem);
    k.Int("RefDateForContractDate", RefDateForContractDate);
    k.Int("NewsCheckDate", LastNewsCheckDate);
    k.Int("CheckForNewsInterval", CheckForNewsInterval);
    k.Int("TimeOfInactivity", TimeOfInactivity);
    k.List("OZStepLengthGT", OZSchrittweiteGT, true, Int16Of);
    k.List("LktStepLengthGT", LktSchrittweiteGT, true, Int16Of);
    k.List("BTStepLengthGT", BTSchrittweiteGT, true, Int16Of);
    k.List("KatOZStepLengthGT", KatOZSchrittweiteGT, true, Int16Of);
    k.List("OZAutoNumGT", OZAutoNumGT, true, IntBool);
    k.List("LktAutoNumGT", LktAutoNumGT, true, IntBool);
    k.List("BTAutoNumGT", BTAutoNumGT, true, IntBool);
    k.List("KatOZAutoNumGT", KatOZAutoNumGT, true, IntBool);
    k.List("LktGTFormular", LktGTFormular, false, [](const std::string& s) { return s; });
    k.List("LktGTFormularAuto", LktGTFormularAuto, true, IntBool);
    k.Text("OZFormat", OZFormat);
    k.Text("LandesWaeEinheit", LandesWaeEinheit);
    k.Text("EuroWaeEinheit", EuroWaeEinheit);
    k.Text("VertragFormat", VertragFormat);
    k.Text("Absender", Absender);
    k.Text("BidCompany", sBidCompany);
    k.Text("Version", Version);
    k.Text("BidHost", sBidHost);
    k.Text("LktFormat", LktFormat);
    if (k.Has("UserAdminPassword", v))
        UserAdminPW = UnescapeSettingText(v);
    else
        k.Text("UserAdminPW", UserAdminPW);
    k.Text("RechnungFormat", RechnungFormat);
    k.Text("BTFormat", BTFormat);
    k.Text("UserInf", UserInf);
    k.Text("UserOrt", UserOrt);
    k.Text("ExcptSmtpServer", ExcptSmtpServer);
    k.Text("ExcptSmtpMailFrom", ExcptSmtpMailFrom);
    k.Text("ExcptSmtpAccount", ExcptSmtpAccount);
    k.Text("ExcptSmtpPassword", ExcptSmtpPassword);
    k.Text("ProjektFormat", ProjektFormat);
    k.Color("ExcelBidderColorEven", ExcelBidderColorEven);
    k.Color("ExcelBidderColorOdd", ExcelBidderColorOdd);
    k.Color("ExcelRevisionColor", ExcelRevisionColor);
    // Assigned directly, since SetCADProgID would reset interface and version, and a text without
    // those keys could not bring them back.
    if (k.Has("CADProgID", v)) FCADProgID = v;
    k.Enum("CADInterface", CADInterface);
    k.Enum("CADVersion", CADVersion);
    if (k.Has("Urtextpasswort", v)) {
        const std::vector<std::string> fields = SplitText(v, '|');
        for (size_t i = 0; i < Urtextpasswort.size(); ++i) Urtextpasswort[i] = i < fields.size() ? fields[i] : "";
    }
    k.Enum("AnzeigeWae", AnzeigeWae);
    k.Enum("BasisWae", BasisWae);
    k.Bool("LoginPrompt", SQLLoginPrompt);
    k.Text("Protocol", SQLProtocol);
    k.Text("Catalog", SQLCatalog);
    k.Text("Database", SQLDatabase);
    k.Text("HostName", SQLHostName);
    k.Int("Port", SQLPort);
    k.Text("Properties", SQLProperties);
    k.Text("User", SQLUser);
    // Read as a secret because both writers store this value through SealPassword; reading it as
    // plain text would return the sealed form as the password.
    k.Secret("Password", SQLPassword);
    k.Text("Logfile", SQLLogfile);
    k.Bool("Logging", SQLLogging);
    k.Text("ScriptFile", SQLScriptFile);
    k.Text("LibraryLocation", SQLLibraryLocation);
    TCorvidLktImportParams& p = DUVavLktImpParams;
    k.Bool("DUVavLktImpUseBEZR", p.DUVavLktImpUseBEZR);
    k.Bool("DUVavLktImpZeichenstile", p.DUVavLktImpZeichenstile);
    k.Bool("DUVavLktImpRohbau", p.DUVavLktImpRohbau);
    k.Bool("DUVavLktImpUpdateAll", p.DUVavLktImpUpdateAll);
    k.Bool("DUVavLktImpAusbau", p.DUVavLktImpAusbau);
    k.Bool("DUVavLktImpOnlyAssignedFreeStruct", p.DUVavLktImpOnlyAssignedFreeStruct);
    k.Bool("DUVavLktImpAddUserVars", p.DUVavLktImpAddUserVars);
    k.Bool("DUVavLktImpOnlyVisibleLayer", p.DUVavLktImpOnlyVisibleLayer);
    // Parsed into a local first, so a text that is not a number leaves the setting as it was.
    int32_t structDef = 0;
    if (k.Has("DUVavLktImpUseStructDef", v) && ParseInt(v, structDef))
        p.DUVavLktImpUseStructDef = static_cast<TUseStructDef>(structDef);
    k.Text("PI_String", p.DUVavLktImpPI_String);
}

// Brings fields into line that depend on each other, after either form has been read. The order
// counts: the sender is put together first, because the bid company may take it over below.
void TSysConfig::AfterRead() {
    if (!UserInf.empty()) {
        // The two separate parts become one text: "A" and "B" give "A, B". They are emptied
        // afterwards, so the next save stores them empty and a later read does not replace a
        // sender changed since.
        Absender = UserInf + ", " + UserOrt;
        UserInf.clear();
        UserOrt.clear();
    }
    if (EuroWaeEinheit == "DEM") EuroWaeEinheit = "EUR";
    if (sBidCompany.empty()) sBidCompany = Absender;
    if (UserAdminPW.empty()) UserAdminPW = DefaultAdminPassword();
}

// --- Writing ------------------------------------------------------------------------------------------

void TSysConfig::WriteToIni(TCustomIniFile& ini, const std::string& configTyp) {
    // Another type neither writes nor tells the forms of a change.
    if (configTyp != kSysTyp) return;
    WriteSettings(ini);
    // Sent after the settings are in the ini object. OldRecordAsText calls WriteSettings directly
    // and so sends nothing.
    BroadcastFormMessage(WM_SYSCONFIG_CHANGED);
}

// Works on an ini object that may already hold a file's text, so keys not named here stay, among
// them the counter and the support options, which are read but not written. That is also why
// outdated keys have to be deleted one by one. Empty texts are written as empty values, unlike in
// WriteToStream.
void TSysConfig::WriteSettings(TCustomIniFile& ini) {
    auto w = [&](const char* section, const char* key, const std::string& text) { ini.WriteString(section, key, text); };
    const char* F = "Flags";
    const char* N = "Numerics";
    const char* S = "Strings";
    const char* T = "Structs";
    // A missing key reads back as on, so it is removed when rounding is on. If FUnread has an
    // entry for it, the key is not deleted.
    if (RundenWaehrung && !FUnread.Has("RundenWaehrung"))
        ini.DeleteKey(F, "RundenWaehrung");
    else
        w(F, "RundenWaehrung", B(RundenWaehrung));
    w(F, "RoundInput", B(RoundInput));
    w(F, "UseKatCode", B(useKatCode));
    w(F, "goREB", B(goREB));
    w(F, "ShowWaeZero", B(ShowWaeZero));
    w(F, "DontAutoLiveUpdate", B(DontAutoLiveUpdate));
    w(F, "OZAutoNum", B(OZAutoNum));
    w(F, "AllwaysTextergaenzungBold", B(AllwaysTextergaenzungBold));
    w(F, "UseKatOZ", B(useKatOZ));
    w(F, "UseAnzeigeWaeGenauigkeit", B(UseAnzeigeWaeGenauigkeit));
    w(F, "LktAutoNum", B(LktAutoNum));
    w(F, "UserSelectedProjekte", B(UserSelectedProjekte));
    w(F, "AlleCadVariableEinsetzen", B(AlleCadVariableEinsetzen));
    // Removes a key that ReadText does not ask for.
    ini.DeleteKey(F, "CodeUmwandlung");
    w(F, "BTAutoNum", B(BTAutoNum));
    w(F, "UseAliasList", B(bUseAliasList));
    w(F, "UseLongKT", B(UseLongKT));
    w(F, "FUseUserObjektDirectory", B(UseUserObjektDirectory));
    w(F, "DirectoryDirty", B(DirectoryDirty));
    w(F, "UIConfigStrgDirty", B(UIConfigStrgDirty));
    w(F, "ContinueOnException", B(ContinueOnException));
    w(F, "UpdateNow", B(UpdateNow));
    w(F, "UseObjLocalCopy", B(UseObjLocalCopy));
    w(F, "UseLocalCopyForRebuild", B(UseLocalCopyForRebuild));
    w(F, "UseLocalCopyForConvert", B(UseLocalCopyForConvert));
    w(F, "TraceApplication", B(TraceApplication));
    w(F, "ShowFirstStart", B(ShowFirstStart));
    w(F, "ExceptAutoMapi", B(ExcptAutoMapi));
    w(F, "ExceptAutoSmtp", B(ExcptAutoSmtp));
    w(F, "ExcptAsSMTPClient", B(ExcptAsSmtpClient));
    w(F, "TraceCategories", TraceCategoriesToText(TraceCategories));
    w(F, "UserGroupSelectedProjects", B(UserGroupSelectedProjects));
    w(F, "EHelpFavoriteCount", I(EHelpFavoriteCount));
    w(F, "EditDataPath", B(EditDataPath));
    w(F, "ProjektFormatEnabled", B(ProjektFormatEnabled));
    w(F, "UseRecordReadCache", B(UseRecordReadCache));
    w(F, "REBZeilenRunden", B(REBZeilenRunden));
    w(F, "AutoPictureResize", B(AutoPictureResize));
    w(F, "Language", I(Language));
    w(F, "LktVariablesQty", B(LktVariablesQty));
    w(F, "QtyRoundingType", I(QtyRoundingType));
    w(F, "CurrencyRoundingType", I(CurrencyRoundingType));
    w(F, "CheckForNews", B(CheckForNews));
    w(F, "ExcelExportDetailText", B(ExcelExportDetailText));
    w(F, "DUVavLktImpRemoveDeletedQuantities", B(DUVavLktImpRemoveDeletedQuantities));
    w(F, "DUVavLktImpDoNotExportDeletedQuantities", B(DUVavLktImpDoNotExportDeletedQuantities));
    w("RunOnce", "YOfficeGUIDConvert", B(YOfficeGUIDConvert));
    w(N, "LandesWaeGenauigkeit", I(LandesWaeGenauigkeit));
    w(N, "LoginStyle", I(LoginStyle));
    w(N, "EuroWaeGenauigkeit", I(EuroWaeGenauigkeit));
    w(N, "AutoSaveIntervallLvPos", I(AutoSaveIntervallLvPos));
    w(N, "AnzeigeWaeGenauigkeit", I(AnzeigeWaeGenauigkeit));
    w(N, "EuroFaktor", FloatToStrDot(EuroFaktor));
    w(N, "IdAdrAN", I(IdAdrAN));
    // ReadText did not load these values in this module, so the fields may still hold defaults;
    // writing them would replace the rates that stand in the file.
    if (!IsSolmaBrowserModul()) {
        w(N, "Mwst", FloatToStrDot(Mwst));
        w(N, "MwstNeu", FloatToStrDot(MwstNeu));
        w(N, "MwstNeuDatum", I(MwstNeuDatum));
        w(N, "Baukostenindex", FloatToStrDot(Baukostenindex));
    }
    w(N, "REBVersion", I(REBVersion));
    w(F, "REBAltgrad", B(REBAltgrad));
    w(F, "UseAufmassMgr", B(UseAufmassMgr));
    // The table has three texts, so higher values are written as the last one instead of reading
    // past its end.
    w(S, "RebMethodDescription", kRebMethodTexts[RebMethodDescription < 3 ? RebMethodDescription : 2]);
    w(N, "OZSchrittweite", I(OZSchrittweite));
    w(N, "BTSchrittweite", I(BTSchrittweite));
    w(N, "LktSchrittweite", I(LktSchrittweite));
    w(N, "DatenSprache1", I(DatenSprache1));
    w(N, "Datensprache2", I(Datensprache2));
    w(N, "IdAnzeigeWae", I(IdAnzeigeWae));
    w(N, "IdBasisWae", I(IdBasisWae));
    w(N, "AutoCloseTimeout", I(AutoCloseTimeout));
    w(N, "ExcptSmtpPort", I(ExcptSmtpPort));
    w(N, "\xCE" "dGsOem", I(IdGsOem));
    w(N, "RefDateForContractDate", I(RefDateForContractDate));
    w(N, "NewsCheckDate", I(LastNewsCheckDate));
    ini.DeleteKey(N, "LastNewsCheckDate");
    // This setting is written to the Strings section above. As the reader looks for keys without
    // regard to sections, one left here could be found in its place.
    ini.DeleteKey(N, "RebMethodDescription");
    w(N, "CheckForNewsInterval", I(CheckForNewsInterval));
    w(N, "TimeOfInactivity", I(TimeOfInactivity));
    auto ints = [](int16_t v) { return I(v); };
    w(T, "OZStepLengthGT", JoinList(OZSchrittweiteGT, ints));
    w(T, "LktStepLengthGT", JoinList(LktSchrittweiteGT, ints));
    w(T, "BTStepLengthGT", JoinList(BTSchrittweiteGT, ints));
    w(T, "KatOZStepLengthGT", JoinList(KatOZSchrittweiteGT, ints));
    w(T, "OZAutoNumGT", JoinList(OZAutoNumGT, B));
    w(T, "LktAutoNumGT", JoinList(LktAutoNumGT, B));
    w(T, "BTAutoNumGT", JoinList(BTAutoNumGT, B));
    w(T, "KatOZAutoNumGT", JoinList(KatOZAutoNumGT, B));
    w(T, "LktGTFormular", JoinList(LktGTFormular, [](const std::string& s) { return s; }));
    w(T, "LktGTFormularAuto", JoinList(LktGTFormularAuto, B));
    w(S, "OZFormat", OZFormat);
    w(S, "LandesWaeEinheit", LandesWaeEinheit);
    w(S, "EuroWaeEinheit", EuroWaeEinheit);
    w(S, "VertragFormat", VertragFormat);
    w(S, "Absender", Absender);
    w(S, "BidCompany", sBidCompany);
    w(S, "Version", Version);
    // Blanks whatever stands under this key; ReadText does not use it.
    w(S, "UserPasswort", "");
    w(S, "BidHost", sBidHost);
    w(S, "LktFormat", LktFormat);
    w(S, "UserAdminPassword", EscapeSettingText(UserAdminPW));
    w(S, "RechnungFormat", RechnungFormat);
    w(S, "BTFormat", BTFormat);
    w(S, "UserInf", UserInf);
    w(S, "UserOrt", UserOrt);
    w(S, "ExcptSmtpServer", ExcptSmtpServer);
    w(S, "ExcptSmtpMailFrom", ExcptSmtpMailFrom);
    w(S, "ExcptSmtpAccount", ExcptSmtpAccount);
    w(S, "ExcptSmtpPassword", ExcptSmtpPassword);
    w(S, "ProjektFormat", ProjektFormat);
    w(S, "ExcelBidderColorEven", ColorText(ExcelBidderColorEven));
    w(S, "ExcelBidderColorOdd", ColorText(ExcelBidderColorOdd));
    w(S, "ExcelRevisionColor", ColorText(ExcelRevisionColor));
    // The key is removed instead of left empty when no program is chosen.
    if (FCADProgID.empty())
        ini.DeleteKey(T, "CADProgID");
    else
        w(T, "CADProgID", FCADProgID);
    // Written only when another interface is chosen; a value that could not be read stays.
    if ((CADInterface == ciNone || CADInterface == ciIntern) && !FUnread.Has("CADInterface") &&
        !FUnread.Has("CADVersion")) {
        ini.DeleteKey(T, "CADInterface");
        ini.DeleteKey(T, "CADVersion");
    } else {
        w(T, "CADInterface", I(CADInterface));
        w(T, "CADVersion", I(CADVersion));
    }
    w(T, "Urtextpasswort", Urtextpasswort[0] + "|" + Urtextpasswort[1] + "|" + Urtextpasswort[2]);
    w(T, "AnzeigeWae", I(AnzeigeWae));
    w(T, "BasisWae", I(BasisWae));
    if (WritesSql()) {
        const char* Q = "SQL";
        w(Q, "LoginPrompt", B(SQLLoginPrompt));
        w(Q, "Protocol", SQLProtocol);
        w(Q, "Catalog", SQLCatalog);
        w(Q, "Database", SQLDatabase);
        w(Q, "HostName", SQLHostName);
        w(Q, "Port", I(SQLPort));
        w(Q, "Properties", SQLProperties);
        w(Q, "User", SQLUser);
        // An empty password is stored empty and needs no key. For any other, SealPassword throws
        // ESettingsSecretError when no usable key is set, and the settings after this line are
        // then not written to the ini object.
        w(Q, "Password", SealPassword(SQLPassword));
        w(Q, "Logfile", SQLLogfile);
        w(Q, "Logging", B(SQLLogging));
        w(Q, "ScriptFile", SQLScriptFile);
        w(Q, "LibraryLocation", SQLLibraryLocation);
    }
    const TCorvidLktImportParams& p = DUVavLktImpParams;
    const char* D = "DUVavOptions";
    w(D, "DUVavLktImpUseBEZR", B(p.DUVavLktImpUseBEZR));
    w(D, "DUVavLktImpZeichenstile", B(p.DUVavLktImpZeichenstile));
    w(D, "DUVavLktImpRohbau", B(p.DUVavLktImpRohbau));
    w(D, "DUVavLktImpUpdateAll", B(p.DUVavLktImpUpdateAll));
    w(D, "DUVavLktImpAusbau", B(p.DUVavLktImpAusbau));
    w(D, "DUVavLktImpOnlyAssignedFreeStruct", B(p.DUVavLktImpOnlyAssignedFreeStruct));
    w(D, "DUVavLktImpAddUserVars", B(p.DUVavLktImpAddUserVars));
    w(D, "DUVavLktImpOnlyVisibleLayer", B(p.DUVavLktImpOnlyVisibleLayer));
    w(D, "DUVavLktImpUseStructDef", I(p.DUVavLktImpUseStructDef));
    w(D, "PI_String", p.DUVavLktImpPI_String);
}

// Builds a complete text instead of changing an existing one, so what is not written here is
// absent from the result. The two writers do not hold the same keys: CADProgID,
// RebMethodDescription and the lists of step lengths are among those found only in WriteSettings.
// A new setting has to be considered in both.
void TSysConfig::WriteToStream(TStream& stream, const std::string& configTyp) {
    if (configTyp != kSysTyp) return;
    std::string text;
    std::string section;
    // Moves the finished section to the text and begins the next one with its heading. At the
    // first call the section is still empty, so nothing is added; the last one has no call after
    // it and is appended by hand at the end.
    auto open = [&](const char* name) {
        text += section;
        section = std::string("[") + name + "]\r\n";
    };
    auto w = [&](const char* key, const std::string& text) {
        // FUnread is given the key and the field's text and decides which text goes out, so a
        // value that could not be read need not be replaced by the field's present one.
        const std::string& value = FUnread.TextToWrite(key, text);
        // Empty values get no line, so a reader keeps what it holds for that key instead of
        // emptying it. The parameter hides the outer text of the same name; lines go to the
        // current section only, as in "Language=49".
        if (!value.empty()) section.append(key).append("=").append(IniValueText(value)).append("\r\n");
    };
    open("RunOnce");
    w("YOfficeGUIDConvert", B(YOfficeGUIDConvert));
    open("Flags");
    // Left out when on, as in WriteSettings, because a missing key reads as on.
    if (!RundenWaehrung || FUnread.Has("RundenWaehrung")) w("RundenWaehrung", B(RundenWaehrung));
    w("RoundInput", B(RoundInput));
    w("UseKatCode", B(useKatCode));
    w("goREB", B(goREB));
    w("ShowWaeZero", B(ShowWaeZero));
    w("DontAutoLiveUpdate", B(DontAutoLiveUpdate));
    w("OZAutoNum", B(OZAutoNum));
    w("AllwaysTextergaenzungBold", B(AllwaysTextergaenzungBold));
    w("UseKatOZ", B(useKatOZ));
    w("UseAnzeigeWaeGenauigkeit", B(UseAnzeigeWaeGenauigkeit));
    w("LktAutoNum", B(LktAutoNum));
    w("UserSelectedProjekte", B(UserSelectedProjekte));
    w("AlleCadVariableEinsetzen", B(AlleCadVariableEinsetzen));
    w("UseLongKT", B(UseLongKT));
    w("BTAutoNum", B(BTAutoNum));
    w("UseAliasList", B(bUseAliasList));
    w("FUseUserObjektDirectory", B(UseUserObjektDirectory));
    w("DirectoryDirty", B(DirectoryDirty));
    w("UIConfigStrgDirty", B(UIConfigStrgDirty));
    w("UpdateNow", B(UpdateNow));
    w("UseObjLocalCopy", B(UseObjLocalCopy));
    w("UseLocalCopyForRebuild", B(UseLocalCopyForRebuild));
    w("UseLocalCopyForConvert", B(UseLocalCopyForConvert));
    w("TraceApplication", B(TraceApplication));
    w("ShowFirstStart", B(ShowFirstStart));
    w("ExceptAutoMapi", B(ExcptAutoMapi));
    w("ExceptAutoSmtp", B(ExcptAutoSmtp));
    w("ExcptAsSMTPClient", B(ExcptAsSmtpClient));
    w("TraceCategories", TraceCategoriesToText(TraceCategories));
    w("UserGroupSelectedProjects", B(UserGroupSelectedProjects));
    w("EHelpFavoriteCount", I(EHelpFavoriteCount));
    w("EditDataPath", B(EditDataPath));
    w("ProjektFormatEnabled", B(ProjektFormatEnabled));
    w("UseRecordReadCache", B(UseRecordReadCache));
    w("REBZeilenRunden", B(REBZeilenRunden));
    w("AutoPictureResize", B(AutoPictureResize));
    w("Language", I(Language));
    w("LktVariablesQty", B(LktVariablesQty));
    w("QtyRoundingType", I(QtyRoundingType));
    w("CurrencyRoundingType", I(CurrencyRoundingType));
    w("CheckForNews", B(CheckForNews));
    w("ExcelExportDetailText", B(ExcelExportDetailText));
    open("Numerics");
    w("LandesWaeGenauigkeit", I(LandesWaeGenauigkeit));
    w("LoginStyle", I(LoginStyle));
    w("EuroWaeGenauigkeit", I(EuroWaeGenauigkeit));
    w("AutoSaveIntervallLvPos", I(AutoSaveIntervallLvPos));
    w("AnzeigeWaeGenauigkeit", I(AnzeigeWaeGenauigkeit));
    w("EuroFaktor", FloatToStrDot(EuroFaktor));
    w("IdAdrAN", I(IdAdrAN));
    // Here the condition leaves the four values out of the text altogether, since there is no
    // earlier text in which they could stay.
    if (!IsSolmaBrowserModul()) {
        w("Mwst", FloatToStrDot(Mwst));
        w("MwstNeu", FloatToStrDot(MwstNeu));
        w("MwstNeuDatum", I(MwstNeuDatum));
        w("Baukostenindex", FloatToStrDot(Baukostenindex));
    }
    w("REBVersion", I(REBVersion));
    w("OZSchrittweite", I(OZSchrittweite));
    w("BTSchrittweite", I(BTSchrittweite));
    w("LktSchrittweite", I(LktSchrittweite));
    w("DatenSprache1", I(DatenSprache1));
    w("Datensprache2", I(Datensprache2));
    w("IdAnzeigeWae", I(IdAnzeigeWae));
    w("IdBasisWae", I(IdBasisWae));
    w("ExcptSmtpPort", I(ExcptSmtpPort));
    w("\xCE" "dGsOem", I(IdGsOem));
    w("RefDateForContractDate", I(RefDateForContractDate));
    w("NewsCheckDate", I(LastNewsCheckDate));
    w("CheckForNewsInterval", I(CheckForNewsInterval));
    w("TimeOfInactivity", I(TimeOfInactivity));
    open("Strings");
    w("OZFormat", OZFormat);
    w("LandesWaeEinheit", LandesWaeEinheit);
    w("EuroWaeEinheit", EuroWaeEinheit);
    w("VertragFormat", VertragFormat);
    w("ProjektFormat", ProjektFormat);
    w("Absender", Absender);
    w("BidCompany", sBidCompany);
    w("Version", Version);
    w("BidHost", sBidHost);
    w("LktFormat", LktFormat);
    w("UserAdminPassword", EscapeSettingText(UserAdminPW));
    w("RechnungFormat", RechnungFormat);
    w("BTFormat", BTFormat);
    w("UserOrt", UserOrt);
    w("UserInf", UserInf);
    w("ExcptSmtpServer", ExcptSmtpServer);
    w("ExcptSmtpMailFrom", ExcptSmtpMailFrom);
    w("ExcptSmtpAccount", ExcptSmtpAccount);
    w("ExcptSmtpPassword", ExcptSmtpPassword);
    w("ExcelBidderColorEven", ColorText(ExcelBidderColorEven));
    w("ExcelBidderColorOdd", ColorText(ExcelBidderColorOdd));
    w("ExcelRevisionColor", ColorText(ExcelRevisionColor));
    open("Structs");
    // Written whatever the choice, while WriteSettings removes both keys when no external
    // interface is chosen.
    w("CADInterface", I(CADInterface));
    w("CADVersion", I(CADVersion));
    w("Urtextpasswort", Urtextpasswort[0] + "|" + Urtextpasswort[1] + "|" + Urtextpasswort[2]);
    w("AnzeigeWae", I(AnzeigeWae));
    w("BasisWae", I(BasisWae));
    if (WritesSql()) {
        open("SQL");
        w("LoginPrompt", B(SQLLoginPrompt));
        w("Protocol", SQLProtocol);
        w("Catalog", SQLCatalog);
        w("Database", SQLDatabase);
        w("HostName", SQLHostName);
        w("Port", I(SQLPort));
        w("Properties", SQLProperties);
        w("User", SQLUser);
        // May throw when a password is set but no usable key. As the text is still only in memory,
        // the stream has not been touched by then.
        w("Password", SealPassword(SQLPassword));
        w("Logfile", SQLLogfile);
        w("Logging", B(SQLLogging));
        w("ScriptFile", SQLScriptFile);
        w("LibraryLocation", SQLLibraryLocation);
    }
    const TCorvidLktImportParams& p = DUVavLktImpParams;
    open("DUVavOptions");
    w("DUVavLktImpUseStructDef", I(p.DUVavLktImpUseStructDef));
    w("DUVavLktImpAusbau", B(p.DUVavLktImpAusbau));
    w("DUVavLktImpUseBEZR", B(p.DUVavLktImpUseBEZR));
    w("DUVavLktImpRohbau", B(p.DUVavLktImpRohbau));
    w("DUVavLktImpZeichenstile", B(p.DUVavLktImpZeichenstile));
    w("DUVavLktImpOnlyAssignedFreeStruct", B(p.DUVavLktImpOnlyAssignedFreeStruct));
    w("DUVavLktImpAddUserVars", B(p.DUVavLktImpAddUserVars));
    w("DUVavLktImpUpdateAll", B(p.DUVavLktImpUpdateAll));
    w("DUVavLktImpOnlyVisibleLayer", B(p.DUVavLktImpOnlyVisibleLayer));
    // These two stand under Flags in WriteSettings. Either place is read back, because keys are
    // found without their section.
    w("DUVavLktImpRemoveDeletedQuantities", B(DUVavLktImpRemoveDeletedQuantities));
    w("DUVavLktImpDoNotExportDeletedQuantities", B(DUVavLktImpDoNotExportDeletedQuantities));
    w("PI_String", p.DUVavLktImpPI_String);
    // Adds the last section, which no further call of open moves over; without this line the
    // import options would be lost.
    text += section;
    // The only write to the stream, made once the text is complete, so an error while building it
    // leaves no half-written settings there.
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}
