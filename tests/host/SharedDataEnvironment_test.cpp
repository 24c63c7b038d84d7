// Two users of one group share a data environment that the example program made: its folders
// belong to the group (0775, not set-group-id) and its files may be read and written by the group
// (0660); each user has a primary group of his own, the shared one as a second, and umask 002. The
// first rebuilds, checks and converts the project's data folder, saves the system and the project
// settings and draws a project number; the second then opens and writes every database of the
// folder, loads both settings and draws the next number. Every file keeps its group and permission
// bits, and a lock file either of them makes takes those of the file it serves (the folder's control
// file those of the folder). Becoming other users takes root: the test is skipped otherwise.

#include "support/OlderFormat.h"

#include "config/c_ProjectManager.h"
#include "config/c_SysConfig.h"
#include "config/c_SystemInfo.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/std_db.h"
#include "dbaccess/tb_Info.h"
#include "foundation/YGlobals.h"
#include "host/DataModelTypes.h"
#include "host/LibraryHost.h"
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
constexpr gid_t kSharedGroup = 64100;
struct TUser {
    uid_t Uid;
    gid_t Gid;  // his own primary group
};
constexpr TUser kFirst{64101, 64101}, kSecond{64102, 64102};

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
    // own group, then the shared one; umask 002), or as root without one, with the environment's
    // folders. `body` answers the exit status or replaces the process.
    TRun As(const TUser* user, const std::function<int()>& body) {
        int pipe[2];
        if (::pipe(pipe) != 0) return {};
        std::cout.flush();
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            dup2(pipe[1], 1);
            dup2(pipe[1], 2);
            close(pipe[0]);
            close(pipe[1]);
            if (user) {
                const gid_t groups[] = {user->Gid, kSharedGroup};
                if (setgroups(2, groups) != 0 || setgid(user->Gid) != 0 || setuid(user->Uid) != 0) _exit(120);
            }
            umask(002);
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
        TRun run;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;) run.Out.append(buffer, static_cast<size_t>(n));
        close(pipe[0]);
        int status = 0;
        waitpid(child, &status, 0);
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        return run;
    }
    // The example program with `args` run as `user` (as root without one).
    TRun Program(const TUser* user, std::vector<std::string> args) {
        args.insert(args.begin(), Example);
        return As(user, [&args] {
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            return 127;
        });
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
    void ShareWithTheGroup() {
        ASSERT_EQ(chown(Env.c_str(), static_cast<uid_t>(-1), kSharedGroup), 0);
        ASSERT_EQ(chmod(Env.c_str(), 0775), 0);
        for (const auto& e : fs::recursive_directory_iterator(Env)) {
            ASSERT_EQ(lchown(e.path().c_str(), static_cast<uid_t>(-1), kSharedGroup), 0) << e.path();
            ASSERT_EQ(chmod(e.path().c_str(), e.is_directory() ? 0775 : 0660), 0) << e.path();
        }
    }

    std::string Root, Example, Env, Project, SysDir;
};

// The system and project settings saved, and a number drawn: its number on the last line.
int SaveSettingsAndDraw(const std::string& project) {
    SetCommandLine({"shared_environment_test"});
    TLibraryHost library;
    TSysConfig& system = *SystemInfo()->SystemConfig();
    system.Save(dkSys);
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

// Every database of `folder` opened and its info row written back; while it is open, its lock file
// must carry the data file's group and read and write bits, and the folder's control file those of
// the folder. Then both settings loaded and a number drawn: its number on the last line, what
// failed on the lines before.
int WriteEveryDatabaseLoadAndDraw(const std::string& folder) {
    SetCommandLine({"shared_environment_test"});
    TLibraryHost library;
    int failed = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string file = e.path().filename().string();
        const size_t ext = file.rfind(".Y");
        if (ext == std::string::npos || file.size() != ext + 4 || file.back() != '0') continue;
        const char letter = file[ext + 2];
        const TDataModelType* type = nullptr;
        for (const TDataModelType& t : DataModelTypes())
            if (CoNimDBType::Create(t.Kind)->GetKey() == letter) type = &t;
        if (!type) continue;
        TStdDbPtr db(new TStdDb(file.substr(0, ext), CoNimPathType::Create(' '), letter, kDataModelIndexCount,
                                kDataModelKeyLength));
        db->SetDbPath(folder);
        if (type->RecordLength > 0) db->SetDbRecLen(type->RecordLength);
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
        struct stat data {}, lock {}, control {}, parent {};
        const std::string base = folder + file.substr(0, file.size() - 1);
        if (stat((base + "0").c_str(), &data) != 0 || stat((base + "2").c_str(), &lock) != 0) {
            std::cout << file << ": no lock file while it is open\n";
            ++failed;
        } else if (lock.st_gid != data.st_gid || (lock.st_mode & 0666) != (data.st_mode & 0666)) {
            std::cout << file << ": its lock file has " << AccessOf(lock) << ", its data file " << AccessOf(data) << "\n";
            ++failed;
        }
        // The folder's control file, made by the first open, serves every database of the folder.
        if (stat((folder + "DATA.YDC").c_str(), &control) != 0 || stat(folder.c_str(), &parent) != 0) {
            std::cout << file << ": no control file while it is open\n";
            ++failed;
        } else if (control.st_gid != parent.st_gid || (control.st_mode & 07777) != (parent.st_mode & 0666)) {
            std::cout << file << ": the control file has " << AccessOf(control) << ", its folder " << AccessOf(parent)
                      << "\n";
            ++failed;
        }
    }
    TSysConfig& system = *SystemInfo()->SystemConfig();
    system.Load(dkSys);
    TProjectManager& projects = GetProjectManager();
    projects.OpenActiveProject(folder);
    TProjectInfo* active = projects.ActiveProject();
    if (!active || active->ProjectData().Description != "Gemeinsam genutzt") {
        std::cout << "the project settings the first user saved are not read\n";
        ++failed;
    }
    std::cout << system.NextProjektCounter() << "\n";
    return failed == 0 ? 0 : 1;
}

int LastNumber(const std::string& out) {
    const size_t end = out.find_last_not_of('\n');
    const size_t start = out.rfind('\n', end);
    return std::atoi(out.substr(start == std::string::npos ? 0 : start + 1).c_str());
}

TEST_F(SharedDataEnvironment, EachUserKeepsHisAccessToWhatTheOtherWrote) {
    ASSERT_EQ(Program(nullptr, {"--in", Env}).Status, 0);
    ASSERT_TRUE(fs::exists(Project + "DB_Texte.YC0"));
    // A texts database of an older format, which the check converts, and a system file to save over.
    testsupport::RewriteInOlderFormat(Project + "DB_Texte.YC0", 808);
    std::ofstream(SysDir + "Y_System.ini", std::ios::binary) << "[Globals]\r\nConfigTyp=Sys\r\n";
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

    const std::map<std::string, TAccess> after = Files();
    for (const auto& [file, access] : before) {
        const auto now = after.find(file);
        if (now == after.end()) ADD_FAILURE() << file << " is gone";
        else EXPECT_EQ(now->second, access) << file;
    }
    // The counter's lock file, made by the first user, serves the system file.
    const auto lock = after.find(SysDir + kSystemLockFile);
    ASSERT_NE(lock, after.end());
    EXPECT_EQ(lock->second, (TAccess{kSharedGroup, 0660}));
}

}  // namespace
