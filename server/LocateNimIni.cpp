/*
 * Searches a fixed list of places for the product INI and hands the path and OEM name it finds to
 * a new version reader. The table's order is the precedence, as the search stops at the first hit.
 */
#include "server/LocateNimIni.h"

#include "platform/paths.h"
#include "platform/special_folders.h"
#include "server/NimbraVersionInformation.h"

namespace {

struct TNimIniLocation {
    const char* Path;  // below the common application-data folder
    const char* OEMName;
};

constexpr TNimIniLocation NimIniLocations[] = {
    {"/brenmark/nimbra/nim.ini", "Nimbra"},
    {"/vestrano/nim.ini", "Vestrano"},
    {"/ZEQ/NIM/nim.ini", "ZEQ"},
};

}  // namespace

bool FindNimIni(std::string& path, std::string& oemName) {
    // Cleared first so that a failed search can't leave the caller's old path behind.
    path.clear();
    const std::string base = CommonAppDataDirectory();
    for (const TNimIniLocation& location : NimIniLocations) {
        oemName = location.OEMName;
        std::string found = FindExistingPath(base + location.Path);
        if (!found.empty() && FileExists(found)) {
            path = found;
            return true;
        }
    }
    return false;
}

std::shared_ptr<INimbraVersions> GetNimbraVersions() {
    std::string path, oemName;
    // The result isn't needed: a failed search shows as an empty path.
    FindNimIni(path, oemName);
    return std::make_shared<TReadNimbraVersion>(path, oemName);
}
