#include "config/OldObjektFiles.h"

#include "foundation/ModulDependentFunctions.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/delphi_format.h"
#include "platform/paths.h"
#include "platform/shared_file.h"
#include "platform/text_case.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr const char* kSettingsFileName = "ObjectData.Ini";

std::string SettingsFileOf(const std::string& readFileName) {
    return FindExistingPath(ExtractFilePath(readFileName) + kSettingsFileName);
}

// Host text 62601 with two file names; the text as it is when it does not take them.
std::string FilesText(const std::string& first, const std::string& second) {
    const std::string pattern = cLoadStr(kBackupFilesTextId);
    try {
        return Format(pattern, {first, second});
    } catch (const EConvertError&) {
        return pattern;
    }
}

}  // namespace

bool BackupBelongsToProject(const std::string& readFileName) {
    try {
        const std::string settings = SettingsFileOf(readFileName);
        const std::string backup = FindExistingPath(ChangeFileExt(readFileName, kConvertedBackupExt));
        if (settings.empty() || backup.empty()) return false;
        const std::string object = TVxIniFile(settings).ReadString("Common", "Object", "");
        DWORD error = 0;
        const int fd = OpenSharedFile(backup, FileAccess::Read, FileShare::Read, FileDisposition::OpenExisting, error);
        if (fd < 0) return false;
        t_OldObjekt old{};
        size_t got = 0;
        while (got < sizeof old) {
            const ssize_t n = ::read(fd, reinterpret_cast<char*>(&old) + got, sizeof old - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        return SameTextAscii(old.Identifier.View(), object);
    } catch (const Exception&) {
        return false;
    }
}

void RetireConversionBackup(const std::string& readFileName) {
    const std::string backup = FindExistingPath(ChangeFileExt(readFileName, kConvertedBackupExt));
    if (backup.empty() || SettingsFileOf(readFileName).empty()) return;
    const std::string retired = ResolvePath(ChangeFileExt(readFileName, kRetiredBackupExt));
    try {
        // A backup of another project is not brought back over the folder's settings: they are
        // newer than any conversion, and the backup may come from a copied folder.
        if (!BackupBelongsToProject(readFileName)) DebugLog(FilesText(retired, SettingsFileOf(readFileName)));
        if (std::rename(backup.c_str(), retired.c_str()) != 0)
            DebugLog(cLoadStr(kBackupMoveFailedTextId) + "\r\n" + FilesText(retired, retired));
    } catch (const Exception&) {
        // No host to log to: the backup stays where it is.
    }
}
