#pragma once
// The user's settings (USER/<user>/Y_User.ini) and the program's temporary folder.

#include "config/c_Configurations.h"

#include <string>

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
