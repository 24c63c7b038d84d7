#include "tables/HostServices.h"

#include "config/c_ProjectManager.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/YDataBases.h"
#include "dbaccess/c_Exclusive.h"
#include "dbaccess/std_db.h"
#include "foundation/PathHelpers.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "tables/ActiveProject.h"
#include "tables/HostChoices.h"
#include "tables/ValueMapperTables.h"

namespace {

// The provider's database of `folder` in the shape of `templateDb`; the reference the provider
// counted for the caller is given back when the last holder lets go.
std::shared_ptr<IStdDB> FindFolderDatabase(const std::string& folder, const std::shared_ptr<IStdDB>& templateDb) {
    if (!templateDb) return nullptr;
    auto provider = GetAppContext();
    if (!provider) return nullptr;
    IStdDB* db = provider->FindDataBase(folder, templateDb->GetDbTyp(), templateDb->GetAsObject());
    if (!db) return nullptr;
    return std::shared_ptr<IStdDB>(db, [](IStdDB* found) {
        if (auto* counted = dynamic_cast<TNonRefCountedObject*>(found)) counted->Release();
    });
}

std::shared_ptr<IStdDB> DatabaseOfFolderKind(char kind) {
    switch (kind) {
        case 'K': return FindFolderDatabase(MachineFolder(TMachineFolder::Katalog), gDbKatalog);
        case 'O': return FindFolderDatabase(MachineFolder(TMachineFolder::Objekt), gDbLV);
        case 'P': return FindFolderDatabase(MachineFolder(TMachineFolder::ExtObjekt), gDbLV);
        case 'U': return FindFolderDatabase(MachineFolder(TMachineFolder::StammDaten), gDbStamm);
        default: return nullptr;
    }
}

TStdDb* OwnDatabase(const std::shared_ptr<IStdDB>& db) { return dynamic_cast<TStdDb*>(db.get()); }

const TProjectData* ProjectManagerActiveProject() {
    const TProjectInfo* active = GetProjectManager().ActiveProject();
    return active ? &active->ProjectData() : nullptr;
}

}  // namespace

void InstallHostServices() {
    FolderDatabaseFinder = DatabaseOfFolderKind;
    FindTexteDatabase = [](const std::string& path) { return FindFolderDatabase(AddPathDelimiter(path), gDbTexteExt); };
    CopyPathTemplates = {[] { return OwnDatabase(gDbUserFelderTemplate); }, [] { return OwnDatabase(gDbYOffice); },
                         [] { return OwnDatabase(gDbBm); }};
    SetActiveProjectHook(ProjectManagerActiveProject);
    InstallValueMapperTables();
    SetActiveProjectFolderHook([] {
        const TProjectInfo* active = GetProjectManager().ActiveProject();
        return active ? active->Directory() : std::string();
    });
    // Start-up ends here: the provider consults the revision counters from now on, so that reads
    // see what other processes wrote (unless a caller's own bracket is still open).
    if (auto provider = GetAppContext()) {
        provider->BeginUpdate();
        provider->EndUpdate();
    }
}
