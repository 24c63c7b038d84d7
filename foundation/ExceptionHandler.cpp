/*
 * Turns caught exceptions into tagged messages, shown only while DebugSwitch is set, and offers a
 * hook and a debugger break that do nothing when no hook or debugger is there.
 */
#include "foundation/ExceptionHandler.h"

#include "foundation/YGlobals.h"
#include "platform/debugger.h"
#include "platform/delphi_format.h"
#include "platform/host.h"

void HandleException(Exception& e, const std::string& context) {
    try {
        if (!context.empty()) e.SetMessage(Format("%s --> %s", {context, e.Message()}));
        if (DebugSwitch) ShowMessage(e.Message());
    } catch (...) {
        // The presenter failed too: the exception stays handled.
    }
}

void HandleCurrentException(const std::string& context) noexcept {
    try {
        // Raises the current exception again so that the clauses below can sort it by type; with
        // no exception in flight this would terminate the program.
        throw;
    } catch (Exception& e) {
        HandleException(e, context);
    } catch (const std::exception& e) {
        Exception copy(e.what());
        HandleException(copy, context);
    } catch (...) {
        Exception unknown("Unknown exception");
        HandleException(unknown, context);
    }
}

void SendToExceptionHook(const std::string& msg) {
    if (!ExceptionHook) return;
    Exception e(msg);
    ExceptionHook(e);
}

void DebugBreakMessage(const std::string& msg) {
    if (!IsDebuggerPresent()) return;
    if (!msg.empty()) ShowMessage(msg);
    DebugBreak();
}
