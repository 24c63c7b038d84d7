#include "tables/HostChoices.h"

#include "foundation/KeyTexts.h"

std::string HostStrToKey(std::string_view text, int width) {
    if (width <= 0) return {};
    const auto w = static_cast<size_t>(width);
    std::string key(text.substr(0, w));
    if (key.find_first_not_of(' ') == std::string::npos) return std::string(w, KeyFiller);
    key.resize(w, ' ');
    return key;
}
