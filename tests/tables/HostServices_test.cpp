// The hooks the lower layers leave to their host, filled by the host: each one answered by the
// real service behind it (database provider, database objects on files, project manager).

#include "dbaccess/StdDbHost.h"
#include "config/config_test_support.h"

#include "config/c_MachineConfig.h"
#include "config/c_ProjectInfo.h"
#include "config/c_ProjectManager.h"
#include "dbaccess/IStdDBData.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/c_StdDBProvider.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/YDataBases.h"
#include "dbaccess/c_Exclusive.h"
#include "foundation/ConfigServices.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "host/TableClasses.h"
#include "tables/HostServices.h"
#include "tables/general/tb_YProjekt.h"
#include "tables/ActiveProject.h"
#include "tables/HostChoices.h"
#include "TablesTestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>

namespace {

using namespace stddbtest;
namespace fs = std::filesystem;

// The machine's folders of the four folder kinds, each a folder of its own.
class KindFolders : public TTestUser {
public:
    explicit KindFolders(std::map<TMachineFolder, std::string> folders) : FFolders(std::move(folders)) {}
    // A folder kind missing from the map answers an empty path, so a test names just the kinds it
    // needs.
    std::string MachineFolder(TMachineFolder folder) override {
        auto it = FFolders.find(folder);
        return it == FFolders.end() ? std::string() : it->second;
    }

private:
    std::map<TMachineFolder, std::string> FFolders;
};

// Four folders on disk: `objekt` and `extObjekt` are the machine's folders, found by kind, while
// `texte` and `other` are known to nobody and are reached by their path alone. The tests assign
// `templ` to one of the global database slots to say which shape a database found through the
// provider gets.
class HostServicesOnFiles : public ::testing::Test {
protected:
    // The folders exist and are announced before the provider and the hooks are set up. The
    // provider is fetched last, since InitStdDBProvider has to run before GetAppContext is asked
    // for it.
    void SetUp() override {
        for (const std::string* folder : {&objekt, &extObjekt, &texte, &other}) fs::create_directories(*folder);
        previousFolders = SetSystemInfoServices(std::make_shared<KindFolders>(std::map<TMachineFolder, std::string>{
            {TMachineFolder::Objekt, objekt}, {TMachineFolder::ExtObjekt, extObjekt}}));
        InstallTableClasses(host.tables.Registry.get());
        InitStdDBProvider();
        InstallHostServices();
        provider = GetAppContext();
        ASSERT_NE(provider, nullptr);
    }
    // The slots are process-wide and would carry this test's template into the next one, so they
    // are emptied here while `templ` still exists. TearDown also runs when the assertion in SetUp
    // failed, hence the test of `provider`.
    void TearDown() override {
        gDbLV.reset();
        gDbTexteExt.reset();
        gDbYOffice.reset();
        SetSystemInfoServices(previousFolders);
        if (provider) provider->YDataBases().clear();
    }
    // The provider's database of `folder` in the template's shape, opened.
    TStdDbPtr OpenThroughProvider(const std::string& folder) {
        // The cast gives null for a database that is not a TStdDb, and for none at all; opening is
        // then skipped and the caller gets an empty pointer, which it has to check.
        TStdDbPtr db(dynamic_cast<TStdDb*>(provider->FindDataBase(folder, kTestDbLetter, templ.get())));
        if (db) db->DbOpen(nullptr);
        return db;
    }

    StdDbHost host;
    // `host` has to stay declared above these paths: members are initialised in declaration order
    // and the paths are built from host.dir. The closing delimiter matters too, as the tests
    // compare whole paths and cut off exactly one character to get the form without it.
    std::string objekt = host.dir + "objekt/", extObjekt = host.dir + "extern/", texte = host.dir + "texte/",
                other = host.dir + "other/";
    // Serves as a pattern and is not opened itself: its letter and record length are what the
    // tests expect to find again in the databases made from it.
    TStdDbPtr templ{new TStdDb("LV", CoNimPathType::Create(' '), kTestDbLetter, '9', kKeyLength)};
    std::shared_ptr<IStdDBProvider> provider;
    std::shared_ptr<ISystemInfoServices> previousFolders;
};

TEST_F(HostServicesOnFiles, FolderKindsReachTheirDatabaseThroughTheProvider) {
    // This one template serves both folder kinds used below, 'O' for the project folder and 'P'
    // for the external one.
    gDbLV = templ->Interface();
    TStdDbPtr project = OpenThroughProvider(objekt);
    TStdDbPtr external = OpenThroughProvider(extObjekt);
    ASSERT_TRUE(project && project->GetDbOffen() && external && external->GetDbOffen());
    // Taken before the exclusive calls, so that a reference kept by one of them shows up as a
    // higher count at the end.
    const int references = project->GetReferenceCount();

    TExclusive exclusive;
    const TDataStates backup = TDataStates{}.With(dsActiveBackup, true);
    const TDataStates convert = TDataStates{}.With(dsActiveDataConvert, true);
    // The two kinds get different states; with equal ones, a call that reached the wrong folder
    // would go unnoticed.
    exclusive.SetDataStates('O', backup);
    exclusive.SetDataStates('P', convert);
    EXPECT_EQ(project->GetDbData()->GetDataStates(), backup) << "written into the project folder's control file";
    EXPECT_EQ(external->GetDbData()->GetDataStates(), convert) << "written into the external folder's control file";
    EXPECT_EQ(exclusive.GetDataStates('O'), backup);
    EXPECT_EQ(exclusive.GetDataStates('P'), convert);
    EXPECT_EQ(project->GetReferenceCount(), references) << "the provider's reference is given back after use";
    EXPECT_EQ(provider->YDataBases().size(), 2u);

    // Kinds without database, or whose template is not assigned, leave everything as it was.
    for (char kind : {'K', 'U', 'X'}) {
        // The list starts with an entry because an empty one could not tell "left alone" from
        // "cleared".
        TStrings untouched{"left over"};
        exclusive.GetLockUser(kind, &untouched);
        EXPECT_EQ(untouched, TStrings{"left over"}) << kind;
        EXPECT_EQ(exclusive.GetDataStates(kind), TDataStates{}) << kind;
    }
}

TEST_F(HostServicesOnFiles, TextsOfAnotherFolderAreTheProvidersDatabaseOfThatFolder) {
    gDbTexteExt = templ->Interface();
    TStdDbPtr open = OpenThroughProvider(texte);
    ASSERT_TRUE(open && open->GetDbOffen());
    {
        // The folder without its delimiter names the same database.
        std::shared_ptr<IStdDB> found = FindTexteDatabase(texte.substr(0, texte.size() - 1));
        // Compared by address: it has to be the very object already open, not a second one on the
        // same files. The cast brings both sides to the same base class.
        EXPECT_EQ(found.get(), static_cast<IStdDB*>(open.get()));
        EXPECT_EQ(open->GetReferenceCount(), 2);
    }
    // `found` has gone out of scope and one count is left while `open` lives, so the provider can
    // find the database again without holding a count of its own.
    EXPECT_EQ(open->GetReferenceCount(), 1);

    // No database has been opened on this folder yet, so the provider makes one, with the folder's
    // path and the template's letter.
    std::shared_ptr<IStdDB> elsewhere = FindTexteDatabase(other);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_NE(elsewhere.get(), static_cast<IStdDB*>(open.get()));
    EXPECT_EQ(elsewhere->GetDbPath(), other);
    EXPECT_EQ(elsewhere->GetDbTyp(), kTestDbLetter);

    gDbTexteExt.reset();
    // `elsewhere` still holds a database of this very folder, yet the answer is null: the template
    // is needed even where a database exists already.
    EXPECT_EQ(FindTexteDatabase(other), nullptr) << "no template, no database";
}

TEST_F(HostServicesOnFiles, CopyPathPairsAreMadeFromTheTemplateTheTablesHold) {
    const std::string a = host.dir + "a/", b = host.dir + "b/";
    SetYOfficeCopyPaths(a, b);
    // Relies on both pointers being null when the test starts, which is why the end of the test
    // sets them back.
    EXPECT_EQ(gDbYOfficeSrc, nullptr) << "no template assigned yet";

    // Set before the template is assigned, to be found again in the pair as 300.
    templ->SetDbRecLen(300);
    gDbYOffice = templ->Interface();
    SetYOfficeCopyPaths(a, b);
    ASSERT_NE(gDbYOfficeSrc, nullptr);
    ASSERT_NE(gDbYOfficeDst, nullptr);
    EXPECT_EQ(gDbYOfficeSrc->GetDbPath(), a);
    EXPECT_EQ(gDbYOfficeDst->GetDbPath(), b);
    EXPECT_EQ(gDbYOfficeSrc->GetDbTyp(), kTestDbLetter);
    EXPECT_EQ(gDbYOfficeSrc->GetDbRecLen(), 300);
    // The pair are raw pointers with a counted reference each. The exchange empties the global
    // before the reference is given back, so it is not left pointing at a released database.
    for (TStdDb** db : {&gDbYOfficeSrc, &gDbYOfficeDst}) std::exchange(*db, nullptr)->Release();
}

// A change written by another process is seen by the next read of this one: after start-up the
// provider has the revision counters consulted.
TEST_F(HostServicesOnFiles, AReadSeesWhatAnotherProcessWrote) {
    EXPECT_TRUE(provider->GetDoTableStampList());
    TStdDbPtr db = host.Open();
    ASSERT_TRUE(db->DbOpen(nullptr));
    TStdTBPtr tablePtr(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    auto& table = static_cast<TTbTest&>(*tablePtr);
    // The result of GetRec is deliberately not looked at: on the first call row (11, 1) does not
    // exist and UpDateRec adds it, on later calls the row is read and rewritten with the new name.
    // Success is judged by the error state after the update.
    auto write = [](TTbTest& t, const std::string& name) {
        t_TestRecord r;
        t.InitRec(&r);
        t.GetRec(&r, '1', IntToKey(11, 1));
        r.Name.Assign(name);
        t.UpDateRec(&r, '1', IntToKey(11, 1));
        return t.GetLastError() == 0;
    };
    // An empty key means that the walk found no row, answered as "none" so that it differs from a
    // row with an empty name.
    auto firstName = [](TTbTest& t) {
        t_TestRecord r;
        t.InitRec(&r);
        std::string filterKey;
        return t.GetFirstKey(&r, '1', '1', filterKey, true).empty() ? std::string("none") : r.Name.Str();
    };
    ASSERT_TRUE(write(table, "Eins"));
    // This read has to come before the fork: the parent must already have seen "Eins" for the
    // later read to prove that it does not answer from what it knew.
    ASSERT_EQ(firstName(table), "Eins");

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child works on a database object of its own instead of the one inherited through the
        // fork, as an unrelated process would.
        TStdDbPtr mine = host.Open();
        if (!mine->DbOpen(nullptr)) _exit(1);
        TStdTBPtr t(new TTbTest(mine->Interface(), kTestTableLetter, 200, kTestRecordSize));
        const bool written = write(static_cast<TTbTest&>(*t), "Zwei");
        // _exit runs no destructors, so table and database are released by hand, the table first
        // because it works on the database. Leaving by _exit also keeps the child from running the
        // fixture's TearDown and the remaining tests. Code 1 means the open failed, 2 the write.
        t.reset();
        mine.reset();
        _exit(written ? 0 : 2);
    }
    ASSERT_EQ(WaitChild(pid), 0);
    EXPECT_EQ(firstName(table), "Zwei");
    tablePtr.reset();
}

// The host's StrToKey, which the table tests' host forwards to, and the tables' key form give the
// same text.
TEST_F(TablesTest, HostStrToKeyIsTheHostsKeyForm) {
    // Covers empty text, blanks alone, text longer and shorter than the width, a byte above 0x7F
    // and a leading blank. The escape ends after C4 because 'r' is no hex digit.
    const struct {
        std::string text;
        int width;
    } cases[] = {{"", 4}, {"  ", 4}, {"abcdef", 4}, {"ab", 4}, {"\xC4rger", 3}, {" a", 3}};
    // The two functions take their arguments in opposite order: width first here, text first in
    // the host's.
    for (const auto& c : cases) EXPECT_EQ(StrToKey(c.width, c.text), HostStrToKey(c.text, c.width)) << c.text;
}

// The project manager behind the tables' active project, the configuration's project language and
// the provider's closing of a folder's project.
class HostServicesWithProjects : public configtest::ConfigEnvironment {
protected:
    // The command line path has to be set before the machine configuration is asked for its
    // directory, and the SYSTEM folder has to exist by then.
    void SetUp() override {
        ConfigEnvironment::SetUp();
        const std::string nim = Root + "/NIM/";
        fs::create_directories(nim + "SYSTEM/");
        UseCommandLinePath(nim + "SYSTEM/");
        Master = SystemInfo()->MachineConfig()->ObjektstammDirectory;
        InitStdDBProvider();  // the provider that closes a folder's databases and project
        InstallTableClasses();
        InstallProjectTableServices();
        InstallHostServices();
    }
    // Makes an empty project folder below the master directory and returns it with its closing
    // delimiter; an existing folder is no error.
    std::string Project(const std::string& name) {
        const std::string dir = Master + name + "/";
        fs::create_directories(dir);
        return dir;
    }
    std::string Master;
};

TEST_F(HostServicesWithProjects, TheActiveProjectIsTheProjectManagersActiveProject) {
    EXPECT_EQ(ActiveProject(), nullptr);
    EXPECT_FALSE(ConfigServices()->ActiveProjectLanguage().has_value());

    TProjectManager& manager = GetProjectManager();
    manager.OpenActiveProject(Project("P1"));
    ASSERT_NE(manager.ActiveProject(), nullptr);
    // A reference into the manager's own record, so the values set below are changes to the live
    // project. It is not used after the project is closed.
    TProjectData& data = manager.ActiveProject()->ProjectData();
    data.SetIdentifier("Bau 7");
    data.Sprache = 43;
    data.IdWaehrung = 978;
    data.SetGAEB90konform(true);
    data.OeNormKonform = true;
    data.UseLongKT = 1;
    data.useKatOZ = true;

    // The tables read the project manager's own settings record, by field.
    EXPECT_EQ(ActiveProject(), &data);
    EXPECT_EQ(ActiveLanguage(), 43);
    EXPECT_EQ(ConfigServices()->ActiveProjectLanguage(), std::optional<uint16_t>(43));

    manager.CloseActiveProject();
    EXPECT_EQ(ActiveProject(), nullptr);
    // Without a project the language is absent, not zero, so a caller can tell the two apart.
    EXPECT_FALSE(ConfigServices()->ActiveProjectLanguage().has_value());
}

TEST_F(HostServicesWithProjects, ClosingAFoldersDatabasesClosesItsProject) {
    const std::string folder = Project("P2");
    TProjectManager& manager = GetProjectManager();
    TProjectInfo* info = manager.GetProject(folder);
    ASSERT_NE(info, nullptr);
    const int32_t stored = info->ProjectData().Sprache;
    // The value differs from the stored one whatever that is: with 43 stored, a project still in
    // memory would answer 44 after the close, and one read again answers 43.
    info->ProjectData().Sprache = stored + 1;  // held in memory only

    GetAppContext()->CloseYDataBases(folder, false);
    // Asked for anew, because `info` pointed at the project that the call above drops.
    TProjectInfo* again = manager.GetProject(folder);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ProjectData().Sprache, stored) << "the project was dropped and is read again";
}

// The path kinds' folders are the machine configuration's.
TEST_F(HostServicesWithProjects, PathKindsNameTheMachineConfigurationsFolders) {
    TMachineConfig* machine = SystemInfo()->MachineConfig();
    machine->SetObjektDirectory(Project("P4"));
    machine->SetKatalogDirectory(Project("KAT"));
    machine->FormularDirectory = Root + "/forms/";
    machine->StammDatenDirectory = Root + "/stamm/";
    machine->SysStammDirectory = Root + "/sysstamm/";
    // The array copies the paths, so all directories have to be set before it is built. The folder
    // of 'S' is the one the environment already has.
    const std::pair<char, std::string> cases[] = {{'O', machine->ObjektDirectory()},
                                                  {'K', machine->KatalogDirectory()},
                                                  {'F', Root + "/forms/"},
                                                  {'U', Root + "/stamm/"},
                                                  {'S', machine->SystemDirectory},
                                                  {'Y', Root + "/sysstamm/"}};
    for (const auto& [kind, folder] : cases) {
        // Two empty paths would compare equal, so an unset folder has to fail by itself.
        EXPECT_FALSE(folder.empty()) << kind;
        EXPECT_EQ(CoNimPathType::Create(kind)->GetPath(), folder) << kind;
    }
}

// The project infos' exclusivity marker is the access layer's on the machine's project folder.
TEST_F(HostServicesWithProjects, ProjectInfosHoldTheProjectFoldersMarker) {
    const std::string folder = Project("P3");
    SystemInfo()->MachineConfig()->SetObjektDirectory(folder);
    const std::string marker = AddPathDelimiter(ExpandObjektstammPath(MachineFolder(TMachineFolder::Objekt))) +
                               kExclusiveFileName;
    // Checks the premise that the marker lies directly in the project folder. The parent path of
    // "x/P3/" is "x/P3", the same as that of a file "x/P3/marker".
    ASSERT_EQ(fs::path(marker).parent_path(), fs::path(folder).parent_path());

    TProjectInfo first, second;
    // The call does more than ask: on success it creates the marker and `first` holds it until it
    // closes it.
    EXPECT_TRUE(first.CanCreateExclusivFile());
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(second.CanCreateExclusivFile()) << "the first holds the marker";
    // Closing without holding the marker must leave the other holder's file in place.
    second.CloseExclusiveFile();
    EXPECT_TRUE(fs::exists(marker)) << "still held by the first";
    first.CloseExclusiveFile();
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
