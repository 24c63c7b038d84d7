#pragma once
// A child process with a mount table of its own, in which the test mounts a small tmpfs on a
// folder of its own when it asks: the kernel's change report of a mount table, seen from the
// parent through /proc/<child>/mountinfo, without touching the machine's mounts. Needs root
// (CAP_SYS_ADMIN); Started() tells whether the child got its own table. The child does nothing
// but system calls, so it may be forked from a process that runs threads. A process forked from
// the test joins the child's table (Enter) to use the tmpfs.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TChildMounts {
public:
    // `size`: the tmpfs's size option.
    explicit TChildMounts(const std::string& size = "64k") : FOptions("size=" + size) {
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-mounts-XXXXXX").string();
        if (!::mkdtemp(pattern.data()) || ::pipe(FToChild) != 0 || ::pipe(FFromChild) != 0) return;
        FFolder = pattern;
        FPid = ::fork();
        if (FPid == 0) RunChild();
        ::close(FToChild[0]);
        ::close(FFromChild[1]);
        char step = 0;
        FStarted = FPid > 0 && ::read(FFromChild[0], &step, 1) == 1 && step == 'r';
    }
    ~TChildMounts() {
        ::close(FToChild[1]);  // the child's last read ends
        ::close(FFromChild[0]);
        if (FPid > 0) ::waitpid(FPid, nullptr, 0);
        if (!FFolder.empty()) std::filesystem::remove(FFolder);  // its mount went with the child
    }
    TChildMounts(const TChildMounts&) = delete;
    TChildMounts& operator=(const TChildMounts&) = delete;

    bool Started() const { return FStarted; }
    // The child's mount table.
    std::string Table() const { return "/proc/" + std::to_string(FPid) + "/mountinfo"; }
    // The folder on which the tmpfs lies in the child's table.
    const std::string& Folder() const { return FFolder; }
    // Joins the child's mount table; for a forked process that runs no threads.
    bool Enter() const {
        const int fd = ::open(("/proc/" + std::to_string(FPid) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
        const bool joined = fd >= 0 && ::setns(fd, CLONE_NEWNS) == 0;
        if (fd >= 0) ::close(fd);
        return joined;
    }
    // Mounts the tmpfs in the child; true once it is mounted.
    bool Mount() {
        char step = 'm';
        return ::write(FToChild[1], &step, 1) == 1 && ::read(FFromChild[0], &step, 1) == 1 && step == 'm';
    }

private:
    [[noreturn]] void RunChild() {
        ::close(FToChild[1]);
        ::close(FFromChild[0]);
        const bool own =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        char step = own ? 'r' : 'n';
        if (::write(FFromChild[1], &step, 1) != 1 || !own) ::_exit(0);
        while (::read(FToChild[0], &step, 1) == 1) {
            step = ::mount("none", FFolder.c_str(), "tmpfs", 0, FOptions.c_str()) == 0 ? 'm' : 'f';
            if (::write(FFromChild[1], &step, 1) != 1) ::_exit(1);
        }
        ::_exit(0);
    }

    std::string FOptions;  // made before the fork: the child only makes system calls
    std::string FFolder;
    int FToChild[2] = {-1, -1};
    int FFromChild[2] = {-1, -1};
    pid_t FPid = -1;
    bool FStarted = false;
};
