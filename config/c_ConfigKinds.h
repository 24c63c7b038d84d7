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

    bool CodeUmwandlung = false;
    int16_t IdBasisWae = 0;
    bool TraceApplication = false;
    bool UseRecordReadCache = true;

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

class TUserConfig : public TBaseConfig {
public:
    static constexpr const char* SingletonName = "TUserConfig";

    std::string FileName() const override { return GetUserConfigFileName(); }
    // Fresh defaults, then the new user's file.
    void CurrentUserChanged() override;
    void ReadFromStream(TStream& stream) override;
    void WriteToStream(TStream& stream, const std::string& configTyp) override;
    void WriteToIni(TCustomIniFile& ini, const std::string& configTyp) override;

protected:
    void BuildTree() override {}
    void SetDefaults() override {}
    // dkMachine: machine file; dkUser, dkALL: the user file.
    void LoadKind(TDirectoryKind kind) override;
    // dkMachine: machine file; dkUser, dkALL, dkDefault: the user file.
    void SaveKind(TDirectoryKind kind) override;
};
