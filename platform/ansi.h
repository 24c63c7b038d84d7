#pragma once
// Single-byte Windows-1252 ("ANSI") texts, as record fields, keys and INI files hold them, and the
// UTF-8 texts the rest of the program works with.

#include <string>
#include <string_view>

// Every byte becomes its Windows-1252 character; the five bytes 1252 leaves unassigned (81, 8D, 8F,
// 90, 9D) map to the C1 control of the same value, as Windows does.
std::string AnsiToUtf8(std::string_view ansi);

// Characters without a Windows-1252 byte become `replacement`; a malformed UTF-8 sequence counts as
// one such character per byte.
std::string Utf8ToAnsi(std::string_view utf8, char replacement = '?');
