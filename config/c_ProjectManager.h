#pragma once
// The process-wide register of the project folders in use: one TProjectInfo per folder, four of
// them in named roles (active project and catalogue, transfer project and catalogue), observers
// told when the active project changes, and the stamp of the project list on every save made for
// it. Paths are normalised below the project master folder and compared ignoring ASCII case.

#include "config/c_ProjectInfo.h"
#include "foundation/VXContnrs.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class TProjectManager {
public:
    // Installs its own save hook; the destructor puts the previous one back.
    TProjectManager();
    ~TProjectManager();
    TProjectManager(const TProjectManager&) = delete;
    TProjectManager& operator=(const TProjectManager&) = delete;

    TProjectInfo* ActiveProject() const { return FActiveProject; }
    TProjectInfo* ActiveCatalog() const { return FActiveCatalog; }
    TProjectInfo* TransferProject() const { return FTransferProjectOpen ? FTransferProject.get() : nullptr; }
    TProjectInfo* TransferCatalog() const { return FTransferCatalogOpen ? FTransferCatalog.get() : nullptr; }

    // The loaded info of an existing folder (null for "" or a missing folder). An info whose folder
    // has gone leaves the list unless it holds an active role.
    TProjectInfo* GetProject(const std::string& path);
    // Frees the folder's info unless it holds a role.
    void CloseProject(const std::string& path);
    // Opening another folder releases the current one and tells the observers in the order of
    // registration; the same folder again tells nobody. The settings' LastResult.
    bool OpenActiveProject(const std::string& path);
    void CloseActiveProject();
    // "" opens the project master folder. No observer is told.
    bool OpenActiveCatalog(const std::string& path);
    void CloseActiveCatalog();
    // A new info outside the list, owned by the manager.
    bool OpenTransferProject(const std::string& path);
    bool OpenTransferCatalog(const std::string& path);
    // The role is cleared; the object stays until another one is opened or the manager goes.
    void CloseTransferProject() { FTransferProjectOpen = false; }
    void CloseTransferCatalog() { FTransferCatalogOpen = false; }

    void RegisterProjectChangedHandler(const TNotifyEvent& handler) { FObservers.Add(handler); }
    void UnRegisterProjectChangedHandler(const TNotifyEvent& handler) { FObservers.Remove(handler); }
    // Copies the settings of `info` into the role infos of the same folder.
    void Synchronize(const TProjectInfo& info);

private:
    TProjectInfo* Find(const std::string& path) const;
    TProjectInfo* FindOrAdd(const std::string& path);
    void Remove(TProjectInfo* info);
    // Clears an active role; the info goes unless the other active role holds it.
    void Release(TProjectInfo*& role);
    bool OpenTransfer(std::unique_ptr<TProjectInfo>& role, bool& open, const std::string& path);
    static void SaveHook(void* manager, void* sender);

    std::vector<std::unique_ptr<TProjectInfo>> FProjectList;
    TProjectInfo* FActiveProject = nullptr;
    TProjectInfo* FActiveCatalog = nullptr;
    std::unique_ptr<TProjectInfo> FTransferProject;
    std::unique_ptr<TProjectInfo> FTransferCatalog;
    bool FTransferProjectOpen = false;
    bool FTransferCatalogOpen = false;
    TVXNotifyList FObservers;
    TNotifyEvent FoldDoSavetbYProjekt;
};

// The manager, created on first use; FreeProjectManager ends it (and the checker first).
TProjectManager& GetProjectManager();
// The manager when one was made, else null (asking makes none).
TProjectManager* FindProjectManager();
void FreeProjectManager();

// Resolves the machine's five recently used projects into project infos, each asked once until
// Reset.
class TLastProjectChecker {
public:
    static constexpr int kCount = 5;
    TLastProjectChecker();
    // Entry `index` (0 to 4): a copy of the project's info, or default settings when the folder is
    // gone (then it also leaves the machine's list). Null outside 0 to 4.
    TProjectInfo* GetLastProjectInfo(int index);
    void Reset() { FLastProjectAsked.fill(false); }

private:
    std::array<bool, kCount> FLastProjectAsked{};
    std::array<std::unique_ptr<TProjectInfo>, kCount> FLastProject;
};
TLastProjectChecker& GetLastProjectChecker();
// Resets the checker when there is one: the machine's list of recent projects changed.
void ResetLastProjectChecker();
