#include "platform/file_system.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// f_type of file systems that more than one machine writes.
constexpr unsigned long kSharedFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2/3
    0x564C,      // NCP
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x73757245,  // Coda
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x65735546,  // FUSE (sshfs, glusterfs, ...)
    0x7461636F,  // OCFS2
    0x01161970,  // GFS2
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x13661366,  // OrangeFS
};

std::vector<std::string>& NetworkFolders() {
    static std::vector<std::string> folders;
    return folders;
}

bool BelowMarkedFolder(int fd) {
    if (NetworkFolders().empty()) return false;
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) return false;
    const std::string file(path, static_cast<size_t>(n));
    return std::any_of(NetworkFolders().begin(), NetworkFolders().end(), [&](const std::string& folder) {
        const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
        return !prefix.empty() && file.compare(0, prefix.size(), prefix) == 0;
    });
}

}  // namespace

bool OnSharedFileSystem(int fd) {
    if (BelowMarkedFolder(fd)) return true;
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return true;  // unknown: the safe answer
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
    return std::find(std::begin(kSharedFileSystems), std::end(kSharedFileSystems), type) != std::end(kSharedFileSystems);
}

void SetNetworkFolders(std::vector<std::string> folders) {
    // Compared with the real path of a file: links in a given folder are resolved.
    for (std::string& folder : folders)
        if (char* real = realpath(folder.c_str(), nullptr)) {
            folder = real;
            free(real);
        }
    NetworkFolders() = std::move(folders);
}

bool InMemoryFileSystem(int fd) {
    constexpr unsigned long kTmpfs = 0x01021994, kRamfs = 0x858458F6;
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
    return type == kTmpfs || type == kRamfs;
}
