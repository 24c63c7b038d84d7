/*
 * Wraps operating-system services and reads version texts and command-line parameters.
 * OpenFolderAndSelectFiles checks the folders, then ShowItemsInFileManager turns each path into a
 * URI with FileUri, runs gdbus as a child process and judges success by its exit code. The two
 * command-line searches scan from parameter 1 and stop at the first match, but cut the name
 * differently. The session time stamp is the only state computed here; a static object at the end
 * fixes it before main runs.
 */
#include "foundation/OsHelpers.h"

#include "platform/command_line.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/exception.h"
#include "platform/os_version.h"
#include "platform/paths.h"
#include "platform/special_folders.h"
#include "platform/text_case.h"
#include "platform/win_error.h"

#include <cctype>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

// Passed on to the child, because gdbus finds the session bus through the environment.
extern char** environ;

uint32_t GetAccountSid(std::string_view accountName, void* sid, uint32_t& sidSize) {
    return LookupAccountSid(accountName, sid, sidSize);
}

namespace {

// "file://" and the path with every byte but the unreserved ones and "/" percent-encoded; the
// result holds no quote or backslash, so it stands in a quoted GVariant text as it is.
std::string FileUri(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : path) {
        // Unsigned, because a plain char may be signed: byte 0xC3 would turn negative and the
        // shift below would index before kHex. As it is, 0xC3 becomes "%C3".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[b >> 4];
            uri += kHex[b & 0xF];
        }
    }
    return uri;
}

// The desktop's file manager shows the items (freedesktop FileManager1 interface, through gdbus).
bool ShowItemsInFileManager(const std::vector<std::string>& files) {
    std::string uris = "[";
    for (size_t i = 0; i < files.size(); ++i) {
        if (i) uris += ", ";
        uris += '\'';
        uris += FileUri(files[i]);
        uris += '\'';
    }
    uris += "]";
    // ShowItems takes an array of URIs and a start-up id; the last "" is that id, left empty.
    std::vector<std::string> args = {"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                     "--object-path", "/org/freedesktop/FileManager1", "--method",
                                     "org.freedesktop.FileManager1.ShowItems", uris, ""};
    // The pointers lead into the strings of `args`, so `args` must stay unchanged until the spawn.
    // The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // A result other than 0 is an error number and means there is no child to wait for.
    if (posix_spawnp(&pid, "gdbus", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Blocks until gdbus ends, which also removes the finished child from the process table.
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool OpenFolderAndSelectFiles(const std::vector<std::string>& files) {
    if (files.empty()) return false;
    std::string root = ExtractFilePath(files.front());
    for (const std::string& f : files) {
        if (!SameTextAscii(ExtractFilePath(f), root))
            throw Exception(Format("File \"%s\" is not in common root \"%s\"", {f, root}));
    }
    return ShowItemsInFileManager(files);
}

TOSBuild TOSBuild::FromString(std::string_view text) {
    TOSBuild b;
    auto number = [](std::string_view part) { return StrToIntDef(part, 0); };
    // The search starts at the second character, so a leading "." does not end the first part.
    size_t p1 = text.size() > 1 ? text.find('.', 1) : std::string_view::npos;
    if (p1 == std::string_view::npos) {
        b.Major = number(text);
        return b;
    }
    b.Major = number(text.substr(0, p1));
    std::string_view rest = text.substr(p1 + 1);
    size_t p2 = rest.find('.');
    // Without a second "." the count is npos and the whole rest is taken: "10.2" gives Minor 2 and
    // leaves Build at 0.
    b.Minor = number(rest.substr(0, p2));
    if (p2 == std::string_view::npos) return b;
    rest = rest.substr(p2 + 1);
    // Cuts off a fourth part: "10.0.19045.1" gives Build 19045.
    b.Build = number(rest.substr(0, rest.find('.')));
    return b;
}

TOSBuild TOSBuild::FromOS() {
    OsVersionInfo v = GetOsVersion();
    TOSBuild b;
    b.Major = v.Major;
    b.Minor = v.Minor;
    b.Build = v.Build;
    b.Name = v.Name;
    return b;
}

std::string TOSBuild::GetPrettyName() { return GetOsVersion().PrettyName; }

std::string TOSBuild::AsString() const { return Format("%d.%d.%d", {Major, Minor, Build}); }

std::string GetWindowsTempPath() {
    std::string dir = IncludeTrailingPathDelimiter(TempDirectory());
    // At most 259 bytes pass, the delimiter included.
    return dir.size() < kMaxPath ? dir : std::string();
}

bool FindCmdLineParamValue(std::string_view name, std::string& value) {
    for (int i = 1; i <= ParamCount(); ++i) {
        std::string p = ParamStr(i);
        if (p.empty() || (p[0] != '-' && p[0] != '/')) continue;
        size_t eq = p.find('=');
        // `name` includes the "=". For "-type=" (6 characters) and "--type=x" the "=" is at 6, 7 >
        // 6 passes, and the 6 characters from index 1 match.
        if (eq == std::string::npos || eq + 1 <= name.size()) continue;
        if (SameTextAscii(std::string_view(p).substr(1, eq), name)) {
            value = p.substr(eq + 1);
            return true;
        }
    }
    return false;
}

bool FindCmdLineValue(std::string_view name, std::string& value, std::string_view switchChars, bool ignoreCase) {
    for (int i = 1; i <= ParamCount(); ++i) {
        std::string p = ParamStr(i);
        if (p.empty()) continue;
        if (!switchChars.empty() && switchChars.find(p[0]) == std::string_view::npos) continue;
        size_t sep = p.find(':');
        if (sep == std::string::npos) sep = p.find('=');
        // A separator at the third character or earlier ("-u=x") leaves no name to speak of.
        if (sep == std::string::npos || sep < 3) continue;
        // "-db:main" has its separator at 3, so the name is the 2 characters "db" and the value
        // "main".
        std::string_view n = std::string_view(p).substr(1, sep - 1);
        if (ignoreCase ? SameTextAscii(n, name) : n == name) {
            value = p.substr(sep + 1);
            return true;
        }
    }
    return false;
}

std::string BugReports = "BugReports";

std::string GetSessionTimeStamp() {
    // A local static is set on the first call only, so later calls return the same text.
    static const std::string stamp = FormatDateTime("yyyy-mm-dd_hh_nn_sszz", Now());
    return stamp;
}

namespace {
// Fixes the stamp at start-up.
struct SessionStampAtStart {
    // Runs during static initialisation, so the stamp shows the program's start and not the first
    // use.
    SessionStampAtStart() { GetSessionTimeStamp(); }
} gSessionStampAtStart;
}  // namespace
