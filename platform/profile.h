#pragma once
// Reading and writing INI files the way the Windows profile functions do: section and key names
// compare ignoring letter case, the file holds single-byte (ANSI) text with CR LF or LF line ends,
// blanks around names and values are dropped, and one pair of matching quotes around a value is
// removed. A section or key that stands twice is read from its first occurrence. A file name without
// a folder names a file in the Windows folder. A file that starts with a UTF-8 or UTF-16 byte-order
// mark is read as that text converted to ANSI. Writes rewrite the whole file through
// ReplaceFileContent, as ANSI with CR LF, keeping every other line (comments too).

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The ANSI text of an INI file's bytes: without a byte-order mark the bytes themselves; after a
// UTF-8 or UTF-16 (LE or BE) mark the text converted, characters without an ANSI byte as "?".
std::string IniTextToAnsi(std::string_view bytes);

// One INI file, read once; texts are the file's raw (ANSI) bytes.
class TProfileFile {
public:
    // A missing or unreadable file reads as a file without sections.
    explicit TProfileFile(const std::string& fileName);

    // Section names in file order, each once, spelt as at their first occurrence.
    const std::vector<std::string>& SectionNames() const { return FNames; }
    // The value of `key` in `section`, or nullptr when the section or the key is missing.
    const std::string* Value(std::string_view section, std::string_view key) const;
    // The key names of `section` in file order, each once; empty when the section is missing.
    std::vector<std::string> KeyNames(std::string_view section) const;

private:
    struct Section {
        std::vector<std::string> Keys;                       // spelt as at their first occurrence
        std::unordered_map<std::string, std::string> Values;  // case-folded key -> value
    };
    std::vector<std::string> FNames;
    std::unordered_map<std::string, Section> FSections;  // case-folded section name
};

// The value of `key` in `section` of `fileName`, or `defaultValue` (without its trailing blanks) when
// the file, the section or the key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::string& fileName);

// The three write forms. Each opens the file denying other writers while it changes it, so
// concurrent writers exclude each other; a file another handle holds gives False with
// ERROR_SHARING_VIOLATION. False sets the last error (GetLastError); True clears nothing.
// Sets `key` of `section` to `value`: the first line of that key is replaced; a new key goes after
// the section's last non-empty line, a new section (with its key) to the end of the file, a missing
// file is created.
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName);
// Removes the first line of `key` in `section`; a missing key, section or file is no error.
bool DeletePrivateProfileKey(std::string_view section, std::string_view key, const std::string& fileName);
// Removes the first section of that name with its lines; a missing section or file is no error.
bool ErasePrivateProfileSection(std::string_view section, const std::string& fileName);
