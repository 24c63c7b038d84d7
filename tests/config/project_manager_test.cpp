/*
 * Drives the global TProjectManager and TLastProjectChecker over real project folders below the
 * master folder of the machine configuration. A path, or a bare name below that folder, leads to a
 * TProjectInfo that the active project and the active catalogue share, while a transfer project
 * has an object of its own. Opening another project tells the registered handlers, saving can
 * stamp the project table, and saved changes to the recent list make the checker ask again. The
 * hooks and table services are global too, so TearDown clears them.
 */
#include "config/c_ProjectManager.h"
#include "config_test_support.h"

#include "config/c_MachineConfig.h"
#include "foundation/ConfigServices.h"
#include "foundation/ProjectTableServices.h"
#include "foundation/YGlobals.h"
#include "platform/paths.h"
#include "platform/text_case.h"

#include <functional>

using namespace configtest;

namespace {

class ProjectManagerTest : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        Nim = Root + "/NIM/";
        std::filesystem::create_directories(Nim + "SYSTEM/");
        UseCommandLinePath(Nim + "SYSTEM/");
        Machine = SystemInfo()->MachineConfig();
        Master = Machine->ObjektstammDirectory;
    }
    void TearDown() override {
        SetProjectTableServices(nullptr);
        // A test may leave a hook that points to a local observer, so it is cleared before the
        // next one runs.
        DoSavetbYProjekt = {};
        ConfigEnvironment::TearDown();
    }
    // Creates the folder but no settings file. The returned path ends in a slash, the form in
    // which Directory() answers, so tests can compare the two directly.
    std::string Project(const std::string& name) {
        const std::string dir = Master + name + "/";
        std::filesystem::create_directories(dir);
        return dir;
    }

    std::string Nim, Master;
    TMachineConfig* Machine = nullptr;
};

// Handlers that write their name into one shared list.
struct Observer {
    std::vector<std::string>* Log;
    std::string Name;
    void* LastSender = nullptr;
    // Works as a handler through MakeNotifyEvent; the shared list shows the order across
    // observers, and the kept sender shows who called.
    void Changed(void* sender) {
        Log->push_back(Name);
        LastSender = sender;
    }
};

TEST_F(ProjectManagerTest, ObserversAreToldInOrderWhenTheActiveProjectChanges) {
    ASSERT_FALSE(Master.empty());
    const std::string p1 = Project("P1"), p2 = Project("P2");
    TProjectManager& m = GetProjectManager();
    std::vector<std::string> log;
    Observer a{&log, "a"}, b{&log, "b"};
    m.RegisterProjectChangedHandler(MakeNotifyEvent<&Observer::Changed>(&a));
    m.RegisterProjectChangedHandler(MakeNotifyEvent<&Observer::Changed>(&b));

    EXPECT_FALSE(m.OpenActiveProject(""));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(m.OpenActiveProject(p1));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.LastSender, &m);
    TProjectInfo* first = m.ActiveProject();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Directory(), p1);

    // The same folder in other letter case, without delimiter, or by its name below the master
    // folder: nobody is told, nothing is reloaded.
    for (const std::string& same : {UpperCaseAscii(p1), ExcludeTrailingPathDelimiter(p1), std::string("P1")}) {
        EXPECT_TRUE(m.OpenActiveProject(same)) << same;
        EXPECT_EQ(m.ActiveProject(), first);
    }
    EXPECT_EQ(log.size(), 2u);

    EXPECT_TRUE(m.OpenActiveProject(p2));
    // An event built anew for the same method and object removes the one registered earlier, so
    // handlers are matched by their content.
    m.UnRegisterProjectChangedHandler(MakeNotifyEvent<&Observer::Changed>(&a));
    EXPECT_TRUE(m.OpenActiveProject(p1));
    // p1 gives a and b, p2 gives a and b, and after a has left, p1 gives b alone.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a", "b", "b"}));

    // A folder that does not exist is opened all the same, with its settings' failure.
    EXPECT_FALSE(m.OpenActiveProject(Master + "fehlt"));
    ASSERT_NE(m.ActiveProject(), nullptr);
    EXPECT_EQ(m.ActiveProject()->Directory(), Master + "fehlt/");
    EXPECT_EQ(log.size(), 6u);
}

TEST_F(ProjectManagerTest, RolesShareOneInfoPerFolder) {
    const std::string p1 = Project("P1");
    TProjectManager& m = GetProjectManager();
    ASSERT_TRUE(m.OpenActiveProject(p1));
    // Named in lower case and without its path, the folder still leads to the object the active
    // project uses.
    ASSERT_TRUE(m.OpenActiveCatalog("p1"));
    TProjectInfo* info = m.ActiveProject();
    EXPECT_EQ(m.ActiveCatalog(), info);
    EXPECT_EQ(m.GetProject(p1), info);

    m.CloseProject(p1);  // held by a role: stays
    EXPECT_EQ(m.GetProject(p1), info);
    m.CloseActiveCatalog();
    EXPECT_EQ(m.ActiveCatalog(), nullptr);
    EXPECT_EQ(m.ActiveProject(), info);
    EXPECT_EQ(m.GetProject(p1), info);
    info->ProjectData().Description = "still usable";
    EXPECT_EQ(m.ActiveProject()->ProjectData().Description, "still usable");

    // An empty path opens the master folder as catalogue.
    std::filesystem::create_directories(Master);
    m.OpenActiveCatalog("");
    ASSERT_NE(m.ActiveCatalog(), nullptr);
    EXPECT_EQ(m.ActiveCatalog()->Directory(), IncludeTrailingPathDelimiter(Master));

    // Transfer roles live outside the list; closing clears the role only.
    ASSERT_TRUE(m.OpenTransferProject(p1));
    TProjectInfo* transfer = m.TransferProject();
    ASSERT_NE(transfer, nullptr);
    // A second object for the same folder, so a change to one is not seen in the other until
    // Synchronize copies it.
    EXPECT_NE(transfer, info);
    m.CloseTransferProject();
    EXPECT_EQ(m.TransferProject(), nullptr);
    EXPECT_EQ(transfer->Directory(), p1);  // still alive until another is opened
}

TEST_F(ProjectManagerTest, GetProjectFollowsTheFolder) {
    const std::string p3 = Project("P3");
    TProjectManager& m = GetProjectManager();
    EXPECT_EQ(m.GetProject(""), nullptr);
    EXPECT_EQ(m.GetProject(Master + "nie"), nullptr);
    TProjectInfo* info = m.GetProject("P3");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(m.GetProject(p3), info);

    std::filesystem::remove_all(p3);
    // A folder that has gone is noticed even for a project already in the list. The old info
    // pointer is not used after this, since its entry may be gone.
    EXPECT_EQ(m.GetProject(p3), nullptr);
    std::filesystem::create_directories(p3);
    TProjectInfo* again = m.GetProject(p3);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->ProjectData().LastResult());
    EXPECT_TRUE(std::filesystem::exists(p3 + "ObjectData.Ini"));

    // The active project's folder going away does not free it.
    ASSERT_TRUE(m.OpenActiveProject(p3));
    TProjectInfo* active = m.ActiveProject();
    std::filesystem::remove_all(p3);
    EXPECT_EQ(m.GetProject(p3), nullptr);
    EXPECT_EQ(m.ActiveProject(), active);
    EXPECT_EQ(active->Directory(), p3);
}

TEST_F(ProjectManagerTest, SynchronizeCopiesIntoTheRolesOfTheSameFolder) {
    const std::string p1 = Project("P1"), p2 = Project("P2");
    TProjectManager& m = GetProjectManager();
    ASSERT_TRUE(m.OpenActiveProject(p1));
    ASSERT_TRUE(m.OpenTransferProject(p1));
    ASSERT_TRUE(m.OpenActiveCatalog(p2));

    // An object outside the manager; Synchronize finds the roles to update by its directory, not
    // by its address.
    TProjectInfo other;
    other.SetDirectory(p2);
    other.Load();
    other.ProjectData().Description = "Katalog neu";
    m.Synchronize(other);
    EXPECT_EQ(m.ActiveCatalog()->ProjectData().Description, "Katalog neu");
    EXPECT_EQ(m.ActiveProject()->ProjectData().Description, "");

    other.SetDirectory(p1);
    other.ProjectData().Description = "Projekt neu";
    m.Synchronize(other);
    EXPECT_EQ(m.ActiveProject()->ProjectData().Description, "Projekt neu");
    EXPECT_EQ(m.TransferProject()->ProjectData().Description, "Projekt neu");

    // No role has this folder open, so the text must turn up in none of them.
    other.SetDirectory(Master + "anders/");
    other.ProjectData().Description = "fremd";
    m.Synchronize(other);
    EXPECT_EQ(m.ActiveProject()->ProjectData().Description, "Projekt neu");
    EXPECT_EQ(m.ActiveCatalog()->ProjectData().Description, "Katalog neu");
}

class StampRecorder : public IProjectTableServices {
public:
    bool GetProjectRecByNameKey(const std::string&, void*, int32_t&) override { return false; }
    bool StampProjectUse(const std::string& directory) override {
        Stamped.push_back(directory);
        return true;
    }
    std::vector<std::string> Stamped;
};

TEST_F(ProjectManagerTest, SavesForTheProjectListAreStampedWhileTheManagerLives) {
    const std::string p1 = Project("P1");
    auto table = std::make_shared<StampRecorder>();
    SetProjectTableServices(table);
    std::vector<std::string> log;
    Observer previous{&log, "previous"};
    // Set before the manager is asked for: it puts its own hook in place of this one and gives it
    // back when freed, which the second half checks.
    DoSavetbYProjekt = MakeNotifyEvent<&Observer::Changed>(&previous);
    {
        TProjectManager& m = GetProjectManager();
        TProjectInfo* info = m.GetProject(p1);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->Save(false));
        EXPECT_TRUE(table->Stamped.empty());
        EXPECT_TRUE(info->Save(true));
        EXPECT_EQ(table->Stamped, std::vector<std::string>{p1});
        EXPECT_TRUE(log.empty());  // the replaced hook is not called
    }
    // Nothing from the block above may be used after this; the save below therefore goes through a
    // TProjectInfo of its own.
    FreeProjectManager();
    TProjectInfo info;
    info.SetDirectory(p1);
    info.Load();
    EXPECT_TRUE(info.Save(true));
    EXPECT_EQ(log, std::vector<std::string>{"previous"});
    EXPECT_EQ(table->Stamped.size(), 1u);
}

TEST_F(ProjectManagerTest, TheFoundationReadsTheProjectsCurrencies) {
    const std::string p1 = Project("P1");
    IConfigServices* config = ConfigServices();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->ActiveProjectCurrency(), std::nullopt);
    EXPECT_EQ(config->ProjectCurrency(Master + "nie"), std::nullopt);
    ASSERT_TRUE(GetProjectManager().OpenActiveProject(p1));
    // Set in memory without saving; the 5 below shows that the services read the open object and
    // not the file.
    GetProjectManager().ActiveProject()->ProjectData().IdWaehrung = 5;
    EXPECT_EQ(config->ActiveProjectCurrency(), std::optional<int16_t>(5));

    // Amount 10 in currency 1. The converter below doubles the amount, giving 20, and sets the
    // currency to 5.
    t_WaeBetrag dest{}, source{10, 1};
    EXPECT_THROW(config->ConvertToProjectCurrency(p1, dest, source, true), Exception);  // no converter yet
    // Set on the active project, yet reached by path in the call below, because both lead to the
    // same object.
    GetProjectManager().ActiveProject()->Converter = [](t_WaeBetrag& d, const t_WaeBetrag& s, bool) {
        d.Betrag = s.Betrag * 2;
        d.IdWaehrung = 5;
    };
    config->ConvertToProjectCurrency(p1, dest, source, true);
    EXPECT_DOUBLE_EQ(dest.Betrag, 20);
    EXPECT_EQ(dest.IdWaehrung, 5);
}

TEST_F(ProjectManagerTest, RecentProjectsResolveOnceUntilReset) {
    const std::string a = Project("A"), gone = Project("B");
    Machine->AddLastProjekt(gone);
    // Added last, A stands at index 0 and B at index 1.
    Machine->AddLastProjekt(a);
    TLastProjectChecker& checker = GetLastProjectChecker();
    TProjectInfo* first = checker.GetLastProjectInfo(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Directory(), a);
    EXPECT_NE(first, GetProjectManager().GetProject(a));  // a copy that belongs to the checker

    std::filesystem::remove_all(gone);
    // The entry's folder is gone, so the answer is an object with defaults, not nullptr, and the
    // entry is dropped from the list.
    TProjectInfo* second = checker.GetLastProjectInfo(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ProjectData().Mwst, 19);  // defaults
    EXPECT_EQ(Machine->GetLastProjekt(1), "");
    Machine->AddLastProjekt(gone);  // back in the list at the top: the checker asks again
    // The list is now B, A, so index 1 means A. The object from before is filled anew and keeps
    // its address, so the content behind a caller's pointer changes.
    EXPECT_EQ(checker.GetLastProjectInfo(1), second);
    EXPECT_EQ(second->Directory(), a);
    EXPECT_EQ(Machine->GetLastProjekt(0), gone);
    EXPECT_EQ(checker.GetLastProjectInfo(5), nullptr);
}

// Every change of the list that is saved lets the checker ask again; one that is not saved does not.
TEST_F(ProjectManagerTest, RecentProjectsAreAskedAgainAfterTheListChanged) {
    const std::string a = Project("A"), b = Project("B");
    TLastProjectChecker& checker = GetLastProjectChecker();
    Machine->AddLastProjekt(a);
    ASSERT_EQ(checker.GetLastProjectInfo(0)->Directory(), a);
    Machine->AddLastProjekt(b);
    EXPECT_EQ(checker.GetLastProjectInfo(0)->Directory(), b);
    Machine->DelLastProjekt(b, false);  // not saved: the checker keeps its answer
    // The list already begins with A here, so B comes from the checker's kept answer.
    EXPECT_EQ(checker.GetLastProjectInfo(0)->Directory(), b);
    // B has left the list already, yet the saved call still counts as a change and lets the
    // checker ask again.
    Machine->DelLastProjekt(b, true);
    EXPECT_EQ(checker.GetLastProjectInfo(0)->Directory(), a);
}

TEST_F(ProjectManagerTest, TheActiveProjectLeavesTheRecentProjects) {
    const std::string a = Project("A"), b = Project("B"), c = Project("C");
    struct Case {
        const char* What;
        std::function<void()> Change;
        std::vector<std::string> Expected;
    };
    const Case cases[] = {
        {"a delete of another entry", [&] { Machine->DelLastProjekt(a, false); }, {c, "", "", "", ""}},
        {"a delete of nothing, saved", [&] { Machine->DelLastProjekt("", true); }, {c, a, "", "", ""}},
        {"an added project", [&] { Machine->AddLastProjekt(a); }, {a, c, "", "", ""}},
    };
    for (const Case& k : cases) {
        // The active project is kept out of the list, so it has to be closed before all three can
        // be put back for the next case.
        GetProjectManager().CloseActiveProject();
        for (const std::string& p : {a, b, c}) Machine->DelLastProjekt(p, false);
        for (const std::string& p : {a, b, c}) Machine->AddLastProjekt(p);  // c, b, a
        ASSERT_TRUE(GetProjectManager().OpenActiveProject(b));
        // Starting from c, b, a with b active: deleting a leaves c; deleting nothing leaves c, a;
        // adding a moves it to the front, giving a, c. b is missing each time.
        k.Change();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Machine->GetLastProjekt(i), k.Expected[i]) << k.What << " " << i;
    }
}

}  // namespace
