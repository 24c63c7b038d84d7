#include "config/c_ConfigKinds.h"

#include "foundation/c_VxIniFiles.h"
#include "platform/paths.h"
#include "platform/streams.h"

#include <filesystem>

namespace {

constexpr const char* kSysTyp = "Sys";

}  // namespace

// --- System -------------------------------------------------------------------------------------------

void TSysConfig::SyskonPathChanged() { ForceConfigDirectory(SysDir()); }

void TSysConfig::SetDefaults() {
    CodeUmwandlung = false;
    IdBasisWae = 0;
    TraceApplication = false;
    UseRecordReadCache = true;
}

void TSysConfig::LoadKind(TDirectoryKind kind) {
    if (kind == dkALL || kind == dkSys) LoadFromFile(FileName());
}

void TSysConfig::SaveKind(TDirectoryKind kind) {
    if (kind == dkALL || kind == dkSys || kind == dkDefault) WriteIniFile(FileName(), kSysTyp);
}

void TSysConfig::ReadFromStream(TStream& stream) {
    TVxMemIniFile ini(&stream, false);
    SetValue(UseRecordReadCache, ini.ReadString("Flags", "UseRecordReadCache", ""), true);
}

void TSysConfig::WriteToStream(TStream& stream, const std::string& configTyp) {
    TVxMemIniFile ini(&stream, false);
    ini.WriteString(kGlobalsSection, kConfigTypKey, configTyp);
    WriteToIni(ini, configTyp);
    ini.UpdateFile();
}

void TSysConfig::WriteToIni(TCustomIniFile& ini, const std::string& configTyp) {
    if (configTyp != kSysTyp) return;
    ini.WriteBool("Flags", "UseRecordReadCache", UseRecordReadCache);
}

// --- User ---------------------------------------------------------------------------------------------

void TUserConfig::CurrentUserChanged() {
    SetDefaults();
    LoadKind(dkUser);
}

void TUserConfig::LoadKind(TDirectoryKind kind) {
    if (kind == dkMachine) LoadFromFile(GetMachineConfigFileName());
    if (kind == dkUser || kind == dkALL) LoadFromFile(GetUserConfigFileName());
}

void TUserConfig::SaveKind(TDirectoryKind kind) {
    if (kind == dkMachine) WriteIniFile(GetMachineConfigFileName(), kMachineConfigTyp);
    if (kind == dkUser || kind == dkALL || kind == dkDefault) WriteIniFile(GetUserConfigFileName(), kUserConfigTyp);
}

void TUserConfig::ReadFromStream(TStream&) {}
void TUserConfig::WriteToStream(TStream&, const std::string&) {}
void TUserConfig::WriteToIni(TCustomIniFile&, const std::string&) {}
