/*
 * Builds fixed-width key fields from texts; the returning form only wraps the appending one.
 */
#include "tables/HostChoices.h"

#include "foundation/KeyTexts.h"

std::string HostStrToKey(std::string_view text, int width) {
    std::string key;
    AppendHostStrToKey(key, text, width);
    return key;
}

void AppendHostStrToKey(std::string& key, std::string_view text, int width) {
    // No width, no field; at width 4 the text ab becomes ab and two blanks.
    if (width <= 0) return;
    const auto w = static_cast<size_t>(width);
    const std::string_view field = text.substr(0, w);
    if (field.find_first_not_of(' ') == std::string_view::npos) {
        key.append(w, KeyFiller);
        return;
    }
    key += field;
    key.append(w - field.size(), ' ');
}
