// Two users of one group share a data environment that the example program made: its folders
// belong to the group (0775, not set-group-id) and its files may be read and written by the group
// (0660); each user has a primary group of his own, the shared one as a second, and umask 002. The
// first rebuilds, checks and converts the project's data folder, saves the system and the project
// settings and draws a project number; the second then opens and writes every database of the
// folder, loads both settings and draws the next number; the user settings, which without a login
// they share, each saves in turn after loading what the other saved. Every file keeps its group and
// permission bits, and a lock file either of them makes takes those of the file it serves (the
// folder's control file and marker the bits the folder's databases give, also in a set-group-id
// folder 2755 that only its owner may add files to, where one database is a single member's, where
// another group may write all databases but one, or beside a stray file that every user may write;
// no more). In a user namespace that does not map the files' group, the
// files made keep their writer's group and the work goes on. Becoming other users takes root: the
// tests are skipped otherwise.

#include "support/OlderFormat.h"

#include "config/c_MachineConfig.h"
#include "config/c_ProjectManager.h"
#include "config/c_SysConfig.h"
#include "config/c_SystemInfo.h"
#include "config/c_UserConfig.h"
#include "dbaccess/DbFileReplace.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/c_Exclusive.h"
#include "dbaccess/std_db.h"
#include "dbaccess/tb_Info.h"
#include "foundation/YGlobals.h"
#include "host/DataModelTypes.h"
#include "host/LibraryHost.h"
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The example program as built; the users run a copy of it in the test's own folder, since the
// build folder may lie where only its owner may enter.
const std::string kBuiltExample = std::string(NIM_BINARY_DIR) + "/examples/nimdata/nimdata_example";

// Made-up ids that no account of the machine is expected to hold.
constexpr gid_t kSharedGroup = 64100, kOtherGroup = 64200;
struct TUser {
    uid_t Uid;
    gid_t Gid;                    // his own primary group
    gid_t Shared = kSharedGroup;  // the one group he shares
};
constexpr TUser kFirst{64101, 64101}, kSecond{64102, 64102};
// Two members of another group alone.
constexpr TUser kThird{64103, 64103, kOtherGroup}, kFourth{64104, 64104, kOtherGroup};

// The exit status of a run that could not be put into a user namespace of its own.
constexpr int kNoUserNamespace = 121;

// The user settings that every process shares without a login.
const std::string kSharedUserFolder = "NIM/SYSTEM/USER/Standard User/";

struct TAccess {
    gid_t Group;
    mode_t Mode;
    bool operator==(const TAccess&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TAccess& a) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(a.Mode));
    return out << "group " << a.Group << ", mode " << mode;
}
TAccess AccessOf(const struct stat& st) { return {st.st_gid, static_cast<mode_t>(st.st_mode & 07777)}; }

struct TRun {
    int Status = -1;
    std::string Out;
};

// Data files of a folder with the type of each.
using TFolderDatabases = std::vector<std::pair<std::string, const TDataModelType*>>;

class SharedDataEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the test becomes two made-up users, which only root can";
        std::string pattern = (fs::temp_directory_path() / "nim-shared-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Root = pattern + "/";
        ASSERT_EQ(chmod(Root.c_str(), 0755), 0);  // the users pass through to the environment
        Example = Root + "nimdata_example";
        fs::copy_file(kBuiltExample, Example);
        ASSERT_EQ(chmod(Example.c_str(), 0755), 0);
        // A leak checker's suppressions file named by the environment (the sanitizer build) lies in
        // the checkout: the users read a copy of it.
        if (const char* options = std::getenv("LSAN_OPTIONS")) {
            LeakOptions = options;
            const std::string key = "suppressions=";
            const size_t at = LeakOptions.find(key);
            if (at != std::string::npos) {
                const size_t start = at + key.size(), end = LeakOptions.find(':', start);
                const std::string file = LeakOptions.substr(start, end == std::string::npos ? end : end - start);
                fs::copy_file(file, Root + "lsan.supp");
                ASSERT_EQ(chmod((Root + "lsan.supp").c_str(), 0644), 0);
                LeakOptions.replace(start, file.size(), Root + "lsan.supp");
            }
        }
        Env = Root + "env/";
        Project = Env + "NIM/PROJEKTE/Neubau Kita/";
        SysDir = Env + "NIM/SYSTEM/SYS/";
    }
    void TearDown() override {
        if (Root.empty()) return;
        std::error_code ec;
        fs::remove_all(Root, ec);
    }

    // Runs `body` in a new process with its output (stdout and stderr) as the run's, as `user` (his
    // own group, then the one he shares; umask 002), or as root without one, with the environment's
    // folders. With `unmapped`, the process runs in a user namespace of its own that maps root's
    // user and group alone, so that the environment's group shows as the overflow group, which it
    // cannot give (status kNoUserNamespace where no such namespace can be made). `body` answers the
    // exit status or replaces the process.
    TRun As(const TUser* user, const std::function<int()>& body, bool unmapped = false) {
        return Finish(Start(user, body, unmapped));
    }
    // As As, with the run going on while the test does more: Finish waits for it.
    struct TStarted {
        pid_t Pid = -1;
        int Out = -1;
    };
    TStarted Start(const TUser* user, const std::function<int()>& body, bool unmapped = false) {
        int pipe[2], made[2], mapped[2];
        if (::pipe(pipe) != 0 || ::pipe(made) != 0 || ::pipe(mapped) != 0) return {};
        std::cout.flush();
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            dup2(pipe[1], 1);
            dup2(pipe[1], 2);
            close(pipe[0]);
            close(pipe[1]);
            close(made[0]);
            close(mapped[1]);
            if (unmapped) {
                // The ids are mapped from outside, by the test process.
                const char answer = unshare(CLONE_NEWUSER) == 0 ? 'y' : 'n';
                char go = 'n';
                if (write(made[1], &answer, 1) != 1 || answer != 'y' || read(mapped[0], &go, 1) != 1 || go != 'y')
                    _exit(kNoUserNamespace);
            }
            if (user) {
                const gid_t groups[] = {user->Gid, user->Shared};
                if (setgroups(2, groups) != 0 || setgid(user->Gid) != 0 || setuid(user->Uid) != 0) _exit(120);
            }
            umask(002);
            if (!LeakOptions.empty()) setenv("LSAN_OPTIONS", LeakOptions.c_str(), 1);
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR"})
                unsetenv(name);
            for (const auto& [name, folder] : std::vector<std::pair<const char*, const char*>>{
                     {"NIM_COMMON_APPDATA_DIR", "common"}, {"NIM_WINDOWS_DIR", "windows"},
                     {"NIM_APPDATA_DIR", "appdata"}, {"NIM_LOCAL_APPDATA_DIR", "local"},
                     {"NIM_PERSONAL_DIR", "documents"}, {"NIM_TEMP_DIR", "temp"}, {"TMPDIR", "temp"}, {"HOME", "home"}})
                setenv(name, (Env + folder).c_str(), 1);
            int status = 1;
            try {
                status = body();
            } catch (const std::exception& e) {
                std::cout << "raised: " << e.what() << "\n";
            } catch (...) {
                std::cout << "raised\n";
            }
            std::cout.flush();
            std::fflush(nullptr);
            _exit(status);
        }
        close(pipe[1]);
        close(made[1]);
        close(mapped[0]);
        if (unmapped) {
            char answer = 'n';
            const std::string proc = "/proc/" + std::to_string(child) + "/";
            const bool ok = read(made[0], &answer, 1) == 1 && answer == 'y' &&
                            WriteProcFile(proc + "uid_map", "0 0 1\n") && WriteProcFile(proc + "gid_map", "0 0 1\n");
            (void)!write(mapped[1], ok ? "y" : "n", 1);
        }
        close(made[0]);
        close(mapped[1]);
        return {child, pipe[0]};
    }
    static TRun Finish(TStarted started) {
        TRun run;
        if (started.Pid < 0) return run;
        char buffer[4096];
        for (ssize_t n; (n = read(started.Out, buffer, sizeof buffer)) > 0;) run.Out.append(buffer, static_cast<size_t>(n));
        close(started.Out);
        int status = 0;
        waitpid(started.Pid, &status, 0);
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        return run;
    }
    static bool WriteProcFile(const std::string& path, const std::string& text) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return close(fd) == 0 && written;
    }
    // The example program with `args` run as `user` (as root without one), as As runs it.
    TRun Program(const TUser* user, std::vector<std::string> args, bool unmapped = false) {
        args.insert(args.begin(), Example);
        return As(
            user,
            [&args] {
                std::vector<char*> argv;
                for (std::string& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                execv(argv[0], argv.data());
                return 127;
            },
            unmapped);
    }
    // The group and bits of every file below the environment, by name.
    std::map<std::string, TAccess> Files() const {
        std::map<std::string, TAccess> files;
        for (const auto& e : fs::recursive_directory_iterator(Env)) {
            struct stat st {};
            if (!e.is_directory() && lstat(e.path().c_str(), &st) == 0) files[e.path().string()] = AccessOf(st);
        }
        return files;
    }
    // The environment handed to the group: every folder the group's (0775), every file the group
    // may read and write (0660).
    void ShareWithTheGroup(gid_t group = kSharedGroup) {
        ASSERT_EQ(chown(Env.c_str(), static_cast<uid_t>(-1), group), 0);
        ASSERT_EQ(chmod(Env.c_str(), 0775), 0);
        for (const auto& e : fs::recursive_directory_iterator(Env)) {
            ASSERT_EQ(lchown(e.path().c_str(), static_cast<uid_t>(-1), group), 0) << e.path();
            ASSERT_EQ(chmod(e.path().c_str(), e.is_directory() ? 0775 : 0660), 0) << e.path();
        }
    }
    // The environment made anew by the example program and handed to the group.
    void MakeSharedEnvironment(gid_t group = kSharedGroup) {
        std::error_code ec;
        fs::remove_all(Env, ec);
        ASSERT_EQ(Program(nullptr, {"--in", Env}).Status, 0);
        ASSERT_NO_FATAL_FAILURE(ShareWithTheGroup(group));
    }

    // What HoldWhileAMemberWrites saw.
    struct THeldFolder {
        TRun Holder, Member;
        bool Held = false;  // the holder held his databases, and the folder's companions were there
        TAccess Control{}, Exclusive{};  // theirs while he held them
    };
    // `holder` holds the databases `held` of the project folder open, with the folder's control file
    // and marker, which he makes or finds, until `member` has opened and written every database of
    // the folder he may write and opened the marker.
    THeldFolder HoldWhileAMemberWrites(const TUser& holder, const TUser& member, const TFolderDatabases& held);

    std::string Root, Example, LeakOptions, Env, Project, SysDir;
};

// The shared user settings loaded and saved with `written` as their drawing file: 0, or 1 with what
// failed. The load must find `expected` (unless empty), which the other user saved.
int LoadAndSaveUserSettings(const std::string& expected, const std::string& written) {
    TUserConfig& user = *SystemInfo()->FSyskonUser();
    user.Load(dkUser);
    if (!expected.empty() && user.cdrDatei != expected) {
        std::cout << "the user settings hold \"" << user.cdrDatei << "\", not \"" << expected << "\"\n";
        return 1;
    }
    user.cdrDatei = written;
    user.Save(dkUser);
    return 0;
}

// The system, user and project settings saved, and a number drawn: its number on the last line.
int SaveSettingsAndDraw(const std::string& project) {
    SetCommandLine({"shared_environment_test"});
    TLibraryHost library;
    TSysConfig& system = *SystemInfo()->SystemConfig();
    system.Save(dkSys);
    if (LoadAndSaveUserSettings("", "first") != 0) return 1;
    TProjectManager& projects = GetProjectManager();
    projects.OpenActiveProject(project);
    TProjectInfo* active = projects.ActiveProject();
    if (!active) {
        std::cout << "the project " << project << " does not open\n";
        return 1;
    }
    active->ProjectData().Description = "Gemeinsam genutzt";
    if (!active->Save(true)) {
        std::cout << "the project settings are not saved\n";
        return 1;
    }
    std::cout << system.NextProjektCounter() << "\n";
    return 0;
}

// The data files of `folder` that the data model knows, with their type.
TFolderDatabases DatabasesOf(const std::string& folder) {
    TFolderDatabases found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string file = e.path().filename().string();
        const size_t ext = file.rfind(".Y");
        if (ext == std::string::npos || file.size() != ext + 4 || file.back() != '0') continue;
        if (IsTempDbBase(folder + file.substr(0, ext + 3))) continue;  // what a run leaves, no database
        for (const TDataModelType& t : DataModelTypes())
            if (CoNimDBType::Create(t.Kind)->GetKey() == file[ext + 2]) found.emplace_back(file, &t);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return found;
}

// The database of the data file `file` in `folder`.
TStdDbPtr DatabaseOf(const std::string& folder, const std::string& file, const TDataModelType& type) {
    const size_t ext = file.rfind(".Y");
    const char letter = file[ext + 2];
    TStdDbPtr db(new TStdDb(file.substr(0, ext), CoNimPathType::Create(' '), letter, kDataModelIndexCount,
                            kDataModelKeyLength));
    db->SetDbPath(folder);
    if (type.RecordLength > 0) db->SetDbRecLen(type.RecordLength);
    return db;
}

// Every database of `folder` opened and its info row written back: how many failed, each on a line
// of its own. With `companions`, while a database is open its lock file must carry the data file's
// group and read and write bits, and the folder's control file its group and at least those bits.
// With `writableOnly`, a database whose data file this user may not write is left out.
int WriteEveryDatabase(const std::string& folder, bool companions, bool writableOnly = false) {
    int failed = 0;
    for (const auto& [file, type] : DatabasesOf(folder)) {
        if (writableOnly && access((folder + file).c_str(), W_OK) != 0) continue;
        TStdDbPtr db = DatabaseOf(folder, file, *type);
        TTbInfo info(db->Interface());
        t_DbInfo row;
        info.InitRec(&row);
        if (info.GetRec(&row, '1', kInfoKey) != 0) {
            std::cout << file << ": the info row cannot be read: " << info.GetLastError() << "\n";
            ++failed;
            continue;
        }
        info.UpDateRec(&row, '1', kInfoKey);
        if (info.GetLastError() != 0) {
            std::cout << file << ": the info row cannot be written: " << info.GetLastError() << "\n";
            ++failed;
        }
        if (!companions) continue;
        struct stat data {}, lock {}, control {};
        const std::string base = folder + file.substr(0, file.size() - 1);
        if (stat((base + "0").c_str(), &data) != 0 || stat((base + "2").c_str(), &lock) != 0) {
            std::cout << file << ": no lock file while it is open\n";
            ++failed;
        } else if (lock.st_gid != data.st_gid || (lock.st_mode & 0666) != (data.st_mode & 0666)) {
            std::cout << file << ": its lock file has " << AccessOf(lock) << ", its data file " << AccessOf(data) << "\n";
            ++failed;
        }
        // The folder's control file, made by the first open, serves every database of the folder.
        if (stat((folder + "DATA.YDC").c_str(), &control) != 0) {
            std::cout << file << ": no control file while it is open\n";
            ++failed;
        } else if (control.st_gid != data.st_gid || (control.st_mode & 07777 & ~0666) != 0 ||
                   (data.st_mode & 0666 & ~control.st_mode) != 0) {
            std::cout << file << ": the control file has " << AccessOf(control) << ", its data file " << AccessOf(data)
                      << "\n";
            ++failed;
        }
    }
    return failed;
}

// Every database of `folder` written (WriteEveryDatabase with its companions), the system and project
// settings loaded, the user settings loaded and saved, and a number drawn: its number on the last
// line, what failed on the lines before.
int WriteEveryDatabaseLoadAndDraw(const std::string& folder) {
    SetCommandLine({"shared_environment_test"});
    TLibraryHost library;
    int failed = WriteEveryDatabase(folder, true);
    TSysConfig& system = *SystemInfo()->SystemConfig();
    system.Load(dkSys);
    TProjectManager& projects = GetProjectManager();
    projects.OpenActiveProject(folder);
    TProjectInfo* active = projects.ActiveProject();
    if (!active || active->ProjectData().Description != "Gemeinsam genutzt") {
        std::cout << "the project settings the first user saved are not read\n";
        ++failed;
    }
    failed += LoadAndSaveUserSettings("first", "second");
    std::cout << system.NextProjektCounter() << "\n";
    return failed == 0 ? 0 : 1;
}

SharedDataEnvironment::THeldFolder SharedDataEnvironment::HoldWhileAMemberWrites(const TUser& holder,
                                                                                 const TUser& member,
                                                                                 const TFolderDatabases& held) {
    THeldFolder seen;
    int holding[2], release[2];
    if (pipe(holding) != 0 || pipe(release) != 0) return seen;
    const TStarted started = Start(&holder, [&] {
        close(holding[0]);
        close(release[1]);
        SetCommandLine({"shared_environment_test"});
        TLibraryHost library;
        std::vector<TStdDbPtr> open;
        int failed = 0;
        for (const auto& [file, type] : held) {
            open.push_back(DatabaseOf(Project, file, *type));
            TTbInfo info(open.back()->Interface());
            t_DbInfo row;
            info.InitRec(&row);
            if (const int status = info.GetRec(&row, '1', kInfoKey); status != 0) {
                std::cout << file << ": the info row cannot be read: " << status << "\n";
                ++failed;
            }
        }
        SystemInfo()->MachineConfig()->SetObjektDirectory(Project);
        TExclusive marker;
        if (!marker.IsExclusive()) {
            std::cout << "the folder is not his alone\n";
            ++failed;
        }
        char go = 'x';
        (void)!write(holding[1], &go, 1);
        (void)!read(release[0], &go, 1);
        return failed == 0 ? 0 : 1;
    });
    close(holding[1]);
    close(release[0]);
    char answer = 0;
    const bool holds = read(holding[0], &answer, 1) == 1;
    close(holding[0]);
    struct stat control {}, exclusive {};
    seen.Held = holds && stat((Project + "DATA.YDC").c_str(), &control) == 0 &&
                stat((Project + kExclusiveFileName).c_str(), &exclusive) == 0;
    seen.Control = AccessOf(control);
    seen.Exclusive = AccessOf(exclusive);
    if (holds) {
        seen.Member = As(&member, [this] {
            SetCommandLine({"shared_environment_test"});
            TLibraryHost library;
            int failed = WriteEveryDatabase(Project, false, true);
            SystemInfo()->MachineConfig()->SetObjektDirectory(Project);
            TExclusive marker;
            if (marker.IsExclusive() || !marker.IsOpen()) {
                std::cout << "the marker the other member holds is not opened\n";
                ++failed;
            }
            return failed == 0 ? 0 : 1;
        });
    }
    close(release[1]);
    seen.Holder = Finish(started);
    return seen;
}

int LastNumber(const std::string& out) {
    const size_t end = out.find_last_not_of('\n');
    const size_t start = out.rfind('\n', end);
    return std::atoi(out.substr(start == std::string::npos ? 0 : start + 1).c_str());
}

TEST_F(SharedDataEnvironment, EachUserKeepsHisAccessToWhatTheOtherWrote) {
    ASSERT_EQ(Program(nullptr, {"--in", Env}).Status, 0);
    ASSERT_TRUE(fs::exists(Project + "DB_Texte.YC0"));
    // A texts database of an older format, which the check converts, and a system file to save over;
    // the folder of the user settings is there, the file not yet.
    testsupport::RewriteInOlderFormat(Project + "DB_Texte.YC0", 808);
    std::ofstream(SysDir + "Y_System.ini", std::ios::binary) << "[Globals]\r\nConfigTyp=Sys\r\n";
    fs::create_directories(Env + kSharedUserFolder);
    ASSERT_NO_FATAL_FAILURE(ShareWithTheGroup());
    const std::map<std::string, TAccess> before = Files();

    const TRun checked = Program(&kFirst, {"check", Project});
    EXPECT_EQ(checked.Status, 0) << checked.Out;
    EXPECT_NE(checked.Out.find("DB_Texte.YC: version 808, converted"), std::string::npos) << checked.Out;
    const TRun rebuilt = Program(&kFirst, {"rebuild", Project});
    EXPECT_EQ(rebuilt.Status, 0) << rebuilt.Out;
    EXPECT_NE(rebuilt.Out.find("DB_Texte.YC: rebuilt"), std::string::npos) << rebuilt.Out;
    const TRun first = As(&kFirst, [this] { return SaveSettingsAndDraw(Project); });
    ASSERT_EQ(first.Status, 0) << first.Out;

    const TRun dumped = Program(&kSecond, {"dump", Project, "A", "C"});
    EXPECT_EQ(dumped.Status, 0) << dumped.Out;
    const TRun second = As(&kSecond, [this] { return WriteEveryDatabaseLoadAndDraw(Project); });
    EXPECT_EQ(second.Status, 0) << second.Out;
    EXPECT_EQ(LastNumber(second.Out), LastNumber(first.Out) + 1) << first.Out << second.Out;

    // The user settings go on in turn: each loads what the other saved and saves over it.
    const auto userSettings = [](const char* expected, const char* written) {
        SetCommandLine({"shared_environment_test"});
        TLibraryHost library;
        return LoadAndSaveUserSettings(expected, written);
    };
    const TRun third = As(&kFirst, [&] { return userSettings("second", "third"); });
    EXPECT_EQ(third.Status, 0) << third.Out;
    const TRun fourth = As(&kSecond, [&] { return userSettings("third", "fourth"); });
    EXPECT_EQ(fourth.Status, 0) << fourth.Out;

    const std::map<std::string, TAccess> after = Files();
    for (const auto& [file, access] : before) {
        const auto now = after.find(file);
        if (now == after.end()) ADD_FAILURE() << file << " is gone";
        else EXPECT_EQ(now->second, access) << file;
    }
    // The counter's lock file, made by the first user, serves the system file; the user settings
    // the first user made are the group's, as the system settings.
    for (const std::string& file : {SysDir + kSystemLockFile, Env + kSharedUserFolder + "Y_User.ini"}) {
        const auto made = after.find(file);
        if (made == after.end()) ADD_FAILURE() << file << " is missing";
        else EXPECT_EQ(made->second, (TAccess{kSharedGroup, 0660})) << file;
    }

    // A load that fails says why.
    ASSERT_EQ(chmod((Env + kSharedUserFolder + "Y_User.ini").c_str(), 0600), 0);
    const TRun denied = As(&kFirst, [&] { return userSettings("", "fifth"); });  // the second user's now
    EXPECT_NE(denied.Status, 0) << denied.Out;
    EXPECT_NE(denied.Out.find("Access is denied."), std::string::npos) << denied.Out;
}

// A member of the group holds databases of a set-group-id folder open, and with them the folder's
// control file and exclusivity marker, which he makes; another member meanwhile opens and writes
// every database he may write, and opens the marker. The folder's companions take every read and
// write bit the folder's databases give: in a folder 2755 that only its owner adds files to, its
// databases 0664, the owner opens them all; in a folder 2775 with one database 0644 (the first
// member's alone) among 0664 ones, the first member opens that one.
TEST_F(SharedDataEnvironment, AMemberWritesEveryDatabaseHeMayWhileAnotherHoldsTheFolder) {
    const struct {
        const char* Name;
        mode_t Folder;
        bool OneHisAlone;  // the first database by name (all its files) is the first member's, 0644
    } cases[] = {
        {"a set-group-id folder 2755 that only its owner adds files to", 02755, false},
        {"a set-group-id folder 2775 with one database 0644 among 0664 ones", 02775, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(MakeSharedEnvironment());
        const auto databases = DatabasesOf(Project);
        ASSERT_GT(databases.size(), 1u);
        const std::string alone = databases.front().first.substr(0, databases.front().first.size() - 1);
        for (const auto& e : fs::directory_iterator(Project)) {
            const bool his = c.OneHisAlone && e.path().filename().string().starts_with(alone);
            const uid_t owner = his || !c.OneHisAlone ? kFirst.Uid : 0;
            ASSERT_EQ(chown(e.path().c_str(), owner, kSharedGroup), 0) << e.path();
            ASSERT_EQ(chmod(e.path().c_str(), his ? 0644 : 0664), 0) << e.path();
        }
        ASSERT_EQ(chown(Project.c_str(), kFirst.Uid, kSharedGroup), 0);
        ASSERT_EQ(chmod(Project.c_str(), c.Folder), 0);
        auto held = databases;
        if (c.OneHisAlone) held.resize(1);

        // The first member holds his databases open (in the folder 2755 only he can add their lock
        // files), with the folder's control file and marker, until the other member is done.
        const THeldFolder folder = HoldWhileAMemberWrites(kFirst, kSecond, held);
        EXPECT_EQ(folder.Holder.Status, 0) << folder.Holder.Out;
        ASSERT_TRUE(folder.Held) << folder.Holder.Out;
        EXPECT_EQ(folder.Control, (TAccess{kSharedGroup, 0664}));
        EXPECT_EQ(folder.Exclusive, (TAccess{kSharedGroup, 0664}));
        EXPECT_EQ(folder.Member.Status, 0) << folder.Member.Out;
    }
}

// The folder's control file and marker give nobody a bit that no database of the folder gives, and
// their group's bits come from the databases of that group alone: in a set-group-id folder of the
// shared group whose first database that group may only read, and whose other databases another
// group may write, they are the other group's, 0660; beside the shared group's databases 0660, a
// stray file 0666 that is no database gives every user nothing. So they are when the holder makes
// them, and when he finds them of his own with fewer bits (made before, or left by a crash) and
// widens them; each time a member of the group that may write the databases writes every one he may
// and opens the marker while the holder holds them.
TEST_F(SharedDataEnvironment, TheFoldersCompanionsGiveOnlyWhatItsDatabasesGive) {
    const struct {
        const char* Name;
        // The environment the other group's, but for the first database by name, the shared group's
        // 0640, in the shared group's folder.
        bool TwoGroups;
        TUser Holder, Member;
        TAccess Made;
    } cases[] = {
        {"databases of two groups, the folder's only reading", true, kThird, kFourth, {kOtherGroup, 0660}},
        {"a stray file every user may write beside the databases", false, kFirst, kSecond, {kSharedGroup, 0660}},
    };
    for (const auto& c : cases) {
        for (const bool found : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (found ? ", found with fewer bits" : ", made"));
            ASSERT_NO_FATAL_FAILURE(MakeSharedEnvironment(c.TwoGroups ? kOtherGroup : kSharedGroup));
            TFolderDatabases held = DatabasesOf(Project);
            ASSERT_GT(held.size(), 1u);
            if (c.TwoGroups) {
                const std::string reading = held.front().first.substr(0, held.front().first.size() - 1);
                held.erase(held.begin());
                for (const auto& e : fs::directory_iterator(Project)) {
                    if (!e.path().filename().string().starts_with(reading)) continue;
                    ASSERT_EQ(chown(e.path().c_str(), 0, kSharedGroup), 0) << e.path();
                    ASSERT_EQ(chmod(e.path().c_str(), 0640), 0) << e.path();
                }
            } else {
                const std::string stray = Project + "OLD.YZ0";
                std::ofstream(stray) << "old";
                ASSERT_EQ(chown(stray.c_str(), 0, kSharedGroup), 0);
                ASSERT_EQ(chmod(stray.c_str(), 0666), 0);
            }
            ASSERT_EQ(chown(Project.c_str(), c.Holder.Uid, kSharedGroup), 0);
            ASSERT_EQ(chmod(Project.c_str(), 02775), 0);
            if (found) {
                for (const std::string& file : {Project + "DATA.YDC", Project + kExclusiveFileName}) {
                    std::ofstream(file).close();
                    ASSERT_EQ(chown(file.c_str(), c.Holder.Uid, c.Made.Group), 0) << file;
                    ASSERT_EQ(chmod(file.c_str(), 0640), 0) << file;
                }
            }

            const THeldFolder folder = HoldWhileAMemberWrites(c.Holder, c.Member, held);
            EXPECT_EQ(folder.Holder.Status, 0) << folder.Holder.Out;
            ASSERT_TRUE(folder.Held) << folder.Holder.Out;
            EXPECT_EQ(folder.Control, c.Made);
            EXPECT_EQ(folder.Exclusive, c.Made);
            EXPECT_EQ(folder.Member.Status, 0) << folder.Member.Out;
        }
    }
}

// In a user namespace that maps only root's ids (a rootless container, a share with another id
// mapping) the environment's group shows as the overflow group, which no process there can give
// (fchown answers EINVAL): what it makes keeps its own group, and the open of every database (its
// lock file and the folder's control file made), a rebuild and the settings saves go on.
TEST_F(SharedDataEnvironment, WhereTheFilesGroupIsNotMappedTheWorkGoesOn) {
    ASSERT_EQ(Program(nullptr, {"--in", Env}).Status, 0);
    std::ofstream(SysDir + "Y_System.ini", std::ios::binary) << "[Globals]\r\nConfigTyp=Sys\r\n";
    fs::create_directories(Env + kSharedUserFolder);
    std::ofstream(Env + kSharedUserFolder + "Y_User.ini", std::ios::binary) << "[Globals]\r\nConfigTyp=User\r\n";
    ASSERT_NO_FATAL_FAILURE(ShareWithTheGroup());

    const TRun worked = As(
        nullptr,
        [this] {
            // The files' group shows as the overflow group.
            struct stat data {};
            std::ifstream overflow("/proc/sys/kernel/overflowgid");
            gid_t overflowGid = 0;
            overflow >> overflowGid;
            if (stat((Project + "DB_Texte.YC0").c_str(), &data) != 0 || data.st_gid != overflowGid) {
                std::cout << "the files' group is not the overflow group " << overflowGid << "\n";
                return 1;
            }
            SetCommandLine({"shared_environment_test"});
            TLibraryHost library;
            int failed = WriteEveryDatabase(Project, false);
            SystemInfo()->SystemConfig()->Save(dkSys);
            failed += LoadAndSaveUserSettings("", "saved");
            return failed == 0 ? 0 : 1;
        },
        true);
    if (worked.Status == kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made here";
    EXPECT_EQ(worked.Status, 0) << worked.Out;
    const TRun rebuilt = Program(nullptr, {"rebuild", Project}, true);
    EXPECT_EQ(rebuilt.Status, 0) << rebuilt.Out;
    EXPECT_NE(rebuilt.Out.find("DB_Texte.YC: rebuilt"), std::string::npos) << rebuilt.Out;
    // The settings files the saves put in place are the writer's (root's group, 0).
    for (const std::string& file : {SysDir + "Y_System.ini", Env + kSharedUserFolder + "Y_User.ini"}) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(AccessOf(st), (TAccess{0, 0660})) << file;
    }
    std::ifstream user(Env + kSharedUserFolder + "Y_User.ini", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(user)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("cdrDatei=saved"), std::string::npos) << text;
}

// A member of the group plants a symbolic link in the shared project folder under the name of a
// file the library makes, writes or widens there, pointing at a file of another member that only he
// may read and write. That member's next open of every database (with the folder's marker), check,
// rebuild and dump leave the file as it was, bytes and bits: a link under the name of a file the
// library removes anyway (the control file, the marker, a lock file, the temporary database's files)
// goes, and one under the name of a key file is replaced by the key file the open's repair makes, and
// the work goes on; one under the name of the rebuild log, which the library keeps, is refused and
// stays, and the run says so.
TEST_F(SharedDataEnvironment, ALinkPlantedInTheFolderIsNeverFollowed) {
    ASSERT_NO_FATAL_FAILURE(MakeSharedEnvironment());
    ASSERT_TRUE(fs::exists(Project + "DB_Texte.YC0"));
    // The first member's own file, in a folder of his own.
    const std::string own = Root + "own/";
    fs::create_directories(own);
    ASSERT_EQ(chown(own.c_str(), kFirst.Uid, kFirst.Gid), 0);
    ASSERT_EQ(chmod(own.c_str(), 0700), 0);
    const std::string secret = own + "secret";
    const std::string bytes = "twenty-four bytes of his";
    const struct {
        const char* Name;  // planted in the project folder
        bool Said;         // the run says that a link stands under the name
    } cases[] = {
        {"DATA.YDC", false},      {"DATA.EXC", false},    {"DB_Texte.YC2", false}, {"DB_TEMP.YC0", false},
        {"DB_TEMP.YC1", false},   {"DB_TEMP.YC2", false}, {"DB_TEMP.YCK", false},  {"DB_Texte.YC1", false},
        {"Rebuild.log", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string link = Project + c.Name;
        {
            std::ofstream(secret, std::ios::binary | std::ios::trunc) << bytes;
        }
        ASSERT_EQ(chown(secret.c_str(), kFirst.Uid, kFirst.Gid), 0);
        ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
        std::error_code ec;
        const bool aside = fs::exists(link, ec) && !fs::is_symlink(link, ec);
        if (aside) fs::rename(link, Root + "aside");
        fs::create_symlink(secret, link);
        ASSERT_EQ(lchown(link.c_str(), kSecond.Uid, kSharedGroup), 0);

        std::string said;
        const TRun opened = As(&kFirst, [this] {
            SetCommandLine({"shared_environment_test"});
            TLibraryHost library;
            int failed = WriteEveryDatabase(Project, false);
            SystemInfo()->MachineConfig()->SetObjektDirectory(Project);
            TExclusive marker;
            if (!marker.IsExclusive()) {
                std::cout << "the folder is not his alone\n";
                ++failed;
            }
            return failed == 0 ? 0 : 1;
        });
        said += opened.Out;
        const TRun checked = Program(&kFirst, {"check", Project});
        said += checked.Out;
        const TRun rebuilt = Program(&kFirst, {"rebuild", Project});
        said += rebuilt.Out;
        const TRun dumped = Program(&kFirst, {"dump", Project, "A", "C"});
        said += dumped.Out;
        if (!c.Said) {
            EXPECT_EQ(opened.Status, 0) << opened.Out;
            EXPECT_EQ(checked.Status, 0) << checked.Out;
            EXPECT_EQ(rebuilt.Status, 0) << rebuilt.Out;
            EXPECT_EQ(dumped.Status, 0) << dumped.Out;
        } else {
            EXPECT_NE(said.find("symbolic link"), std::string::npos) << said;
        }

        EXPECT_EQ(fs::is_symlink(link, ec), c.Said) << said;
        struct stat st {};
        ASSERT_EQ(stat(secret.c_str(), &st), 0);
        EXPECT_EQ(AccessOf(st), (TAccess{kFirst.Gid, 0600})) << said;
        std::ifstream in(secret, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes) << said;

        fs::remove(link, ec);
        if (aside) fs::rename(Root + "aside", link);
    }
}

// A number drawn first, then every settings kind (system, machine, user) loaded and saved with
// `written` in one of its values, and a file made in the user's temporary folder: the load must find
// `expected` (unless empty), which the other user saved. Each step is taken whether the one before
// failed or not. The number on the last line, what failed on the lines before.
int DrawAndSaveEverySettingsKind(const std::string& expected, const std::string& written) {
    SetCommandLine({"shared_environment_test"});
    TLibraryHost library;
    int failed = 0;
    const auto step = [&failed](const char* what, const std::function<bool()>& body) {
        try {
            if (body()) return;
        } catch (const std::exception& e) {
            std::cout << what << ": " << e.what() << "\n";
        }
        ++failed;
    };
    const auto found = [&expected](const char* what, const std::string& value, const std::string& wanted) {
        if (expected.empty() || value == wanted) return true;
        std::cout << "the " << what << " settings hold \"" << value << "\", not \"" << wanted << "\"\n";
        return false;
    };
    TSysConfig& system = *SystemInfo()->SystemConfig();
    int32_t number = 0;
    step("the draw", [&] {
        number = system.NextProjektCounter();
        return true;
    });
    step("the system settings", [&] {
        system.Load(dkSys);
        const bool read = found("system", system.Absender, expected);
        system.Absender = written;
        system.Save(dkSys);
        return read;
    });
    step("the machine settings", [&] {
        TMachineConfig& machine = *SystemInfo()->MachineConfig();
        machine.Load(dkMachine);
        const bool read = found("machine", machine.PictureDirectory, "/pictures/" + expected + "/");
        machine.PictureDirectory = "/pictures/" + written + "/";
        machine.Save(dkMachine);
        return read;
    });
    step("the user settings", [&] { return LoadAndSaveUserSettings(expected, written) == 0; });
    step("the user's temporary folder", [&] {
        const std::string file = GetUserTempDirectory() + "/" + written + ".tmp";
        if (std::ofstream(file) << written) return fs::remove(file);
        std::cout << file << " cannot be made\n";
        return false;
    });
    std::cout << number << "\n";
    return failed == 0 ? 0 : 1;
}

// In an environment without settings files whose folders are the group's but not set-group-id
// (0775), what the first user's draw and saves make (the counter's lock and the system file, the
// machine settings' folders and file, the shared user's folders and file) takes the group of the
// folder it is made in, and the lock the bits of the system file it serves; the second user then
// draws the next number and loads and saves every settings kind, and so does the first after him.
TEST_F(SharedDataEnvironment, WhatTheFirstUserMakesTheOtherUses) {
    ASSERT_EQ(Program(nullptr, {"--in", Env}).Status, 0);
    const std::string system = Env + "NIM/SYSTEM/";
    for (const std::string& made :
         {SysDir + "Y_System.ini", SysDir + kSystemLockFile, system + "MACHINE", system + "USER"})
        ASSERT_FALSE(fs::exists(made)) << made;
    ASSERT_NO_FATAL_FAILURE(ShareWithTheGroup());

    const TRun first = As(&kFirst, [] { return DrawAndSaveEverySettingsKind("", "first"); });
    ASSERT_EQ(first.Status, 0) << first.Out;
    const TRun second = As(&kSecond, [] { return DrawAndSaveEverySettingsKind("first", "second"); });
    EXPECT_EQ(second.Status, 0) << second.Out;
    EXPECT_EQ(LastNumber(second.Out), LastNumber(first.Out) + 1) << first.Out << second.Out;
    const TRun third = As(&kFirst, [] { return DrawAndSaveEverySettingsKind("second", "third"); });
    EXPECT_EQ(third.Status, 0) << third.Out;

    const std::map<std::string, TAccess> expected = {
        {SysDir + kSystemLockFile, {kSharedGroup, 0660}},
        {SysDir + "Y_System.ini", {kSharedGroup, 0660}},
        {system + "MACHINE", {kSharedGroup, 0775}},
        {system + "USER", {kSharedGroup, 0775}},
        {Env + kSharedUserFolder + "Y_User.ini", {kSharedGroup, 0660}},
    };
    for (const auto& [path, access] : expected) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(AccessOf(st), access) << path;
    }
    // Whatever else was made below the system folder takes the group too (the machine's folder and
    // file, the shared user's folder and its temporary folder).
    for (const auto& e : fs::recursive_directory_iterator(system)) {
        struct stat st {};
        ASSERT_EQ(lstat(e.path().c_str(), &st), 0) << e.path();
        EXPECT_EQ(st.st_gid, kSharedGroup) << e.path();
    }
}

}  // namespace
