#pragma once
// What the fuzz targets of the settings files share: the configuration installed once on a system
// path below the fuzz folder, with a host whose integer conversion refuses texts that are no
// number (so values that cannot be read are met), no settings key, no network mounts; and the
// check that ends the run when a round trip changed what was read.

#include "config/c_SystemInfo.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"
#include "fuzz/fuzz_support.h"
#include "platform/command_line.h"
#include "platform/exception.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace settings_fuzz {

class Edition : public IProductVersionInfo {
public:
    std::string OemName() override { return "Nimbra"; }
    std::string CommonIniPath() override { return "/brenmark/nimbra/nim.ini"; }
    std::string IniSectionPrefixRead() override { return "Nimbra"; }
    std::string IniSectionPrefixWrite() override { return "Nimbra"; }
    std::string UserDataFolderName() override { return ""; }
    std::string LocalDataFolderName() override { return ""; }
};

class Host : public IModulDependentFunctions {
public:
    int DateStrToInt(const std::string&) override { return 0; }
    int TimeStrToInt(const std::string&) override { return 0; }
    std::string StrToKey(int, const std::string& text, bool) override { return text; }
    bool IsMultiUserProjectPath(const std::string&) override { return false; }
    std::string cLoadStr(int id, int) override { return "text " + std::to_string(id); }
    std::string AdjustCaptionText(const std::string& caption) override { return caption; }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string&) override {}
    int ModulStrToInt(const std::string& text) override {
        int v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size()) throw EConvertError("no number");
        return v;
    }
    int ModulMessageDlgEx(const std::string&, TMsgDlgType, TMsgDlgButtons, int) override { return mrOk; }
    int ModulMessageDlg(const std::string&, int, const std::string&) override { return mrNo; }
    std::string GetLockUserEntry(const std::string& user) override { return user; }
};

// The system path; the configuration is installed on the first call.
inline const std::string& SystemPath() {
    static const std::string path = [] {
        const std::string root = FuzzFolder() + "/settings/";
        for (const char* variable : {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_TEMP_DIR"})
            setenv(variable, (root + variable).c_str(), 1);
        unsetenv("NIM_SETTINGS_KEY");
        setenv("NIM_SETTINGS_KEY_FILE", (root + "no-key").c_str(), 1);
        const std::string system = root + "system/";
        std::filesystem::create_directories(system);
        ProductVersionInfo = std::make_shared<Edition>();
        ModulDependentFunctions = std::make_shared<Host>();
        SetNetworkMountSource([] { return std::vector<TNetworkMount>{}; });
        SetCommandLine({"fuzz", "SYSKONPFAD=" + system});
        InstallConfiguration();
        SystemInfo();
        return system;
    }();
    return path;
}

// Ends the run when the text written after reading `first` back differs from `first`.
inline void RequireSameText(const char* what, const std::string& first, const std::string& second) {
    if (first == second) return;
    std::fprintf(stderr, "%s: what a save wrote did not read back as it was read\n--- first save\n", what);
    std::fwrite(first.data(), 1, first.size(), stderr);
    std::fprintf(stderr, "\n--- second save\n");
    std::fwrite(second.data(), 1, second.size(), stderr);
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace settings_fuzz
