#include "dbaccess/FolderCompanion.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/DbFileReplace.h"
#include "dbaccess/NimDBType.h"
#include "platform/group_access.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether `name` (without folder) is one under which the library opens a database of a folder:
// "<name>.Y<letter>0" with the name of the letter's database kind ("DB_LV.YA0"), or the default name
// of a type registered with the extension ".Y<letter>"; letter case ignored.
bool IsFolderDatabaseName(std::string_view name) {
    const size_t n = name.size();
    if (n <= 4 || name[n - 4] != '.' || UpperAscii(name[n - 3]) != 'Y' || name[n - 1] != '0') return false;
    const char letter = UpperAscii(name[n - 2]);
    if (letter < 'A' || letter > 'Z') return false;
    const std::string_view base = name.substr(0, n - 4);
    if (DbFileTypOfLetter(letter) != dfNONE && SameTextAscii(base, CoNimDBType::Create(letter)->GetDBName()))
        return true;
    const TDatabaseTypeEntry type = GetDatabaseType(letter);
    return type.Registered && !type.Name.empty() && SameTextAscii(type.Extension, std::string(".Y") + letter) &&
           SameTextAscii(base, type.Name);
}

// The group and the read and write bits of one database of the folder.
struct TDatabaseAccess {
    gid_t Group;
    mode_t Bits;
};

// Adds the data file `file` when it is a regular file.
void AddDataFile(std::vector<TDatabaseAccess>& databases, const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) databases.push_back({st.st_gid, st.st_mode & 0666});
}

// The folder's databases, and `database` (where given and there, unless it is the temporary
// database's: its access is its writer's until it replaces a database).
std::vector<TDatabaseAccess> FolderDatabases(const std::string& folder, const std::string& database) {
    std::vector<TDatabaseAccess> databases;
    const std::string served = database.empty() ? database : FindExistingPath(database);  // letter case ignored
    if (!served.empty() && !IsTempDbBase(served.substr(0, served.size() - 1))) AddDataFile(databases, served);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return databases;
    while (const dirent* entry = ::readdir(dir))
        if (IsFolderDatabaseName(entry->d_name)) AddDataFile(databases, folder + entry->d_name);
    ::closedir(dir);
    return databases;
}

// The bits every database gives other users.
mode_t OthersBits(const std::vector<TDatabaseAccess>& databases) {
    mode_t bits = 0;
    for (const TDatabaseAccess& d : databases) bits |= d.Bits & (S_IROTH | S_IWOTH);
    return bits;
}

// The bits a companion of the group `group` takes: its owner's read and write bits (its maker keeps
// using it), the group's that the databases of that group give it, and the other users'.
mode_t CompanionBits(const std::vector<TDatabaseAccess>& databases, gid_t group) {
    mode_t bits = S_IRUSR | S_IWUSR | OthersBits(databases);
    for (const TDatabaseAccess& d : databases)
        if (d.Group == group) bits |= d.Bits & (S_IRGRP | S_IWGRP);
    return bits;
}

// What the members of `group` lose unless the companion is theirs: 2 where the other users' bits
// leave them unable to write a database of their group, 1 unable to read one, else 0.
int GroupNeed(const std::vector<TDatabaseAccess>& databases, gid_t group) {
    mode_t given = 0;
    for (const TDatabaseAccess& d : databases)
        if (d.Group == group) given |= (d.Bits & (S_IRGRP | S_IWGRP)) >> 3;
    const mode_t lacking = given & ~OthersBits(databases);
    return (lacking & S_IWOTH) ? 2 : lacking != 0 ? 1 : 0;
}

// Whether this process may give a file the group `group`: root any, a user one of his own.
bool MayGiveGroup(gid_t group) {
    if (::geteuid() == 0 || ::getegid() == group) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// The group of a new companion (see MakeFolderCompanionFile).
gid_t CompanionGroup(const std::vector<TDatabaseAccess>& databases, const struct stat& folder) {
    bool found = false;
    gid_t best = 0;
    int bestNeed = 0;
    for (const TDatabaseAccess& d : databases) {
        if ((found && d.Group == best) || !MayGiveGroup(d.Group)) continue;
        const int need = GroupNeed(databases, d.Group);
        const bool better = !found || need > bestNeed ||
                            (need == bestNeed && best != folder.st_gid &&
                             (d.Group == folder.st_gid || d.Group < best));
        if (better) {
            found = true;
            best = d.Group;
            bestNeed = need;
        }
    }
    if (found) return best;
    return (folder.st_mode & S_ISGID) ? folder.st_gid : ::getegid();  // what a new file gets
}

}  // namespace

int MakeFolderCompanionFile(const std::string& path, const std::string& database) {
    const std::string folder = ExtractFilePath(path);
    struct stat model {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &model) != 0) return MakeCompanionFile(path, std::string());
    const std::vector<TDatabaseAccess> databases = FolderDatabases(folder, database);
    if (databases.empty()) return MakeCompanionFile(path, model, 0);  // the folder's group, the umask's bits
    model.st_gid = CompanionGroup(databases, model);
    model.st_mode = CompanionBits(databases, model.st_gid);
    return MakeCompanionFile(path, model);
}

void WidenFolderCompanion(int fd, const std::string& path, const std::string& database) {
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::geteuid()) return;
    const std::vector<TDatabaseAccess> databases = FolderDatabases(ExtractFilePath(path), database);
    if (databases.empty()) return;
    const mode_t bits = CompanionBits(databases, own.st_gid);
    if ((bits & ~own.st_mode) != 0) (void)::fchmod(fd, (own.st_mode & 07777) | bits);
}
