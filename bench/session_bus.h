#pragma once
// Benchmarks that need a session bus: without one, the program starts itself again under
// dbus-run-session, which gives it a private bus.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Returns when there is a session bus; otherwise runs the program again on a private one (and
// returns only when that cannot be done, after saying why).
inline void RunOnSessionBus(int argc, char** argv) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    ::execvp("dbus-run-session", args.data());
    std::perror("dbus-run-session");
}
