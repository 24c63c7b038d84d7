/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Both conversions from UTF-8 step
 * through the text by the length DecodeUtf8 returns, which is at least 1, and split the result
 * with EachUtf16Unit. The way back joins surrogate pairs itself and writes through AppendUtf8.
 */
#include "platform/utf.h"

namespace {

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Calls `put` once, or twice for a surrogate pair, high half first: U+1F600 less 0x10000 is
// 0xF600, giving 0xD83D and 0xDE00.
template <class Put>
void EachUtf16Unit(char32_t c, Put put) {
    if (c >= 0x10000) {
        c -= 0x10000;
        put(static_cast<char16_t>(0xD800 + (c >> 10)));
        put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        put(static_cast<char16_t>(c));
    }
}

}  // namespace

// `pos` must lie inside the text, as the first byte is read unchecked.
TUtf8Char DecodeUtf8(std::string_view text, size_t pos) {
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};  // shortest form per length
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return {b, 1, true};
    // Length 0 marks a byte that cannot lead a sequence: a continuation byte or one from 0xF8 up.
    const size_t length = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    char32_t c = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
    // Checked before the loop, so that a sequence cut short is never read past the end.
    bool valid = length != 0 && length <= text.size() - pos;
    for (size_t k = 1; valid && k < length; ++k) {
        const auto cc = static_cast<unsigned char>(text[pos + k]);
        valid = (cc & 0xC0) == 0x80;
        c = c << 6 | (cc & 0x3F);
    }
    // C0 80 decodes to 0, below the 0x80 that two bytes require, and is refused as overlong. Since
    // one byte is consumed, each stray continuation byte after it yields its own replacement.
    if (!valid || c < kLeast[length] || IsSurrogate(c) || c > 0x10FFFF) return {kReplacementCharacter, 1, false};
    return {c, length, true};
}

// Encodes whatever it is given, without a check; callers must keep out surrogates and values past
// U+10FFFF, as Utf16ToUtf8 does.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for every input: no sequence yields more units than it has bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const TUtf8Char ch = DecodeUtf8(text, i);
        EachUtf16Unit(ch.CodePoint, [&out](char16_t unit) { out += unit; });
        i += ch.Length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (IsSurrogate(c)) {
            c = kReplacementCharacter;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToUtf16LE(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size();) {
        const TUtf8Char ch = DecodeUtf8(text, i);
        EachUtf16Unit(ch.CodePoint, [&out](char16_t unit) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        });
        i += ch.Length;
    }
    return out;
}
