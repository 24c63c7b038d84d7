#pragma once
// Text helpers of the GAEB binding: GAEB texts to the one-byte fields of the data classes, and the
// case-insensitive matching of enumeration texts.

#include "platform/text_case.h"

#include <cstddef>
#include <string>
#include <string_view>

class TGXmlElement;

// Longest text a string value of the object model hands to a setter (in one-byte characters).
inline constexpr size_t kMaxGXmlShortText = 255;
// The UTF-8 bytes that hold that many characters at most: no more of a value is read.
inline constexpr size_t kMaxGXmlShortTextBytes = 4 * kMaxGXmlShortText;

// A UTF-8 text of the object model as a one-byte (Windows-1252) text of at most 255 characters.
std::string GXmlShortText(std::string_view utf8);
// The child value `name` of `element` so, reading no more of it than that.
std::string GXmlShortText(const TGXmlElement& element, std::string_view name);

// `text` cut to `width` bytes.
inline std::string CutText(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

// GAEB texts match without regard to ASCII letter case.
inline bool SameGXmlText(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }

// Index of `text` in `names` (case ignored, first match), or `fallback`.
template <size_t N>
int IndexOfGXmlText(std::string_view text, const std::string_view (&names)[N], int fallback) {
    for (size_t i = 0; i < N; ++i)
        if (SameGXmlText(text, names[i])) return static_cast<int>(i);
    return fallback;
}

// The text of an enumeration value, "" outside the table.
template <size_t N>
std::string_view NameAt(const std::string_view (&names)[N], unsigned index) {
    return index < N ? names[index] : std::string_view();
}
