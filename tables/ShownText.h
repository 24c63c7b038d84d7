#pragma once
// The writes of the tables whose save turns the caller's text (as the user sees it) into its stored
// form: the caller's text is kept while the write runs, a write asked again from inside (an
// overwrite the user confirmed) starts from it, and a write that did not convert it back gives it
// back, so that a retry does not convert it twice.

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

// `shown` and `convertedBack` are the table's own: the text kept while the write runs, and whether
// the save converted the record's text back to the shown form. `write` does the table's write.
template <std::size_t N, class Char, class Write>
std::string WriteKeepingShownText(Char* text, const Char*& shown, bool& convertedBack, Write&& write) {
    if (shown) {
        std::memcpy(text, shown, N);
        return write();
    }
    std::array<Char, N> kept;
    std::memcpy(kept.data(), text, N);
    shown = kept.data();
    convertedBack = false;
    struct Reset {
        const Char*& shown;
        ~Reset() { shown = nullptr; }
    } reset{shown};
    std::string result = write();
    if (!convertedBack) std::memcpy(text, kept.data(), N);
    return result;
}
