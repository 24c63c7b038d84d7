#pragma once
// Small operating-system helpers: account ids, showing files in the file manager, the system's
// build record, the temporary folder, command-line values and the names of debug reports.

#include "platform/account.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The id of an account of the local system into `sid` (28 bytes). Asks the needed size first;
// `sidSize` is set to it. 0, 122 when `sidSize` is too small, or the lookup's error (1332 unknown).
uint32_t GetAccountSid(std::string_view accountName, void* sid, uint32_t& sidSize);

// Opens the folder of the first file in the file manager with the files selected. All files must lie
// in that folder (compared without regard to case): otherwise Exception
// "File "<file>" is not in common root "<folder>"" before anything is shown. False for no files or
// when the file manager could not be asked.
bool OpenFolderAndSelectFiles(const std::vector<std::string>& files);

struct TOSBuild {
    int Major = 0;
    int Minor = 0;
    int Build = 0;
    std::string Name;

    // Up to three numbers separated by "."; a part that is no number gives 0.
    static TOSBuild FromString(std::string_view text);
    static TOSBuild FromOS();
    static std::string GetPrettyName();
    std::string AsString() const;  // "%d.%d.%d"

    // Major, Minor and Build compare; Name does not.
    friend bool operator==(const TOSBuild& a, const TOSBuild& b) {
        return a.Major == b.Major && a.Minor == b.Minor && a.Build == b.Build;
    }
    friend auto operator<=>(const TOSBuild& a, const TOSBuild& b) {
        if (auto c = a.Major <=> b.Major; c != 0) return c;
        if (auto c = a.Minor <=> b.Minor; c != 0) return c;
        return a.Build <=> b.Build;
    }
};

// The system's temporary folder with a trailing "/"; "" when it does not fit MAX_PATH (260).
inline constexpr size_t kMaxPath = 260;
std::string GetWindowsTempPath();

// The first parameter starting with "-" or "/", holding "=" after more than name's length
// characters, whose text from its second character up to and including the first "=" equals `name`
// (ignoring case): `value` is the rest. Asked with "-type=" it finds "--type=...".
bool FindCmdLineParamValue(std::string_view name, std::string& value);
// The first parameter starting with a character of `switchChars` (any when empty) with a separator
// (":" when the parameter holds one, else "=") after its third character, whose name (second character
// to the separator) equals `name`: `value` is the rest.
bool FindCmdLineValue(std::string_view name, std::string& value, std::string_view switchChars, bool ignoreCase);

// "BugReports": the folder name of debug reports.
extern std::string BugReports;
// FormatDateTime("yyyy-mm-dd_hh_nn_sszz") of the first call (the program's start).
std::string GetSessionTimeStamp();
