#pragma once
// The folder layout of the data environment: computed from the system path, overridden per machine
// by MACHINE/<machine>/Y_Machine.ini (section [Directories]) and per user by the [Directories] part
// of USER/<user>/Y_User.ini, offered as a settings tree; and the user's five last projects.
// Every folder ends with a path delimiter; "" means not set.

#include "config/c_Configurations.h"
#include "platform/inifiles.h"

#include <array>
#include <string>
#include <vector>

// The old binary machine file: thirteen length-prefixed texts of up to 255 characters in 256-byte
// fields, and 40 bytes of last projects that are not read.
namespace SyskonMachineRecord {
inline constexpr int64_t kSize = 3368;
inline constexpr size_t kTextField = 256;
inline constexpr size_t kProgrammdirectory = 0;
inline constexpr size_t kFormulardirectory = 256;
inline constexpr size_t kDocumentdirectory = 512;
inline constexpr size_t kObjektDirectory = 768;
inline constexpr size_t kSystemDirectory = 1024;
inline constexpr size_t kObjektstammDirectory = 1280;
inline constexpr size_t kUserConfigDirectory = 1536;  // not used
inline constexpr size_t kAusdruckDirectory = 1792;
inline constexpr size_t kStammDatenDirectory = 2048;
inline constexpr size_t kPictureDirectory = 2304;
inline constexpr size_t kKatalogDirectory = 2560;
inline constexpr size_t kBasisDirectory = 2816;
inline constexpr size_t kLastProjekt = 3072;            // 40 bytes, not read
inline constexpr size_t kStammprojektDirectory = 3112;  // not used
}  // namespace SyskonMachineRecord

inline constexpr int kLastProjektCount = 5;

class TMachineConfig : public TBaseConfig {
public:
    static constexpr const char* SingletonName = "TMachineConfig";

    std::string FileName() const override { return GetMachineConfigFileName(); }
    std::string UserConfigDirectory() const override { return UserDirectory; }
    std::string TemplateDir() const override;
    // Fresh defaults, then the machine and the user file again.
    void CurrentUserChanged() override;
    void Init2() override;
    void ReadFromStream(TStream& stream) override;
    void WriteToStream(TStream& stream, const std::string& configTyp) override;
    void WriteToIni(TCustomIniFile& ini, const std::string& configTyp) override;

    // A relative path is taken below ObjektstammDirectory; "" clears the folder.
    const std::string& ObjektDirectory() const { return FObjektDirectory; }
    void SetObjektDirectory(const std::string& value) { SetProjectFolder(FObjektDirectory, value); }
    const std::string& KatalogDirectory() const { return FKatalogDirectory; }
    void SetKatalogDirectory(const std::string& value) { SetProjectFolder(FKatalogDirectory, value); }
    const std::string& ExtObjektDirectory() const { return FExtObjektDirectory; }
    void SetExtObjektDirectory(const std::string& value) { SetProjectFolder(FExtObjektDirectory, value); }
    std::string BlobsDirectory() const { return FObjektDirectory + "BLOBS/"; }
    std::string DefaultConfigDirectory() const { return UserStammDirectory + "Standard User"; }
    // Computed on first use: the user's local application-data folder of the product, created.
    const std::string& LocalUserConfigDirectory();

    // Entry `index` (0 = the most recent) of the last projects; "" outside 0..4.
    std::string GetLastProjekt(int index) const;
    // Puts the project first (once) and saves the user file.
    void AddLastProjekt(const std::string& lastProject);
    // Removes the project, entries whose folders are gone and the active project, closes the gaps.
    void DelLastProjekt(const std::string& lastProject, bool doSave);
    // The folders that the user may not use with `desiredAccess` (read: the program folder; read
    // and write: the data folders), added to `items` unless it is empty.
    void EnumNoValidAccess(std::vector<std::string>& items, uint32_t desiredAccess);
    void EnumDirectories(std::vector<std::string>&) {}
    // `path` with its leading `oldPath` (ignoring case) replaced by `newPath`.
    static std::string ExchangePath(const std::string& path, const std::string& oldPath, const std::string& newPath);

    std::string Programmdirectory, SystemDirectory, BasisDirectory, MachineStammDirectory, MachineDirectory,
        UserStammDirectory, UserDirectory, ClipDirectory, SysStammDirectory, SysDictionaryDirectory,
        SysMorvayDirectory, ObjektstammDirectory, StammprojektDirectory, StammDatenDirectory, AusdruckDirectory,
        LayoutDirectory, ClipBlockDirectory, PictureDirectory, BackupStammDirectory, FormularDirectory,
        HelpDirectory, OnlineHelpDirectory, StlbDirectory, StlkDirectory;
    std::string UserConfigFile;  // a name only: nothing is read or written under it
    std::string MorvalineDirectory;
    std::string LastIFCImportDirectory;
    TBooleanThreeState ChromiumUse = tsNone;
    TBooleanThreeState ChromiumEnableGPU = tsNone;
    // A network volume holding one of the folders was removed.
    bool IsDeviceRemoved = false;

protected:
    void FreeResources() override;
    int64_t OldRecordSize(const std::string& configTyp) const override;
    // The user record converted by the user configuration, which reads it; the machine record is
    // this class's alone.
    std::optional<std::string> OldRecordText(const std::string& configTyp, std::string_view record) const override;
    // Defaults for the new path, then the machine folder made ("Unable to create directory").
    void SyskonPathChanged() override;
    void BuildTree() override;
    void SetDefaults() override;
    // dkMachine: machine file; dkUser: user file; dkALL: both, machine first.
    void LoadKind(TDirectoryKind kind) override;
    // dkMachine, dkDefault: machine file; dkUser: user file; dkALL: both, machine first.
    void SaveKind(TDirectoryKind kind) override;

private:
    void SetProjectFolder(std::string& folder, const std::string& value);
    void ReadOldRecord(std::string_view bytes);
    void ReadMachineKeys(const TStrings& lines);
    void ReadUserKeys(const TStrings& lines);
    // The keys of `configTyp` in their written order with their values.
    std::vector<std::pair<const char*, std::string>> KeysOf(const std::string& configTyp) const;

    std::string FObjektDirectory, FKatalogDirectory, FExtObjektDirectory;
    std::string FLocalUserConfigDirectory;
    std::array<std::string, kLastProjektCount> FLastProjekt;
    bool FInit2 = false;
    // The file LoadKind is reading (dkMachine or dkUser); dkNONE for a stream read on its own,
    // which follows the type the text names.
    TDirectoryKind FReadingFile = dkNONE;
};

// The project folder name of the running module: "SOLMA", "GAEB" or "PROJEKT1".
std::string ModuleProjectFolder();
