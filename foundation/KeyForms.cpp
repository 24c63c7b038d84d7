/*
 * Rewrites a key's bytes from its first filler on, never changing its length.
 */
#include "foundation/KeyForms.h"

#include <cstring>

std::string MarkedKey(std::string key) {
    MarkKey(key.data(), key.size());
    return key;
}

void MarkKey(char* key, size_t width) {
    if (void* filler = std::memchr(key, KeyFiller, width)) *static_cast<char*>(filler) = '\0';
}

void SoughtKey(char* key, size_t width, TKeySearch search) {
    if (search != TKeySearch::Wildcard) return;
    // Width 5 holding AB, a filler, CD: the last three bytes become fillers.
    if (char* filler = static_cast<char*>(std::memchr(key, KeyFiller, width)))
        std::memset(filler, KeyFiller, static_cast<size_t>(key + width - filler));
}
