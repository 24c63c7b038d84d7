#pragma once
// Steps of a test run on the small tmpfs of a TChildMounts (ChildMounts.h), which the test runs
// full: there a write answers ENOSPC, and the first access through a mapping of a page that the
// file does not store yet raises SIGBUS.

#include "ChildMounts.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <string>

namespace testsupport {

// Runs `steps` in a process forked from the test that joined the mount table of `mounts` (mounted
// already). Their answer: "" when all went as it should, else what did not; a signal that ended
// the process is added to it. The steps wait for every process they start.
inline std::string RunOnTmpfs(const TChildMounts& mounts, const std::function<std::string()>& steps) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(pipeFd[0]);
        std::string answer;
        try {
            answer = mounts.Enter() ? steps() : "could not join the mount table";
        } catch (const std::exception& e) {
            answer = std::string("exception: ") + e.what();
        }
        for (size_t done = 0; done < answer.size();) {
            const ssize_t n = ::write(pipeFd[1], answer.data() + done, answer.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) answer += " (ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return answer;
}

// Writes the file `path` until its file system has no space left; true once a write answered ENOSPC.
inline bool FillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    ssize_t n = 0;
    while ((n = ::write(fd, block.data(), block.size())) > 0 || (n < 0 && errno == EINTR)) {
    }
    const bool full = n < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

}  // namespace testsupport
