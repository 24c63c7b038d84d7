#pragma once
// Process-ending fatal states (a damaged key file, an unreadable currency, ...) go through one
// replaceable handler. The server installs one that shows a box first; without one the text goes
// to stderr. Tests install a handler that throws, so they can see the state without dying.

#include <functional>
#include <string>

using FatalHandler = std::function<void(const std::string& caption, const std::string& text)>;

// Installs `handler`; nullptr restores the default. Returns the previous handler.
FatalHandler SetFatalHandler(FatalHandler handler);

// Calls the handler; should it return, the process ends with exit status 3.
[[noreturn]] void FatalExit(const std::string& caption, const std::string& text);
