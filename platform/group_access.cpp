#include "platform/group_access.h"

#include <cerrno>
#include <unistd.h>

int TakeAccessOf(int fd, const struct stat& model, mode_t bits) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return errno;
    bool regrouped = false;
    if (own.st_gid != model.st_gid) {
        if (::fchown(fd, static_cast<uid_t>(-1), model.st_gid) == 0) regrouped = true;
        else if (errno != EPERM) return errno;  // a group the process is not in stays the file's own
    }
    bits &= 07777;
    const mode_t wanted = (own.st_mode & 07777 & ~bits) | (model.st_mode & bits);
    // A change of group drops the set-id bits: they are set again after it.
    if (!regrouped && (own.st_mode & 07777) == wanted) return 0;
    return ::fchmod(fd, wanted) == 0 ? 0 : errno;
}

int TakeAccessOf(int fd, const std::string& modelPath, mode_t bits) {
    struct stat model {};
    if (::stat(modelPath.c_str(), &model) != 0) return 0;
    return TakeAccessOf(fd, model, bits);
}
