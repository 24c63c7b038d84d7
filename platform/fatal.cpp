/*
 * Ends the process after offering the caption and text to an installed handler. A handler that
 * throws leaves FatalExit before anything is written.
 */
#include "platform/fatal.h"

#include "platform/host.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex gMutex;
FatalHandler gHandler;
}  // namespace

FatalHandler SetFatalHandler(FatalHandler handler) {
    std::lock_guard lock(gMutex);
    FatalHandler previous = std::move(gHandler);
    gHandler = std::move(handler);
    return previous;
}

void FatalExit(const std::string& caption, const std::string& text) {
    FatalHandler handler;
    {
        // Copied under the lock but called outside it, so a handler can call SetFatalHandler
        // without deadlock.
        std::lock_guard lock(gMutex);
        handler = gHandler;
    }
    if (handler) handler(caption, text);
    // Most callers show the text in a box first: it is written once.
    if (!MessageBoxShowed(text)) std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    std::_Exit(3);
}
