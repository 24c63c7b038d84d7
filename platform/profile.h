#pragma once
// Reading INI files the way the Windows profile functions do: section and key names compare
// ignoring letter case, the file holds single-byte (ANSI) text with CR LF or LF line ends, blanks
// around names and values are dropped, and one pair of matching quotes around a value is removed.
// A section or key that stands twice is read from its first occurrence. A file name without a
// folder names a file in the Windows folder.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One INI file, read once; texts are the file's raw (ANSI) bytes.
class TProfileFile {
public:
    // A missing or unreadable file reads as a file without sections.
    explicit TProfileFile(const std::string& fileName);

    // Section names in file order, each once, spelt as at their first occurrence.
    const std::vector<std::string>& SectionNames() const { return FNames; }
    // The value of `key` in `section`, or nullptr when the section or the key is missing.
    const std::string* Value(std::string_view section, std::string_view key) const;

private:
    std::vector<std::string> FNames;
    // Case-folded "section" -> (case-folded "key" -> value).
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> FSections;
};

// The value of `key` in `section` of `fileName`, or `defaultValue` (without its trailing blanks) when
// the file, the section or the key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::string& fileName);
