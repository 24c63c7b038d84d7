#include "dbaccess/FolderCompanion.h"

#include "dbaccess/DbFileReplace.h"
#include "platform/group_access.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether `name` is that of a database's data file: "<name>.Y<letter>0".
bool IsDataFileName(const std::string& name) {
    const size_t n = name.size();
    if (n <= 4) return false;
    const char letter = UpperAscii(name[n - 2]);
    return name[n - 4] == '.' && UpperAscii(name[n - 3]) == 'Y' && letter >= 'A' && letter <= 'Z' && name[n - 1] == '0';
}

// The access the companions of a folder take, as far as its databases tell.
struct TFolderAccess {
    bool Found = false;  // a database of the folder was read
    gid_t Group = 0;
    mode_t Bits = 0;     // the read and write bits
};

// Adds the data file `file` (a regular file, not the temporary database's: its access is its
// writer's until it replaces a database) to `access`; a file of another group than those before
// makes the folder's group the access's.
void AddDataFile(TFolderAccess& access, const std::string& file, const struct stat& folder) {
    struct stat st {};
    const std::string base = file.substr(0, file.size() - 1);
    if (IsTempDbBase(base) || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (access.Found && access.Group != st.st_gid) access.Group = folder.st_gid;
    else if (!access.Found) access.Group = st.st_gid;
    access.Found = true;
    access.Bits |= st.st_mode & 0666;
}

// The union of the read and write bits of the folder's data files and of `database` (where given
// and there), with the group they share; where they differ in group, the folder's, which a
// set-group-id folder gives a new file. Group bits serve the group they belong to: a folder of
// another group than its databases gets the databases' for its companions.
TFolderAccess FolderCompanionAccess(const std::string& folder, const struct stat& folderStat,
                                    const std::string& database) {
    TFolderAccess access;
    const std::string served = database.empty() ? database : FindExistingPath(database);  // letter case ignored
    if (!served.empty()) AddDataFile(access, served, folderStat);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return access;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsDataFileName(name)) AddDataFile(access, folder + name, folderStat);
    }
    ::closedir(dir);
    return access;
}

}  // namespace

int MakeFolderCompanionFile(const std::string& path, const std::string& database) {
    const std::string folder = ExtractFilePath(path);
    struct stat model {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &model) != 0) return MakeCompanionFile(path, std::string());
    const TFolderAccess access = FolderCompanionAccess(folder, model, database);
    if (!access.Found) return MakeCompanionFile(path, model, 0);  // the folder's group, the umask's bits
    model.st_gid = access.Group;
    model.st_mode = access.Bits;
    return MakeCompanionFile(path, model);
}

void WidenFolderCompanion(int fd, const std::string& path) {
    struct stat own {}, folder {};
    if (::fstat(fd, &own) != 0 || own.st_uid != ::geteuid()) return;
    const std::string folderName = ExtractFilePath(path);
    if (::stat(folderName.empty() ? "." : folderName.c_str(), &folder) != 0) return;
    const TFolderAccess access = FolderCompanionAccess(folderName, folder, {});
    if (!access.Found || own.st_gid != access.Group || (access.Bits & ~own.st_mode) == 0) return;
    (void)::fchmod(fd, (own.st_mode & 07777) | access.Bits);
}
