#pragma once
// The automation-server runtime of the program: how it was started, the registration switches,
// and the class object on the bus with the process's lifetime.

#include "server/dbus/NimDataUi_TLB.h"

#include <string>

enum class TStartMode {
    smStandalone,   // started by hand: the monitor window is the main window
    smAutomation,   // started by the bus for a client ("--automation")
    smRegServer,    // "--regserver", "/regserver", "-regserver"
    smUnregServer,  // "--unregserver", "/unregserver", "-unregserver"
    smHelp,         // "--help", "-h", "/?": the usage text on stdout, status 0
    smUsage,        // an argument the server does not take: it shows ServerUsage and ends
};

// The start mode the command line names, all arguments checked before any acts; letters compare
// without regard to case. A help switch anywhere gives smHelp. A registration switch wins over
// "--automation" wherever it stands; "--automation" also accepts "/automation", "-automation" and
// "-embedding". An argument the server does not take, or both registration switches, give
// smUsage with the reason in `problem`.
TStartMode StartModeFromCommandLine(int argc, const char* const* argv, std::string* problem = nullptr);

// The usage text of the server's command line.
std::string ServerUsage(const std::string& program);

// The D-Bus service file of a class: $XDG_DATA_HOME/dbus-1/services/<ProgID>.service
// ($XDG_DATA_HOME defaults to ~/.local/share).
std::string ServiceFileName(const TCoClassInfo& cls);

// Writes the service file (Exec=<exeName> --automation) and the registry keys of the class below
// CLSID\{class id}: LocalServer32 (exeName), ProgID and Version (the library's "1.0"). Raises
// Exception with the reason when either can't be written. The result says what was written.
std::string RegisterServer(const TCoClassInfo& cls, const std::string& exeName);
// Removes both; what isn't there is no failure. Raises Exception when something can't be removed.
// The result says what was removed.
std::string UnregisterServer(const TCoClassInfo& cls);

// The class this server serves.
inline constexpr const TCoClassInfo& ServedClass = CLASS_NimDataUI3300;

// Asked when the main window of a server started by hand closes: with automation objects alive,
// whether to close anyway (No is the default answer). True when the window may close.
bool QueryCloseWithActiveObjects(int objectCount);
