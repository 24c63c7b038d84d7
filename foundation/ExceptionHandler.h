#pragma once
// The central handler of exceptions the library survives. The catching place passes the exception
// with a context tag naming where it was caught ("std_db(2124)"); the handler prefixes the message
// with the tag and shows it only with the debug switch; the caller goes on with its fallback.

#include "platform/exception.h"

#include <functional>
#include <string>

// "%s --> %s" of `context` and the old message when `context` is not empty (the exception is changed
// in place); displayed through the message display when DebugSwitch is set. Never raises.
void HandleException(Exception& e, const std::string& context);

// The host's exception hook: called by SendToExceptionHook with an exception of the message.
using TExceptionHook = std::function<void(Exception&)>;
extern TExceptionHook ExceptionHook;
void SendToExceptionHook(const std::string& msg);

// Only with a debugger attached: shows `msg` when not empty, then breaks into the debugger.
void DebugBreakMessage(const std::string& msg);

// How the library shows a message modally (an exception in debug mode, a debug-break text). The host
// installs its dialog; without one the text goes to stderr. Returns the previous display.
using TMessageDisplay = std::function<void(const std::string& text)>;
TMessageDisplay SetMessageDisplay(TMessageDisplay display);
void ShowLibraryMessage(const std::string& text);
