#include "foundation/AnsiCase.h"

#include "platform/ansi.h"

std::string AnsiUpperCase(std::string_view utf8) {
    std::string s = Utf8ToAnsi(utf8);
    for (char& ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            ch = static_cast<char>(c - 0x20);
        else if (c == 0x9A || c == 0x9C || c == 0x9E)  // š œ ž
            ch = static_cast<char>(c - 0x10);
        else if (c == 0xFF)  // ÿ
            ch = static_cast<char>(0x9F);
    }
    return s;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
    const std::string ua = AnsiUpperCase(a);
    const std::string ub = AnsiUpperCase(b);
    return ua.compare(ub);
}
