#pragma once
// The system-wide settings (SYS/Y_System.ini) and the user's settings (USER/<user>/Y_User.ini);
// each routes loading and saving by kind to its files.

#include "config/c_Configurations.h"

#include <string>

class TSysConfig : public TBaseConfig {
public:
    static constexpr const char* SingletonName = "TSysConfig";

    std::string FileName() const override { return GetSystemConfigFileName(); }
    // The system file is not watched for changes made by others.
    bool Updated() override { return false; }
    void ReadFromStream(TStream& stream) override;
    void WriteToStream(TStream& stream, const std::string& configTyp) override;
    void WriteToIni(TCustomIniFile& ini, const std::string& configTyp) override;

    // "ProjektCounter" of section "Numerics" in the system file, read on every call; 0 when absent.
    int32_t ProjektCounter();
    // Writes the counter when it differs, under the counter lock.
    void SetProjektCounter(int32_t value);
    // Reads, increments and writes the counter in one step under the counter lock, so that two
    // processes never draw the same number; the number drawn.
    int32_t NextProjektCounter();

    // The VAT rates in force on `today` (yyyymmdd).
    void SetDefaultVatRates(int32_t today);
    // "SupportOptionsEnabled" = "true" (any case) switches the support options on and takes
    // "MinOSVersion" as major[.minor[.build]]; a part that is no number keeps its value.
    static void ParseSupportOptions(const std::string& enabled, const std::string& minOSVersion);

    bool CodeUmwandlung = false;
    int16_t IdBasisWae = 32766;
    bool TraceApplication = false;
    bool UseRecordReadCache = true;
    double Mwst = 19.0;
    double MwstNeu = 19.0;
    int32_t MwstNeuDatum = 20210101;
    // The administrator password; after loading, empty becomes the installation's default again.
    std::string UserAdminPW;

protected:
    // Makes SYS; "Unable to create directory" when it cannot be made.
    void SyskonPathChanged() override;
    void BuildTree() override {}
    void SetDefaults() override;
    // dkALL, dkSys: the system file.
    void LoadKind(TDirectoryKind kind) override;
    // dkALL, dkSys, dkDefault: the system file.
    void SaveKind(TDirectoryKind kind) override;
};

// The lowest supported operating system, for the whole process; read from the settings text only.
struct TSupportOptions {
    static inline bool Enabled = false;
    static inline int32_t MinOSMajor = 10;
    static inline int32_t MinOSMinor = 0;
    static inline int32_t MinOSBuild = 0;
    static void Reset() {
        Enabled = false;
        MinOSMajor = 10;
        MinOSMinor = 0;
        MinOSBuild = 0;
    }
};

// The counter lock: one byte of this file beside the system file. The settings file itself is
// replaced by rename on every write, so it cannot carry a lock that outlives one write.
inline constexpr const char* kSystemLockFile = "Y_System.lck";
// How long a counter waits for the lock before it gives up with ENimConfigError.
inline constexpr int kCounterLockTimeoutMs = 10000;

class TUserConfig : public TBaseConfig {
public:
    static constexpr const char* SingletonName = "TUserConfig";

    std::string FileName() const override { return GetUserConfigFileName(); }
    // Fresh defaults, then the new user's file.
    void CurrentUserChanged() override;
    void Init2() override { SetDefaults(); }

    // This program's temporary folder: "~<edition>-<uid>/" (or "~NIM-<uid>/") in the temporary
    // folder, mode 0700, owned by the process's user; never a symbolic link.
    const std::string& TempDir() const { return FTempDir; }
    // The folder made or checked; ENimConfigError when a folder of that name is not the user's own.
    static std::string GetTempDirName();
    // Removes the temporary folder unless another instance was running at start-up or the switch
    // "SkipInstanceCheck" is given; a folder that is not the user's own is left alone.
    void RemoveTempDir();
    void ReadFromStream(TStream& stream) override;
    void WriteToStream(TStream& stream, const std::string& configTyp) override;
    void WriteToIni(TCustomIniFile& ini, const std::string& configTyp) override;

protected:
    void FreeResources() override;
    void BuildTree() override {}
    void SetDefaults() override;
    // dkMachine: machine file; dkUser, dkALL: the user file.
    void LoadKind(TDirectoryKind kind) override;
    // dkMachine: machine file; dkUser, dkALL, dkDefault: the user file.
    void SaveKind(TDirectoryKind kind) override;

private:
    std::string FTempDir;
};
