#pragma once
// Small server utilities: its own executable, the temporary folder and file-version texts.

#include <cstdint>
#include <string>

// The full path of the server's executable; empty when it can't be read.
std::string GetOwnModuleFileName();
// The user's temporary folder with a trailing path delimiter: $NIM_TEMP_DIR, else $TMPDIR, else
// "Temp" below the local application data (created, mode 0700).
std::string GetTempDirectory();
// The file version of a file as "3.30.0.12", followed by " debug", " beta", " private" and
// " special" for the flags set; "NoVersionInfo" when the file is missing or has no version.
std::string GetFileVersionText(const std::string& fileName);
// The text GetFileVersionText forms from the fixed version information.
std::string FormatFileVersion(uint32_t fileVersionMS, uint32_t fileVersionLS, uint32_t fileFlags);
