#include "platform/group_access.h"

#include "platform/paths.h"
#include "platform/replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Makes the companion `path` with at most the bits `newBits` (its maker's own read and write bits in
// any case) and then, with `served`, the group and the read and write bits `bits` of that; with
// `folder` instead, that folder's group alone.
int MakeCompanion(const std::string& path, const struct stat* served, mode_t bits, const struct stat* folder = nullptr,
                  mode_t newBits = 0666) {
    std::string made;
    const int fd = CreateFileBeside(path, made, newBits | S_IRUSR | S_IWUSR);
    if (fd < 0) return errno;
    int error = 0;
    if (served) {
        struct stat model = *served;
        model.st_mode |= S_IRUSR | S_IWUSR;  // its maker keeps using it, whatever the served file allows
        error = TakeAccessOf(fd, model, (bits & 0666) | S_IRUSR | S_IWUSR);
    } else if (folder) {
        error = TakeAccessOf(fd, *folder, 0);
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

int MakeCompanionFile(const std::string& path, const std::string& served, mode_t newBits) {
    struct stat model {};
    if (::stat(served.c_str(), &model) == 0) return MakeCompanion(path, &model, 0666);
    const std::string folder = ExtractFileDir(served);
    struct stat group {};
    const bool grouped = ::stat(folder.empty() ? "." : folder.c_str(), &group) == 0;
    return MakeCompanion(path, nullptr, 0, grouped ? &group : nullptr, newBits);
}

int MakeFolders(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const size_t cut = folder.rfind('/');
    const std::string parent = cut == std::string::npos ? "." : folder.substr(0, cut == 0 ? 1 : cut);
    if (const int error = MakeFolders(parent)) return error;
    if (::mkdir(folder.c_str(), 0777) != 0) {
        if (errno != EEXIST) return errno;
        return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;  // made meanwhile
    }
    struct stat model {};
    if (::stat(parent.c_str(), &model) != 0) return errno;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = TakeAccessOf(fd, model, 0);
    ::close(fd);
    return error;
}
