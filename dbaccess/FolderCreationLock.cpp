#include "dbaccess/FolderCreationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

namespace {

// How often this process holds each folder's lock.
std::unordered_map<std::string, int>& Held() {
    static std::unordered_map<std::string, int> held;
    return held;
}

}  // namespace

TFolderCreationLock::TFolderCreationLock(const std::string& folder) : FFolder(folder) {
    if (Held()[FFolder]++ > 0) return;
    FFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0) return;  // without the folder the open fails on its own
    while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

TFolderCreationLock::~TFolderCreationLock() {
    if (FFd >= 0) ::close(FFd);
    if (--Held()[FFolder] == 0) Held().erase(FFolder);
}
