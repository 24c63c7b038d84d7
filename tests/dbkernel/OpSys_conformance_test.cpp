// Moving files that are open, as the Windows move refuses it.

#include "dbkernel/Files.h"
#include "dbkernel/OpSys.h"
#include "platform/win_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Holds the source open under three sharing modes in turn and expects the move to be refused each
// time, with the file left in place and no target created. Permission to share reading or writing
// is therefore not enough for a move.
TEST(OpSysConformance, MoveOfAFileOpenElsewhereIsASharingViolation) {
    const fs::path dir = fs::temp_directory_path() / ("opsys_move_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string name = (dir / "rebuilt.Y11").string(), target = (dir / "LV.Y11").string();
    std::ofstream(name) << "keys";
    for (int flags : {kOpenSharedRead, kOpenSharedWrite, kOpenExclusiveWrite}) {
        SCOPED_TRACE(flags);
        TOSHandle h = kNoFileHandle;
        int error = 0;
        ASSERT_EQ(OsOpenFile(name, h, error, flags), 0);
        EXPECT_EQ(FilesMove(name, target), ERROR_SHARING_VIOLATION);
        pid_t pid = fork();  // the same from another process
        // The child reports the move's result as its exit status and leaves through _exit, so it
        // runs no exit handlers or buffered output of the test program it was copied from. The
        // parent keeps its handle open until the child has ended.
        if (pid == 0) _exit(OsMoveFile(name, target));
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(fs::exists(name));
        EXPECT_FALSE(fs::exists(target));
        OsCloseFile(h);
    }
    // With the last handle closed the same move succeeds, which shows that the open handle alone
    // caused the refusals.
    EXPECT_EQ(FilesMove(name, target), 0);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(FilesMove((dir / "missing").string(), (dir / "other").string()), ERROR_FILE_NOT_FOUND);
    fs::remove_all(dir);
}

// Tells two failures apart: a missing file in an existing folder, and a path whose folder is
// missing. Opening, creating, deleting and moving must all report the second one alike.
TEST(OpSysConformance, AMissingFolderIsPathNotFound) {
    const fs::path dir = fs::temp_directory_path() / ("opsys_path_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Case {
        std::string name;
        int expected;
    } cases[] = {
        {(dir / "missing.Y10").string(), ERROR_FILE_NOT_FOUND},
        {(dir / "nofolder" / "missing.Y10").string(), ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        TOSHandle h = kNoFileHandle;
        int error = 0;
        EXPECT_EQ(OsOpenFile(c.name, h, error, kOpenSharedWrite), -1);
        EXPECT_EQ(error, c.expected) << c.name;
    }
    TOSHandle h = kNoFileHandle;
    int error = 0;
    EXPECT_EQ(OsCreateFile(cases[1].name, h, error), -1);
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    // Deleting returns just -1 and leaves the reason in GetLastError, while FilesMove below
    // returns the error code itself.
    EXPECT_EQ(OsDeleteFile(cases[1].name), -1);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FilesMove(cases[1].name, (dir / "other").string()), ERROR_PATH_NOT_FOUND);
    fs::remove_all(dir);
}
