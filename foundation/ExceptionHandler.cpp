#include "foundation/ExceptionHandler.h"

#include "foundation/YGlobals.h"
#include "platform/debugger.h"
#include "platform/delphi_format.h"

#include <cstdio>

namespace {
TMessageDisplay gDisplay;
}

TMessageDisplay SetMessageDisplay(TMessageDisplay display) {
    TMessageDisplay previous = std::move(gDisplay);
    gDisplay = std::move(display);
    return previous;
}

void ShowLibraryMessage(const std::string& text) {
    if (gDisplay) {
        gDisplay(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void HandleException(Exception& e, const std::string& context) {
    if (!context.empty()) e.SetMessage(Format("%s --> %s", {context, e.Message()}));
    if (DebugSwitch) ShowLibraryMessage(e.Message());
}

void SendToExceptionHook(const std::string& msg) {
    if (!ExceptionHook) return;
    Exception e(msg);
    ExceptionHook(e);
}

void DebugBreakMessage(const std::string& msg) {
    if (!IsDebuggerPresent()) return;
    if (!msg.empty()) ShowLibraryMessage(msg);
    DebugBreak();
}
