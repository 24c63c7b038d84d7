/*
 * Keeps one shared info for each open folder and lets roles point to it. The active roles are bare
 * pointers into FProjectList, while the transfer roles own separate objects outside it. Opening
 * normalises the path, finds or adds the info and loads it. Remove destroys an info, so its
 * callers first check that no active role still needs it. While a manager exists, its save hook
 * stamps the project table, and the checker for recent projects fetches infos through the manager
 * and keeps copies.
 */
#include "config/c_ProjectManager.h"

#include "config/c_MachineConfig.h"
#include "config/c_SystemInfo.h"
#include "foundation/PathHelpers.h"
#include "foundation/YGlobals.h"
#include "foundation/ProjectTableServices.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <algorithm>

namespace {

std::string Normalize(const std::string& path) { return ExpandObjektstammPath(path); }

// Only the case is levelled here, so the path has to be normalised already. A null info, as in a
// free role, matches nothing.
bool SameFolder(const TProjectInfo* info, const std::string& normalized) {
    return info && SameTextAscii(info->Directory(), normalized);
}

std::unique_ptr<TProjectInfo> NewInfo(const std::string& directory) {
    auto info = std::make_unique<TProjectInfo>();
    info->SetDirectory(directory);
    return info;
}

}  // namespace

// The previous handler is kept only to be restored: SaveHook does not call it, so it is silent
// while this manager exists.
TProjectManager::TProjectManager() {
    FoldDoSavetbYProjekt = DoSavetbYProjekt;
    DoSavetbYProjekt = TNotifyEvent{&TProjectManager::SaveHook, this};
}

TProjectManager::~TProjectManager() {
    DoSavetbYProjekt = FoldDoSavetbYProjekt;
    FActiveProject = nullptr;
    FActiveCatalog = nullptr;
}

TProjectInfo* TProjectManager::Find(const std::string& path) const {
    for (const auto& info : FProjectList)
        if (SameFolder(info.get(), path)) return info.get();
    return nullptr;
}

TProjectInfo* TProjectManager::FindOrAdd(const std::string& path) {
    if (TProjectInfo* info = Find(path)) return info;
    FProjectList.push_back(NewInfo(path));
    return FProjectList.back().get();
}

// Destroys the info; pointers to it that GetProject handed out earlier are invalid afterwards.
void TProjectManager::Remove(TProjectInfo* info) {
    std::erase_if(FProjectList, [info](const std::unique_ptr<TProjectInfo>& p) { return p.get() == info; });
}

TProjectInfo* TProjectManager::GetProject(const std::string& path) {
    if (path.empty()) return nullptr;
    const std::string normalized = Normalize(path);
    TProjectInfo* item = Find(normalized);
    const bool exists = DirectoryExists(normalized);
    // The folder has vanished since it was listed. An info in an active role must survive because
    // the role still points to it, yet the caller gets null all the same.
    if (item && !exists) {
        if (item != FActiveProject && item != FActiveCatalog) Remove(item);
        return nullptr;
    }
    if (!exists) return nullptr;
    if (!item) {
        FProjectList.push_back(NewInfo(normalized));
        item = FProjectList.back().get();
    }
    item->Load();
    return item;
}

void TProjectManager::CloseProject(const std::string& path) {
    TProjectInfo* item = Find(Normalize(path));
    if (!item || item == FActiveProject || item == FActiveCatalog || item == TransferProject() ||
        item == TransferCatalog())
        return;
    Remove(item);
}

// The role is cleared before the comparison, so a match can only come from the other role. With
// one folder open as both project and catalogue, closing the project keeps the info for the
// catalogue.
void TProjectManager::Release(TProjectInfo*& role) {
    TProjectInfo* info = role;
    role = nullptr;
    if (info && info != FActiveProject && info != FActiveCatalog) Remove(info);
}

bool TProjectManager::OpenActiveProject(const std::string& path) {
    if (path.empty()) return false;
    // The copy is made before Release, which may destroy the info whose directory text `path`
    // refers to.
    const std::string normalized = Normalize(path);
    if (SameFolder(FActiveProject, normalized)) return FActiveProject->ProjectData().LastResult();
    Release(FActiveProject);
    FActiveProject = FindOrAdd(normalized);
    FActiveProject->Load();
    // Observers are told even when loading failed. Unlike GetProject, this method also makes a
    // missing folder active and reports it only through the result.
    FObservers.Trigger(this);
    // An observer may have closed the project again.
    return FActiveProject && FActiveProject->ProjectData().LastResult();
}

void TProjectManager::CloseActiveProject() { Release(FActiveProject); }

bool TProjectManager::OpenActiveCatalog(const std::string& path) {
    // There is no shortcut for the same folder as with the project: the catalogue is released and
    // loaded again each time.
    Release(FActiveCatalog);
    FActiveCatalog = FindOrAdd(Normalize(path));
    FActiveCatalog->Load();
    return FActiveCatalog->ProjectData().LastResult();
}

void TProjectManager::CloseActiveCatalog() { Release(FActiveCatalog); }

bool TProjectManager::OpenTransfer(std::unique_ptr<TProjectInfo>& role, bool& open, const std::string& path) {
    // The new info replaces and destroys the previous one, so pointers from an earlier opening end
    // here. The role counts as open even when loading fails.
    role = NewInfo(Normalize(path));
    open = true;
    role->Load();
    return role->ProjectData().LastResult();
}

bool TProjectManager::OpenTransferProject(const std::string& path) {
    return OpenTransfer(FTransferProject, FTransferProjectOpen, path);
}

bool TProjectManager::OpenTransferCatalog(const std::string& path) {
    return OpenTransfer(FTransferCatalog, FTransferCatalogOpen, path);
}

void TProjectManager::Synchronize(const TProjectInfo& info) {
    const std::string& folder = info.Directory();
    // Two active roles on one folder normally share one info from the list, so updating the
    // project's also serves the catalogue.
    if (SameFolder(FActiveProject, folder)) {
        FActiveProject->SetProjectData(info.ProjectData());
        if (TProjectInfo* transfer = TransferProject()) transfer->SetProjectData(info.ProjectData());
    } else if (SameFolder(FActiveCatalog, folder)) {
        FActiveCatalog->SetProjectData(info.ProjectData());
        if (TProjectInfo* transfer = TransferCatalog()) transfer->SetProjectData(info.ProjectData());
    }
}

void TProjectManager::SaveHook(void*, void* sender) {
    auto* info = static_cast<TProjectInfo*>(sender);
    if (!info) return;
    if (IProjectTableServices* table = ProjectTableServices()) table->StampProjectUse(info->Directory());
}

// --- Process-wide objects -----------------------------------------------------------------------

namespace {
std::unique_ptr<TProjectManager> gManager;
std::unique_ptr<TLastProjectChecker> gChecker;
}  // namespace

TProjectManager& GetProjectManager() {
    if (!gManager) gManager = std::make_unique<TProjectManager>();
    return *gManager;
}

TProjectManager* FindProjectManager() { return gManager.get(); }

void ResetLastProjectChecker() {
    if (gChecker) gChecker->Reset();
}

TLastProjectChecker& GetLastProjectChecker() {
    if (!gChecker) gChecker = std::make_unique<TLastProjectChecker>();
    return *gChecker;
}

void FreeProjectManager() {
    gChecker.reset();
    gManager.reset();
}

TLastProjectChecker::TLastProjectChecker() {
    // The entries are made once and refilled later, so the pointer for an index stays the same
    // across Reset.
    for (auto& info : FLastProject) info = std::make_unique<TProjectInfo>();
}

TProjectInfo* TLastProjectChecker::GetLastProjectInfo(int index) {
    if (index < 0 || index >= kCount) return nullptr;
    TProjectInfo& entry = *FLastProject[index];
    if (FLastProjectAsked[index]) return &entry;
    // Marked before the outcome is known, so a folder that is gone also counts as asked.
    FLastProjectAsked[index] = true;
    TMachineConfig* machine = SystemInfo()->MachineConfig();
    const std::string path = machine->GetLastProjekt(index);
    if (TProjectInfo* project = GetProjectManager().GetProject(path)) {
        // A copy, so the entry outlives the manager's info when that project is closed.
        entry.Assign(project);
    } else {
        entry.ProjectData().Reset();
        machine->DelLastProjekt(path, true);
    }
    return &entry;
}
