/*
 * Splits and joins paths as plain text, and looks paths up on disk. The text functions never touch
 * the file system and treat only PathDelim as a separator, so backslashes have to go through
 * ToUnixPath first. ResolvePath relies on FindExistingPath, which repairs the letter case of a
 * path one component at a time.
 */
#include "platform/paths.h"

#include "platform/text_case.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string s(path);
    // An empty path becomes the delimiter alone.
    if (s.empty() || s.back() != PathDelim) s += PathDelim;
    return s;
}

// Strips repeated delimiters but leaves the last character, so "a//" gives "a" and "/" stays the
// root.
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string s(path);
    while (s.size() > 1 && s.back() == PathDelim) s.pop_back();
    return s;
}

std::string ExtractFilePath(std::string_view path) {
    size_t p = path.rfind(PathDelim);
    return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view path) {
    size_t p = path.rfind(PathDelim);
    if (p == std::string_view::npos) return {};
    // The only delimiter is the root itself, which the cut below would turn into an empty string.
    if (p == 0) return "/";
    return std::string(path.substr(0, p));
}

std::string ExtractFileName(std::string_view path) {
    size_t p = path.rfind(PathDelim);
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind(PathDelim);
    // A dot before the last delimiter belongs to a folder: "/a.b/c" has no extension. A name such
    // as ".profile" is all extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return std::string(path.substr(dot));
}

// The extension is appended as given, so it must bring its own dot: "a/b.txt" with ".bak" gives
// "a/b.bak". An empty one just removes the old extension.
std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind(PathDelim);
    std::string base(dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
                         ? path
                         : path.substr(0, dot));
    return base + std::string(ext);
}

std::string ToUnixPath(std::string_view path) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as one.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case; empty when none.
std::string FindEntryIgnoringCase(const std::string& dir, const std::string& name) {
    // An empty folder means that a relative path is at its first component, searched in the
    // current directory.
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        // If several entries differ only in case, the first one the directory returns wins.
        if (SameTextAscii(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

std::string FindExistingPath(const std::string& path) {
    if (path.empty()) return {};
    // An exact match is returned untouched, before any folder is searched.
    if (Exists(path)) return path;
    // The result grows in place: one pass over the path, however many components it has.
    std::string result = path.front() == PathDelim ? "/" : "";
    result.reserve(path.size());
    size_t pos = path.front() == PathDelim ? 1 : 0;
    while (pos <= path.size()) {
        size_t next = path.find(PathDelim, pos);
        if (next == std::string::npos) next = path.size();
        const std::string_view part(path.data() + pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        // Marks where this component starts, so that a wrong spelling can be cut off and replaced.
        const size_t folderEnd = result.size();
        result.append(part);
        // With "/Data/x.txt" on disk, "/data/X.TXT" first becomes "/Data" and then "/Data/x.txt".
        // A ".." is appended unchecked; later checks catch a prefix that does not lead anywhere.
        if (part != ".." && !Exists(result)) {
            const std::string folder = result.substr(0, folderEnd);
            const std::string entry = FindEntryIgnoringCase(folder, std::string(part));
            if (entry.empty()) return {};
            result.replace(folderEnd, std::string::npos, entry);
        }
        // Added only where the input had a delimiter, so a trailing one is kept.
        if (next < path.size()) result += PathDelim;
    }
    return Exists(result) ? result : std::string();
}

// Falls back to the path as given, so a file yet to be created keeps the caller's spelling.
std::string ResolvePath(const std::string& path) {
    std::string found = FindExistingPath(path);
    return found.empty() ? path : found;
}
