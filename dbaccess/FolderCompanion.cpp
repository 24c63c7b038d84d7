#include "dbaccess/FolderCompanion.h"

#include "dbaccess/DbFileReplace.h"
#include "platform/group_access.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Whether `name` is that of a database's data file: "<name>.Y<letter>0".
bool IsDataFileName(const std::string& name) {
    const size_t n = name.size();
    if (n <= 4) return false;
    const char letter = UpperAscii(name[n - 2]);
    return name[n - 4] == '.' && UpperAscii(name[n - 3]) == 'Y' && letter >= 'A' && letter <= 'Z' && name[n - 1] == '0';
}

// The folder's data file first by name, the temporary database's aside (its access is its
// writer's until it replaces a database); empty when there is none.
std::string FirstDataFile(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string first;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsDataFileName(name) || (!first.empty() && name >= first)) continue;
        if (IsTempDbBase(folder + name.substr(0, name.size() - 1))) continue;
        first = name;
    }
    ::closedir(dir);
    return first.empty() ? first : folder + first;
}

}  // namespace

int MakeFolderCompanionFile(const std::string& path, const std::string& database) {
    const std::string folder = ExtractFilePath(path);
    struct stat model {};
    const std::string served = database.empty() ? database : FindExistingPath(database);  // letter case ignored
    if (!served.empty() && ::stat(served.c_str(), &model) == 0) return MakeCompanionFile(path, model);
    const std::string found = FirstDataFile(folder);
    if (!found.empty() && ::stat(found.c_str(), &model) == 0) return MakeCompanionFile(path, model);
    if (::stat(folder.empty() ? "." : folder.c_str(), &model) == 0) return MakeCompanionFile(path, model, 0);
    return MakeCompanionFile(path, std::string());  // as any new file
}
