/*
 * Cuts texts into fields, parts and items, trims them, and handles single bits of a byte.
 * GetDelimitedField converts to the single-byte code page and back; the other text functions work
 * on the bytes as given. GetTextPart builds on SplitAtChar, and the bit functions share BitMask.
 * No state is kept between calls.
 */
#include "foundation/TextHelpers.h"

#include "platform/ansi.h"

std::string GetDelimitedField(std::string_view text, int index, char delim) {
    const std::string ansi = Utf8ToAnsi(text);
    if (index < 1) index = 1;
    size_t start = 0;
    // Each round steps past one delimiter: for field 3 of "a;b;c" `start` goes 0, 2, 4.
    for (int field = 1; field < index; ++field) {
        size_t p = ansi.find(delim, start);
        if (p == std::string::npos) return {};
        start = p + 1;
    }
    size_t end = ansi.find(delim, start);
    return AnsiToUtf8(std::string_view(ansi).substr(start, end == std::string::npos ? std::string::npos : end - start));
}

void SplitAtChar(std::string_view text, std::string& left, std::string& right, char delim) {
    size_t p = text.find(delim);
    if (p == std::string_view::npos) {
        left = text;
        right.clear();
        return;
    }
    // `text` must not be a view into `left` or `right`, as `left` is overwritten before `right` is
    // read from `text`.
    left = text.substr(0, p);
    right = text.substr(p + 1);
}

std::string TextBeforeChar(std::string_view text, char delim) {
    // Without a delimiter find gives npos and the whole text is returned.
    return std::string(text.substr(0, text.find(delim)));
}

std::string StripCaptionMarks(std::string_view text) {
    std::string s(text);
    std::erase(s, '&');
    if (size_t tab = s.find('\t'); tab != std::string::npos) s.resize(tab);
    return s;
}

std::string GetTextPart(std::string_view text, char kind) {
    std::string left, right;
    if (text.find('|') == std::string_view::npos) {
        left = right = text;
    } else {
        SplitAtChar(text, left, right, '|');
    }
    // For "Open|-Save", "M" gives "" through this one and "m" gives "Save" through the next.
    auto dashEmpties = [](std::string s) { return !s.empty() && s[0] == '-' ? std::string() : s; };
    auto dropDash = [](std::string s) { return !s.empty() && s[0] == '-' ? s.substr(1) : s; };
    switch (kind) {
        case 'C':
        case 'L': return dashEmpties(left);
        case 'M': return dashEmpties(right);
        case 'I': {
            std::string s = dashEmpties(right);
            if (size_t p = s.find("#9"); p != std::string::npos) s.replace(p, 2, 1, '\t');
            return s;
        }
        case 'l': return dropDash(left);
        case 'm': return dropDash(right);
        default: return {};
    }
}

// Bit 1 gives 1 and bit 8 gives 128. The "& 31" keeps the shift defined: bit 0 wraps to a shift of
// 31.
uint32_t BitMask(uint32_t bit) { return 1u << ((bit - 1) & 31); }

bool IsBitSet(uint8_t value, uint32_t bit) {
    uint8_t mask = static_cast<uint8_t>(BitMask(bit));
    return (value & mask) == mask;
}

uint8_t SetBit(uint8_t value, uint32_t bit) { return static_cast<uint8_t>(value | static_cast<uint8_t>(BitMask(bit))); }

uint8_t ClearBit(uint8_t value, uint32_t bit) {
    return static_cast<uint8_t>(value & ~static_cast<uint8_t>(BitMask(bit)));
}

std::vector<std::string> SplitCommaText(std::string_view text) {
    std::vector<std::string> items;
    size_t p = 0;
    const size_t n = text.size();
    auto skipBlanks = [&] {
        while (p < n && text[p] != '\0' && static_cast<unsigned char>(text[p]) <= ' ') ++p;
    };
    skipBlanks();
    // A zero character ends the reading, even inside a longer text.
    while (p < n && text[p] != '\0') {
        std::string item;
        if (text[p] == '"') {
            ++p;
            // Without a closing quote the item runs to the end of the text.
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (p < n && text[p] == ',') {
            // A last comma has no item after it for the loop to read, so the empty one is added
            // here: "a," gives "a" and "".
            if (p + 1 == n) items.emplace_back();
            do ++p;
            while (p < n && text[p] != '\0' && static_cast<unsigned char>(text[p]) <= ' ');
        }
    }
    return items;
}

std::string Trim(std::string_view text) {
    // Bytes are compared as unsigned, so UTF-8 bytes above 127 are not taken for control
    // characters.
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return std::string(text.substr(begin, end - begin));
}

std::string TrimRight(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return std::string(text);
}
