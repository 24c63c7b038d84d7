/*
 * Three independent helpers that take a file by name and turn platform results into a plain
 * Boolean, size or version record.
 */
#include "foundation/FileVersion.h"

#include "foundation/FileLib.h"
#include "foundation/VXResources.h"
#include "platform/resources.h"
#include "platform/shared_file.h"

bool DeleteFileIfUnused(const std::string& fileName) {
    if (fileName.empty()) return true;
    DWORD rc = RunOnUnusedFile(fileName, [](const std::string& name) { return fileDelete(name); });
    // A sharing violation means the file is still in use, which counts as success; other errors
    // give False.
    return rc == ERROR_SUCCESS || rc == ERROR_SHARING_VIOLATION;
}

int64_t GetFileSizeByName(const std::string& fileName) {
    TWin32FileAttributeData data;
    if (!GetFileAttributesData(fileName, data)) return 0;
    // Widened before the shift, which would otherwise push out all 32 bits; high 1 and low 5 give
    // 4294967301.
    return static_cast<int64_t>(static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
}

bool ReadFileVersion(TNimVersion& version, const std::string& fileName) {
    version = TNimVersion{};
    std::optional<TFixedFileInfo> fixed = ReadFixedFileInfo(fileName);
    if (!fixed) return false;
    // 0x00020005 splits into major 2 and minor 5.
    version.FMajor = static_cast<int32_t>(fixed->dwFileVersionMS >> 16);
    version.FMinor = static_cast<int32_t>(fixed->dwFileVersionMS & 0xFFFF);
    version.FRelease = static_cast<int32_t>(fixed->dwFileVersionLS >> 16);
    version.FBuild = static_cast<int32_t>(fixed->dwFileVersionLS & 0xFFFF);
    return true;
}
