// A companion (a lock file, a control file) is made with the group and the read and write bits of
// what it serves, its maker's own read and write bits in any case, and only where no file has its
// name; a file replaced keeps its group and bits.

#include "platform/group_access.h"
#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class GroupAccess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "group-access-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Dir = pattern + "/";
        Served = Dir + "DB_LV.YA0";
        Companion = Dir + "DB_LV.YA2";
        std::ofstream(Served) << "data";
        OldMask = umask(022);
    }
    void TearDown() override {
        umask(OldMask);
        fs::remove_all(Dir);
    }
    static struct stat Stat(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string Dir, Served, Companion;
    mode_t OldMask = 022;
};

TEST_F(GroupAccess, ACompanionTakesTheReadAndWriteBitsOfWhatItServes) {
    const struct {
        mode_t Served, Companion;
    } cases[] = {{0660, 0660}, {0664, 0664}, {0600, 0600}, {0750, 0640}, {0444, 0644}, {0440, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Served));
        ASSERT_EQ(chmod(Served.c_str(), c.Served), 0);
        fs::remove(Companion);
        EXPECT_EQ(MakeCompanionFile(Companion, Served), 0);
        EXPECT_EQ(Stat(Companion).st_mode & 07777, c.Companion);
        EXPECT_EQ(Stat(Companion).st_size, 0);
    }
    // A file under the name stays as it is; nothing else is left in the folder.
    std::ofstream(Companion) << "held";
    ASSERT_EQ(chmod(Companion.c_str(), 0600), 0);
    EXPECT_EQ(MakeCompanionFile(Companion, Served), 0);
    EXPECT_EQ(Read(Companion), "held");
    EXPECT_EQ(Stat(Companion).st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

// The group of the served or replaced file is given where the writer may: root any group, a user
// one of his own.
TEST_F(GroupAccess, TheGroupGoesWithTheBits) {
    if (geteuid() != 0) GTEST_SKIP() << "gives the files a group of their own, which only root can";
    constexpr gid_t kGroup = 64100;
    ASSERT_EQ(chown(Served.c_str(), static_cast<uid_t>(-1), kGroup), 0);
    ASSERT_EQ(chmod(Served.c_str(), 0640), 0);
    EXPECT_EQ(MakeCompanionFile(Companion, Served), 0);
    EXPECT_EQ(ReplaceFileContent(Served, "new data"), 0u);
    for (const std::string& file : {Companion, Served}) {
        EXPECT_EQ(Stat(file).st_gid, kGroup) << file;
        EXPECT_EQ(Stat(file).st_mode & 07777, 0640u) << file;
    }
    EXPECT_EQ(Read(Served), "new data");
}

// A companion of a file not made yet takes what that file will take: the folder's group and the
// bits it is made with, less the umask, its maker's own read and write bits in any case; once the
// served file stands, its access.
TEST_F(GroupAccess, ACompanionOfAFileNotMadeYetTakesWhatThatFileWillTake) {
    constexpr gid_t kGroup = 64100;
    const bool root = geteuid() == 0;  // gives the folder a group of its own
    if (root) {
        ASSERT_EQ(chown(Dir.c_str(), static_cast<uid_t>(-1), kGroup), 0);
    }
    const std::string served = Dir + "Y_System.ini", lock = Dir + "Y_System.lck";
    const struct {
        mode_t NewBits, Companion;
    } cases[] = {{0660, 0640}, {0600, 0600}, {0666, 0644}, {0440, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.NewBits));
        fs::remove(lock);
        EXPECT_EQ(MakeCompanionFile(lock, served, c.NewBits), 0);
        EXPECT_EQ(Stat(lock).st_mode & 07777, c.Companion);
        if (root) {
            EXPECT_EQ(Stat(lock).st_gid, kGroup);
        }
    }
    fs::remove(lock);
    std::ofstream(served) << "made";
    ASSERT_EQ(chmod(served.c_str(), 0664), 0);
    EXPECT_EQ(MakeCompanionFile(lock, served, 0600), 0);
    EXPECT_EQ(Stat(lock).st_mode & 07777, 0664u);
}

// A folder made takes the group of the folder it is made in, as a set-group-id folder would give it,
// and the bits the umask leaves; one that stands is left as it is.
TEST_F(GroupAccess, FoldersTakeTheGroupOfTheFolderTheyAreMadeIn) {
    constexpr gid_t kGroup = 64100;
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(Dir.c_str(), static_cast<uid_t>(-1), kGroup), 0);
    }
    ASSERT_EQ(MakeFolders(Dir + "a/b/c/"), 0);
    for (const char* folder : {"a", "a/b", "a/b/c"}) {
        EXPECT_EQ(Stat(Dir + folder).st_mode & 07777, 0755u) << folder;
        if (root) {
            EXPECT_EQ(Stat(Dir + folder).st_gid, kGroup) << folder;
        }
    }
    ASSERT_EQ(chmod((Dir + "a/b").c_str(), 0700), 0);
    EXPECT_EQ(MakeFolders(Dir + "a/b"), 0);
    EXPECT_EQ(Stat(Dir + "a/b").st_mode & 07777, 0700u);
    // Below a set-group-id folder the new one is set-group-id too, as the system makes it.
    ASSERT_EQ(chmod((Dir + "a").c_str(), 02755), 0);
    ASSERT_EQ(MakeFolders(Dir + "a/d"), 0);
    EXPECT_EQ(Stat(Dir + "a/d").st_mode & 07777, 02755u);
    // A file in the way.
    std::ofstream(Dir + "a/file") << "x";
    EXPECT_EQ(MakeFolders(Dir + "a/file/e"), ENOTDIR);
}

}  // namespace
