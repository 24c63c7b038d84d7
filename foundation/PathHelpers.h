#pragma once
// Paths of project, temporary and block-data folders, network names of paths, and the currency of a
// data path. The folders come from the configuration (ConfigServices); without it each helper says
// what it gives. None of them raises, except the currency of a path, which needs the configuration.

#include "foundation/NimVersion.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// "" stays ""; otherwise with a trailing "/".
std::string AddPathDelimiter(std::string_view path);
std::string RemoveLeadingPathDelimiters(std::string_view path);

// "" gives the project root folder as the configuration has it; a relative path is joined to it,
// an absolute one kept; both end with "/". Without configuration the root is "".
std::string ExpandObjektstammPath(std::string_view path);
// The same below the project root `root`.
std::string ExpandObjektstammPath(std::string_view root, std::string_view path);
// A path below the project root as "/.../" and the part below the root; other paths unchanged.
std::string ShortenObjektstammPath(std::string_view path);
// The path of `path` relative to `base` when both are given and `path` contains `base`; else `path`.
std::string MakeRelativeToBase(std::string_view base, std::string_view path);

// The user configuration folder's "Temp" subfolder, created when missing; "" without configuration.
std::string GetUserTempDirectory();
// The base folder's "Blockdaten" subfolder; "" without configuration.
std::string GetBlockdatenDirectory();

// The path unchanged. A network share is reached through its mount point here: a "//server/share"
// form would name a local folder "/server/share", and the configuration saves what this returns.
std::string ExpandRemoteDrivePath(std::string_view path);
// A path holding "\\" or starting with "//" unchanged; a path on a network mount (by the mount
// table, MountTablePath) as its universal name; "" for local paths and on any error.
std::string GetUniversalName(std::string_view path);
// As GetUniversalName with the mount table given in the form of /proc/self/mountinfo.
std::string GetUniversalName(std::string_view path, std::istream& mountInfo);

// A mounted network file system (nfs, cifs, sshfs, ...): where it is mounted and its universal
// name ("//server/share").
struct TNetworkMount {
    std::string MountPoint;
    std::string UniversalName;
    friend bool operator==(const TNetworkMount&, const TNetworkMount&) = default;
};
// The network mounts of the mount table (MountTablePath, platform/mount_table.h), or of a table
// given in the form of /proc/self/mountinfo.
std::vector<TNetworkMount> NetworkMounts();
std::vector<TNetworkMount> NetworkMounts(std::istream& mountInfo);

// The currency id that records of the data folder `path` default to: for the active data folder the
// active project's currency, else that of the project opened for the folder; otherwise the system's
// base currency. Raises Exception when no configuration is installed.
uint16_t GetIdWaehrungForPath(std::string_view path);
// `dest` gets `source`'s amount with currency id -1; when a project belongs to `path` and its currency
// differs from `source`'s, the project's converter writes the converted amount into `dest`.
// Without configuration there is no project: only the first step happens.
void ConvertWaeBetragToProject(t_WaeBetrag& dest, const t_WaeBetrag& source, std::string_view path);

// The OEM edition is active and the product's OEM name holds "ZEQ" (ignoring case).
bool IsZeqOemEdition();
