#include "server/c_NIMDataUI_Utils.h"

#include "platform/application.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/special_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The user's own temporary folder below the local application data, as Windows keeps it; used
// when no temporary folder is named, instead of the shared /tmp.
constexpr const char* UserTempFolderName = "Temp";

// VS_FIXEDFILEINFO file flags, taken as stored (the flags mask is not applied).
struct TFileFlagText {
    uint32_t Flag;
    const char* Text;
};
constexpr TFileFlagText FileFlagTexts[] = {
    {0x01, " debug"},     // VS_FF_DEBUG
    {0x02, " beta"},      // VS_FF_PRERELEASE
    {0x08, " private"},   // VS_FF_PRIVATEBUILD
    {0x20, " special"},   // VS_FF_SPECIALBUILD
};

}  // namespace

std::string GetOwnModuleFileName() { return GetModuleFileName(); }

std::string GetTempDirectory() {
    for (const char* name : {"NIM_TEMP_DIR", "TMPDIR"})
        if (const char* value = std::getenv(name); value && *value) return IncludeTrailingPathDelimiter(TempDirectory());
    const std::string folder = LocalAppDataDirectory() + "/" + UserTempFolderName;
    std::error_code ec;
    std::filesystem::create_directories(LocalAppDataDirectory(), ec);
    ::mkdir(folder.c_str(), 0700);
    return IncludeTrailingPathDelimiter(folder);
}

std::string FormatFileVersion(uint32_t fileVersionMS, uint32_t fileVersionLS, uint32_t fileFlags) {
    std::string text = std::to_string(fileVersionMS >> 16) + "." + std::to_string(fileVersionMS & 0xFFFF) + "." +
                       std::to_string(fileVersionLS >> 16) + "." + std::to_string(fileVersionLS & 0xFFFF);
    for (const TFileFlagText& f : FileFlagTexts)
        if (fileFlags & f.Flag) text += f.Text;
    return text;
}

std::string GetFileVersionText(const std::string& fileName) {
    if (fileName.empty()) return "NoVersionInfo";
    std::optional<TFixedFileInfo> info = ReadFixedFileInfo(fileName);
    if (!info) return "NoVersionInfo";
    return FormatFileVersion(info->dwFileVersionMS, info->dwFileVersionLS, info->dwFileFlags);
}
