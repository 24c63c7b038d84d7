/*
 * Resolves folders against the roots of the configuration, finds the network name behind a local
 * path, and picks or converts currencies by data folder. The configuration is fetched anew in each
 * call and not kept. For network names ParseMountLine reads the mount table line by line,
 * FindMount picks the mount holding the path, IsNetworkFileSystem filters by type and
 * UniversalSource builds the "//server/share" form. The overloads taking a stream do the work;
 * those without one open the system's table and pass it on.
 */
#include "foundation/PathHelpers.h"

#include "foundation/ConfigServices.h"
#include "foundation/YGlobals.h"
#include "platform/mount_table.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

// Empty input stays empty so that a name appended to the result stays relative and does not start
// at "/".
std::string AddPathDelimiter(std::string_view path) {
    return path.empty() ? std::string() : IncludeTrailingPathDelimiter(path);
}

std::string RemoveLeadingPathDelimiters(std::string_view path) {
    size_t p = path.find_first_not_of(PathDelim);
    return p == std::string_view::npos ? std::string() : std::string(path.substr(p));
}

namespace {

// Takes the getter as a member pointer, so the test for a missing configuration sits in one place.
// An empty result can mean no configuration or an empty folder setting.
std::string ConfigFolder(std::string (IConfigServices::*folder)()) {
    IConfigServices* config = ConfigServices();
    return config ? (config->*folder)() : std::string();
}

// Empty parts are dropped: "/a//b/" gives "a" and "b". The results are views into `path`, whose
// text must outlive them.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(PathDelim, start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// ExtractRelativePath of two folders.
std::string RelativePath(std::string_view base, std::string_view path) {
    auto b = Components(base), p = Components(path);
    size_t common = 0;
    while (common < b.size() && common < p.size() && b[common] == p[common]) ++common;
    std::string rel;
    // One "../" for each base folder that is not shared, then the rest of the path: from "/a/b/"
    // to "/a/c/d/" one part is common, giving "../c/d/". Equal folders give "".
    for (size_t i = common; i < b.size(); ++i) rel += "../";
    for (size_t i = common; i < p.size(); ++i) rel.append(p[i]).append("/");
    return rel;
}

struct MountEntry {
    std::string MountPoint;
    std::string FsType;
    std::string Source;
};

std::string Unescape(std::string_view s) {  // mountinfo writes " " as \040 and so on
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs three characters after the backslash; otherwise the backslash is copied as it is.
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            // Three octal digits: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a blank.
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// One line of /proc/self/mountinfo; False for a line without a mount point.
bool ParseMountLine(const std::string& line, MountEntry& e) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mountPoint;
    fields >> id >> parent >> dev >> root >> mountPoint;
    std::string token;
    // The number of optional fields before "-" varies, so they are skipped by token. Without a "-"
    // the type stays empty and the line never counts as a network mount.
    while (fields >> token && token != "-") {
    }
    fields >> e.FsType >> e.Source;
    // Decoded only after splitting, as a decoded blank would break the field in two.
    e.MountPoint = Unescape(mountPoint);
    e.Source = Unescape(e.Source);
    return !e.MountPoint.empty();
}

// The mount that holds `path` (the longest mount point that is a leading part of it).
bool FindMount(const std::string& path, std::istream& in, MountEntry& found) {
    std::string line;
    size_t best = 0;
    bool any = false;
    while (std::getline(in, line)) {
        MountEntry e;
        if (!ParseMountLine(line, e)) continue;
        const std::string& m = e.MountPoint;
        // The character after the mount point must be "/" or the end, so "/mnt/a" does not claim
        // "/mnt/ab". The root "/" is tested apart because no second "/" follows it.
        bool under = m == "/" || (path.compare(0, m.size(), m) == 0 && (path.size() == m.size() || path[m.size()] == '/'));
        // With ">=" the later of two lines for one mount point wins, as a later mount hides the
        // earlier one.
        if (under && m.size() >= best) {
            best = m.size();
            found = e;
            any = true;
        }
    }
    return any;
}

bool IsNetworkFileSystem(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "glusterfs",
                                                  "afs", "9p", "fuse.sshfs"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// "//server/share" of a mount source: "//server/share" (SMB) or "server:/export" (NFS).
std::string UniversalSource(const std::string& source) {
    // SMB sources already have the right form and lose only a trailing "/".
    if (source.rfind("//", 0) == 0) return ExcludeTrailingPathDelimiter(source);
    size_t colon = source.find(':');
    if (colon != std::string::npos) {
        // "nas:/export/data" becomes "//nas/export/data"; the leading "/" of the export is dropped
        // so that it is not doubled.
        std::string rest = RemoveLeadingPathDelimiters(source.substr(colon + 1));
        return ExcludeTrailingPathDelimiter("//" + source.substr(0, colon) + "/" + rest);
    }
    return "//" + ExcludeTrailingPathDelimiter(source);
}

}  // namespace

std::string ExpandObjektstammPath(std::string_view path) {
    return ExpandObjektstammPath(ConfigFolder(&IConfigServices::ObjektstammDirectory), path);
}

std::string ExpandObjektstammPath(std::string_view root, std::string_view path) {
    if (path.empty()) return std::string(root);
    if (path.front() == PathDelim) return IncludeTrailingPathDelimiter(path);
    // Root "/data" and path "p1" give "/data/p1/"; with an empty root the result stays relative,
    // "p1/".
    return IncludeTrailingPathDelimiter(AddPathDelimiter(root) + std::string(path));
}

std::string ShortenObjektstammPath(std::string_view path) {
    std::string root = ConfigFolder(&IConfigServices::ObjektstammDirectory);
    if (root.empty()) return std::string(path);
    // The trailing "/" keeps "/data2/x" from counting as below "/data". The comparison respects
    // case.
    std::string r = IncludeTrailingPathDelimiter(root);
    if (path.substr(0, r.size()) != r) return std::string(path);
    return "/.../" + std::string(path.substr(r.size()));
}

std::string MakeRelativeToBase(std::string_view base, std::string_view path) {
    if (base.empty() || path.empty() || path.find(base) == std::string_view::npos) return std::string(path);
    // "/data" and "/data/p1" give "p1/"; the same folder twice gives "".
    return RelativePath(IncludeTrailingPathDelimiter(base), IncludeTrailingPathDelimiter(path));
}

std::string GetUserTempDirectory() {
    IConfigServices* config = ConfigServices();
    if (!config) return {};
    std::string userDir = config->GetUserConfigDirectory();
    if (userDir.empty()) return {};
    std::string dir = AddPathDelimiter(userDir) + "Temp";
    config->ForceUserDirectory(dir);
    // Has no trailing "/", so a caller must add one before a file name.
    return dir;
}

std::string GetBlockdatenDirectory() {
    std::string base = ConfigFolder(&IConfigServices::BasisDirectory);
    return base.empty() ? std::string() : AddPathDelimiter(base) + "Blockdaten";
}

std::string GetUniversalName(std::string_view path) {
    // If the table cannot be opened, no line is read and a local path gives "".
    std::ifstream mountInfo(MountTablePath());
    return GetUniversalName(path, mountInfo);
}

std::string GetUniversalName(std::string_view path, std::istream& mountInfo) {
    if (path.find("\\\\") != std::string_view::npos || path.rfind("//", 0) == 0) return std::string(path);
    // A relative path cannot be matched to a mount point.
    if (path.empty() || path.front() != PathDelim) return {};
    std::string p(path);
    MountEntry mount;
    if (!FindMount(p, mountInfo, mount) || !IsNetworkFileSystem(mount.FsType)) return {};
    // "/mnt/p/a.txt" on the mount "/mnt/p" from "nas:/export" leaves "/a.txt", giving
    // "//nas/export/a.txt". For a mount at "/" nothing is cut, since its "/" already begins the
    // rest.
    std::string rest = mount.MountPoint == "/" ? p : p.substr(mount.MountPoint.size());
    return UniversalSource(mount.Source) + (rest.empty() || rest.front() == PathDelim ? rest : "/" + rest);
}

std::string ExpandRemoteDrivePath(std::string_view path) { return std::string(path); }

std::vector<TNetworkMount> NetworkMounts() {
    std::ifstream mountInfo(MountTablePath());
    return NetworkMounts(mountInfo);
}

std::vector<TNetworkMount> NetworkMounts(std::istream& mountInfo) {
    std::vector<TNetworkMount> mounts;
    std::string line;
    while (std::getline(mountInfo, line)) {
        MountEntry e;
        if (ParseMountLine(line, e) && IsNetworkFileSystem(e.FsType))
            mounts.push_back({e.MountPoint, UniversalSource(e.Source)});
    }
    return mounts;
}

uint16_t GetIdWaehrungForPath(std::string_view path) {
    IConfigServices& config = RequireConfigServices();
    // Both sides get a trailing "/" so that its absence makes no difference. Another folder or an
    // empty path goes straight to the base currency.
    if (!path.empty() && SameTextAscii(IncludeTrailingPathDelimiter(path),
                                      IncludeTrailingPathDelimiter(config.ObjektDirectory()))) {
        if (auto id = config.ActiveProjectCurrency()) return static_cast<uint16_t>(*id);
        if (auto id = config.ProjectCurrency(std::string(path))) return static_cast<uint16_t>(*id);
    }
    return static_cast<uint16_t>(config.IdBasisWae());
}

void ConvertWaeBetragToProject(t_WaeBetrag& dest, const t_WaeBetrag& source, std::string_view path) {
    // `dest` and `source` must be different objects: the id set to -1 here would overwrite the
    // source currency read below. The -1 remains when no conversion follows.
    dest.Betrag = source.Betrag;
    dest.IdWaehrung = -1;
    IConfigServices* config = ConfigServices();
    if (!config) return;
    std::string p(path);
    auto projectCurrency = config->ProjectCurrency(p);
    if (!projectCurrency || *projectCurrency == source.IdWaehrung) return;
    config->ConvertToProjectCurrency(p, dest, source, true);
}

bool IsZeqOemEdition() {
    IConfigServices* config = ConfigServices();
    // The null tests stand before the uses, and the last one also covers the call below.
    if (!config || !config->IsOemEditionActive() || !ProductVersionInfo) return false;
    return UpperCaseAscii(ProductVersionInfo->OemName()).find("ZEQ") != std::string::npos;
}
