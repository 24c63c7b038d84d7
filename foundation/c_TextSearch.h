#pragma once
// Finds every occurrence of a byte pattern in a stream, left to right and without overlap (the
// next try begins behind a match), with the Horspool skip rule, and reports each through OnFound
// until a handler cancels. Bytes are compared exactly, whatever CaseSensitiv says. A stream other
// than a memory stream is read in blocks of kBlockSize bytes; a match that crosses a block boundary,
// or a pattern longer than a block, is found as well.

#include "platform/streams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TTextSearch;
// `position`: the match's first byte, counted from the start of the stream.
using TTextSearchFoundEvent = std::function<void(TTextSearch* sender, int64_t position, bool& cancel)>;

class TTextSearch {
public:
    static constexpr size_t kBlockSize = 4096;

    virtual ~TTextSearch() = default;

    const std::string& Text() const { return FText; }
    void SetText(std::string text) { FText = std::move(text); }
    TStream* Stream() const { return FStream; }
    void SetStream(TStream* stream) { FStream = stream; }  // not owned
    bool CaseSensitiv() const { return FCaseSensitiv; }
    void SetCaseSensitiv(bool value) { FCaseSensitiv = value; }
    void SetOnFound(TTextSearchFoundEvent handler) { FOnFound = std::move(handler); }

    // Searches the whole stream from its start. Nothing for an empty text or without a stream.
    void Execute();

protected:
    // Calls OnFound when one is set.
    virtual void DoFound(int64_t position, bool& cancel);

private:
    // Reports the matches in `data` from `from` on; `base` is the stream offset of data[0]. The
    // result is where the next try begins (behind the last match or at the first untried place),
    // or npos when a handler cancelled.
    size_t SearchWindow(std::string_view data, size_t from, int64_t base);

    std::string FText;
    TStream* FStream = nullptr;
    bool FCaseSensitiv = false;
    TTextSearchFoundEvent FOnFound;
    std::array<size_t, 256> FSkipTable{};
};
