/*
 * Keeps one user's settings in memory, gives them defaults, and moves them between the fields and
 * two stored forms, an older fixed-layout binary record and an INI text. ReadFromStream tells the
 * forms apart; ReadOldRecord or ReadText then overwrites the values the fields hold. WriteSettings
 * and WriteToStream are the way back, so their key names have to match those ReadText asks for, or
 * a value is lost at the next load. On a change of user the defaults come first and the user's
 * file second. SetDefaults also makes a private temporary folder, which FreeResources removes.
 */
#include "config/c_UserConfig.h"

#include "foundation/c_VxIniFiles.h"
#include "platform/paths.h"
#include "platform/streams.h"

#include "config/MachineIdentity.h"
#include "config/c_MachineConfig.h"
#include "config/SettingsText.h"
#include "config/c_SettingsSecrets.h"
#include "foundation/c_nls.h"
#include "foundation/PathHelpers.h"
#include "platform/text_case.h"
#include "foundation/FileLib.h"
#include "foundation/YGlobals.h"
#include "platform/command_line.h"
#include "platform/special_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

using namespace settings_text;

namespace {

// `dir` is a real folder (not a link) of the process's user; with `tighten`, opened to others
// it is closed to them.
bool IsOwnFolder(const std::string& dir, bool tighten) {
    // O_NOFOLLOW concerns only the last part of the path, and a trailing slash there would make
    // the system follow a link after all, so the delimiter is cut off first. All further checks
    // use the open descriptor instead of the name, so they and fchmod concern the very folder that
    // was opened.
    const int fd = open(ExcludeTrailingPathDelimiter(dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool own = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    // 077 selects the rights of group and others. Mode 0755 leaves 055, so the answer is false
    // without `tighten`, and with it depends on fchmod succeeding. Mode 0700 leaves 0 and passes
    // unchanged.
    if (own && (st.st_mode & 077) != 0) own = tighten && fchmod(fd, 0700) == 0;
    close(fd);
    return own;
}


}  // namespace

// --- User ---------------------------------------------------------------------------------------------

std::string TUserConfig::GetTempDirName() {
    // With "/tmp" as the temporary directory, no edition name and user id 1000, the name built is
    // "/tmp/~NIM-1000/". The user id keeps the folders of several users in one shared directory
    // apart. ProductVersionInfo may be null, which counts as no edition name.
    const std::string edition = ProductVersionInfo ? ProductVersionInfo->OemName() : std::string();
    std::string dir = IncludeTrailingPathDelimiter(TempDirectory()) + "~" + (edition.empty() ? "NIM" : edition) + "-" +
                      std::to_string(geteuid()) + "/";
    ReplaceDriveWithExeDrive(dir);
    std::error_code ec;
    // Only the parents are made here. The error code is not looked at, because a parent that is
    // still absent makes the mkdir below fail. The last level is left to mkdir so that it has mode
    // 0700 from the moment it exists.
    std::filesystem::create_directories(ExtractFileDir(ExcludeTrailingPathDelimiter(dir)), ec);
    // An existing folder is no error: the name is the same in each run of the same user and
    // edition. mkdir also reports EEXIST for a plain file or a link of that name; the IsOwnFolder
    // call that follows turns those down.
    if (mkdir(ExcludeTrailingPathDelimiter(dir).c_str(), 0700) != 0 && errno != EEXIST)
        throw ENimConfigError(kUnableToCreateDirectory);
    if (!IsOwnFolder(dir, true)) throw ENimConfigError("The temporary folder " + dir + " is not the user's own");
    return dir;
}

// Leaves the folder alone while another instance is reported or the instance check is switched
// off, since the name is shared by all instances of the user and a second one may still have files
// in it. An empty FTempDir means that no folder was made by this object.
void TUserConfig::RemoveTempDir() {
    if (FTempDir.empty() || InstanceExists || FindCmdLineSwitch("SkipInstanceCheck")) return;
    // Ownership is checked again right before the tree is deleted, this time without tightening: a
    // folder that has become open to others is left in place, not repaired and removed.
    if (IsOwnFolder(FTempDir, false)) fileRemoveTree(ExcludeTrailingPathDelimiter(FTempDir), 99);
}

// The folder comes last because GetTempDirName can throw. In that case the settings already have
// their defaults and FTempDir keeps its former value.
void TUserConfig::SetDefaults() {
    SetSettingDefaults();
    FTempDir = GetTempDirName();
}

// Makes no folder, so OldRecordAsText can use it on a short-lived object. ReadText starts from the
// values the fields hold, so after CurrentUserChanged these defaults are what the module section's
// keys fall back to when the user's file lacks them.
void TUserConfig::SetSettingDefaults() {
    ShowInfoStatus = true;
    FractalValues = NoAufmasssperre = AllwaysMaximized = false;
    ButFlat = UseUndoRedo = true;
    HiddenMenu = false;
    FixDockSize = true;
    DblClk2Edit = Splitter = false;
    SaveOpenWindows = ShortContextMenu = true;
    UPosFromKat = false;
    saveZeile = true;
    SaveDesktops = AllwaysOwnBP = HideNav = HideKopf = false;
    SaveFeldOnEscape = true;
    SubMenus = false;
    coolBarAutoArrange = true;
    ButStatic = false;
    ShowBmpInTree = savePos = ShowAllTextChar = true;
    AnfuegenNext = !IsZeqOemEdition();
    DirectEdit = true;
    HideStatus = false;
    CoolBarShowText = NextRawOnEnter = true;
    UseDBDOffline = UseHBOOffline = false;
    ListeScrollTrack = LVCheck4Print = true;
    SelektionsModus = 1;
    WindowsKeys = 1;
    LineBreak = 0;
    AllCAD = 'A';
    NavWidth1 = NavWidth2 = -1;
    BidUserID.clear();
    BidPassword.clear();
    cdrDatei = "standard";
    AnzeigeWaehrung = TVXNLS::DefaultCountryCode();
    Objektvorgabe.clear();
    ShowQuickInfo = true;
    DBDXMLVersion = 2;
    UIonEdit = oeFremdMaske;
    Favorites.clear();
    BarFile.clear();
    BarConfigToDesktop = true;
    UseLargeIcons = BarCustomizing = ClassicMenuConvert = false;
    // The set is emptied before the three options go in, so a scoShowBmCode left from the previous
    // user is switched off too.
    ShowCharOptions = TShowCharOptions{};
    ShowCharOptions.Include(scoShowCRLF);
    ShowCharOptions.Include(scoShowTab);
    ShowCharOptions.Include(scoShowSpc);
    StandardBarCustomizing = FullStdBarCustomizeDlg = false;
    HintTimeLow = 500;
    HintTimeHigh = 5000;
    HintTimeMiddle = 2500;
    HintDuration = 1;
    NewOptionsDialog = true;
    Main_goNeuheitenOnce = false;
    Main_Language = 49;
    Main_WMaxi = true;
    Main_WPX = Main_WPY = 0;
    Main_WPW = kDefaultScreenWidth;
    Main_WPH = kDefaultScreenHeight;
    lastAccess_LastUser = "(leer)";
    Jingle_File.clear();
    Jingle_go = false;
    DataPrintPath.clear();
    DataPrintSelection = lastAccess_Date = lastAccess_Time = UserCounter = 0;
    UseLmxConverter = true;
    DisableUndoWhileImport = false;
    // The known checks are filled as well as the active ones. With a file that has neither list,
    // ReadText then finds no newer checks and leaves all of them active.
    LvCheckActives = FKnownLvChecks = kAllLvChecks;
    BuildSumAlways = true;
    // The list holds addresses so that the loop clears the members themselves; a braced list of
    // strings would hold copies.
    for (std::string* text : {&DBDBIMOfflineClientUser, &DBDBIMOfflineClientPassword, &DBDBIMClientPassword,
                              &DBDBIMClientUser, &DBDSBOClientPassword, &DBDSBOClientUser, &DBDSBOOfflineClientPassword,
                              &DBDSBOOfflineClientUser, &SiradosClientUser, &SiradosClientPassword, &SiradosServer,
                              &HeinzeClientUser, &HeinzeClientPassword, &CurrencyPriceRegion})
        text->clear();
    DBDBIMClient = UseSiradosOffline = false;
    UserPreferedTextSize = 10;
    ShowStringGrid = true;
    EditMzKTOnBG = false;
    ChromiumZoomPctHeinze = ChromiumZoomPctOrca = ChromiumZoomPctSirados = ChromiumZoomPctStlbBAU =
        ChromiumZoomPctDBD = 100.0;
}

// --- Check sets ---------------------------------------------------------------------------------------

std::string LvCheckKindName(TLvCheckKind kind) {
    // ckNONE is tested first because its name does not follow the number pattern. A kind at or
    // past the count gives an empty text.
    if (kind == ckNONE) return "ckNONE";
    if (kind >= kLvCheckKindCount) return {};
    // Always two digits: kind 7 gives '0' + 0 and '0' + 7, so "ck07", and kind 12 gives "ck12".
    // The pattern holds for kinds up to 99. These names are stored in the user's file, so
    // renumbering the kinds would change the meaning of saved lists.
    return std::string("ck") + static_cast<char>('0' + kind / 10) + static_cast<char>('0' + kind % 10);
}

// Writes the names in ascending order of their bits, in the form StrToLvCheckKinds reads. With 3
// and 12 as valid kinds, a set of both gives "[ck03,ck12]"; an empty set gives "[]".
std::string LvCheckKindsToStr(TLvCheckKinds kinds) {
    std::string text = "[";
    for (int kind = 0; kind < kLvCheckKindCount; ++kind) {
        if (!((kinds >> kind) & 1)) continue;
        // The opening bracket is already in the text, so a length above 1 means that a name has
        // been written and a comma is due.
        if (text.size() > 1) text.push_back(',');
        text.append(LvCheckKindName(static_cast<TLvCheckKind>(kind)));
    }
    text.push_back(']');
    return text;
}

// The reverse of LvCheckKindsToStr, but more lenient: either bracket may be absent and letter case
// does not matter. A name that matches no kind is dropped without an error, a repeated one sets
// the same bit again, and an empty list gives 0.
TLvCheckKinds StrToLvCheckKinds(std::string_view text) {
    if (!text.empty() && text.front() == '[') text.remove_prefix(1);
    if (!text.empty() && text.back() == ']') text.remove_suffix(1);
    TLvCheckKinds kinds = 0;
    for (const std::string& item : SplitText(text, ','))
        for (int kind = 0; kind < kLvCheckKindCount; ++kind)
            if (SameTextAscii(Trimmed(item), LvCheckKindName(static_cast<TLvCheckKind>(kind)))) kinds |= uint64_t{1} << kind;
    return kinds;
}

// The range is the width of the 64-bit mask, not the number of known kinds. The test has to come
// before the shift, since shifting by a negative amount or by 64 and more is undefined.
bool TUserConfig::GetLvCheckActive(int kind) const {
    return kind >= 0 && kind <= 63 && ((LvCheckActives >> kind) & 1);
}

// Numbers outside the mask are ignored, matching the false that GetLvCheckActive gives for them.
// Only the active set changes; FKnownLvChecks stays, so a check switched off here is not taken for
// a new one and switched on again by ReadText.
void TUserConfig::SetLvCheckActive(int kind, bool active) {
    if (kind < 0 || kind > 63) return;
    if (active)
        LvCheckActives |= uint64_t{1} << kind;
    else
        LvCheckActives &= ~(uint64_t{1} << kind);
}

void TUserConfig::AllocResources() {
    TBaseConfig::AllocResources();
    FSyncCache = std::make_unique<TStrings>();
}

// Runs in the reverse order of AllocResources: what this class holds goes first, the base class's
// resources last.
void TUserConfig::FreeResources() {
    FSyncCache.reset();
    RemoveTempDir();
    TBaseConfig::FreeResources();
}

// The order matters. Without the defaults first, values of the previous user would survive
// wherever the new user's file has no key for them. The remembered last read is dropped before
// LoadKind, as it belongs to the other file. If SetDefaults throws, the new user's file is not
// read.
void TUserConfig::CurrentUserChanged() {
    SetDefaults();
    ForgetLastRead();  // of another user's file
    LoadKind(dkUser);
}

// dkALL reads the user's file alone, not the machine's as well. dkDefault reads nothing, although
// SaveKind writes the user's file for it.
void TUserConfig::LoadKind(TDirectoryKind kind) {
    if (kind == dkMachine) LoadFromFile(GetMachineConfigFileName());
    if (kind == dkUser || kind == dkALL) LoadFromFile(GetUserConfigFileName());
}

// File name and configuration type are chosen as a pair. WriteToIni and WriteToStream act only on
// kUserConfigTyp, so for the machine's type those two add none of the settings kept here.
void TUserConfig::SaveKind(TDirectoryKind kind) {
    if (kind == dkMachine) WriteIniFile(GetMachineConfigFileName(), kMachineConfigTyp);
    if (kind == dkUser || kind == dkALL || kind == dkDefault) WriteIniFile(GetUserConfigFileName(), kUserConfigTyp);
}

// --- Reading ------------------------------------------------------------------------------------------

int64_t TUserConfig::OldRecordSize(const std::string& configTyp) const {
    // A type other than user or machine has no old record, which the size 0 stands for.
    if (configTyp == kUserConfigTyp) return kSyskonUserRecordSize;
    return configTyp == kMachineConfigTyp ? SyskonMachineRecord::kSize : 0;
}

// The answer depends on the type alone; the record's bytes are not looked at. No value and an
// empty text are different results, so the two must not be merged.
std::optional<std::string> TUserConfig::OldRecordText(const std::string& configTyp, std::string_view) const {
    if (configTyp == kMachineConfigTyp) return std::nullopt;
    return std::string();
}

std::string TUserConfig::OldRecordAsText(std::string_view record) {
    // An object of its own outside the singletons: it makes no temporary folder and tells no form.
    TUserConfig converter;
    // SetDefaults would create the temporary folder, so only the settings part is called. The
    // defaults are needed because the old record covers just some of the fields that WriteSettings
    // writes.
    converter.SetSettingDefaults();
    converter.ReadOldRecord(record);
    TVxMemIniFile ini("");
    // ReadText refuses a text without this type entry, and WriteSettings does not write it, so it
    // has to be put in here for the result to be readable.
    ini.WriteString(kGlobalsSection, kConfigTypKey, kUserConfigTyp);
    // Called directly instead of through WriteToIni, which would also broadcast
    // WM_USERCONFIG_CHANGED although no user's settings have changed.
    converter.WriteSettings(ini);
    return ini.Text();
}

// Takes the whole stream into memory, wherever its position was, and rewinds it before the format
// test. Both readers work on that copy, not on the stream.
void TUserConfig::ReadFromStream(TStream& stream) {
    stream.SetPosition(0);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    if (IsOldBinaryConfig(stream, kSyskonUserRecordSize)) {
        // A binary record has no keys, so whatever the reader noted for an earlier text file must
        // go, or WriteToStream would consult it for values that have been replaced since. The text
        // branch does this inside ReadText, after its type check.
        FUnread.Clear();
        ReadOldRecord(bytes);
    } else {
        ReadText(bytes);
    }
}

// Reads the fields from fixed offsets. The record must hold at least 505 bytes, as the last field
// read lies at offset 504. Settings without a place in the record keep their current values.
void TUserConfig::ReadOldRecord(std::string_view r) {
    auto flag = [&](size_t at) { return r[at] != 0; };
    auto byte = [&](size_t at) { return static_cast<uint8_t>(r[at]); };
    // A text is a length byte followed by a fixed area of `max` characters. For text(3, 8) the
    // length is at 3 and the characters at 4 to 11, so the next field starts at 12. A length byte
    // of 200 is cut to 8, which keeps the text out of the following fields. The uint8_t cast keeps
    // lengths above 127 from turning negative.
    auto text = [&](size_t at, size_t max) {
        return IniValueText(r.substr(at + 1, std::min<size_t>(static_cast<uint8_t>(r[at]), max)));
    };
    // memcpy is used because some numbers lie at odd offsets, such as 27 and 287, where reading
    // through an int16_t pointer would be misaligned. The two bytes are taken in the byte order of
    // the running machine.
    auto int16 = [&](size_t at) {
        int16_t v;
        std::memcpy(&v, r.data() + at, 2);
        return v;
    };
    // The character fills two bytes and only the low one counts: 0x0041 gives 'A'.
    AllCAD = static_cast<char>(static_cast<uint16_t>(int16(0)) & 0xFF);
    WindowsKeys = byte(2);
    Objektvorgabe = text(3, 8);
    saveZeile = flag(12);
    SaveDesktops = flag(13);
    savePos = flag(14);
    ButStatic = flag(15);
    ButFlat = flag(16);
    CoolBarShowText = flag(17);
    coolBarAutoArrange = flag(18);
    ListeScrollTrack = flag(19);
    AnzeigeWaehrung = static_cast<uint16_t>(int16(20));
    SelektionsModus = byte(22);
    HideKopf = flag(23);
    HideStatus = flag(24);
    Splitter = flag(25);
    HideNav = flag(26);
    NavWidth1 = int16(27);
    AllwaysMaximized = flag(29);
    SaveOpenWindows = flag(30);
    cdrDatei = text(31, 255);
    NavWidth2 = int16(287);
    LockControlAlt = flag(289);
    DblClk2Edit = flag(290);
    BidUserID = text(291, 15);
    BidPassword = text(307, 15);
    UPosFromKat = flag(323);
    ShowBmpInTree = flag(324);
    LineBreak = byte(325);
    SubMenus = flag(326);
    SaveFeldOnEscape = flag(327);
    AnfuegenNext = flag(328);
    // Offsets 329 and 330 are passed over, as are 334 to 494 further down. The offsets are
    // absolute, so fields can be added or left out here without moving the others.
    ShowInfoStatus = flag(331);
    ShowAllTextChar = flag(332);
    NextRawOnEnter = flag(333);
    HiddenMenu = flag(495);
    AllwaysOwnBP = flag(496);
    LVCheck4Print = flag(497);
    UseUndoRedo = flag(498);
    FixDockSize = flag(499);
    ShortContextMenu = flag(500);
    DirectEdit = flag(501);
    FractalValues = flag(502);
    NoAufmasssperre = flag(503);
    UIonEdit = static_cast<TUIOnEdit>(byte(504));
}

void TUserConfig::ReadText(const std::string& bytes) {
    const std::vector<std::string> lines = IniSectionLines(bytes);
    // Checked before anything is changed: a text of another configuration type leaves both the
    // settings and FUnread as they were.
    if (ValueOfKey(lines, kConfigTypKey) != kUserConfigTyp) return;
    FUnread.Clear();  // those of the file read before
    // The reader is asked by key name alone, without a section. That is why the two writers may
    // file a key differently: DataPrintPath goes under "DataPrint" in WriteSettings and under
    // "GUI" in WriteToStream.
    const TKeyReader k(lines, &FUnread);
    std::string v;
    k.Text("Objektvorgabe", Objektvorgabe);
    k.Text("DataPrintPath", DataPrintPath);
    k.Int("DataPrintSelection", DataPrintSelection);
    k.Bool("ShowInfoStatus", ShowInfoStatus);
    k.Bool("FractalValues", FractalValues);
    k.Bool("NoCalcLocking", NoAufmasssperre);
    k.Bool("AllwaysMaximized", AllwaysMaximized);
    k.Bool("ButFlat", ButFlat);
    k.Bool("UseUndoRedo", UseUndoRedo);
    k.Bool("HiddenMenu", HiddenMenu);
    k.Bool("FixDockSize", FixDockSize);
    k.Bool("DblClk2Edit", DblClk2Edit);
    k.Bool("Splitter", Splitter);
    k.Bool("SaveOpenWindows", SaveOpenWindows);
    k.Bool("ShortContextMenu", ShortContextMenu);
    k.Bool("UPosFromKat", UPosFromKat);
    k.Bool("saveZeile", saveZeile);
    // The key is spelled differently from the field. Both writers use this same spelling, so
    // correcting it in one place would cut the link to values already stored.
    k.Bool("saveDeskops", SaveDesktops);
    k.Bool("AllwaysOwnBP", AllwaysOwnBP);
    k.Bool("HideNav", HideNav);
    k.Bool("HideKopf", HideKopf);
    k.Bool("SaveFeldOnEscape", SaveFeldOnEscape);
    k.Bool("SubMenus", SubMenus);
    k.Bool("coolBarAutoArrange", coolBarAutoArrange);
    k.Bool("ButStatic", ButStatic);
    k.Bool("LockControlAlt", LockControlAlt);
    k.Bool("ShowBmpInTree", ShowBmpInTree);
    k.Bool("savePos", savePos);
    k.Bool("ShowAllTextChar", ShowAllTextChar);
    k.Bool("AnfuegenNext", AnfuegenNext);
    k.Bool("DirectEdit", DirectEdit);
    k.Bool("HideStatus", HideStatus);
    k.Bool("CoolBarShowText", CoolBarShowText);
    k.Bool("NextRawOnEnter", NextRawOnEnter);
    // The older key feeds the same field and is read first, so UseDBDOffline wins where a file has
    // both. WriteSettings deletes the older one.
    k.Bool("UseDBDXml", UseDBDOffline);
    k.Bool("UseDBDOffline", UseDBDOffline);
    k.Bool("UseDBDBIMOffline", UseDBDBIMOffline);
    k.Bool("UseHBOOffline", UseHBOOffline);
    k.Bool("UseSiradosOffline", UseSiradosOffline);
    k.Bool("ListeScrollTrack", ListeScrollTrack);
    k.Bool("LVCheck4Print", LVCheck4Print);
    k.Bool("ShowQuickInfo", ShowQuickInfo);
    const std::pair<const char*, TShowCharOption> charOptions[] = {
        {"ShowCRLF", scoShowCRLF}, {"ShowTab", scoShowTab}, {"ShowSpc", scoShowSpc}, {"ShowBmCode", scoShowBmCode}};
    // An option in the set is not a bool that the reader could fill directly. Each one therefore
    // goes through a local, which starts with the current state and is then put back into the set.
    for (const auto& [key, option] : charOptions) {
        bool shown = ShowCharOptions.Contains(option);
        k.Bool(key, shown);
        if (shown)
            ShowCharOptions.Include(option);
        else
            ShowCharOptions.Exclude(option);
    }
    k.Int("SelektionsModus", SelektionsModus);
    k.Int("WindowsKeys", WindowsKeys);
    k.Int("LineBreak", LineBreak);
    k.Enum("UIonEdit", UIonEdit);
    k.Int("UserCounter", UserCounter);
    k.Bool("UseLmxConverter", UseLmxConverter);
    k.Bool("DisableUndoWhileImport", DisableUndoWhileImport);
    if (k.Has("AllCAD", v)) AllCAD = v.front();
    k.Int("NavWidth1", NavWidth1);
    k.Int("NavWidth2", NavWidth2);
    k.Text("BidUserID", BidUserID);
    k.Text("BidPassword", BidPassword);
    k.Text("cdrDatei", cdrDatei);
    k.Int("AnzeigeWaehrung", AnzeigeWaehrung);
    k.Text("Favorites", Favorites);
    // Makes keys and sections specific to the running program: ProgramKind 3 gives "BarFile_3" and
    // "ModulOptions3", so several programs can share one user file without overwriting each
    // other's window and bar settings.
    const std::string module = std::to_string(ProgramKind);
    if (k.Has("BarFile_" + module, v))
        BarFile = v;
    else
        k.Text("BarFile", BarFile);  // the older key without a module number
    k.Bool("BarConfigToDesktop", BarConfigToDesktop);
    k.Bool("UseLargeIcons", UseLargeIcons);
    k.Bool("BarCustomizing", BarCustomizing);
    k.Bool("StandardBarCustomizing", StandardBarCustomizing);
    k.Bool("FullStdBarCustomizeDlg", FullStdBarCustomizeDlg);
    k.Bool("ClassicMenuConvert", ClassicMenuConvert);
    k.Int("HintDuration", HintDuration);
    k.Int("HintTimeLow", HintTimeLow);
    k.Int("HintTimeMiddle", HintTimeMiddle);
    k.Int("HintTimeHigh", HintTimeHigh);
    k.Bool("NewOptionsDialog", NewOptionsDialog);
    k.Bool("BuildSumAlways", BuildSumAlways);
    k.Text("DBDSBOClientUser", DBDSBOClientUser);
    k.Secret("DBDSBOClientPassword", DBDSBOClientPassword);
    k.Text("DBDSBOOfflineClientUser", DBDSBOOfflineClientUser);
    // The letter order in this key differs from the field's name, and both writers repeat it
    // exactly. It has to stay as it is for stored passwords to be found.
    k.Secret("DBDSBOfflineOClientPassword", DBDSBOOfflineClientPassword);
    k.Bool("DBDBIMClient", DBDBIMClient);
    k.Text("DBDBIMClientUser", DBDBIMClientUser);
    k.Secret("DBDBIMClientPassword", DBDBIMClientPassword);
    k.Text("DBDBIMOfflineClientUser", DBDBIMOfflineClientUser);
    k.Secret("DBDBIMOfflineClientPassword", DBDBIMOfflineClientPassword);
    k.Text("SiradosServer", SiradosServer);
    k.Text("SiradosClientUser", SiradosClientUser);
    k.Secret("SiradosClientPassword", SiradosClientPassword);
    k.Text("HeinzeClientUser", HeinzeClientUser);
    k.Secret("HeinzeClientPassword", HeinzeClientPassword);
    k.Bool("ShowStringGrid", ShowStringGrid);
    k.Bool("EditMzKTOnBG", EditMzKTOnBG);
    k.Text("CurrencyPriceRegion", CurrencyPriceRegion);
    k.Bool("IncludeIfcSpaces", IncludeIfcSpaces);
    k.Bool("UseBRepQuantities", UseBRepQuantities);
    k.Float("ChromiumZoomPctHeinze", ChromiumZoomPctHeinze);
    k.Float("ChromiumZoomPctOrca", ChromiumZoomPctOrca);
    k.Float("ChromiumZoomPctSirados", ChromiumZoomPctSirados);
    k.Float("ChromiumZoomPctStlbBAU", ChromiumZoomPctStlbBAU);
    k.Float("ChromiumZoomPctDBD", ChromiumZoomPctDBD);
    // This list says which checks existed when the file was saved, the next one which of them were
    // switched on. Both are needed to tell a check the user switched off from one that is new.
    if (k.Has("BoQChecks", v)) FKnownLvChecks = StrToLvCheckKinds(v);
    if (k.Has("ActiveBoQChecks", v)) LvCheckActives = StrToLvCheckKinds(v);
    // Checks newer than the stored lists start active. Applied whichever of the two keys the file
    // has: the save writes both, and they must read back as they were read.
    const TLvCheckKinds newer = kAllLvChecks & ~FKnownLvChecks;
    // Example with four checks: all is 1111, the file knows 0111 and has 0101 active. Newer is
    // 1000, so active becomes 1101 and known 1111. The check switched off on purpose, bit 1, stays
    // off.
    LvCheckActives |= newer;
    FKnownLvChecks |= newer;

    // The module's own section, read section by section with the current values as defaults.
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TVxMemIniFile ini(&stream, false);
    // These entries need a reader that respects sections, since the section of each program uses
    // the same key names and a search by name alone could not tell them apart.
    const std::string section = "ModulOptions" + module;
    Main_goNeuheitenOnce = ini.ReadBool(section, "Main_goNeuheitenOnce", Main_goNeuheitenOnce);
    Main_Language = ini.ReadInteger(section, "Main_Language", Main_Language);
    Main_WMaxi = ini.ReadBool(section, "Main_WMaxi", Main_WMaxi);
    Main_WPX = ini.ReadInteger(section, "Main_WPX", Main_WPX);
    Main_WPY = ini.ReadInteger(section, "Main_WPY", Main_WPY);
    Main_WPH = ini.ReadInteger(section, "Main_WPH", Main_WPH);
    Main_WPW = ini.ReadInteger(section, "Main_WPW", Main_WPW);
    lastAccess_LastUser = ini.ReadString(section, "lastAccess_LastUser", lastAccess_LastUser);
    Jingle_File = ini.ReadString(section, "Jingle_File", Jingle_File);
    Jingle_go = ini.ReadBool(section, "Jingle_go", Jingle_go);
    lastAccess_Date = ini.ReadInteger(section, "lastAccess_Date", lastAccess_Date);
    lastAccess_Time = ini.ReadInteger(section, "lastAccess_Time", lastAccess_Time);
}

// --- Writing ------------------------------------------------------------------------------------------

void TUserConfig::WriteToIni(TCustomIniFile& ini, const std::string& configTyp) {
    // For another type nothing is written and no message is sent.
    if (configTyp != kUserConfigTyp) return;
    WriteSettings(ini);
    // Sent after the settings are written, so a form that reacts finds the fields and `ini` in
    // agreement.
    BroadcastFormMessage(WM_USERCONFIG_CHANGED);
}

// Works key by key on an INI that may already have content, so entries not named here stay, such
// as the module sections of other programs. Unlike WriteToStream, it also writes empty values,
// which is how a cleared text replaces the stored one.
void TUserConfig::WriteSettings(TCustomIniFile& ini) {
    auto w = [&](const char* section, const std::string& key, const std::string& text) {
        ini.WriteString(section, key, text);
    };
    const char* F = "Flags";
    const char* G = "GUI";
    w("Directories", "Objektvorgabe", Objektvorgabe);
    w("DataPrint", "DataPrintPath", DataPrintPath);
    w("DataPrint", "DataPrintSelection", I(DataPrintSelection));
    w(F, "ShowInfoStatus", B(ShowInfoStatus));
    w(F, "FractalValues", B(FractalValues));
    w(F, "NoCalcLocking", B(NoAufmasssperre));
    w(F, "AllwaysMaximized", B(AllwaysMaximized));
    w(F, "ButFlat", B(ButFlat));
    w(F, "UseUndoRedo", B(UseUndoRedo));
    w(F, "HiddenMenu", B(HiddenMenu));
    w(F, "FixDockSize", B(FixDockSize));
    w(F, "DblClk2Edit", B(DblClk2Edit));
    w(F, "Splitter", B(Splitter));
    w(F, "SaveOpenWindows", B(SaveOpenWindows));
    w(F, "ShortContextMenu", B(ShortContextMenu));
    w(F, "UPosFromKat", B(UPosFromKat));
    w(F, "saveZeile", B(saveZeile));
    w(F, "saveDeskops", B(SaveDesktops));
    w(F, "AllwaysOwnBP", B(AllwaysOwnBP));
    w(F, "HideNav", B(HideNav));
    w(F, "HideKopf", B(HideKopf));
    w(F, "SaveFeldOnEscape", B(SaveFeldOnEscape));
    // A key that is no longer written has to be deleted by name, because this method leaves
    // unnamed entries in place. The other DeleteKey calls below serve the same end.
    ini.DeleteKey(F, "DBDXmlOnline");
    w(F, "SubMenus", B(SubMenus));
    w(F, "coolBarAutoArrange", B(coolBarAutoArrange));
    w(F, "ButStatic", B(ButStatic));
    w(F, "LockControlAlt", B(LockControlAlt));
    w(F, "ShowBmpInTree", B(ShowBmpInTree));
    w(F, "savePos", B(savePos));
    w(F, "ShowAllTextChar", B(ShowAllTextChar));
    w(F, "AnfuegenNext", B(AnfuegenNext));
    w(F, "DirectEdit", B(DirectEdit));
    w(F, "HideStatus", B(HideStatus));
    w(F, "CoolBarShowText", B(CoolBarShowText));
    w(F, "NextRawOnEnter", B(NextRawOnEnter));
    ini.DeleteKey(F, "UseDBDXml");
    w(F, "UseDBDOffline", B(UseDBDOffline));
    w(F, "UseDBDBIMOffline", B(UseDBDBIMOffline));
    w(F, "UseHBOOffline", B(UseHBOOffline));
    w(F, "UseSiradosOffline", B(UseSiradosOffline));
    w(F, "ListeScrollTrack", B(ListeScrollTrack));
    w(F, "LVCheck4Print", B(LVCheck4Print));
    w(F, "ShowQuickInfo", B(ShowQuickInfo));
    w(F, "ShowCRLF", B(ShowCharOptions.Contains(scoShowCRLF)));
    w(F, "ShowTab", B(ShowCharOptions.Contains(scoShowTab)));
    w(F, "ShowSpc", B(ShowCharOptions.Contains(scoShowSpc)));
    w(F, "ShowBmCode", B(ShowCharOptions.Contains(scoShowBmCode)));
    w(F, "SelektionsModus", I(SelektionsModus));
    w(F, "WindowsKeys", I(WindowsKeys));
    w(F, "LineBreak", I(LineBreak));
    w(F, "UIonEdit", I(UIonEdit));
    w(F, "UserCounter", I(UserCounter));
    w(F, "UseLmxConverter", B(UseLmxConverter));
    w(F, "DisableUndoWhileImport", B(DisableUndoWhileImport));
    ini.DeleteKey(F, "TextDiff");
    w(G, "AllCAD", std::string(1, AllCAD));
    w(G, "NavWidth1", I(NavWidth1));
    w(G, "NavWidth2", I(NavWidth2));
    w(G, "BidUserID", BidUserID);
    w(G, "BidPassword", BidPassword);
    for (const char* key : {"TimeManagementAccountInfo", "TimeManagementServerUrl", "TimeManagementToken",
                            "TimeManagementExternalProjectId"})
        ini.DeleteKey("Strings", key);
    w(G, "cdrDatei", cdrDatei);
    w(G, "AnzeigeWaehrung", I(AnzeigeWaehrung));
    w(G, "Favorites", Favorites);
    const std::string module = std::to_string(ProgramKind);
    w(G, "BarFile_" + module, BarFile);
    w(G, "BarConfigToDesktop", B(BarConfigToDesktop));
    w(G, "UseLargeIcons", B(UseLargeIcons));
    w(G, "BarCustomizing", B(BarCustomizing));
    w(G, "StandardBarCustomizing", B(StandardBarCustomizing));
    w(G, "FullStdBarCustomizeDlg", B(FullStdBarCustomizeDlg));
    w(G, "ClassicMenuConvert", B(ClassicMenuConvert));
    w(G, "HintDuration", I(HintDuration));
    w(G, "HintTimeLow", I(HintTimeLow));
    w(G, "HintTimeMiddle", I(HintTimeMiddle));
    w(G, "HintTimeHigh", I(HintTimeHigh));
    w(F, "NewOptionsDialog", B(NewOptionsDialog));
    const std::string modul = "ModulOptions" + module;
    // M points into `modul`, so that string must stay alive and unchanged as long as M is in use.
    const char* M = modul.c_str();
    w(M, "Main_goNeuheitenOnce", B(Main_goNeuheitenOnce));
    w(M, "Main_Language", I(Main_Language));
    w(M, "Main_WMaxi", B(Main_WMaxi));
    w(M, "Main_WPX", I(Main_WPX));
    w(M, "Main_WPY", I(Main_WPY));
    w(M, "Main_WPH", I(Main_WPH));
    w(M, "Main_WPW", I(Main_WPW));
    ini.DeleteKey(M, "lastAccess_Datum");
    w(M, "lastAccess_LastUser", lastAccess_LastUser);
    w(M, "Jingle_File", Jingle_File);
    w(M, "Jingle_go", B(Jingle_go));
    w(M, "lastAccess_Date", I(lastAccess_Date));
    w(M, "lastAccess_Time", I(lastAccess_Time));
    w(F, "ActiveBoQChecks", LvCheckKindsToStr(LvCheckActives));
    w(F, "BoQChecks", LvCheckKindsToStr(FKnownLvChecks));
    w(F, "BuildSumAlways", B(BuildSumAlways));
    ini.DeleteKey(F, "DBDSBOClient");
    w(G, "DBDSBOClientUser", DBDSBOClientUser);
    // Sealed on the way out and read back with k.Secret in ReadText. The two have to be changed
    // together, and the same holds for the other keys written through SealPassword.
    w(G, "DBDSBOClientPassword", SealPassword(DBDSBOClientPassword));
    w(G, "DBDSBOOfflineClientUser", DBDSBOOfflineClientUser);
    w(G, "DBDSBOfflineOClientPassword", SealPassword(DBDSBOOfflineClientPassword));
    w(F, "DBDBIMClient", B(DBDBIMClient));
    w(G, "DBDBIMClientUser", DBDBIMClientUser);
    w(G, "DBDBIMClientPassword", SealPassword(DBDBIMClientPassword));
    w(G, "DBDBIMOfflineClientUser", DBDBIMOfflineClientUser);
    w(G, "DBDBIMOfflineClientPassword", SealPassword(DBDBIMOfflineClientPassword));
    w(G, "SiradosServer", SiradosServer);
    w(G, "SiradosClientUser", SiradosClientUser);
    w(G, "SiradosClientPassword", SealPassword(SiradosClientPassword));
    w(G, "HeinzeClientUser", HeinzeClientUser);
    w(G, "HeinzeClientPassword", SealPassword(HeinzeClientPassword));
    w(F, "ShowStringGrid", B(ShowStringGrid));
    w(F, "EditMzKTOnBG", B(EditMzKTOnBG));
    w(G, "CurrencyPriceRegion", CurrencyPriceRegion);
    w(F, "IncludeIfcSpaces", B(IncludeIfcSpaces));
    w(F, "UseBRepQuantities", B(UseBRepQuantities));
    w(F, "ChromiumZoomPctHeinze", FloatToStrDot(ChromiumZoomPctHeinze));
    w(F, "ChromiumZoomPctOrca", FloatToStrDot(ChromiumZoomPctOrca));
    w(F, "ChromiumZoomPctSirados", FloatToStrDot(ChromiumZoomPctSirados));
    w(F, "ChromiumZoomPctStlbBAU", FloatToStrDot(ChromiumZoomPctStlbBAU));
    w(F, "ChromiumZoomPctDBD", FloatToStrDot(ChromiumZoomPctDBD));
}

// Builds the complete text in memory and then replaces the stream's content with it. The text
// already in the stream is kept as the head, followed by the sections for flags, GUI and the
// running program.
void TUserConfig::WriteToStream(TStream& stream, const std::string& configTyp) {
    if (configTyp != kUserConfigTyp) return;
    // The head: the stream's text with "[Directories]" and Objektvorgabe set in it.
    stream.SetPosition(0);
    // The type entry that ReadText insists on is not written by this method, so it can only come
    // from the text kept here.
    std::string old(static_cast<size_t>(stream.Size()), '\0');
    if (!old.empty()) stream.ReadBuffer(old.data(), static_cast<int64_t>(old.size()));
    std::vector<std::string> lines = IniTextLines(old);
    // Has to happen before the search below: adding a line can move the vector's storage and would
    // invalidate the iterator `named`.
    if (std::find(lines.begin(), lines.end(), "[Directories]") == lines.end()) lines.push_back("[Directories]");
    auto named = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        // "Objektvorgabe" has 13 characters, so the equals sign is at index 13 and a matching line
        // has at least 14. The length test comes first and guards the access to l[13].
        return l.size() >= 14 && l[13] == '=' && SameTextAscii(l.substr(0, 13), "Objektvorgabe");
    });
    // An empty value removes the line instead of leaving a key with nothing after it, in line with
    // how `w` below treats empty values.
    if (Objektvorgabe.empty()) {
        if (named != lines.end()) lines.erase(named);
    } else if (named != lines.end()) {
        *named = "Objektvorgabe=" + Objektvorgabe;
    } else {
        lines.push_back("Objektvorgabe=" + Objektvorgabe);
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::string section;
    // Each call appends the section collected so far and starts the next one. The first call
    // appends an empty string, and the last section needs its own append after the final entry.
    auto open = [&](const std::string& name) {
        text += section;
        section = "[" + name + "]\r\n";
    };
    // The parameter `text` hides the outer buffer of that name, so entries go to `section` and
    // reach the buffer only through `open`. FUnread has a say in the text that is stored for a
    // key. An empty value writes no line at all.
    auto w = [&](const std::string& key, const std::string& text) {
        const std::string& value = FUnread.TextToWrite(key, text);
        if (!value.empty()) section.append(key).append("=").append(IniValueText(value)).append("\r\n");
    };
    open("Flags");
    w("ShowInfoStatus", B(ShowInfoStatus));
    w("FractalValues", B(FractalValues));
    w("NoCalcLocking", B(NoAufmasssperre));
    w("AllwaysMaximized", B(AllwaysMaximized));
    w("ButFlat", B(ButFlat));
    w("UseUndoRedo", B(UseUndoRedo));
    w("HiddenMenu", B(HiddenMenu));
    w("FixDockSize", B(FixDockSize));
    w("DblClk2Edit", B(DblClk2Edit));
    w("Splitter", B(Splitter));
    w("SaveOpenWindows", B(SaveOpenWindows));
    w("ShortContextMenu", B(ShortContextMenu));
    w("UPosFromKat", B(UPosFromKat));
    w("saveZeile", B(saveZeile));
    w("saveDeskops", B(SaveDesktops));
    w("AllwaysOwnBP", B(AllwaysOwnBP));
    w("HideNav", B(HideNav));
    w("HideKopf", B(HideKopf));
    w("SaveFeldOnEscape", B(SaveFeldOnEscape));
    w("SubMenus", B(SubMenus));
    w("coolBarAutoArrange", B(coolBarAutoArrange));
    w("ButStatic", B(ButStatic));
    w("LockControlAlt", B(LockControlAlt));
    w("ShowBmpInTree", B(ShowBmpInTree));
    w("savePos", B(savePos));
    w("ShowAllTextChar", B(ShowAllTextChar));
    w("AnfuegenNext", B(AnfuegenNext));
    w("DirectEdit", B(DirectEdit));
    w("HideStatus", B(HideStatus));
    w("CoolBarShowText", B(CoolBarShowText));
    w("NextRawOnEnter", B(NextRawOnEnter));
    w("UseDBDOffline", B(UseDBDOffline));
    w("UseDBDBIMOffline", B(UseDBDBIMOffline));
    w("UseHBOOffline", B(UseHBOOffline));
    w("UseSiradosOffline", B(UseSiradosOffline));
    w("ListeScrollTrack", B(ListeScrollTrack));
    w("LVCheck4Print", B(LVCheck4Print));
    w("SelektionsModus", I(SelektionsModus));
    w("WindowsKeys", I(WindowsKeys));
    w("LineBreak", I(LineBreak));
    w("ShowQuickInfo", B(ShowQuickInfo));
    w("DBDXmlVersion", I(DBDXMLVersion));
    w("UIonEdit", I(UIonEdit));
    w("ShowCRLF", B(ShowCharOptions.Contains(scoShowCRLF)));
    w("ShowTab", B(ShowCharOptions.Contains(scoShowTab)));
    w("ShowSpc", B(ShowCharOptions.Contains(scoShowSpc)));
    w("ShowBmCode", B(ShowCharOptions.Contains(scoShowBmCode)));
    w("UseLmxConverter", B(UseLmxConverter));
    w("DisableUndoWhileImport", B(DisableUndoWhileImport));
    w("DBDBIMClient", B(DBDBIMClient));
    open("GUI");
    const std::string module = std::to_string(ProgramKind);
    w("AllCAD", std::string(1, AllCAD));
    w("NavWidth1", I(NavWidth1));
    w("NavWidth2", I(NavWidth2));
    w("BidUserID", BidUserID);
    w("BidPassword", BidPassword);
    w("cdrDatei", cdrDatei);
    w("AnzeigeWaehrung", I(AnzeigeWaehrung));
    w("Favorites", Favorites);
    w("BarFile_" + module, BarFile);
    w("BarConfigToDesktop", B(BarConfigToDesktop));
    w("UseLargeIcons", B(UseLargeIcons));
    w("BarCustomizing", B(BarCustomizing));
    w("StandardBarCustomizing", B(StandardBarCustomizing));
    w("FullStdBarCustomizeDlg", B(FullStdBarCustomizeDlg));
    w("ClassicMenuConvert", B(ClassicMenuConvert));
    w("HintDuration", I(HintDuration));
    w("HintTimeLow", I(HintTimeLow));
    w("HintTimeMiddle", I(HintTimeMiddle));
    w("HintTimeHigh", I(HintTimeHigh));
    w("NewOptionsDialog", B(NewOptionsDialog));
    w("DataPrintPath", DataPrintPath);
    w("DataPrintSelection", I(DataPrintSelection));
    w("ActiveBoQChecks", LvCheckKindsToStr(LvCheckActives));
    w("BoQChecks", LvCheckKindsToStr(FKnownLvChecks));
    w("BuildSumAlways", B(BuildSumAlways));
    w("DBDSBOClientUser", DBDSBOClientUser);
    w("DBDSBOClientPassword", SealPassword(DBDSBOClientPassword));
    w("DBDSBOOfflineClientUser", DBDSBOOfflineClientUser);
    w("DBDSBOfflineOClientPassword", SealPassword(DBDSBOOfflineClientPassword));
    w("DBDBIMClientUser", DBDBIMClientUser);
    w("DBDBIMClientPassword", SealPassword(DBDBIMClientPassword));
    w("DBDBIMOfflineClientUser", DBDBIMOfflineClientUser);
    w("DBDBIMOfflineClientPassword", SealPassword(DBDBIMOfflineClientPassword));
    w("CurrencyPriceRegion", CurrencyPriceRegion);
    w("SiradosServer", SiradosServer);
    w("SiradosClientUser", SiradosClientUser);
    w("SiradosClientPassword", SealPassword(SiradosClientPassword));
    w("HeinzeClientUser", HeinzeClientUser);
    w("HeinzeClientPassword", SealPassword(HeinzeClientPassword));
    w("ShowStringGrid", B(ShowStringGrid));
    w("EditMzKTOnBG", B(EditMzKTOnBG));
    w("IncludeIfcSpaces", B(IncludeIfcSpaces));
    w("UseBRepQuantities", B(UseBRepQuantities));
    w("ChromiumZoomPctHeinze", FloatToStrDot(ChromiumZoomPctHeinze));
    w("ChromiumZoomPctOrca", FloatToStrDot(ChromiumZoomPctOrca));
    w("ChromiumZoomPctSirados", FloatToStrDot(ChromiumZoomPctSirados));
    w("ChromiumZoomPctStlbBAU", FloatToStrDot(ChromiumZoomPctStlbBAU));
    w("ChromiumZoomPctDBD", FloatToStrDot(ChromiumZoomPctDBD));
    open("ModulOptions" + module);
    w("Main_goNeuheitenOnce", B(Main_goNeuheitenOnce));
    w("Main_Language", I(Main_Language));
    w("Main_WMaxi", B(Main_WMaxi));
    w("Main_WPX", I(Main_WPX));
    w("Main_WPY", I(Main_WPY));
    w("Main_WPH", I(Main_WPH));
    w("Main_WPW", I(Main_WPW));
    w("lastAccess_LastUser", lastAccess_LastUser);
    w("Jingle_File", Jingle_File);
    w("Jingle_go", B(Jingle_go));
    w("lastAccess_Date", I(lastAccess_Date));
    w("lastAccess_Time", I(lastAccess_Time));
    w("UserCounter", I(UserCounter));
    // No further `open` follows, so without this line the whole module section would be lost.
    text += section;
    // Cutting the stream to zero first keeps the tail of a longer old text from remaining behind a
    // shorter new one. The old content is no longer needed by then, as its kept part is already in
    // `text`.
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}
