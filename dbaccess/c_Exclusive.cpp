#include "dbaccess/c_Exclusive.h"

#include "config/c_ProjectInfo.h"
#include "dbaccess/FolderCompanion.h"
#include "dbaccess/IStdDB.h"
#include "dbaccess/IStdDBData.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/PathHelpers.h"
#include "foundation/SystemInfoServices.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

#include <sys/stat.h>
#include <unistd.h>

TFolderDatabaseFinder FolderDatabaseFinder;

std::string TExclusive::MarkerName() {
    if (FFilePath.empty()) {
        FFilePath = AddPathDelimiter(ExpandObjektstammPath(MachineFolder(TMachineFolder::Objekt)));
    }
    return AddPathDelimiter(FFilePath) + kExclusiveFileName;
}

void TExclusive::DropMarker() {
    if (FStream < 0) return;
    ::close(FStream);
    FStream = -1;
}

bool TExclusive::Test() {
    if (FStream >= 0) return FExclusive;
    const std::string name = MarkerName();
    // A link planted under the name is never followed: it goes, as the marker goes at the last close.
    if (struct stat st {}; ::lstat(ResolvePath(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) DeleteUnusedFile(name);
    // Made anew, the marker comes with the access of the folder's databases, so that every user of
    // the folder can hold it; where that fails, the probe below makes it as before.
    if (FindExistingPath(name).empty()) MakeFolderCompanionFile(name);
    DWORD error = 0;
    // Creating without sharing succeeds only while no other handle has the marker open. The handle
    // that found it unused keeps it, widened to full sharing: between the test and the hold there is
    // no moment in which another process could find the marker unused as well.
    const int probe = OpenSharedFile(name, FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateAlways, error);
    if (probe >= 0) {
        if (WidenSharing(probe, FileShare::ReadWrite)) {
            WidenFolderCompanion(probe, name);  // one made before with narrower bits, where it is this user's
            FStream = probe;
            return FExclusive = true;
        }
        ::close(probe);
    }
    FExclusive = false;
    FStream = OpenSharedFile(name, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::OpenExisting, error);
    if (FStream >= 0) WidenFolderCompanion(FStream, name);
    return false;
}

bool TExclusive::IsExclusive() {
    DropMarker();
    FFilePath.clear();
    return Test();
}

bool TExclusive::PathExclusiv(const std::string& path) {
    const std::string saved = FFilePath;
    FFilePath = path;
    DropMarker();
    const bool result = Test();
    Close();
    FFilePath = saved;
    return result;
}

void TExclusive::Close() {
    if (FStream < 0) return;
    DropMarker();
    // Deleted only while no other handle marks the file open, atomically with that test.
    DeleteUnusedFile(MarkerName());
}

namespace {

std::shared_ptr<IStdDBData> FolderData(char pathKz) {
    if (!FolderDatabaseFinder) return nullptr;
    std::shared_ptr<IStdDB> db = FolderDatabaseFinder(pathKz);
    return db ? db->GetDbData() : nullptr;
}

}  // namespace

void TExclusive::GetLockUser(char pathKz, TStrings* lines) {
    if (!lines) return;
    if (std::shared_ptr<IStdDBData> data = FolderData(pathKz)) data->GetLockUser(*lines);
}

bool TExclusive::ExistsOtherUser(char pathKz) {
    try {
        TStrings lines;
        GetLockUser(pathKz, &lines);
        const std::string mine = CurrentUserName() + "|";
        for (size_t i = lines.size(); i-- > 0;) {
            if (lines[i].find(mine) == std::string::npos) continue;
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        return !lines.empty();
    } catch (Exception& e) {
        HandleException(e, "c_Projekt(1406)");
        return false;
    }
}

TDataStates TExclusive::GetDataStates(char pathKz) {
    std::shared_ptr<IStdDBData> data = FolderData(pathKz);
    return data ? data->GetDataStates() : TDataStates{};
}

void TExclusive::SetDataStates(char pathKz, TDataStates value) {
    if (std::shared_ptr<IStdDBData> data = FolderData(pathKz)) data->SetDataStates(value);
}

namespace {

// The project infos' exclusivity marker: a TExclusive without folder, so on the machine's project folder.
class TExclusiveMarker : public IExclusiveMarker {
public:
    bool IsExclusive() override { return FExclusive.IsExclusive(); }
    void Close() override { FExclusive.Close(); }

private:
    TExclusive FExclusive;
};

const bool kMarkerFactoryInstalled = [] {
    SetExclusiveMarkerFactory([] { return std::make_unique<TExclusiveMarker>(); });
    return true;
}();

}  // namespace
