#pragma once
// Process-ending fatal states (a damaged key file, an unreadable currency, ...) go through one
// replaceable handler. Tests install a handler that throws, so they can see the state without
// dying. Should the handler return, the text goes to stderr, unless a message box has shown it.

#include <functional>
#include <string>

using FatalHandler = std::function<void(const std::string& caption, const std::string& text)>;

// Installs `handler`; nullptr restores the default. Returns the previous handler.
FatalHandler SetFatalHandler(FatalHandler handler);

// Calls the handler; should it return, the process ends with exit status 3.
[[noreturn]] void FatalExit(const std::string& caption, const std::string& text);
