#pragma once
// The mount table, in the form of /proc/self/mountinfo, and the watch that tells when it changed:
// the stand-in for the device-change notifications Windows sends when a volume goes.

#include "platform/descriptor_watch.h"

#include <functional>
#include <string>

inline constexpr const char* kProcessMountTable = "/proc/self/mountinfo";

// Where the table is read and how its changes are told. The process's own table tells a change
// through its own descriptor (poll reports POLLPRI | POLLERR); a plain file never does, so a source
// that names one (a test's table) names a change notice too: a descriptor (the read end of a pipe,
// an eventfd) that turns readable when the table changed. The watch reads the notice empty.
struct TMountTableSource {
    std::string Path;       // "": the process's own table
    int ChangeNotice = -1;  // -1: the table's own descriptor; owned by who set the source
};
// Sets the source for the watches started from now on and for every read of the table.
void SetMountTableSource(TMountTableSource source);
// The file the table is read from.
std::string MountTablePath();

// Watches the mount table from construction to destruction: `onChange` runs on the thread of the
// program's loop after the table changed (it reads the table again itself). A table that cannot be
// opened is not watched.
class TMountTableWatch {
public:
    explicit TMountTableWatch(std::function<void()> onChange);
    ~TMountTableWatch();
    TMountTableWatch(const TMountTableWatch&) = delete;
    TMountTableWatch& operator=(const TMountTableWatch&) = delete;
    bool Active() const { return FWatch != 0; }

private:
    int FTable = -1;  // the table, open for its change reports; -1 while a change notice tells them
    int FWatch = 0;
};
