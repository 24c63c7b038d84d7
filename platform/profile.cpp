#include "platform/profile.h"

#include "platform/ansi.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "platform/special_folders.h"
#include "platform/text_case.h"
#include "platform/utf.h"
#include "platform/win_error.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string_view Trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\r";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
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

// The lines of a text without their line ends (LF or CR LF); a last line without end counts.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// The section name of a header line "[name]" (blanks around allowed), or false for other lines.
// A line that starts with "[" but has no "]" is a header of no section: it ends the one before.
bool IsHeader(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    const size_t close = line.find(']');
    name = close == std::string_view::npos ? std::string_view() : Trim(line.substr(1, close - 1));
    return true;
}

bool IsKeyLine(std::string_view line, std::string_view key) {
    line = Trim(line);
    if (line.empty() || line.front() == ';') return false;
    const size_t eq = line.find('=');
    return eq != std::string_view::npos && SameTextAnsi(Trim(line.substr(0, eq)), key);
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

enum class Edit { Write, DeleteKey, EraseSection };

// One change to the file under a handle that denies other writers until the new file is in place.
bool EditProfile(Edit edit, std::string_view section, std::string_view key, std::string_view value,
                 const std::string& fileName) {
    const std::string path = ProfilePath(fileName);
    DWORD error = 0;
    int fd = -1;
    // Open the file, or create it for a write; of two processes creating it one opens the other's.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::Read, FileDisposition::OpenExisting, error);
        if (fd >= 0 || error != ERROR_FILE_NOT_FOUND) break;
        if (edit != Edit::Write) return true;
        fd = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::Read, FileDisposition::CreateNew, error);
        if (fd < 0 && error != ERROR_FILE_EXISTS) break;
    }
    if (fd < 0) {
        SetLastError(error);
        return false;
    }
    const std::string text = IniTextToAnsi(ReadAll(fd));
    std::vector<std::string_view> lines = SplitLines(text);
    section = Trim(section);
    key = Trim(key);

    size_t begin = lines.size(), end = lines.size();  // header line and the end of the section's lines
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (!IsHeader(lines[i], name)) continue;
        if (begin != lines.size()) {
            end = i;
            break;
        }
        if (!name.empty() && SameTextAnsi(name, section)) begin = i;
    }
    size_t keyLine = lines.size();
    if (begin != lines.size())
        for (size_t i = begin + 1; i < end; ++i)
            if (IsKeyLine(lines[i], key)) {
                keyLine = i;
                break;
            }

    const std::string newLine = std::string(key) + "=" + std::string(value);
    std::string header;
    bool changed = true;
    switch (edit) {
        case Edit::EraseSection:
            if (begin == lines.size()) changed = false;
            else lines.erase(lines.begin() + static_cast<ptrdiff_t>(begin), lines.begin() + static_cast<ptrdiff_t>(end));
            break;
        case Edit::DeleteKey:
            if (keyLine == lines.size()) changed = false;
            else lines.erase(lines.begin() + static_cast<ptrdiff_t>(keyLine));
            break;
        case Edit::Write:
            if (keyLine != lines.size()) {
                lines[keyLine] = newLine;
            } else if (begin != lines.size()) {
                size_t at = end;
                while (at > begin + 1 && Trim(lines[at - 1]).empty()) --at;
                lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), newLine);
            } else {
                header.append(1, '[').append(section).append(1, ']');
                lines.push_back(header);
                lines.push_back(newLine);
            }
            break;
    }
    bool ok = true;
    if (changed) {
        std::string out;
        out.reserve(text.size() + newLine.size() + header.size() + 2 * lines.size() + 4);
        for (std::string_view line : lines) {
            out += line;
            out += "\r\n";
        }
        error = ReplaceFileContent(path, out);
        if (error != 0) {
            SetLastError(error);
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::string IniTextToAnsi(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToAnsi(bytes.substr(3));
    const bool little = bytes.substr(0, 2) == "\xFF\xFE", big = bytes.substr(0, 2) == "\xFE\xFF";
    if (!little && !big) return std::string(bytes);
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(bytes[2 + 2 * i]), b1 = static_cast<unsigned char>(bytes[3 + 2 * i]);
        units[i] = static_cast<char16_t>(little ? (b1 << 8 | b0) : (b0 << 8 | b1));
    }
    return Utf8ToAnsi(Utf16ToUtf8(units));
}

TProfileFile::TProfileFile(const std::string& fileName) {
    std::ifstream in(ProfilePath(fileName), std::ios::binary);
    if (!in) return;
    const std::string text =
        IniTextToAnsi(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    Section* current = nullptr;
    for (std::string_view line : SplitLines(text)) {
        line = Trim(line);
        if (line.empty()) continue;
        std::string_view name;
        if (IsHeader(line, name)) {
            current = nullptr;
            if (line.find(']') == std::string_view::npos) continue;
            auto [it, added] = FSections.try_emplace(UpperCaseAnsi(name));
            if (added) FNames.emplace_back(name);
            current = &it->second;
            continue;
        }
        if (!current || line.front() == ';') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view keyName = Trim(line.substr(0, eq));
        if (current->Values.try_emplace(UpperCaseAnsi(keyName), Unquote(Trim(line.substr(eq + 1)))).second)
            current->Keys.emplace_back(keyName);
    }
}

const std::string* TProfileFile::Value(std::string_view section, std::string_view key) const {
    auto s = FSections.find(UpperCaseAnsi(Trim(section)));
    if (s == FSections.end()) return nullptr;
    auto k = s->second.Values.find(UpperCaseAnsi(Trim(key)));
    return k == s->second.Values.end() ? nullptr : &k->second;
}

std::vector<std::string> TProfileFile::KeyNames(std::string_view section) const {
    auto s = FSections.find(UpperCaseAnsi(Trim(section)));
    return s == FSections.end() ? std::vector<std::string>() : s->second.Keys;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::string& fileName) {
    const TProfileFile file(fileName);  // the value lives in it: not a temporary
    if (const std::string* value = file.Value(section, key)) return *value;
    std::string_view def = defaultValue;
    return std::string(def.substr(0, def.find_last_not_of(" \t") + 1));  // npos + 1 == 0: all blank
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName) {
    return EditProfile(Edit::Write, section, key, value, fileName);
}

bool DeletePrivateProfileKey(std::string_view section, std::string_view key, const std::string& fileName) {
    return EditProfile(Edit::DeleteKey, section, key, {}, fileName);
}

bool ErasePrivateProfileSection(std::string_view section, const std::string& fileName) {
    return EditProfile(Edit::EraseSection, section, {}, {}, fileName);
}
