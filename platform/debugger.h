#pragma once
// Whether a debugger is attached, and stopping in it.

// A tracer (debugger) is attached to the process.
bool IsDebuggerPresent();
// Raises SIGTRAP so that an attached debugger stops here; without one it does nothing.
void DebugBreak();
