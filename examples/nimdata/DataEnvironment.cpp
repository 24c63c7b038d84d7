/*
 * Builds a throwaway folder tree with a product INI and points the process environment at it, with
 * the name from the temporary-folder helper fit to serve as the root.
 */
#include "DataEnvironment.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::string NewTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "nimdata-example-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so afterwards `pattern` holds the real folder name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder can be made in " + fs::temp_directory_path().string() + " (" +
                                 std::strerror(errno) + ")");
    return pattern + "/";
}

// `root` must end in "/", since names are appended directly: "/tmp/a" would give
// "/tmp/aNIM/SYSTEM/".
TDataEnvironment MakeDataEnvironment(const std::string& root) {
    TDataEnvironment env;
    env.Root = root;
    env.SystemPath = root + "NIM/SYSTEM/";
    env.CommonAppData = root + "common";
    for (const char* folder : {"NIM/SYSTEM/SYS", "NIM/PROJEKTE", "NIM/STAMMDATEN", "common", "windows", "appdata",
                               "local", "documents", "temp"})
        fs::create_directories(root + folder);
    // The folders Windows calls special folders, all inside the temporary folder.
    env.Variables = {{"NIM_COMMON_APPDATA_DIR", env.CommonAppData}, {"NIM_WINDOWS_DIR", root + "windows"},
                     {"NIM_APPDATA_DIR", root + "appdata"},         {"NIM_LOCAL_APPDATA_DIR", root + "local"},
                     {"NIM_PERSONAL_DIR", root + "documents"},      {"NIM_TEMP_DIR", root + "temp"}};
    // The 1 replaces values already set, so an inherited variable cannot lead outside `root`.
    for (const auto& [name, value] : env.Variables) setenv(name.c_str(), value.c_str(), 1);
    // The product INI: one section per installed version, here 3300.0, naming its system path.
    env.NimIni = env.CommonAppData + "/brenmark/nimbra/nim.ini";
    fs::create_directories(fs::path(env.NimIni).parent_path());
    // The unnamed stream closes with this statement, so the INI is written out before the return.
    std::ofstream(env.NimIni, std::ios::binary) << "[3300.0]\r\nSystemPath=" << env.SystemPath << "\r\n";
    return env;
}
