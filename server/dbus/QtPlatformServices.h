#pragma once
// The platform answers that only the desktop has, filled from Qt once the application object
// exists: language names and user-interface languages (QLocale), and the network reachability with
// its changes (QNetworkInformation, when the system has a backend for it).

// Installs them; call after the Q(Core)Application is made.
void InstallQtPlatformServices();
