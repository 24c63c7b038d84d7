/*
 * Translates database letters, database kinds and path keys into names, file extensions and
 * folders by searching two constant tables. A key without a row raises an exception, except in the
 * plain letter lookup, which answers dfNONE. Folders come either from foundation helpers or from
 * one replaceable function shared by the process, which a static initializer here points at the
 * machine configuration.
 */
#include "dbaccess/NimDBType.h"

#include "config/c_MachineConfig.h"
#include "config/c_SystemInfo.h"
#include "foundation/YGlobals.h"

#include "foundation/PathHelpers.h"
#include "platform/exception.h"

#include <array>
#include <utility>

namespace {

struct TDbKindEntry {
    char Letter;
    TNimDBFileTyp Kind;
    const char* Name;
    const char* Description;  // UTF-8, as the system writes them
};

// The size must match the rows: a spare element would be zero-filled, with null Name and
// Description. G, J, O, P, Q, V and Z have no row. The literal in row L is split because a hex
// escape runs on over following hex digits and would swallow the "be".
constexpr std::array<TDbKindEntry, 19> kDbKinds = {{
    {'A', dfLV, "DB_LV", "LV Tabellen"},
    {'B', dfKat, "DB_Kat", "Katalog Tabellen"},
    {'C', dfTexte, "DB_Texte", "Text Tabellen"},
    {'D', dfTolvy, "DB_Tolvy", "TOLVY Tabellen"},
    {'E', dfStamm, "DB_Stamm", "Allgemeien Stammdaten Tabellen"},
    {'F', dfStruct, "DB_Struct", "Strukturverwaltung Tabellen CORVID"},
    {'H', dfAnsatz, "DB_Ansatz", "Berechnungs-Ansatz Tabellen"},
    {'I', dfContro, "DB_Contro", "Rechetverwaltung Tabellen"},
    {'K', dfKP, "DB_KP", "Kalkulations Projekt Tabellen"},
    {'L', dfGlobData, "DB_GlobData", "DB \xC3\xBC" "bergreifende Tabellen"},
    {'M', dfLvEx, "DB_LvEx", "Zus\xC3\xA4tzliche LV Tabellen"},
    {'N', dfRv, "DB_Rv", "Rechnungsverwaltung Tabellen"},
    {'R', dfKR, "DB_KR", "Kalkulations Repr\xC3\xA4sentanten Tabellen"},
    {'S', dfUP, "DB_UP", "Kalkulation Unterpositionen Tabellen"},
    {'T', dfYPR, "DB_YPR", "Preisverwaltung Tabellen"},
    {'U', dfYOffice, "DB_YOffice", "Adressverwaltungs Tabellen"},
    {'W', dfYProjekt, "DB_YProjekt", "Projektverwaltung Tabellen"},
    {'X', dfUserFelder, "DB_UserFelder", "Userfelder Werte Tabellen"},
    {'Y', dfUserFelderDef, "DB_UserFelderDef", "Userfelder Definitions Tabellen"},
}};

// dfNONE has no row, so an object whose letter is unknown ends in this exception when its name is
// asked.
const TDbKindEntry& EntryOfKind(TNimDBFileTyp kind) {
    for (const auto& e : kDbKinds)
        if (e.Kind == kind) return e;
    throw Exception(kIllegalDbFileTypeKey);
}

struct TPathKindEntry {
    char Key;
    const char* Source;
    const char* MachineFolder;  // nullptr: a helper of the foundation
};

// Source is only the label that GetPathSource returns; MachineFolder is the name looked up and
// must match MachineConfigFolder's spelling exactly, as in row F, where the two differ in case.
constexpr std::array<TPathKindEntry, 8> kPathKinds = {{
    {'B', "GetClipBlockDirectory", nullptr},
    {'C', "GetClipDirectory", nullptr},
    {'F', "Formulardirectory", "FormularDirectory"},
    {'K', "KatalogDirectory", "KatalogDirectory"},
    {'O', "ObjektDirectory", "ObjektDirectory"},
    {'S', "SystemDirectory", "SystemDirectory"},
    {'U', "StammdatenDirectory", "StammDatenDirectory"},
    {'Y', "SystemDirectory plus SYS", "SysStammDirectory"},
}};

const TPathKindEntry& EntryOfPathKey(char key) {
    for (const auto& e : kPathKinds)
        if (e.Key == key) return e;
    throw Exception(kIllegalPathTypeKey);
}

// Folder names of the helpers are cut as the system's 255-character buffers cut them.
constexpr size_t kMaxHelperPath = 255;

// A local static is built on first use, so initializers of other units can call in before this
// unit's own have run.
TMachineFolderSource& MachineFolderSource() {
    static TMachineFolderSource source;
    return source;
}

}  // namespace

TNimDBFileTyp DbFileTypOfLetter(char letter) {
    for (const auto& e : kDbKinds)
        if (e.Letter == letter) return e.Kind;
    return dfNONE;
}

TNimDBFileTyp TNimDBTypeBase::GetDBFileTyp() { return FTyp != dfNONE ? FTyp : DbFileTypOfLetter(FKey); }

// A letter given at construction is returned unchecked: 'Z' yields ".YZ" as extension although
// GetDBName raises for it. Built from dfKat, FKey is blank and the table supplies 'B', hence
// ".YB".
char TNimDBTypeBase::GetKey() {
    if (FKey != ' ') return FKey;
    return EntryOfKind(GetDBFileTyp()).Letter;
}

std::string TNimDBTypeBase::GetDBName() { return EntryOfKind(GetDBFileTyp()).Name; }
std::string TNimDBTypeBase::GetDBDescription() { return EntryOfKind(GetDBFileTyp()).Description; }
std::string TNimDBTypeBase::GetDBExtentionBase() { return std::string(".Y") + GetKey(); }

std::shared_ptr<INimDBType> CoNimDBType::Create(char key) { return std::make_shared<TNimDBTypeBase>(key); }
std::shared_ptr<INimDBType> CoNimDBType::Create(TNimDBFileTyp typ) { return std::make_shared<TNimDBTypeBase>(typ); }

TMachineFolderSource SetMachineFolderSource(TMachineFolderSource source) {
    // Handing back the old source lets a caller put it back later.
    return std::exchange(MachineFolderSource(), std::move(source));
}

namespace {

// The machine configuration's folders by the names the path kinds use.
std::string MachineConfigFolder(std::string_view name) {
    TMachineConfig* m = SystemInfo()->MachineConfig();
    if (!m) return {};
    if (name == "FormularDirectory") return m->FormularDirectory;
    if (name == "KatalogDirectory") return m->KatalogDirectory();
    if (name == "ObjektDirectory") return m->ObjektDirectory();
    if (name == "SystemDirectory") return m->SystemDirectory;
    if (name == "StammDatenDirectory") return m->StammDatenDirectory;
    if (name == "SysStammDirectory") return m->SysStammDirectory;
    if (name == "LocalUserConfigDirectory") return m->LocalUserConfigDirectory();
    return {};
}

// The constant exists only for the side effect of its initializer. The configuration itself is not
// read until a folder is asked for.
const bool kMachineFolderSourceInstalled = [] {
    SetMachineFolderSource(MachineConfigFolder);
    return true;
}();

}  // namespace

std::string MachineFolder(std::string_view name) {
    const auto& source = MachineFolderSource();
    // Calling an empty std::function would throw, so an uninstalled source gives "".
    return source ? source(name) : std::string();
}

std::string TNimPathTypeBase::GetPath() {
    const TPathKindEntry& entry = EntryOfPathKey(FKey);
    if (!entry.MachineFolder) {
        // Only rows with a null MachineFolder get here, now 'B' and 'C'; a further such row would
        // fall to the temp directory. The cut counts bytes: 300 become 255.
        std::string path = FKey == 'B' ? GetBlockdatenDirectory() : GetUserTempDirectory();
        if (path.size() > kMaxHelperPath) path.resize(kMaxHelperPath);
        return path;
    }
    return MachineFolder(entry.MachineFolder);
}

std::string TNimPathTypeBase::GetPathSource() { return EntryOfPathKey(FKey).Source; }

void TNimPathTypeBase::Assign(const std::shared_ptr<INimPathType>& source) {
    // A null source leaves the key as it is.
    if (source) FKey = source->GetKey();
}

std::shared_ptr<INimPathType> CoNimPathType::Create(char key) { return std::make_shared<TNimPathTypeBase>(key); }

std::shared_ptr<IStdDBConnector> coStdDBConnector::Create(IInterface* database) {
    auto connector = std::make_shared<TStdDBConnector>();
    // The connector keeps a bare pointer, and IsConnected tests it only for null, so whoever
    // destroys the database must first call SetDatabase(nullptr).
    connector->SetDatabase(database);
    return connector;
}
