#pragma once
// The one conversion between UTF-8, the program's text form, and UTF-16, as resources and the
// protocol files hold it. Malformed input never fails a conversion: each byte that starts no
// well-formed UTF-8 sequence (overlong, surrogate, past U+10FFFF, cut short) and each unpaired
// surrogate becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point that starts at `text[pos]` and the bytes it takes; a malformed sequence gives
// U+FFFD with length 1 and `Valid` false.
struct TUtf8Char {
    char32_t CodePoint;
    size_t Length;
    bool Valid;
};
TUtf8Char DecodeUtf8(std::string_view text, size_t pos);
void AppendUtf8(std::string& out, char32_t codePoint);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view units);
// The UTF-16 units of `text` as little-endian bytes, as written to UTF-16LE files.
std::string Utf8ToUtf16LE(std::string_view text);
