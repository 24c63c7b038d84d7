#include "platform/group_access.h"

#include "platform/replace_file.h"

#include <cerrno>
#include <unistd.h>

namespace {

int MakeCompanion(const std::string& path, const struct stat* served, mode_t bits) {
    std::string made;
    const int fd = CreateFileBeside(path, made, 0666);
    if (fd < 0) return errno;
    int error = 0;
    if (served) {
        struct stat model = *served;
        model.st_mode |= S_IRUSR | S_IWUSR;  // its maker keeps using it, whatever the served file allows
        error = TakeAccessOf(fd, model, (bits & 0666) | S_IRUSR | S_IWUSR);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = RenameNoReplace(made, path);
    if (error != 0) ::unlink(made.c_str());
    return error == EEXIST ? 0 : error;  // another process made it meanwhile
}

bool GroupCannotBeGiven(int error) {
    // EPERM: a group the process is not in; EINVAL: a group its user namespace does not map (it
    // shows as the overflow group); EOPNOTSUPP: a file system without groups of its own.
    return error == EPERM || error == EINVAL || error == EOPNOTSUPP;
}

}  // namespace

int TakeAccessOf(int fd, const struct stat& model, mode_t bits) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return errno;
    bool regrouped = false;
    if (own.st_gid != model.st_gid) {
        if (::fchown(fd, static_cast<uid_t>(-1), model.st_gid) == 0) regrouped = true;
        else if (!GroupCannotBeGiven(errno)) return errno;  // else the file keeps its own group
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

int MakeCompanionFile(const std::string& path, const struct stat& served, mode_t bits) {
    return MakeCompanion(path, &served, bits);
}

int MakeCompanionFile(const std::string& path, const std::string& served) {
    struct stat model {};
    return MakeCompanion(path, ::stat(served.c_str(), &model) == 0 ? &model : nullptr, 0666);
}
