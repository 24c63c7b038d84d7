/*
 * Asks the kernel for the process id of the tracer, 0 when there is none, and raises SIGTRAP only
 * under one, since the signal would otherwise end the process by default.
 */
#include "platform/debugger.h"

#include <csignal>
#include <fstream>
#include <string>

bool IsDebuggerPresent() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
    }
    return false;
}

void DebugBreak() {
    if (IsDebuggerPresent()) std::raise(SIGTRAP);
}
