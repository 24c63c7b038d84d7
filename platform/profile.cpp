/*
 * Parses an INI file into a table of sections and keys and answers lookups from it. The
 * constructor reads the file whole and walks its lines, trimming and folding each name; Value
 * treats the names it is asked for the same way, so both sides must go on using the same two
 * helpers. GetPrivateProfileString builds a new table on each call and so sees the file as it
 * stands then.
 */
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

// Folds ASCII letters only; the bytes of other ANSI letters stay as they are, so names differing
// in the case of such a letter are different names.
std::string Folded(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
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

TProfileFile::TProfileFile(const std::string& fileName) {
    std::ifstream in(ProfilePath(fileName), std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unordered_map<std::string, std::string>* keys = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            keys = nullptr;
            // A heading without "]" still ends the section before it: the lines after it are
            // skipped until the next complete heading.
            if (close == std::string_view::npos) continue;
            std::string_view name = Trim(line.substr(1, close - 1));
            auto [it, added] = FSections.try_emplace(Folded(name));
            if (added) FNames.emplace_back(name);
            keys = &it->second;
            continue;
        }
        if (!keys || line.front() == ';') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // try_emplace leaves an existing entry alone, so the first of two equal keys wins. Quotes
        // go after trimming: k = " a " keeps the blanks inside them.
        keys->try_emplace(Folded(Trim(line.substr(0, eq))), Unquote(Trim(line.substr(eq + 1))));
    }
}

// The pointer leads into the table and is good only while this object lives, so
// GetPrivateProfileString returns a copy.
const std::string* TProfileFile::Value(std::string_view section, std::string_view key) const {
    auto s = FSections.find(Folded(Trim(section)));
    if (s == FSections.end()) return nullptr;
    auto k = s->second.find(Folded(Trim(key)));
    return k == s->second.end() ? nullptr : &k->second;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::string& fileName) {
    const TProfileFile file(fileName);
    if (const std::string* value = file.Value(section, key)) return *value;
    std::string_view def = defaultValue;
    return std::string(def.substr(0, def.find_last_not_of(" \t") + 1));  // npos + 1 == 0: all blank
}
