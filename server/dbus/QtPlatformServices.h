#pragma once
// The platform answers that only the desktop has, filled from Qt once the application object
// exists: language names and user-interface languages (QLocale), the network reachability with
// its changes (QNetworkInformation, when the system has a backend for it), and the event loop that
// carries the library's descriptor watches (QSocketNotifier), such as the system information's
// watch of the mount table.

// Installs them; call after the Q(Core)Application is made, on its thread.
void InstallQtPlatformServices();
