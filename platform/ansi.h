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

// UTF-16 text given as bytes (little- or big-endian, without a byte-order mark) as UTF-8; a lone
// surrogate becomes "?", an odd last byte is dropped.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian);

// Letter case of Windows-1252 texts, the same under every process locale: ASCII letters, the
// accented letters C0..DE / E0..FE (without the signs D7 and F7) and the pairs 8A/9A, 8C/9C, 8E/9E,
// 9F/FF. The one case fold for names in settings files, keys and lists.
char AnsiUpperChar(char c);
std::string AnsiUpperCase(std::string_view text);
bool AnsiSameText(std::string_view a, std::string_view b);
// <0, 0 or >0 as `a` sorts before, with or after `b`, comparing the upper-case bytes.
int AnsiCompareText(std::string_view a, std::string_view b);
