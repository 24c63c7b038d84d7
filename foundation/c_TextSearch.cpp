#include "foundation/c_TextSearch.h"

#include <algorithm>
#include <cstring>

void TTextSearch::DoFound(int64_t position, bool& cancel) {
    if (FOnFound) FOnFound(this, position, cancel);
}

size_t TTextSearch::SearchWindow(std::string_view data, size_t from, int64_t base) {
    const size_t n = FText.size();
    const auto* text = reinterpret_cast<const unsigned char*>(data.data());
    const auto* pattern = reinterpret_cast<const unsigned char*>(FText.data());
    const unsigned char last = pattern[n - 1];
    size_t pos = from;
    while (pos + n <= data.size()) {
        const unsigned char c = text[pos + n - 1];
        if (c == last && std::memcmp(text + pos, pattern, n - 1) == 0) {
            bool cancel = false;
            DoFound(base + static_cast<int64_t>(pos), cancel);
            if (cancel) return std::string_view::npos;
            pos += n;
        } else {
            pos += FSkipTable[c];
        }
    }
    return pos;
}

void TTextSearch::Execute() {
    const size_t n = FText.size();
    if (n == 0 || !FStream) return;
    // Horspool: the distance from a byte's last place among the first n - 1 to the end; n for bytes
    // not among them. Never 0, so every mismatch moves on.
    FSkipTable.fill(n);
    for (size_t i = 0; i + 1 < n; ++i) FSkipTable[static_cast<unsigned char>(FText[i])] = n - 1 - i;

    FStream->SetPosition(0);
    if (auto* memory = dynamic_cast<TMemoryStream*>(FStream)) {
        SearchWindow(memory->View(), 0, 0);
        FStream->Seek(0, TSeekOrigin::soEnd);
        return;
    }
    // The window holds the bytes from `base` on that a later match may still start at, then the
    // next block. A window shorter than the pattern grows by whole blocks.
    std::string window;
    int64_t base = 0;
    char block[kBlockSize];
    for (;;) {
        const int64_t got = FStream->Read(block, kBlockSize);
        if (got <= 0) break;
        window.append(block, static_cast<size_t>(got));
        if (window.size() < n) continue;
        const size_t next = SearchWindow(window, 0, base);
        if (next == std::string_view::npos) return;
        // Keep what a match crossing into the next block could start with.
        const size_t keep = std::max(next, window.size() - (n - 1));
        window.erase(0, keep);
        base += static_cast<int64_t>(keep);
    }
}
