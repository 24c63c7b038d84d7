#pragma once
// The one host of the data-access library: the server, the example programs and the tests start
// and end the library here.
//
//   int main() {
//       TLibraryHost library;          // StartLibrary() ... ShutDownLibrary()
//       CreateTemplateDatabases();     // when the program works on data folders
//       ...
//   }
//
// Start-up runs the units' start-up in the order of their dependencies, then fills what the
// library leaves to its host. It opens no database, creates no system information and reads no
// setting but REGEN_CHECK of the kernel's INI file. Shutdown runs the units' finalizations in the
// reverse order; a program ended by a signal it handles goes the same way.

#include "dbaccess/DefaultHost.h"

#include <memory>

// Starts the library (a second call while it runs does nothing).
void StartLibrary();
// Ends it: the system information and its configurations (when created), the configuration file
// cache, TXT.INI (saved when modified), the project manager, the currency cache, the template
// databases and the database provider (every database closed and flushed; the control-file streams
// go with the last database holding them), the test harness, the undo manager, the remaining
// singletons, and last the program globals with the host hooks (the log handlers flush). Nothing
// while the library is not started.
void ShutDownLibrary();
bool LibraryStarted();

// The host's table-class registry while the library runs.
std::shared_ptr<TTableClassRegistry> HostTableClassRegistry();

// The library for the life of the object.
class TLibraryHost {
public:
    TLibraryHost() { StartLibrary(); }
    ~TLibraryHost() { ShutDownLibrary(); }
    TLibraryHost(const TLibraryHost&) = delete;
    TLibraryHost& operator=(const TLibraryHost&) = delete;
};
