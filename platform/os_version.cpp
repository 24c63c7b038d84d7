/*
 * Fills the version record from uname and the distribution's name file; if uname fails, the record
 * is returned with its defaults.
 */
#include "platform/os_version.h"

#include <cstdlib>
#include <fstream>
#include <sys/utsname.h>

namespace {

std::string OsReleasePrettyName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string v = line.substr(12);
        // Quotes are removed only as a matching pair; the length check keeps a lone quote from
        // matching itself.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

}  // namespace

OsVersionInfo GetOsVersion() {
    OsVersionInfo info;
    utsname u{};
    if (uname(&u) != 0) return info;
    info.Name = u.sysname;
    const char* p = u.release;
    int* fields[] = {&info.Major, &info.Minor, &info.Build};
    for (int* f : fields) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) break;
        *f = static_cast<int>(v);
        p = end;
        // Parsing stops at the first character other than a dot, leaving later fields at 0:
        // "6.1-rc1" gives 6, 1, 0.
        if (*p != '.') break;
        ++p;
    }
    info.PrettyName = OsReleasePrettyName();
    if (info.PrettyName.empty()) info.PrettyName = info.Name + " " + u.release;
    return info;
}
