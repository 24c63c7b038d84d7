#pragma once
// Letter case of UTF-8 texts as Windows-1252 has it, for names the system compares ignoring case
// (folders of log items, test names). Characters outside Windows-1252 compare as "?".

#include <string>
#include <string_view>

// The Windows-1252 bytes of the text in upper case.
std::string AnsiUpperCase(std::string_view utf8);
// <0, 0 or >0 as the two texts compare ignoring case, byte by byte in Windows-1252.
int AnsiCompareText(std::string_view a, std::string_view b);
