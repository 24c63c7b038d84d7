#pragma once
// The central handler of exceptions the library survives. The catching place passes the exception
// with a context tag naming where it was caught ("std_db(2124)"); the handler prefixes the message
// with the tag and shows it only with the debug switch; the caller goes on with its fallback.

#include "platform/exception.h"

#include <functional>
#include <string>

// "%s --> %s" of `context` and the old message when `context` is not empty (the exception is changed
// in place); shown through the host's message presenter (ShowMessage) when DebugSwitch is set.
// Never raises.
void HandleException(Exception& e, const std::string& context);
// Inside a catch block, where nothing may escape: the exception being handled, whatever its type,
// goes to HandleException (a foreign one as an Exception of its text). Never raises.
void HandleCurrentException(const std::string& context) noexcept;

// The host's exception hook: called by SendToExceptionHook with an exception of the message.
using TExceptionHook = std::function<void(Exception&)>;
extern TExceptionHook ExceptionHook;
void SendToExceptionHook(const std::string& msg);

// Only with a debugger attached: shows `msg` when not empty, then breaks into the debugger.
void DebugBreakMessage(const std::string& msg);
