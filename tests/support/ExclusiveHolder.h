#pragma once
// Another process that holds a file open without sharing (as Windows' share mode 0) until the
// object goes; tests use it for "file in use by another program".

#include "platform/shared_file.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& path) {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            DWORD err = 0;
            int fd = OpenSharedFile(path, FileAccess::ReadWrite, FileShare::None, FileDisposition::OpenExisting, err);
            char c = fd >= 0 ? 'y' : 'n';
            (void)!write(up[1], &c, 1);
            (void)!read(down[0], &c, 1);
            _exit(0);
        }
        char c = 0;
        (void)!read(up[0], &c, 1);
        Holding = c == 'y';
        FRelease = down[1];
        close(up[0]);
        close(up[1]);
        close(down[0]);
    }
    ~ExclusiveHolder() {
        (void)!write(FRelease, "x", 1);
        close(FRelease);
        waitpid(FPid, nullptr, 0);
    }
    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;

    bool Holding = false;  // the other process has the file open

private:
    pid_t FPid = -1;
    int FRelease = -1;
};

}  // namespace testsupport
