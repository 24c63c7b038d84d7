#pragma once
// Letter case and order of UTF-8 texts as Windows-1252 has them, for names the system compares
// ignoring case (folders of log items, test names) or sorts for people to read (users of a log).
// Characters outside Windows-1252 count as "?". Nothing here depends on the process locale.

#include <string>
#include <string_view>

// The Windows-1252 bytes of the text in upper case.
std::string AnsiUpperCase(std::string_view utf8);
// <0, 0 or >0 as the two texts compare ignoring case, byte by byte in Windows-1252.
int AnsiCompareText(std::string_view a, std::string_view b);

// The order of a word sort, case-sensitive: letters by their base letter first (an accented letter
// beside its base letter), then by their accents, then lower case before upper case; hyphens and
// apostrophes count only when all of that is equal. The levels and ties are listed in AnsiCase.cpp.
// Texts that differ in any byte never compare equal.
int AnsiCompareStr(std::string_view a, std::string_view b);
// A key whose byte-wise order is the order of AnsiCompareStr, for sorting many texts.
std::string AnsiSortKey(std::string_view utf8);
