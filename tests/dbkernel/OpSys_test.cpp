/*
 * Checks the file layer against real files: counted reads and writes, sharing between processes,
 * byte-range locks, moves and deletions, settings read from an INI file, and a few small helpers.
 * The fixture gives each test a fresh folder and a file path in it, and each test creates the file
 * itself if it needs one. Failures show up in three ways, as -1 with an error argument, as -1 with
 * GetLastError, or as a returned error code, and the tests pin down which call uses which.
 */
#include "dbkernel/Files.h"
#include "dbkernel/OpSys.h"
#include "platform/win_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process id in the folder name keeps test programs running at the same time apart. SetUp only
// composes the file path, so a test may also start from a file that doesn't exist.
class OpSysTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("opsys_" + std::to_string(getpid()));
        fs::create_directories(dir);
        name = (dir / "db.Y10").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string name;
};

}  // namespace

// Follows one file position through the calls: 4000 bytes are written, the file is cut at 1000,
// and a step back of 10 from the end leaves exactly 10 bytes for a read that asks for 16.
TEST_F(OpSysTest, CountedReadsWritesSeeksAndCutting) {
    TOSHandle h = kNoFileHandle;
    int error = -1;
    ASSERT_EQ(OsCreateFile(name, h, error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_GT(h, 2);
    std::string block(4000, 'x');
    EXPECT_EQ(OsWrite(h, block.data(), 4000), 4000);
    EXPECT_EQ(OsSeek(h, 1000, kSeekFromStart), 1000);
    EXPECT_EQ(OsWrite(h, nullptr, 0), 0);  // cuts at the current position
    EXPECT_EQ(fs::file_size(name), 1000u);
    EXPECT_EQ(OsSeek(h, 0, kSeekFromEnd), 1000);
    char buf[16];
    EXPECT_EQ(OsRead(h, buf, 16), -1);  // at the end: -1, not 0
    EXPECT_EQ(OsSeek(h, -10, kSeekFromCurrent), 990);
    EXPECT_EQ(OsRead(h, buf, 16), 10);  // a short read is a count
    EXPECT_EQ(OsSeek(h, -1, kSeekFromStart), -1);
    // The file is 1000 bytes long here, so 50 past its end gives 1050; a position beyond the end
    // is accepted.
    EXPECT_EQ(OsSeek(h, 50, 7), 1050);  // any other origin counts from the end
    EXPECT_EQ(OsFlushFile(h), 0);
    EXPECT_EQ(OsCloseFile(h), 0);
}

TEST_F(OpSysTest, OpenFlagsDecideAccessAndSharingAcrossProcesses) {
    std::ofstream(name) << "data";
    TOSHandle h = kNoFileHandle;
    int error = 0;
    ASSERT_EQ(OsOpenFile(name, h, error, kOpenSharedRead), 0);
    EXPECT_EQ(OsWrite(h, "x", 1), -1);  // flags $40: read only
    // The parent holds the file with the first flags while a child tries the second; expected is
    // the error the child gets, 0 when both may have it open.
    struct Case {
        int held, tried, expected;
    } cases[] = {
        {kOpenExclusiveWrite, kOpenSharedRead, 0},
        {kOpenExclusiveWrite, kOpenSharedWrite, ERROR_SHARING_VIOLATION},
        {kOpenExclusiveWrite, kOpenExclusiveWrite, ERROR_SHARING_VIOLATION},
        {kOpenSharedWrite, kOpenSharedWriteOnly, 0},
        {kOpenSharedWrite, kOpenExclusiveWrite, ERROR_SHARING_VIOLATION},
        {kOpenSharedRead, 0x10, ERROR_SHARING_VIOLATION},
    };
    // The first handle must go before the cases run, or its own sharing mode would count in each
    // of them.
    OsCloseFile(h);
    for (const Case& c : cases) {
        ASSERT_EQ(OsOpenFile(name, h, error, c.held), 0);
        pid_t pid = fork();
        if (pid == 0) {
            TOSHandle other = kNoFileHandle;
            int e = 0;
            OsOpenFile(name, other, e, c.tried);
            // The error code travels as the exit status, which carries only 8 bits; the codes
            // expected here fit.
            _exit(e);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), c.expected) << c.held << " " << c.tried;
        OsCloseFile(h);
    }
    EXPECT_EQ(OsOpenFile((dir / "none").string(), h, error, kOpenSharedRead), -1);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(OpSysTest, DeleteMoveAndLocks) {
    TOSHandle h = kNoFileHandle, other = kNoFileHandle;
    int error = 0;
    ASSERT_EQ(OsCreateFile(name, h, error), 0);
    EXPECT_EQ(OsDeleteFile(name), -1);  // open elsewhere: refused
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    OsCloseFile(h);

    ASSERT_EQ(OsOpenFile(name, h, error, kOpenSharedWrite), 0);
    ASSERT_EQ(OsOpenFile(name, other, error, kOpenSharedWrite), 0);
    // The lock ends just before byte 2048: the second handle is refused byte 2047 but gets the ten
    // bytes from 2048. The two handles conflict although one process owns both.
    EXPECT_EQ(FilesLock(h, 2048), 0);
    EXPECT_EQ(OsLockFile(other, 2047, 1), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(OsLockFile(other, 2048, 10), 0);
    EXPECT_EQ(FilesUnlock(h, 2048), 0);
    EXPECT_EQ(OsLockFileStart(other, 2048), 0);
    OsCloseFile(h);
    OsCloseFile(other);

    std::string target = (dir / "moved.Y10").string();
    std::ofstream(target) << "existing";
    // An existing target is never overwritten; the move succeeds only once the target has been
    // deleted.
    EXPECT_EQ(FilesMove(name, target), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(OsDeleteFile(target), 0);
    EXPECT_EQ(FilesMove(name, target), 0);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(OsDeleteFile(name), -1);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The INI file is looked up in the folder named by the environment variable, so the test points it
// at its own folder and removes the setting at the end.
TEST_F(OpSysTest, WorkingDirAndProfileFromTheKernelIni) {
    setenv("NIM_WINDOWS_DIR", dir.c_str(), 1);
    std::string cwd;
    OsGetWorkingDir(cwd);
    EXPECT_EQ(cwd, "ERROR/");  // no INI file
    std::ofstream(dir / "NIM_JEX.INI") << "[DEFAULTINFO]\r\nCWD=/srv/nim\r\nLONG=abcdefgh\r\n";
    OsGetWorkingDir(cwd);
    // The closing slash is added to the configured folder, as it is to the "ERROR" result.
    EXPECT_EQ(cwd, "/srv/nim/");
    std::string value;
    // The size of 5 includes room for a terminator, so 4 of the 8 characters are returned.
    EXPECT_EQ(OsGetProfileString("DEFAULTINFO", "LONG", "", value, 5, kKernelIniFile), 4);
    EXPECT_EQ(value, "abcd");
    unsetenv("NIM_WINDOWS_DIR");
}

TEST(OpSysHelpers, CompareMulDivSplitMove) {
    EXPECT_EQ(OsCompareBytes("ABC", "ABD", 3), -1);
    EXPECT_EQ(OsCompareBytes("ABC", "ABD", 2), 0);
    EXPECT_EQ(OsCompareBytes("\xFF", "A", 1), 1);  // unsigned bytes
    EXPECT_EQ(OsCompareBytes("A", "B", 0), 0);
    EXPECT_EQ(OsMulDiv(49, 45, 100), 22);
    // 113 * 45 / 100 is 50.85 and rounds to 51, where plain integer division would give 50.
    EXPECT_EQ(OsMulDiv(113, 45, 100), 51);
    EXPECT_EQ(OsMulDiv(10, 1, 4), 3);  // 2.5 rounds up
    EXPECT_EQ(OsMulDiv(1, 1, 0), -1);
    std::string path = "keep", nameOnly = "keep", ext = "keep";
    EXPECT_EQ(OsSplitFileName("", path, nameOnly, ext), -1);
    // A refused empty name leaves the output strings as they were.
    EXPECT_EQ(path, "keep");
    EXPECT_EQ(OsSplitFileName("/data/proj/LV.Y10", path, nameOnly, ext), 0);
    EXPECT_EQ(path, "/data/proj/");
    EXPECT_EQ(nameOnly, "LV");
    EXPECT_EQ(ext, ".Y10");
    char buf[] = "abcdef";
    // The source overlaps the target one byte further on; a plain forward byte copy would spread
    // the first letter and give "aaaaaf".
    OsMove(buf + 1, 4, buf);  // overlapping
    EXPECT_STREQ(buf, "aabcdf");
    uint32_t t0 = OsGetTickCount();
    usleep(20000);
    // The unsigned difference stays right even if the counter wraps, and 15 rather than 20 leaves
    // room for a coarse tick.
    EXPECT_GE(OsGetTickCount() - t0, 15u);
}
