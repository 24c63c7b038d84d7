/*
 * Checks the temp folder that the configuration makes for the user when it starts and removes in
 * ResetConfiguration(). The tests prepare the folder or the edition first where needed, start the
 * configuration through User() or SystemInfo(), and then look at the path, its mode and what is
 * left after the reset.
 */
#include "config_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace configtest;

namespace {

class UserTemp : public ConfigEnvironment {
protected:
    std::string TempFolder(const std::string& name = "NIM") const {
        // The effective user id is part of the name, so user 1000 gets "~NIM-1000/".
        return Root + "/temp/~" + name + "-" + std::to_string(geteuid()) + "/";
    }
    TUserConfig* User() {
        UseCommandLinePath(SystemPath);
        return SystemInfo()->FSyskonUser();
    }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        // lstat() does not follow a link, and the mask 07777 also shows the setuid, setgid and
        // sticky bits.
        lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

}  // namespace

TEST_F(UserTemp, FolderIsTheUsersOwnAndGoesAtTheEnd) {
    TUserConfig* user = User();
    EXPECT_EQ(user->TempDir(), TempFolder());
    EXPECT_EQ(Mode(TempFolder()), 0700u);
    WriteFile(TempFolder() + "sub/work.tmp", "x");
    ResetConfiguration();
    EXPECT_FALSE(std::filesystem::exists(TempFolder()));
}

TEST_F(UserTemp, EditionNamesTheFolder) {
    // Must come before User(), which already makes the folder.
    EditionInfo->Oem = "Acme";
    EXPECT_EQ(User()->TempDir(), TempFolder("Acme"));
}

TEST_F(UserTemp, FolderOpenToOthersIsClosed) {
    std::filesystem::create_directories(TempFolder());
    chmod(TempFolder().c_str(), 0777);
    User();
    EXPECT_EQ(Mode(TempFolder()), 0700u);
}

TEST_F(UserTemp, PlantedLinkIsNeitherUsedNorFollowed) {
    const std::string victim = Root + "/victim/";
    WriteFile(victim + "keep.txt", "precious");
    std::filesystem::create_directories(Root + "/temp");
    // The trailing slash is cut off, because with it the path would mean the link's target and not
    // the link.
    std::filesystem::create_directory_symlink(victim, TempFolder().substr(0, TempFolder().size() - 1));
    EXPECT_THROW(User(), ENimConfigError);
    ResetConfiguration();
    EXPECT_EQ(ReadFile(victim + "keep.txt"), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(TempFolder().substr(0, TempFolder().size() - 1)));
}

TEST_F(UserTemp, LinkInsideTheFolderIsRemovedWithoutItsTarget) {
    const std::string victim = Root + "/victim/";
    WriteFile(victim + "keep.txt", "precious");
    TUserConfig* user = User();
    std::filesystem::create_directory_symlink(victim, user->TempDir() + "link");
    ResetConfiguration();
    EXPECT_FALSE(std::filesystem::exists(TempFolder()));
    EXPECT_EQ(ReadFile(victim + "keep.txt"), "precious");
}

TEST_F(UserTemp, FolderOfAnotherUserIsRefusedAndKept) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    std::filesystem::create_directories(TempFolder());
    WriteFile(TempFolder() + "theirs.txt", "x");
    ASSERT_EQ(chown(TempFolder().c_str(), 12345, 12345), 0);
    EXPECT_THROW(User(), ENimConfigError);
    // The reset after a refused start must leave the foreign folder alone too.
    ResetConfiguration();
    EXPECT_TRUE(std::filesystem::exists(TempFolder() + "theirs.txt"));
}

TEST_F(UserTemp, SecondInstanceLeavesTheFolder) {
    // With this switch the reset keeps the folder.
    SetCommandLine({"prog", "SYSKONPFAD=" + SystemPath, "-skipinstancecheck"});
    SystemInfo();
    ResetConfiguration();
    EXPECT_TRUE(std::filesystem::is_directory(TempFolder()));
}
