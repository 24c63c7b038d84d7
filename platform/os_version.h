#pragma once
// The running system's version: the kernel release's first three numbers ("6.1.0-18-amd64" ->
// 6, 1, 0) and the distribution's name.

#include <string>

struct OsVersionInfo {
    int Major = 0;
    int Minor = 0;
    int Build = 0;
    std::string Name;        // the system's name ("Linux")
    std::string PrettyName;  // PRETTY_NAME of /etc/os-release, else Name and release
};

OsVersionInfo GetOsVersion();
