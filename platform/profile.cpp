#include "platform/profile.h"

#include "platform/paths.h"
#include "platform/special_folders.h"

#include <fstream>
#include <iterator>

namespace {

std::string_view Trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\r";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::string ProfilePath(const std::string& fileName) {
    if (fileName.find(PathDelim) != std::string::npos) return ResolvePath(fileName);
    return ResolvePath(IncludeTrailingPathDelimiter(WindowsDirectory()) + fileName);
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::string& fileName) {
    std::string_view def = defaultValue;
    def = def.substr(0, def.find_last_not_of(" \t") + 1);  // npos + 1 == 0: all blank
    std::string fallback(def);
    std::ifstream in(ProfilePath(fileName), std::ios::binary);
    if (!in) return fallback;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string_view wantedSection = Trim(section), wantedKey = Trim(key);
    bool inSection = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            inSection = close != std::string_view::npos && SameName(Trim(line.substr(1, close - 1)), wantedSection);
            continue;
        }
        if (!inSection || line.front() == ';') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), wantedKey)) continue;
        return std::string(Unquote(Trim(line.substr(eq + 1))));
    }
    return fallback;
}
