#include "platform/special_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The first non-empty environment variable of the list, else the fallback.
template <typename... Names>
std::string Resolve(const std::string& fallback, Names... names) {
    for (const char* name : {names...}) {
        std::string v = Env(name);
        if (!v.empty()) return WithoutTrailingSlash(v);
    }
    return WithoutTrailingSlash(fallback);
}

}  // namespace

std::string HomeDirectory() {
    std::string home = Env("HOME");
    if (!home.empty()) return WithoutTrailingSlash(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string TempDirectory() { return Resolve("/tmp", "NIM_TEMP_DIR", "TMPDIR"); }

std::string CommonAppDataDirectory() { return Resolve("/var/lib", "NIM_COMMON_APPDATA_DIR"); }

std::string AppDataDirectory() { return Resolve(HomeDirectory() + "/.config", "NIM_APPDATA_DIR", "XDG_CONFIG_HOME"); }

std::string LocalAppDataDirectory() {
    return Resolve(HomeDirectory() + "/.local/share", "NIM_LOCAL_APPDATA_DIR", "XDG_DATA_HOME");
}

std::string PersonalDirectory() { return Resolve(HomeDirectory(), "NIM_PERSONAL_DIR", "XDG_DOCUMENTS_DIR"); }

std::string WindowsDirectory() { return Resolve("/etc", "NIM_WINDOWS_DIR"); }

namespace {

// The user's private folder in the temporary folder, created on first use. One that is not a
// folder of this user, or that others may enter, is not used: marks there could be forged or
// would block other users; the temporary folder itself is the answer then.
std::string PrivateRuntimeFolder() {
    const std::string temp = TempDirectory();
    const uid_t uid = getuid();
    const std::string folder = temp + "/nim-runtime-" + std::to_string(uid);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return temp;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return temp;
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return temp;
    return folder;
}

}  // namespace

std::string RuntimeDirectory() {
    for (const char* name : {"NIM_RUNTIME_DIR", "XDG_RUNTIME_DIR"})
        if (std::string v = Env(name); !v.empty()) return WithoutTrailingSlash(v);
    return PrivateRuntimeFolder();
}
