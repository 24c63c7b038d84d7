/*
 * Gives a test its own copy of the process-wide state that the configuration reads. SetUp makes a
 * temporary root, points four environment variables into it, puts an edition, a host, a mount
 * list, a fatal handler and a command line in place, and only then installs the configuration.
 * TearDown starts with the configuration, which uses the rest, and afterwards puts the handler and
 * the variables back. Derived fixtures steer the surroundings through the members EditionInfo,
 * HostFunctions and Mounts, which the installed objects share with them.
 */
#pragma once
// A clean configuration environment per test: its own temporary folder as the common
// application-data folder, a product edition, a host, a fake mount table, and the configuration
// installed; everything process-wide is reset when the test ends.

#include "config/c_SystemInfo.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"
#include "foundation/VxPtrns.h"
#include "platform/command_line.h"
#include "platform/fatal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace configtest {

// Missing parent folders are made first, so a test can name a deep path at once. Binary mode keeps
// the \r\n of the texts as given, and the unnamed stream closes at the end of the statement, so
// the content can be read back on return.
inline void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string, because both iterators are then at the end
// from the start.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Tests change Vendor and Oem through the fixture's EditionInfo while the configuration is
// installed; the next call returns the new text.
class Edition : public IProductVersionInfo {
public:
    std::string OemName() override { return Oem; }
    std::string CommonIniPath() override { return "\\brenmark\\nimbra\\nim.ini"; }
    std::string IniSectionPrefixRead() override { return "Nimbra"; }
    std::string IniSectionPrefixWrite() override { return "NimbraW"; }
    std::string UserDataFolderName() override { return Vendor; }
    std::string LocalDataFolderName() override { return ""; }
    std::string Vendor;
    std::string Oem;
};

// Integers as the host reads them: decimal, anything else 0; records the dialogs.
class Host : public IModulDependentFunctions {
public:
    int DateStrToInt(const std::string&) override { return 0; }
    int TimeStrToInt(const std::string&) override { return 0; }
    std::string StrToKey(int, const std::string& text, bool) override { return text; }
    bool IsMultiUserProjectPath(const std::string&) override { return false; }
    std::string cLoadStr(int id, int) override { return "text " + std::to_string(id) + " %s"; }
    std::string AdjustCaptionText(const std::string& caption) override { return caption; }
    double NormalizeFloat(double value, double) override { return value; }
    void DebugLog(const std::string&) override {}
    // Reads the leading digits and ignores what follows: "12abc" gives 12. Without a leading
    // number, or on overflow, from_chars leaves v alone and the result is 0.
    int ModulStrToInt(const std::string& text) override {
        int v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        return v;
    }
    // Each dialog is kept as "helpCtx:text" and answered with OK at once, so a test can check it
    // afterwards without anyone pressing a button.
    int ModulMessageDlgEx(const std::string& text, TMsgDlgType, TMsgDlgButtons, int helpCtx) override {
        Dialogs.push_back(std::to_string(helpCtx) + ":" + text);
        return mrOk;
    }
    int ModulMessageDlg(const std::string&, int, const std::string&) override { return mrOk; }
    std::string GetLockUserEntry(const std::string& user) override { return user; }
    std::vector<std::string> Dialogs;
};

// A host whose integer conversion refuses a text that is no decimal number, as the host's may.
class RefusingHost : public Host {
public:
    // Both conditions are needed: ec reports a text without digits or a number too large, while
    // "12x" converts without an error and shows only by end stopping at the x.
    int ModulStrToInt(const std::string& text) override {
        int v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size()) throw EConvertError("'" + text + "' is no number");
        return v;
    }
};

// Thrown by the fatal handler of the fixture. It has no base class, so a catch of std::exception
// on the way does not swallow it.
struct FatalCalled {
    std::string Text;
};

class ConfigEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the pattern must be a writable string; Root
        // copies the result before the pattern goes away.
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-config-XXXXXX").string();
        Root = mkdtemp(pattern.data());
        SavedCommonAppData = Env("NIM_COMMON_APPDATA_DIR");
        setenv("NIM_COMMON_APPDATA_DIR", (Root + "/common").c_str(), 1);
        SavedAppData = Env("NIM_APPDATA_DIR");
        setenv("NIM_APPDATA_DIR", (Root + "/appdata").c_str(), 1);
        SavedTemp = Env("NIM_TEMP_DIR");
        setenv("NIM_TEMP_DIR", (Root + "/temp").c_str(), 1);
        SavedLocalAppData = Env("NIM_LOCAL_APPDATA_DIR");
        setenv("NIM_LOCAL_APPDATA_DIR", (Root + "/local").c_str(), 1);
        EditionInfo = std::make_shared<Edition>();
        ProductVersionInfo = EditionInfo;
        HostFunctions = std::make_shared<Host>();
        ModulDependentFunctions = HostFunctions;
        // The lambda reads Mounts at each call, so a test may fill the list after SetUp. It holds
        // the fixture's address, hence the reset in TearDown.
        SetNetworkMountSource([this] { return Mounts; });
        SavedFatal = SetFatalHandler([](const std::string&, const std::string& text) { throw FatalCalled{text}; });
        SetCommandLine({"prog"});
        InstallConfiguration();
        SystemPath = Root + "/system/";
        std::filesystem::create_directories(SystemPath);
    }
    void TearDown() override {
        ResetConfiguration();
        FinalizeSingletons();
        SetNetworkMountSource(nullptr);
        SetFatalHandler(SavedFatal);
        ResetCommandLine();
        ProductVersionInfo.reset();
        ModulDependentFunctions.reset();
        Restore("NIM_COMMON_APPDATA_DIR", SavedCommonAppData);
        Restore("NIM_APPDATA_DIR", SavedAppData);
        Restore("NIM_LOCAL_APPDATA_DIR", SavedLocalAppData);
        Restore("NIM_TEMP_DIR", SavedTemp);
        // With an error code remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }
    std::string NimIni() const { return Root + "/common/brenmark/nimbra/nim.ini"; }
    void WriteNimIni(const std::string& body) { WriteFile(NimIni(), body); }
    void UseCommandLinePath(const std::string& path) { SetCommandLine({"prog", "SYSKONPFAD=" + path}); }

    std::string Root;
    std::string SystemPath;
    std::shared_ptr<Edition> EditionInfo;
    std::shared_ptr<Host> HostFunctions;
    std::vector<TNetworkMount> Mounts;

private:
    // A variable that was not set is kept as "\x01", to tell it from one that was set but empty;
    // Restore removes the former and sets the latter again.
    static std::string Env(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "\x01";
    }
    static void Restore(const char* name, const std::string& value) {
        if (value == "\x01")
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    std::string SavedCommonAppData, SavedAppData, SavedLocalAppData, SavedTemp;
    FatalHandler SavedFatal;
};

}  // namespace configtest
