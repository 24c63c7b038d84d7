#pragma once
// A data environment of its own in a temporary folder: the product INI names a system path, and the
// installation's folders lie beside it (SYSTEM, PROJEKTE, STAMMDATEN). Every folder the library
// finds through the environment points into the temporary folder, so nothing outside it is touched.

#include <string>
#include <utility>
#include <vector>

struct TDataEnvironment {
    std::string Root;           // the temporary folder, with a trailing "/"
    std::string CommonAppData;  // the folder above brenmark/nimbra/nim.ini (NIM_COMMON_APPDATA_DIR)
    std::string NimIni;         // the product INI
    std::string SystemPath;     // named by the product INI
    // The environment variables that point the library's folders into Root, with their values.
    std::vector<std::pair<std::string, std::string>> Variables;
};

// Makes the folders and the product INI below `root` (created when missing) and points the
// environment at them. The library is not started yet.
TDataEnvironment MakeDataEnvironment(const std::string& root);

// A new temporary folder; raises when none can be made.
std::string NewTemporaryFolder();
