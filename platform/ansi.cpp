/*
 * Converts text between Windows-1252 bytes and UTF-8 by way of Unicode code points. Both
 * directions share one table for the bytes 80..9F: AnsiToUtf8 indexes it by byte, Utf8ToAnsi
 * searches it by code point. Neither conversion reports an error; Utf8ToAnsi writes the
 * replacement for what it can't decode or map and carries on.
 */
#include "platform/ansi.h"

#include <array>
#include <cstdint>

namespace {

// Code points of the bytes 80..9F; the others equal their byte value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePointOf(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int AnsiByteOf(char32_t cp) {
    // 80..9F is left out here because those code points are not the bytes of the same value:
    // U+0080 gives -1, while U+20AC is found in the table and gives byte 80.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == cp) return static_cast<int>(0x80 + i);
    return -1;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 4);
    for (unsigned char c : ansi) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            AppendUtf8(out, CodePointOf(c));
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte tells the length. A stray continuation byte (80..BF) and F8 and above get
        // 0, which counts as malformed.
        size_t len = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        char32_t cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
        // Tested before the loop below reads the continuation bytes, so a sequence cut off at the
        // end of the text is not read past it.
        bool valid = len != 0 && i + len <= utf8.size();
        for (size_t k = 1; valid && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) valid = false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Overlong forms ("\xC0\xAF" for "/"), surrogates and code points past U+10FFFF are malformed.
        static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) valid = false;
        if (!valid) {
            out += replacement;
            // Skips one byte, not the whole sequence, so a good character after a broken one
            // survives: E2 82 41 gives two replacements and then "A".
            ++i;
            continue;
        }
        int b = AnsiByteOf(cp);
        out += b < 0 ? replacement : static_cast<char>(b);
        i += len;
    }
    return out;
}
