/*
 * Builds a set of folder paths in layers. SetDefaults derives them from the program folder or a
 * given system path, then LoadKind reads the machine file and after it the user file, each through
 * ReadFromStream, which picks the old binary record, the machine keys or the user keys. Later
 * layers depend on earlier ones, since project folders are completed against ObjektstammDirectory
 * as it stands at that moment. Saving goes the other way: KeysOf lists the keys and values that
 * both WriteToIni and WriteToStream put out. The last projects, the access check and the settings
 * tree work directly on the same members.
 */
#include "config/c_MachineConfig.h"

#include "config/FileAccess.h"
#include "config/MachineIdentity.h"
#include "config/c_ProjectManager.h"
#include "config/c_UserConfig.h"
#include "foundation/PathHelpers.h"
#include "foundation/YGlobals.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/application.h"
#include "platform/paths.h"
#include "platform/special_folders.h"
#include "platform/streams.h"
#include "platform/text_case.h"

#include <algorithm>

namespace {

constexpr const char* kDirectoriesSection = "Directories";

std::string ProgramFolder() { return IncludeTrailingPathDelimiter(ExtractFilePath(Application().ExeName())); }

// The trailing delimiter has to go first, or ExtractFilePath would give the folder itself back:
// "/data/SYSTEM/" becomes "/data/SYSTEM" and then "/data/".
std::string ParentFolder(const std::string& folder) {
    return ExtractFilePath(ExcludeTrailingPathDelimiter(folder));
}

// An unset folder counts as missing, and so does one for which FindExistingPath returns nothing.
// The delimiter is dropped before the lookup, so folders can be passed in their stored form.
bool FolderExists(const std::string& folder) {
    if (folder.empty()) return false;
    const std::string existing = FindExistingPath(ExcludeTrailingPathDelimiter(folder));
    return !existing.empty() && DirectoryExists(existing);
}

// Only the exact texts "1" and "0" decide; anything else, an empty value included, leaves the
// setting undecided as tsNone.
TBooleanThreeState ThreeState(const std::string& text) {
    if (text == "1") return tsTrue;
    if (text == "0") return tsFalse;
    return tsNone;
}

// A length-prefixed text of the old record, on one line, its Windows separators as "/": the settings
// file reads its folders so, and a root written with "\" would turn from relative to absolute there.
std::string RecordText(std::string_view bytes, size_t offset) {
    // The length byte must be read as unsigned. As a signed char a length of 200 would turn
    // negative and then into a huge size_t, which the cap below would cut to 255, taking in bytes
    // behind the text.
    const size_t length = static_cast<uint8_t>(bytes[offset]);
    // The text starts one byte behind its length: at offset 1024 with length 20 it covers bytes
    // 1025 to 1044. The cap of 255 keeps it inside its own 256-byte field.
    return ToUnixPath(IniValueText(bytes.substr(offset + 1, std::min(length, SyskonMachineRecord::kTextField - 1))));
}

// Strips spaces only, so tabs stay. A text of nothing but spaces gives "", which is caught early
// because there is no first character to count from.
std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// The first check that holds wins, so the order of the two matters if both could be true. The
// result has no delimiter; callers add "/" themselves.
std::string ModuleProjectFolder() {
    if (IsSolmaBrowserModul()) return "SOLMA";
    if (IsFeldoranModul()) return "GAEB";
    return "PROJEKT1";
}

// Without a user root the answer is "" rather than a bare relative folder name, which would point
// below the current working directory.
std::string TMachineConfig::TemplateDir() const {
    return UserStammDirectory.empty() ? std::string() : UserStammDirectory + kTemplateFolder + "/";
}

void TMachineConfig::FreeResources() {
    TBaseConfig::FreeResources();
    ResetNetworkDriveList();
}

// The defaults come first so that the folders already follow the new path when the machine folder
// is made. An empty path falls back to the folders beside the program and creates nothing.
void TMachineConfig::SyskonPathChanged() {
    SetDefaults();
    if (!FSyskonPath.empty()) ForceConfigDirectory(GetMachineConfigDirectory());
}

// The reset is needed because the user name is part of UserDirectory and because the last projects
// belong to the previous user. Were only the files read again, old values would stay wherever a
// file supplies none.
void TMachineConfig::CurrentUserChanged() {
    SetDefaults();
    LoadKind(dkALL);
}

// Takes effect once. A second run of SetDefaults would throw away the folders loaded in between,
// so later calls return at once.
void TMachineConfig::Init2() {
    if (FInit2) return;
    FInit2 = true;
    SetDefaults();
}

// Shared by the three project folder setters; `folder` is the member to change.
// ObjektstammDirectory must already hold its final value, because the result is stored expanded
// and does not follow a later change of the root.
void TMachineConfig::SetProjectFolder(std::string& folder, const std::string& value) {
    if (value.empty()) {
        folder.clear();
        return;
    }
    // Below a project root that is itself relative (an old record may hold one), a relative
    // folder stays as written: expanded, it would gain the root once more at every read.
    const bool rootRelative = !ObjektstammDirectory.empty() && ObjektstammDirectory.front() != PathDelim;
    // With the root "PROJEKTE/" the value "HAUS" is kept as "HAUS/". With the root
    // "/data/PROJEKTE/" it becomes a folder below that root.
    std::string expanded =
        rootRelative ? IncludeTrailingPathDelimiter(value) : ExpandObjektstammPath(ObjektstammDirectory, value);
    if (expanded != folder) folder = std::move(expanded);
}

// Each folder is put together from ones set above it, so the order of the assignments counts.
// FSyskonPath must end with a delimiter, since names are appended to it directly: "/data/SYSTEM/"
// gives the base "/data/" and the project root "/data/PROJEKTE/". The Chromium settings and
// UserConfigFile are not touched here.
void TMachineConfig::SetDefaults() {
    IsDeviceRemoved = false;
    Programmdirectory = ProgramFolder();
    BasisDirectory = Programmdirectory;
    if (!FSyskonPath.empty()) {
        SystemDirectory = FSyskonPath;
        BasisDirectory = ParentFolder(SystemDirectory);
    } else {
        SystemDirectory = BasisDirectory + "SYSTEM/";
    }
    MachineStammDirectory = SystemDirectory + kMachineFolder + "/";
    MachineDirectory = MachineStammDirectory + MachineName() + "/";
    UserStammDirectory = SystemDirectory + kUserFolder + "/";
    UserDirectory = UserStammDirectory + CurrentUserName() + "/";
    ClipDirectory = UserDirectory + "TEMP/";
    SysStammDirectory = SystemDirectory + kSysFolder + "/";
    SysDictionaryDirectory = SysStammDirectory + "DICTIONARY/";
    SysMorvayDirectory = SysStammDirectory + "MORVAY/";
    ObjektstammDirectory = BasisDirectory + "PROJEKTE/";
    FKatalogDirectory = ObjektstammDirectory + "BSP-KAT/";
    // This folder and the master project below are optional: when the default does not exist on
    // disk, "" marks it as not set.
    if (!FolderExists(FKatalogDirectory)) FKatalogDirectory.clear();
    StammprojektDirectory = ObjektstammDirectory + "STAMMPROJEKT/";
    if (!FolderExists(StammprojektDirectory)) StammprojektDirectory.clear();
    // Both setters read ObjektstammDirectory, so they have to run after it has been assigned
    // above.
    SetObjektDirectory(ObjektstammDirectory + ModuleProjectFolder() + "/");
    SetExtObjektDirectory(ObjektstammDirectory + ModuleProjectFolder() + "/");
    FLastProjekt.fill({});
    LastIFCImportDirectory.clear();
    StammDatenDirectory = BasisDirectory + "STAMMDATEN/";
    AusdruckDirectory = BasisDirectory + "AUSDRUCK/";
    LayoutDirectory = BasisDirectory + "LAYOUT/";
    ClipBlockDirectory = BasisDirectory + "BLOCKDATEN/";
    PictureDirectory = BasisDirectory + "PICTURE/";
    BackupStammDirectory = BasisDirectory + "AUTOSAVE/";
    FormularDirectory = BasisDirectory + "FOR/";
    HelpDirectory = BasisDirectory + "HLP/";
    const std::string userData = GetUserAppDataPath();
    // Without an application-data path for the user, the online help shares the folder of the
    // installed help.
    OnlineHelpDirectory = userData.empty() ? HelpDirectory : userData + "HLP/";
    // Drops the cached path, which may belong to another user; LocalUserConfigDirectory works it
    // out again at its next call.
    FLocalUserConfigDirectory.clear();
    // Filled only while empty, so a value set earlier survives each later reset to the defaults.
    if (MorvalineDirectory.empty()) MorvalineDirectory = Programmdirectory;
    StlbDirectory = BasisDirectory + "STLB/";
    StlkDirectory = BasisDirectory + "STLB/";
}

// The returned reference is to the cached member, so its text changes when SetDefaults or
// ReadUserKeys clears the cache. Copy it if it has to last longer.
const std::string& TMachineConfig::LocalUserConfigDirectory() {
    if (!FLocalUserConfigDirectory.empty()) return FLocalUserConfigDirectory;
    // With UseExeDrive the user's folder in the data environment is used instead of a local one,
    // and nothing is created here.
    if (UseExeDrive) {
        FLocalUserConfigDirectory = UserDirectory;
        return FLocalUserConfigDirectory;
    }
    const std::string base = LocalAppDataDirectory();
    // The cache stays empty in this case, so the next call tries again instead of remembering the
    // failure.
    if (base.empty()) return FLocalUserConfigDirectory;
    // Without product information the name is "", and the result is then the local
    // application-data folder itself. Delimiters inside the name become "/", so it may also name
    // nested folders.
    const std::string name = ProductVersionInfo ? Trim(ToUnixPath(ProductVersionInfo->LocalDataFolderName())) : "";
    FLocalUserConfigDirectory = IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(base) + name);
    if (!FolderExists(FLocalUserConfigDirectory)) ForceUserDirectory(FLocalUserConfigDirectory);
    return FLocalUserConfigDirectory;
}

void TMachineConfig::LoadKind(TDirectoryKind kind) {
    // A guard whose destructor sets FReadingFile back to dkNONE on every way out, exceptions
    // included. If it stayed at dkUser, a stream read later on its own would be treated as a user
    // file.
    struct Reading {
        TDirectoryKind& File;
        ~Reading() { File = dkNONE; }
    } reading{FReadingFile};
    // The machine file goes first because it sets ObjektstammDirectory, from which the user file's
    // relative folders and its defaults are built.
    if (kind == dkMachine || kind == dkALL) {
        FReadingFile = dkMachine;
        LoadFromFile(GetMachineConfigFileName());
    }
    if (kind == dkUser || kind == dkALL) {
        FReadingFile = dkUser;
        LoadFromFile(GetUserConfigFileName());
    }
}

void TMachineConfig::SaveKind(TDirectoryKind kind) {
    if (kind == dkMachine || kind == dkDefault || kind == dkALL)
        WriteIniFile(GetMachineConfigFileName(), kMachineConfigTyp);
    if (kind == dkUser || kind == dkALL) WriteIniFile(GetUserConfigFileName(), kUserConfigTyp);
}

// --- Reading ------------------------------------------------------------------------------------------

void TMachineConfig::ReadFromStream(TStream& stream) {
    // Takes the rest of the stream from its current position, not from its start. A negative
    // remainder counts as empty, and an empty rest is not read at all.
    const int64_t size = stream.Size() - stream.Position();
    std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), size);
    // The user file holds the user's part alone, whatever type it names: the system path and the
    // machine's folders come from the machine file only. Read as the machine's, it would move the
    // system path and the project root, and the user form saved from them reads back elsewhere.
    const bool userFile = FReadingFile == dkUser;
    // The binary form is tested before the bytes are split into lines. It is never accepted for
    // the user file, since ReadOldRecord sets the system path and the project root.
    if (!userFile && IsOldBinaryConfig(bytes, SyskonMachineRecord::kSize)) {
        ReadOldRecord(bytes);
        return;
    }
    const TStrings lines = IniSectionLines(bytes);
    // A user file that names the machine type still ends in ReadUserKeys, so a SystemDirectory key
    // in it has no effect. A text that names neither type changes nothing.
    const std::string typ = ValueOfKey(lines, kConfigTypKey);
    if (typ == kMachineConfigTyp && !userFile)
        ReadMachineKeys(lines);
    else if (typ == kMachineConfigTyp || typ == kUserConfigTyp)
        ReadUserKeys(lines);
}

// A result of 0 stands for a type without an old binary form.
int64_t TMachineConfig::OldRecordSize(const std::string& configTyp) const {
    if (configTyp == kMachineConfigTyp) return SyskonMachineRecord::kSize;
    return configTyp == kUserConfigTyp ? kSyskonUserRecordSize : 0;
}

// Types other than the user's give an empty text, not an empty optional.
std::optional<std::string> TMachineConfig::OldRecordText(const std::string& configTyp, std::string_view record) const {
    if (configTyp == kUserConfigTyp) return TUserConfig::OldRecordAsText(record);
    return std::string();
}

// Needs a full record, because RecordText reads the length bytes without a check of its own;
// ReadFromStream passes the expected size to its test for that. Folders the record does not supply
// are built from its system and base folders, while the last projects, the external project folder
// and the master project folder keep their present values.
void TMachineConfig::ReadOldRecord(std::string_view bytes) {
    using namespace SyskonMachineRecord;
    const std::string program = RecordText(bytes, kProgrammdirectory);
    // The check stands before the first assignment, so a record that is turned down leaves the
    // present folders whole. With OnlyRead the record is taken whatever program folder it names.
    if (program != ProgramFolder() && !OnlyRead) return;  // written for another installation
    Programmdirectory = program;
    SystemDirectory = RecordText(bytes, kSystemDirectory);
    // The record's text may lack the final delimiter, and the folder names below are appended
    // directly.
    const std::string system = IncludeTrailingPathDelimiter(SystemDirectory);
    SysStammDirectory = system + kSysFolder + "/";
    SysDictionaryDirectory = SysStammDirectory + "DICTIONARY/";
    SysMorvayDirectory = SysStammDirectory + "MORVAY/";
    MachineStammDirectory = system + kMachineFolder + "/";
    MachineDirectory = MachineStammDirectory + MachineName() + "/";
    UserStammDirectory = system + kUserFolder + "/";
    UserDirectory = UserStammDirectory + SystemUserName() + "/";
    UserConfigFile = UserDirectory + "cfg_01.ini";
    // An empty root is not set, as in the settings file: the current one stays, and relative folders
    // lie below it. Taken empty, they would stay relative now and move below the default root once
    // saved, since the settings file cannot hold an empty root.
    if (std::string root = RecordText(bytes, kObjektstammDirectory); !root.empty()) ObjektstammDirectory = std::move(root);
    // Has to follow the root above, against which a relative folder from the record is completed.
    SetObjektDirectory(RecordText(bytes, kObjektDirectory));
    SetKatalogDirectory(RecordText(bytes, kKatalogDirectory));
    StammDatenDirectory = RecordText(bytes, kStammDatenDirectory);
    BasisDirectory = RecordText(bytes, kBasisDirectory);
    ClipDirectory = UserDirectory + "TEMP/";
    AusdruckDirectory = RecordText(bytes, kAusdruckDirectory);
    const std::string basis = IncludeTrailingPathDelimiter(BasisDirectory);
    LayoutDirectory = basis + "LAYOUT/";
    ClipBlockDirectory = basis + "BLOCKDATEN/";
    PictureDirectory = RecordText(bytes, kPictureDirectory);
    BackupStammDirectory = basis + "AUTOSAVE/";
    FormularDirectory = RecordText(bytes, kFormulardirectory);
    HelpDirectory = RecordText(bytes, kDocumentdirectory);
}

void TMachineConfig::ReadMachineKeys(const TStrings& lines) {
    // For a missing or empty key the present value stays exactly as it is, without another pass
    // through MapPath.
    auto mapped = [&](std::string_view key, const std::string& current) {
        const std::string value = ValueOfKey(lines, key);
        return value.empty() ? current : MapPath(value, FIsUNCAware);
    };
    // Differs from `mapped` in that a missing key replaces the present value with the given
    // default, and that default goes through MapPath too.
    auto withDefault = [&](std::string_view key, const std::string& defaultValue) {
        const std::string value = ValueOfKey(lines, key);
        return MapPath(value.empty() ? defaultValue : value, FIsUNCAware);
    };
    // The program folder comes from the running program, not from the file, although KeysOf writes
    // it.
    Programmdirectory = MapPath(ProgramFolder(), FIsUNCAware);
    const std::string system = ValueOfKey(lines, "SystemDirectory");
    if (!system.empty()) {
        SystemDirectory = MapPath(system, FIsUNCAware);
        // Another system path: the defaults of that path first, then the remaining keys.
        if (!SameTextAnsi(SystemDirectory, FSyskonPath)) SetSyskonPath(SystemDirectory);
    }
    // From here on a missing key keeps what is set now. That is why the system path is handled
    // first: its defaults would overwrite keys read before it.
    BasisDirectory = mapped("BasisDirectory", BasisDirectory);
    SysStammDirectory = mapped("SysStammDirectory", SysStammDirectory);
    SysDictionaryDirectory = mapped("SysDictionaryDirectory", SysDictionaryDirectory);
    SysMorvayDirectory = mapped("SysMorvayDirectory", SysMorvayDirectory);
    MachineStammDirectory = mapped("MachineStammDirectory", MachineStammDirectory);
    // Built from the running machine's name, as UserDirectory below is from the current user's.
    // The file's MachineDirectory, UserDirectory and ClipDirectory keys are not read, so a file
    // taken over from elsewhere cannot point to a foreign machine or user.
    MachineDirectory = IncludeTrailingPathDelimiter(MachineStammDirectory) + MachineName() + "/";
    UserStammDirectory = mapped("UserStammDirectory", UserStammDirectory);
    UserDirectory = IncludeTrailingPathDelimiter(UserStammDirectory) + CurrentUserName() + "/";
    ClipDirectory = UserDirectory + "TEMP/";
    ObjektstammDirectory = mapped("ObjektstammDirectory", ObjektstammDirectory);
    // Uses the root just read, so with "/data/PROJEKTE/" and the module folder "GAEB" the default
    // is "/data/PROJEKTE/GAEB/".
    const std::string project = ObjektstammDirectory + ModuleProjectFolder() + "/";
    const std::string objekt = ValueOfKey(lines, "ObjektDirectory");
    // Set twice on purpose of order: the first call completes a relative value below the root, and
    // only then does MapPath get to see the path. The second call stores the mapped result.
    SetObjektDirectory(objekt.empty() ? project : objekt);
    SetObjektDirectory(MapPath(FObjektDirectory, FIsUNCAware));
    SetExtObjektDirectory(withDefault("ExtObjektDirectory", project));
    SetKatalogDirectory(withDefault("KatalogDirectory", ObjektstammDirectory + "BSP-KAT/"));
    StammprojektDirectory = withDefault("StammprojektDirectory", ObjektstammDirectory + "STAMMPROJEKT/");
    StammDatenDirectory = mapped("StammDatenDirectory", StammDatenDirectory);
    AusdruckDirectory = mapped("AusdruckDirectory", AusdruckDirectory);
    LayoutDirectory = mapped("LayoutDirectory", LayoutDirectory);
    ClipBlockDirectory = mapped("ClipBlockDirectory", ClipBlockDirectory);
    PictureDirectory = mapped("PictureDirectory", PictureDirectory);
    BackupStammDirectory = mapped("BackupStammDirectory", BackupStammDirectory);
    FormularDirectory = mapped("FormularDirectory", FormularDirectory);
    HelpDirectory = mapped("HelpDirectory", HelpDirectory);
    OnlineHelpDirectory = mapped("OnlineHelpDirectory", OnlineHelpDirectory);
    // These two defaults follow the BasisDirectory read above rather than the one from
    // SetDefaults, so they must stay behind it.
    StlkDirectory = withDefault("StlkDirectory", IncludeTrailingPathDelimiter(BasisDirectory) + "STLB/");
    StlbDirectory = withDefault("StlbDirectory", IncludeTrailingPathDelimiter(BasisDirectory) + "STLB/");
    // A missing key sets the value back to tsNone instead of keeping the earlier one.
    ChromiumUse = ThreeState(ValueOfKey(lines, "ChromiumUse"));
    ChromiumEnableGPU = ThreeState(ValueOfKey(lines, "ChromiumEnableGPU"));
}

// Replaces the user's part as a whole. A missing key falls back to the default below the project
// root, not to the value the machine file gave, so a machine-wide ObjektDirectory does not survive
// a user file without that key.
void TMachineConfig::ReadUserKeys(const TStrings& lines) {
    auto withDefault = [&](std::string_view key, const std::string& defaultValue) {
        const std::string value = ValueOfKey(lines, key);
        return MapPath(value.empty() ? defaultValue : value, FIsUNCAware);
    };
    const std::string project = ObjektstammDirectory + ModuleProjectFolder() + "/";
    const std::string objekt = ValueOfKey(lines, "ObjektDirectory");
    SetObjektDirectory(objekt.empty() ? project : objekt);
    SetObjektDirectory(MapPath(FObjektDirectory, FIsUNCAware));
    // The keys count from 1 and the array from 0, so "LastProjekt1" fills entry 0, the most
    // recent. A missing key overwrites its entry as well.
    for (int i = 0; i < kLastProjektCount; ++i)
        FLastProjekt[i] = MapPath(ValueOfKey(lines, "LastProjekt" + std::to_string(i + 1)), FIsUNCAware);
    LastIFCImportDirectory = MapPath(ValueOfKey(lines, "LastIFCImportDirectory"), FIsUNCAware);
    SetExtObjektDirectory(withDefault("ExtObjektDirectory", project));
    SetKatalogDirectory(withDefault("KatalogDirectory", ObjektstammDirectory + "BSP-KAT/"));
    StammprojektDirectory = withDefault("StammprojektDirectory", ObjektstammDirectory + "STAMMPROJEKT/");
    // The "LocalUserDirectory" key is written but not read back. The folder is worked out anew on
    // demand, as UserDirectory may have changed since it was cached.
    FLocalUserConfigDirectory.clear();
}

// --- Writing ------------------------------------------------------------------------------------------

std::vector<std::pair<const char*, std::string>> TMachineConfig::KeysOf(const std::string& configTyp) const {
    // Both writers walk this list, so an entry added here appears in both outputs; to take effect
    // on loading it also needs a line in ReadMachineKeys.
    if (configTyp == kMachineConfigTyp)
        return {{"ProgrammDirectory", Programmdirectory},
                {"SystemDirectory", SystemDirectory},
                {"SysStammDirectory", SysStammDirectory},
                {"SysDictionaryDirectory", SysDictionaryDirectory},
                {"SysMorvayDirectory", SysMorvayDirectory},
                {"MachineStammDirectory", MachineStammDirectory},
                {"MachineDirectory", MachineDirectory},
                {"UserStammDirectory", UserStammDirectory},
                {"UserDirectory", UserDirectory},
                {"ObjektstammDirectory", ObjektstammDirectory},
                {"ObjektDirectory", FObjektDirectory},
                {"ExtObjektDirectory", FExtObjektDirectory},
                {"KatalogDirectory", FKatalogDirectory},
                {"StammDatenDirectory", StammDatenDirectory},
                {"StammprojektDirectory", StammprojektDirectory},
                {"BasisDirectory", BasisDirectory},
                {"ClipDirectory", ClipDirectory},
                {"AusdruckDirectory", AusdruckDirectory},
                {"LayoutDirectory", LayoutDirectory},
                {"ClipBlockDirectory", ClipBlockDirectory},
                {"PictureDirectory", PictureDirectory},
                {"BackupStammDirectory", BackupStammDirectory},
                {"FormularDirectory", FormularDirectory},
                {"HelpDirectory", HelpDirectory},
                {"OnlineHelpDirectory", OnlineHelpDirectory},
                {"StlkDirectory", StlkDirectory},
                {"StlbDirectory", StlbDirectory}};
    // The five entries are spelled out by hand, so a change of kLastProjektCount has to be carried
    // over here.
    if (configTyp == kUserConfigTyp)
        return {{"ObjektDirectory", FObjektDirectory},
                {"LastProjekt1", FLastProjekt[0]},
                {"LastProjekt2", FLastProjekt[1]},
                {"LastProjekt3", FLastProjekt[2]},
                {"LastProjekt4", FLastProjekt[3]},
                {"LastProjekt5", FLastProjekt[4]},
                {"ExtObjektDirectory", FExtObjektDirectory},
                {"KatalogDirectory", FKatalogDirectory},
                {"StammprojektDirectory", StammprojektDirectory},
                {"LocalUserDirectory", FLocalUserConfigDirectory},
                {"LastIFCImportDirectory", LastIFCImportDirectory}};
    // An unknown type has no keys: WriteToIni then changes nothing, and WriteToStream does not
    // even write the section heading.
    return {};
}

void TMachineConfig::WriteToIni(TCustomIniFile& ini, const std::string& configTyp) {
    const bool user = configTyp == kUserConfigTyp;
    for (const auto& [key, value] : KeysOf(configTyp)) {
        const std::string_view name = key;
        const bool lastProjekt = user && name.starts_with("LastProjekt");
        // An empty last project must lose its key. When the list shrinks from three entries to
        // two, an old "LastProjekt3" would otherwise stay in the file and come back at the next
        // load.
        if (value.empty() && lastProjekt)
            ini.DeleteKey(kDirectoriesSection, key);
        else if (!value.empty() || !(user && name == "LastIFCImportDirectory"))
            ini.WriteString(kDirectoriesSection, key, ExpandRemoteDrivePath(value));
    }
}

void TMachineConfig::WriteToStream(TStream& stream, const std::string& configTyp) {
    const auto keys = KeysOf(configTyp);
    if (keys.empty()) return;
    std::string text = std::string("[") + kDirectoriesSection + "]\r\n";
    // Unset folders are left out, which reads back the same as an empty value, since the readers
    // treat both alike.
    for (const auto& [key, value] : keys)
        if (!value.empty()) text.append(key).append("=").append(IniValueText(value)).append("\r\n");
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// --- Last projects, access, paths ------------------------------------------------------------------------

std::string TMachineConfig::GetLastProjekt(int index) const {
    return index >= 0 && index < kLastProjektCount ? FLastProjekt[static_cast<size_t>(index)] : std::string();
}

void TMachineConfig::DelLastProjekt(const std::string& lastProject, bool doSave) {
    // Paths are compared in upper case, so two spellings of one folder that differ only in case
    // count as the same project.
    const std::string removed = UpperCaseAnsi(lastProject);
    // The active project is never among the recent ones.
    const TProjectManager* manager = FindProjectManager();
    const TProjectInfo* active = manager ? manager->ActiveProject() : nullptr;
    const std::string activeDir = active ? UpperCaseAnsi(ExpandRemoteDrivePath(active->Directory())) : std::string();
    // Entries are only emptied in this loop and moved together afterwards: A, "", C, "", E becomes
    // A, C, E, "", "". The order from most to least recent is kept.
    for (std::string& entry : FLastProjekt) {
        const std::string expanded = UpperCaseAnsi(ExpandRemoteDrivePath(entry));
        if (active && expanded == activeDir) entry.clear();
        if (!entry.empty() && (expanded == removed || !FolderExists(entry))) entry.clear();
    }
    // Every gap closes, not only the first.
    std::stable_partition(FLastProjekt.begin(), FLastProjekt.end(), [](const std::string& e) { return !e.empty(); });
    // AddLastProjekt passes false, so the file is written once, after the new entry is in place,
    // and not with the shortened list first.
    if (doSave) {
        Save(dkUser);
        ResetLastProjectChecker();
    }
}

void TMachineConfig::AddLastProjekt(const std::string& lastProject) {
    // Removing the project first keeps it from being listed twice. If all folders exist and none
    // is active, adding C to A, B, C, D, E first leaves A, B, D, E and ends as C, A, B, D, E.
    DelLastProjekt(lastProject, false);
    // Shifts every entry one place down, working from the end because source and target overlap.
    // In a full list the oldest entry drops out; entry 0 is left moved-from and has to be assigned
    // next.
    std::move_backward(FLastProjekt.begin(), FLastProjekt.end() - 1, FLastProjekt.end());
    FLastProjekt[0] = lastProject;
    Save(dkUser);
    ResetLastProjectChecker();
}

void TMachineConfig::EnumNoValidAccess(std::vector<std::string>& items, uint32_t desiredAccess) {
    // Holds pointers to the members, so no path is copied until it is reported. Any access other
    // than the two handled below leaves the list empty and adds nothing.
    std::vector<const std::string*> folders;
    if (desiredAccess == FILE_GENERIC_READ) {
        folders = {&Programmdirectory};
    } else if (desiredAccess == FILE_GENERIC_READ_WRITE) {
        folders = {&SysDictionaryDirectory, &ClipDirectory,       &FKatalogDirectory,    &AusdruckDirectory,
                   &MachineStammDirectory,  &SysMorvayDirectory,  &UserStammDirectory,   &ObjektstammDirectory,
                   &SystemDirectory,        &LayoutDirectory,     &ClipBlockDirectory,   &BasisDirectory,
                   &PictureDirectory,       &SysStammDirectory,   &FExtObjektDirectory,  &BackupStammDirectory,
                   &StammDatenDirectory,    &FormularDirectory,   &FObjektDirectory,     &MachineDirectory,
                   &UserDirectory,          &HelpDirectory,       &OnlineHelpDirectory,  &StlkDirectory,
                   &StlbDirectory};
    }
    // All the requested rights must be granted; a folder that may be read but not written is
    // reported for read and write. New entries go behind those already in `items`.
    for (const std::string* folder : folders)
        if (GetGrantedFileAccess(*folder, desiredAccess) != desiredAccess) items.push_back(*folder);
}

std::string TMachineConfig::ExchangePath(const std::string& path, const std::string& oldPath,
                                         const std::string& newPath) {
    // The position is found in the upper-cased copy but used on the original, so upper-casing must
    // not change the length of the text.
    const size_t at = UpperCaseAnsi(path).find(UpperCaseAnsi(oldPath));
    // Without a match the path comes back unchanged, except that an empty path becomes `newPath`.
    if (at == std::string::npos) return path.empty() ? newPath : path;
    std::string rest = path;
    rest.erase(at, oldPath.size());
    // Drops the delimiter left over when `oldPath` has none at its end, so the join has exactly
    // one: "/a/x/" with "/A" replaced by "/b" leaves "/x/", then "x/", and gives "/b/x/".
    if (!rest.empty() && rest.front() == PathDelim) rest.erase(0, 1);
    return IncludeTrailingPathDelimiter(newPath) + rest;
}

// --- Settings tree ------------------------------------------------------------------------------------

void TMachineConfig::BuildTree() {
    // Asks IsNimIniReadOnly each time it is called, so the nodes that carry it follow the present
    // state and not the one at the time the tree was built.
    const TOnGetReadOnlyEvent system = [](TPropertyTreeNode*, const std::string&, bool& readOnly) {
        readOnly = IsNimIniReadOnly();
    };
    TPropertyTreeNode* root = Tree();
    // Nodes are given the addresses of the members, so a member that is renamed, moved or removed
    // has to be changed here too. Add returns the new node, which lets a child be chained to it
    // directly.
    root->Add(2023, nullptr, vtNone, true, true)->Add(2025, &Programmdirectory, vtDirectory, true, false);
    TPropertyTreeNode* basis = root->Add(2024, nullptr, vtNone, true, true)->Add(2026, &BasisDirectory, vtDirectory, true, false);
    // The nesting follows the default layout, with the project folders below the root they are
    // completed against.
    TPropertyTreeNode* projects = basis->Add(2030, &ObjektstammDirectory, vtDirectory, false, false);
    projects->Add(3391, &FObjektDirectory, vtDirectory, true, true);
    projects->Add(61704, &FExtObjektDirectory, vtDirectory, true, true);
    projects->Add(3393, &FKatalogDirectory, vtDirectory, true, true);
    projects->Add(3392, &StammprojektDirectory, vtDirectory, true, true);
    basis->Add(2029, &StammDatenDirectory, vtDirectory, true, false);
    TPropertyTreeNode* sys = basis->Add(2031, &SystemDirectory, vtDirectory, false, false, system);
    sys->Add(3394, &MachineStammDirectory, vtDirectory, true, false, system)
        ->Add(61500, &MachineDirectory, vtDirectory, true, true, system);
    TPropertyTreeNode* sysStamm = sys->Add(3397, &SysStammDirectory, vtDirectory, true, false, system);
    sysStamm->Add(3396, &SysDictionaryDirectory, vtDirectory, true, false, system);
    sysStamm->Add(61508, &SysMorvayDirectory, vtDirectory, true, false, system);
    TPropertyTreeNode* users = sys->Add(3395, &UserStammDirectory, vtDirectory, true, false, system);
    // The user's own folders do not carry the `system` callback, unlike the node they hang under.
    users->Add(3399, &UserDirectory, vtDirectory, true, true)->Add(3389, &ClipDirectory, vtDirectory, true, true);
    users->Add(61518, &FLocalUserConfigDirectory, vtDirectory, false, true);
    basis->Add(2027, &FormularDirectory, vtDirectory, true, false);
    basis->Add(2028, &HelpDirectory, vtDirectory, true, false);
    basis->Add(61509, &OnlineHelpDirectory, vtDirectory, true, false);
    basis->Add(2032, &PictureDirectory, vtDirectory, true, false);
    basis->Add(2033, &AusdruckDirectory, vtDirectory, true, false);
    basis->Add(47951, &BackupStammDirectory, vtDirectory, true, false);
    basis->Add(3398, &ClipBlockDirectory, vtDirectory, true, false);
    basis->Add(3390, &LayoutDirectory, vtDirectory, true, false);
    basis->Add(61519, &MorvalineDirectory, vtDirectory, false, true);
    basis->Add(61521, &StlbDirectory, vtDirectory, true, false);
    basis->Add(61522, &StlkDirectory, vtDirectory, true, false);
}
