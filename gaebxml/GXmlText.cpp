#include "gaebxml/GXmlText.h"

#include "platform/ansi.h"

std::string GXmlShortText(std::string_view utf8) {
    // A character takes at most four UTF-8 bytes: the rest cannot reach the cut text.
    return CutText(Utf8ToAnsi(utf8.substr(0, 4 * kMaxGXmlShortText)), kMaxGXmlShortText);
}

bool SameGXmlText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
