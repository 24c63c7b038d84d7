#pragma once
// Reading one value of an INI file the way the Windows profile functions do: section and key
// names compare ignoring letter case, the file holds single-byte (ANSI) text with CR LF or LF line
// ends, blanks around names and values are dropped, and one pair of matching quotes around a value
// is removed. A file name without a folder names a file in the Windows folder.

#include <string>
#include <string_view>

// The value of `key` in `section` of `fileName`, or `defaultValue` (without its trailing blanks) when
// the file, the section or the key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::string& fileName);
