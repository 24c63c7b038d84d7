#pragma once
// Letter case without the process locale. UTF-8 texts (names, paths, keywords) fold their ASCII
// letters only, so that no byte of a multi-byte sequence is changed; single-byte Windows-1252 texts
// (INI files, record keys) fold the accented letters of that code page too.

#include <string>
#include <string_view>

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string LowerCaseAscii(std::string_view text);
std::string UpperCaseAscii(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
bool StartsTextAscii(std::string_view text, std::string_view prefix);
// <0, 0, >0 as `a` sorts before, with or after `b` when case is ignored.
int CompareTextAscii(std::string_view a, std::string_view b);

// Windows-1252: a-z, à-þ (but not ÷), š, œ, ž and ÿ to their capitals; ß and µ stay.
char UpperAnsi(char c);
std::string UpperCaseAnsi(std::string_view text);

// Windows-1252 names compared ignoring case, by their UpperAnsi bytes (INI sections and keys).
bool SameTextAnsi(std::string_view a, std::string_view b);
// <0, 0, >0 as `a` sorts before, with or after `b`.
int CompareTextAnsi(std::string_view a, std::string_view b);
