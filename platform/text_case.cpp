/*
 * Folds and compares letter case byte by byte. The Ascii functions compare lowered bytes and the
 * Ansi ones raised bytes, so the two orders differ for characters between the letter ranges: '_'
 * (0x5F) sorts before "a" in CompareTextAscii but after it in CompareTextAnsi.
 */
#include "platform/text_case.h"

#include <algorithm>

std::string LowerCaseAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = LowerAscii(c);
    return s;
}

std::string UpperCaseAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = UpperAscii(c);
    return s;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since std::equal takes no end for `b` and would read past
    // a shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsTextAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

int CompareTextAscii(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would sort before the
        // ASCII ones.
        const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

char UpperAnsi(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
    // Capitals lie 0x20 lower: 0xE9 becomes 0xC9. 0xF7 is the division sign, and 0x20 below it is
    // the multiplication sign, not a capital.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 0x20);
    switch (b) {
        case 0x9A: return '\x8A';  // š
        case 0x9C: return '\x8C';  // œ
        case 0x9E: return '\x8E';  // ž
        case 0xFF: return '\x9F';  // ÿ
        default: return c;
    }
}

std::string UpperCaseAnsi(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = UpperAnsi(c);
    return s;
}

bool SameTextAnsi(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAnsi(x) == UpperAnsi(y); });
}

int CompareTextAnsi(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(UpperAnsi(a[i]));
        const auto y = static_cast<unsigned char>(UpperAnsi(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}
