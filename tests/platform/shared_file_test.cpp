#include "platform/file_lock.h"
#include "platform/shared_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Mode {
    FileAccess access;
    FileShare share;
};

class SharedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("shared_file_" + std::to_string(getpid()));
        fs::create_directories(dir);
        path = (dir / "data.Y10").string();
        std::ofstream(path) << "content";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs `child` in a forked process and returns its exit status.
    template <class F>
    static int InChild(F&& child) {
        pid_t pid = fork();
        if (pid == 0) _exit(child());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir;
    std::string path;
};

}  // namespace

TEST_F(SharedFileTest, WindowsSharingRulesAcrossProcesses) {
    // First open held by this process, second tried by another: the second's result.
    struct Case {
        Mode first, second;
        DWORD expected;
    } cases[] = {
        {{FileAccess::ReadWrite, FileShare::Read}, {FileAccess::Read, FileShare::ReadWrite}, ERROR_SUCCESS},
        {{FileAccess::ReadWrite, FileShare::Read}, {FileAccess::ReadWrite, FileShare::ReadWrite}, ERROR_SHARING_VIOLATION},
        {{FileAccess::ReadWrite, FileShare::Read}, {FileAccess::ReadWrite, FileShare::Read}, ERROR_SHARING_VIOLATION},
        {{FileAccess::ReadWrite, FileShare::None}, {FileAccess::Read, FileShare::ReadWrite}, ERROR_SHARING_VIOLATION},
        {{FileAccess::Read, FileShare::ReadWrite}, {FileAccess::ReadWrite, FileShare::ReadWrite}, ERROR_SUCCESS},
        // A reader that lets others only read blocks a writer that comes later...
        {{FileAccess::Read, FileShare::Read}, {FileAccess::ReadWrite, FileShare::ReadWrite}, ERROR_SHARING_VIOLATION},
        // ...and an open that denies writing fails while a writer holds the file.
        {{FileAccess::ReadWrite, FileShare::ReadWrite}, {FileAccess::ReadWrite, FileShare::Read}, ERROR_SHARING_VIOLATION},
        {{FileAccess::ReadWrite, FileShare::ReadWrite}, {FileAccess::Read, FileShare::Read}, ERROR_SHARING_VIOLATION},
        {{FileAccess::ReadWrite, FileShare::ReadWrite}, {FileAccess::ReadWrite, FileShare::ReadWrite}, ERROR_SUCCESS},
        {{FileAccess::Read, FileShare::ReadWrite}, {FileAccess::Read, FileShare::None}, ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        int fd = OpenSharedFile(path, c.first.access, c.first.share, FileDisposition::OpenExisting, error);
        ASSERT_GE(fd, 3);
        int status = InChild([&] {
            DWORD e = 0;
            int other = OpenSharedFile(path, c.second.access, c.second.share, FileDisposition::OpenExisting, e);
            if (other >= 0) close(other);
            return static_cast<int>(e);
        });
        EXPECT_EQ(status, static_cast<int>(c.expected))
            << "first " << int(c.first.access) << "/" << int(c.first.share) << " second " << int(c.second.access)
            << "/" << int(c.second.share);
        // Within the process, a second handle follows the same rules.
        DWORD e = 0;
        int same = OpenSharedFile(path, c.second.access, c.second.share, FileDisposition::OpenExisting, e);
        EXPECT_EQ(e, c.expected);
        if (same >= 0) close(same);
        close(fd);
    }
}

// A handle opened without sharing and widened afterwards lets others in as far as its new sharing
// allows, and still counts as open.
TEST_F(SharedFileTest, AWidenedHandleSharesAsIfOpenedSo) {
    struct Case {
        FileShare widened;
        Mode other;
        DWORD expected;
    } cases[] = {
        {FileShare::ReadWrite, {FileAccess::ReadWrite, FileShare::ReadWrite}, ERROR_SUCCESS},
        {FileShare::ReadWrite, {FileAccess::ReadWrite, FileShare::None}, ERROR_SHARING_VIOLATION},
        {FileShare::Read, {FileAccess::Read, FileShare::ReadWrite}, ERROR_SUCCESS},
        {FileShare::Read, {FileAccess::ReadWrite, FileShare::ReadWrite}, ERROR_SHARING_VIOLATION},
        {FileShare::None, {FileAccess::Read, FileShare::ReadWrite}, ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        int fd = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::None, FileDisposition::OpenExisting, error);
        ASSERT_GE(fd, 3);
        ASSERT_TRUE(WidenSharing(fd, c.widened));
        int status = InChild([&] {
            DWORD e = 0;
            int other = OpenSharedFile(path, c.other.access, c.other.share, FileDisposition::OpenExisting, e);
            if (other >= 0) close(other);
            return static_cast<int>(e);
        });
        EXPECT_EQ(status, static_cast<int>(c.expected)) << int(c.widened) << " " << int(c.other.access) << "/"
                                                        << int(c.other.share);
        EXPECT_EQ(DeleteUnusedFile(path), ERROR_SHARING_VIOLATION);
        close(fd);
    }
}

TEST_F(SharedFileTest, MarksAndLocksVanishWhenTheProcessEnds) {
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        DWORD e = 0;
        int fd = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::None, FileDisposition::OpenExisting, e);
        DWORD locked = LockFileRange(fd, 0, 2048);
        char ok = fd >= 0 && locked == 0 ? 'y' : 'n';
        ssize_t w = write(pipeFd[1], &ok, 1);
        (void)w;
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(pipeFd[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    DWORD error = 0;
    EXPECT_EQ(OpenSharedFile(path, FileAccess::Read, FileShare::ReadWrite, FileDisposition::OpenExisting, error), -1);
    EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DeleteUnusedFile(path), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(fs::exists(path));

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    int fd = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::OpenExisting, error);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(LockFileRange(fd, 0, 2048), ERROR_SUCCESS);
    close(fd);
    close(pipeFd[0]);
    close(pipeFd[1]);
}

TEST_F(SharedFileTest, CreateAlwaysCutsOnlyAfterTheSharingCheck) {
    DWORD error = 0;
    int reader = OpenSharedFile(path, FileAccess::Read, FileShare::ReadWrite, FileDisposition::OpenExisting, error);
    ASSERT_GE(reader, 3);
    EXPECT_EQ(OpenSharedFile(path, FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateAlways, error), -1);
    EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(fs::file_size(path), 7u);  // refused: nothing cut
    close(reader);
    int fd = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateAlways, error);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(fs::file_size(path), 0u);
    close(fd);
}

TEST_F(SharedFileTest, OpenErrorsAndGuardedDelete) {
    DWORD error = 0;
    EXPECT_EQ(OpenSharedFile((dir / "missing").string(), FileAccess::Read, FileShare::ReadWrite,
                             FileDisposition::OpenExisting, error),
              -1);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenSharedFile(dir.string(), FileAccess::Read, FileShare::ReadWrite, FileDisposition::OpenExisting, error),
              -1);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    // A name built in another letter case finds the existing file.
    int fd = OpenSharedFile((dir / "DATA.y10").string(), FileAccess::Read, FileShare::ReadWrite,
                            FileDisposition::OpenExisting, error);
    ASSERT_GE(fd, 3);
    close(fd);
    EXPECT_EQ(DeleteUnusedFile((dir / "missing").string()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeleteUnusedFile(path), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(path));
}

// A link planted under a name is never followed by an open that writes or may create, for every
// access and disposition that does: the open is refused as a link, and the link's target keeps its
// bytes. A read follows it as before. A guarded delete removes the link, never its target; a pipe is
// not opened for writing (nor does the open wait for a writer).
TEST_F(SharedFileTest, AnOpenForWritingNeverFollowsALink) {
    const std::string link = (dir / "DATA.YDC").string();
    fs::create_symlink(path, link);
    const struct {
        FileAccess Access;
        FileDisposition Disposition;
        DWORD Error;
    } writing[] = {
        {FileAccess::ReadWrite, FileDisposition::OpenExisting, ERROR_FILE_IS_LINK},
        {FileAccess::Write, FileDisposition::OpenExisting, ERROR_FILE_IS_LINK},
        {FileAccess::ReadWrite, FileDisposition::CreateAlways, ERROR_FILE_IS_LINK},
        {FileAccess::Read, FileDisposition::CreateAlways, ERROR_FILE_IS_LINK},
        {FileAccess::ReadWrite, FileDisposition::CreateNew, ERROR_FILE_EXISTS},
    };
    for (const auto& w : writing) {
        DWORD error = 0;
        EXPECT_EQ(OpenSharedFile(link, w.Access, FileShare::ReadWrite, w.Disposition, error), -1);
        EXPECT_EQ(error, w.Error) << static_cast<int>(w.Access) << " " << static_cast<int>(w.Disposition);
        EXPECT_EQ(fs::file_size(path), 7u);
        EXPECT_TRUE(fs::is_symlink(link));
    }
    EXPECT_NE(SysErrorMessage(ERROR_FILE_IS_LINK).find("symbolic link"), std::string::npos);
    DWORD error = 0;
    const int reader = OpenSharedFile(link, FileAccess::Read, FileShare::ReadWrite, FileDisposition::OpenExisting, error);
    EXPECT_GE(reader, 3);
    if (reader >= 0) close(reader);

    EXPECT_EQ(DeleteUnusedFile(link), ERROR_SUCCESS);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(path), 7u);

    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(OpenSharedFile(pipe, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::OpenExisting, error), -1);
    EXPECT_EQ(error, ERROR_NOT_REGULAR_FILE);
    EXPECT_EQ(DeleteUnusedFile(pipe), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(fs::symlink_status(pipe)));
}

TEST_F(SharedFileTest, ByteRangeLocksArePerHandleAndNeverWait) {
    DWORD error = 0;
    int a = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::OpenExisting, error);
    int b = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::OpenExisting, error);
    ASSERT_GE(a, 3);
    ASSERT_GE(b, 3);
    EXPECT_EQ(LockFileRange(a, 100, 50), ERROR_SUCCESS);
    EXPECT_EQ(LockFileRange(b, 149, 10), ERROR_LOCK_VIOLATION);  // overlaps the last byte
    EXPECT_EQ(LockFileRange(b, 150, 10), ERROR_SUCCESS);         // adjacent is free
    EXPECT_EQ(LockFileRange(b, 120, 0), ERROR_SUCCESS);          // zero length does nothing
    EXPECT_EQ(UnlockFileRange(a, 100, 50), ERROR_SUCCESS);
    EXPECT_EQ(LockFileRange(b, 100, 50), ERROR_SUCCESS);
    // Locks of the kernel's 32-bit offsets and lengths never collide with the sharing marks.
    EXPECT_EQ(LockFileRange(a, 0x7FFFFFFF, 0xFFFFFFFF), ERROR_SUCCESS);
    int c = OpenSharedFile(path, FileAccess::Read, FileShare::ReadWrite, FileDisposition::OpenExisting, error);
    EXPECT_GE(c, 3);
    close(c);
    close(a);
    close(b);
}

namespace {

// A forked process stops inside the sharing layer between its open and its marks (once) until the
// parent has done its part: the moment at which another process's delete or rename slips in.
struct OpenPause {
    int toParent[2];
    int toChild[2];
    bool armed = false;
};
OpenPause openPause;

void StopAfterOpen(int) {
    if (!openPause.armed) return;
    openPause.armed = false;
    char c = 'o';
    if (write(openPause.toParent[1], &c, 1) != 1 || read(openPause.toChild[0], &c, 1) != 1) _exit(98);
}

// Starts `child` in a forked process that stops at its first open; returns once it stands there.
template <class F>
pid_t StartStoppedAtOpen(F&& child) {
    if (pipe(openPause.toParent) != 0 || pipe(openPause.toChild) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        openPause.armed = true;
        SharedFileOpenedHook = StopAfterOpen;
        _exit(child());
    }
    // A child that ends without stopping closes the pipe: the read then fails instead of waiting.
    close(openPause.toParent[1]);
    close(openPause.toChild[0]);
    char c = 0;
    if (read(openPause.toParent[0], &c, 1) != 1) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// Lets the stopped child go on and returns its exit status.
int Resume(pid_t pid) {
    char c = 'g';
    if (write(openPause.toChild[1], &c, 1) != 1) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    close(openPause.toParent[0]);
    close(openPause.toChild[1]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SameFile(int fd, const std::string& name) {
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

}  // namespace

TEST_F(SharedFileTest, ADeleteBetweenAnotherOpenAndItsMarksLeavesNoHandleOnALostFile) {
    // What happens under the name while the opener stands between its open and its marks, after a
    // guarded delete removed the file it opened; and the opener's result.
    enum class Then { Nothing, NewFileHeldExclusively, NewFileClosed };
    struct Case {
        Then then;
        int expected;  // the opener's error, or 0 for a handle on the file the name now names
    } cases[] = {
        {Then::Nothing, ERROR_FILE_NOT_FOUND},
        {Then::NewFileHeldExclusively, ERROR_SHARING_VIOLATION},
        {Then::NewFileClosed, 0},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << "content";
        pid_t opener = StartStoppedAtOpen([&] {
            DWORD e = 0;
            int fd = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::None, FileDisposition::OpenExisting, e);
            if (fd < 0) return static_cast<int>(e);
            return SameFile(fd, path) ? 0 : 99;
        });
        ASSERT_GT(opener, 0);
        // The opener has no marks yet, so the delete goes through.
        ASSERT_EQ(DeleteUnusedFile(path), ERROR_SUCCESS);
        int held = -1;
        DWORD error = 0;
        if (c.then != Then::Nothing) {
            held = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateNew, error);
            ASSERT_GE(held, 3);
            if (c.then == Then::NewFileClosed) {
                close(held);
                held = -1;
            }
        }
        EXPECT_EQ(Resume(opener), c.expected) << "case " << static_cast<int>(c.then);
        if (held >= 0) close(held);
        fs::remove(path);
    }
}

TEST_F(SharedFileTest, AGuardedDeleteNeverRemovesAFileThatTookTheNameMeanwhile) {
    // The deleter opened the file; before its marks the file is renamed away and a new one, held
    // open by this process, takes the name.
    pid_t deleter = StartStoppedAtOpen([&] { return static_cast<int>(DeleteUnusedFile(path)); });
    ASSERT_GT(deleter, 0);
    fs::rename(path, path + ".old");
    DWORD error = 0;
    int held = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::CreateNew, error);
    ASSERT_GE(held, 3);
    EXPECT_EQ(Resume(deleter), static_cast<int>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::exists(path + ".old"));
    close(held);
}
