/*
 * Checks that TSettingsFileLock turns reading, changing and replacing an INI file into one step
 * that other processes cannot break into. Children draw numbers from a counter in the file while
 * another child rewrites it at changing lengths; the numbers reach the parent through pipes, where
 * it looks for duplicates and gaps. One lock object has to live from ReadText through Replace, or
 * two processes could read the same number.
 */
#include "config/SettingsFileLock.h"
#include "config_test_support.h"

#include "foundation/LockingStream.h"
#include "foundation/YGlobals.h"
#include "platform/file_lock.h"
#include "platform/shared_file.h"

#include <charconv>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace configtest;

namespace {

class SettingsFileLockTest : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        File = Root + "/ObjectData.Ini";
        WriteFile(File, "[Counter]\r\nL=0\r\n");
    }
    std::string File;
};

int CounterOf(const std::string& text) {
    const size_t at = text.find("L=");
    // Stays -1 if no number is found. Draw then returns 0, the same as for a failed lock, and the
    // parent's check for n > 0 reports both.
    int value = -1;
    if (at != std::string::npos) std::from_chars(text.data() + at + 2, text.data() + text.size(), value);
    return value;
}

// Draws one number: read, increment, replace, all under the lock. 0 when the lock failed.
int Draw(const std::string& file) {
    TSettingsFileLock lock(file);
    if (!lock.Locked()) return 0;
    const int next = CounterOf(lock.ReadText()) + 1;
    return lock.Replace("[Counter]\r\nL=" + std::to_string(next) + "\r\n") == ERROR_SUCCESS ? next : 0;
}

TEST_F(SettingsFileLockTest, ProcessesDrawEveryNumberOnceWhileAnotherRewritesTheFile) {
    constexpr int kDrawers = 4;
    constexpr int kDraws = 150;
    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (int p = 0; p < kDrawers; ++p) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            for (int i = 0; i < kDraws; ++i) {
                const int n = Draw(File);
                if (write(fds[1], &n, sizeof n) != sizeof n) _exit(2);
            }
            _exit(0);
        }
        // The parent sees the end of a pipe only when no write end is open any more. Closing it
        // before the next fork also keeps later children from inheriting it.
        close(fds[1]);
        children.push_back(pid);
        pipes.push_back(fds[0]);
    }
    // A writer that replaces the file with a longer text and back, keeping the number it finds.
    const pid_t saver = fork();
    if (saver == 0) {
        for (int i = 0; i < 100; ++i) {
            TSettingsFileLock lock(File);
            if (!lock.Locked()) _exit(3);
            const std::string text = lock.ReadText();
            // Alternating lengths show whether a shorter text leaves remains of the longer one
            // behind.
            const std::string padding = i % 2 ? std::string(300, ';') + "\r\n" : "";
            if (lock.Replace("[Common]\r\n" + padding + "[Counter]\r\nL=" + std::to_string(CounterOf(text)) + "\r\n"))
                _exit(4);
        }
        _exit(0);
    }
    children.push_back(saver);

    std::set<int> numbers;
    for (int fd : pipes) {
        int n = 0;
        while (read(fd, &n, sizeof n) == sizeof n) {
            EXPECT_GT(n, 0);
            EXPECT_TRUE(numbers.insert(n).second) << "number " << n << " drawn twice";
        }
        close(fd);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // 600 different numbers above zero with 600 as the highest means 1 to 600 without a gap.
    EXPECT_EQ(numbers.size(), size_t{kDrawers * kDraws});
    EXPECT_EQ(*numbers.rbegin(), kDrawers * kDraws);
    EXPECT_EQ(CounterOf(ReadFile(File)), kDrawers * kDraws);
}

TEST_F(SettingsFileLockTest, ReportsAMissingFileAndALockHeldElsewhere) {
    {
        TSettingsFileLock lock(Root + "/fehlt.ini");
        EXPECT_FALSE(lock.Locked());
        EXPECT_EQ(lock.Error(), DWORD{ERROR_FILE_NOT_FOUND});
        EXPECT_NE(lock.Replace("x"), DWORD{ERROR_SUCCESS});
        EXPECT_FALSE(std::filesystem::exists(Root + "/fehlt.ini"));
    }
    // These settings apply to the whole process and are put back below for later tests.
    const TLockStreamTimings saved = LockStreamTimings;
    LockStreamTimings = {1, 0, 20, 1};
    SilentLockFailure = true;
    // The rival lock is held by this same process through a second descriptor. Classic POSIX
    // record locks would not conflict there, so the lock must belong to the open file, not to the
    // process.
    const int other = open(File.c_str(), O_RDWR);
    ASSERT_EQ(LockFileRange(other, 0, 1), DWORD{ERROR_SUCCESS});  // a peer's lock on the first byte
    {
        TSettingsFileLock lock(File);
        EXPECT_FALSE(lock.Locked());
        EXPECT_EQ(lock.Error(), DWORD{ERROR_LOCK_VIOLATION});
        EXPECT_NE(lock.Replace("[Counter]\r\nL=9\r\n"), DWORD{ERROR_SUCCESS});
    }
    // The refused Replace must not have touched the file.
    EXPECT_EQ(ReadFile(File), "[Counter]\r\nL=0\r\n");
    UnlockFileRange(other, 0, 1);
    close(other);
    SilentLockFailure = false;
    LockStreamTimings = saved;

    // An empty file is locked too.
    WriteFile(File, "");
    // The locked byte 0 lies beyond the end of an empty file, and the peer must still be turned
    // away.
    TSettingsFileLock first(File);
    ASSERT_TRUE(first.Locked());
    const int peer = open(File.c_str(), O_RDWR);
    EXPECT_EQ(LockFileRange(peer, 0, 1), DWORD{ERROR_LOCK_VIOLATION});
    close(peer);
}

}  // namespace
