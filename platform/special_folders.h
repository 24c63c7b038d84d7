#pragma once
// The folders Windows names as special folders, resolved on Linux: each from its own environment
// variable first, then from the XDG/FHS default. Results carry no trailing path delimiter.
//
//   NIM_TEMP_DIR            temporary folder         TMPDIR, then /tmp
//   NIM_COMMON_APPDATA_DIR  common application data  /var/lib
//   NIM_APPDATA_DIR         roaming application data XDG_CONFIG_HOME, then ~/.config
//   NIM_LOCAL_APPDATA_DIR   local application data   XDG_DATA_HOME, then ~/.local/share
//   NIM_PERSONAL_DIR        the user's documents     XDG_DOCUMENTS_DIR, then ~
//   NIM_WINDOWS_DIR         the Windows folder       /etc
//   NIM_RUNTIME_DIR         named mutexes and such   XDG_RUNTIME_DIR, then the user's own folder
//                                                    "nim-runtime-<uid>" (mode 0700) in the
//                                                    temporary folder

#include <string>

std::string TempDirectory();
std::string CommonAppDataDirectory();
std::string AppDataDirectory();
std::string LocalAppDataDirectory();
std::string PersonalDirectory();
std::string WindowsDirectory();
std::string RuntimeDirectory();
std::string HomeDirectory();
