#pragma once
// The data folders a delete works in, and the template database of a database kind in each. A
// table of a database kind lives in the project folder, and some kinds have twins in the catalogue
// folder, in the master data or in the texts of another folder; a cascade declared once runs in
// whichever of them its delete was started in.

#include "dbaccess/IStdDB.h"
#include "dbkernel/YTypen.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

enum class TDataFolder : uint8_t {
    Project,     // the active project's databases (gDbLV, gDbKat, gDbTexte, ...)
    Catalogue,   // the catalogue folder's (gDbKatalog, gDbKatTexte, gDbKatTolvy, gDbKatAnsatz)
    MasterData,  // the master data's (gDbStammTexte, gDbKRStamm)
    Other,       // the texts of a folder given by its path
};
inline constexpr int kDataFolderCount = 4;

// A set of data folders.
struct TFolderSet {
    uint8_t Bits = 0;
    constexpr bool Has(TDataFolder f) const { return (Bits >> static_cast<unsigned>(f)) & 1u; }
    constexpr bool Empty() const { return Bits == 0; }
};
constexpr TFolderSet InFolders(std::initializer_list<TDataFolder> folders) {
    TFolderSet set;
    for (TDataFolder f : folders) set.Bits = static_cast<uint8_t>(set.Bits | (1u << static_cast<unsigned>(f)));
    return set;
}
inline constexpr TFolderSet kEveryFolder{0x0F};
inline constexpr TFolderSet kProjectFolder = InFolders({TDataFolder::Project});

// What a delete gets beside its index and key.
struct TDeleteArgs {
    TDataFolder Folder = TDataFolder::Project;
    std::string Path;               // the folder of TDataFolder::Other
    bool Deep = false;              // a catalogue delete takes the prices and table-'T' rows too
    char Kind1 = ' ', Kind2 = ' ';  // the two text kinds a document delete passes to its text headers

    // A delete in the project folder without further arguments: a table's own DeleteRec.
    bool Plain() const { return Folder == TDataFolder::Project && !Deep && Kind1 == ' ' && Kind2 == ' '; }
};
inline TDeleteArgs InFolder(TDataFolder folder, std::string path = {}) {
    TDeleteArgs args;
    args.Folder = folder;
    args.Path = std::move(path);
    return args;
}

// The template database of `kind` in the folder of `args`; null when the host assigned none or the
// kind has no twin there. The texts of another folder come through FindTexteDatabase.
std::shared_ptr<IStdDB> FolderDatabase(TNimDBFileTyp kind, const TDeleteArgs& args);
