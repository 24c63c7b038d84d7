#include "foundation/c_TextSearch.h"

#include <algorithm>
#include <cstring>

void TTextSearch::DoFound(int64_t position, bool& cancel) {
    if (FOnFound) FOnFound(this, position, cancel);
}

size_t TTextSearch::SearchWindow(std::string_view data, size_t from, int64_t base) {
    const size_t n = FText.size();
    if (data.size() < n) return from;
    const auto* const begin = reinterpret_cast<const unsigned char*>(data.data());
    const auto* const lastStart = begin + (data.size() - n);  // the last place a match fits
    const auto* const pattern = reinterpret_cast<const unsigned char*>(FText.data());
    const unsigned char last = pattern[n - 1];
    const std::array<size_t, 256>& skip = FSkipTable;
    const unsigned char* p = begin + from;
    while (p <= lastStart) {
        const unsigned char c = p[n - 1];
        if (c == last && std::memcmp(p, pattern, n - 1) == 0) {
            bool cancel = false;
            DoFound(base + (p - begin), cancel);
            if (cancel) return std::string_view::npos;
            p += n;
        } else {
            p += skip[c];
        }
    }
    return static_cast<size_t>(p - begin);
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
    // next block, read in place. A window shorter than the pattern grows by whole blocks.
    std::string window;
    size_t filled = 0;
    int64_t base = 0;
    for (;;) {
        if (window.size() < filled + kBlockSize) window.resize(filled + kBlockSize);
        const int64_t got = FStream->Read(window.data() + filled, kBlockSize);
        if (got <= 0) break;
        filled += static_cast<size_t>(got);
        if (filled < n) continue;
        const size_t next = SearchWindow(std::string_view(window.data(), filled), 0, base);
        if (next == std::string_view::npos) return;
        // Keep what a match crossing into the next block could start with.
        const size_t keep = std::max(next, filled - (n - 1));
        std::memmove(window.data(), window.data() + keep, filled - keep);
        filled -= keep;
        base += static_cast<int64_t>(keep);
    }
}
