// Named mutexes of several users on one machine, when no runtime folder is given.
#include "platform/named_mutex.h"
#include "platform/special_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A temporary folder standing in for the machine's shared temporary folder, with no runtime
// folder in the environment; everything put back afterwards.
class WithoutRuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"NIM_TEMP_DIR", "NIM_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
            const char* v = std::getenv(name);
            Saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        std::string pattern = (fs::temp_directory_path() / "nim-mutex-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Root = pattern;
        Shared = Root + "/tmp";
        fs::create_directory(Shared);
        // Open to every user like /tmp, so that another user's process can work in it.
        ::chmod(Root.c_str(), 0755);
        ::chmod(Shared.c_str(), 01777);
        setenv("NIM_TEMP_DIR", Shared.c_str(), 1);
        unsetenv("NIM_RUNTIME_DIR");
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        for (const auto& [name, value] : Saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
    std::string OwnFolder() const { return Shared + "/nim-runtime-" + std::to_string(getuid()); }

    std::vector<std::pair<const char*, std::optional<std::string>>> Saved;
    std::string Root, Shared;
};

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

TEST_F(WithoutRuntimeFolder, EachUserGetsAPrivateFolder) {
    EXPECT_EQ(RuntimeDirectory(), OwnFolder());
    EXPECT_EQ(ModeOf(OwnFolder()) & 07777, 0700u);
    ::chmod(OwnFolder().c_str(), 0777);  // widened by hand: narrowed again
    EXPECT_EQ(RuntimeDirectory(), OwnFolder());
    EXPECT_EQ(ModeOf(OwnFolder()) & 07777, 0700u);
    EXPECT_EQ(TNamedMutex::FileNameFor("Calbry"), OwnFolder() + "/nim-mutex-Calbry");

    // A link in its place is not followed: the marks then go to the temporary folder itself.
    fs::remove_all(OwnFolder());
    fs::create_directory(Root + "/elsewhere");
    fs::create_directory_symlink(Root + "/elsewhere", OwnFolder());
    EXPECT_EQ(RuntimeDirectory(), Shared);
}

TEST_F(WithoutRuntimeFolder, AnotherUserCreatesTheSameNameAfterUs) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    {
        TNamedMutex mine;
        bool existed = true;
        ASSERT_TRUE(mine.Create("Calbry", existed));
        EXPECT_FALSE(existed);
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        TNamedMutex theirs;
        bool existed = true;
        _exit(theirs.Create("Calbry", existed) && !existed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's process could not create the mutex";
}
