#include "platform/replace_file.h"

#include "platform/file_calls.h"
#include "platform/group_access.h"
#include "platform/paths.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

DWORD ErrorOf(const std::string& target) {
    if (errno != ENOENT) return WinErrorFromErrno(errno);
    return DirectoryExists(ExcludeTrailingPathDelimiter(ExtractFilePath(target))) ||
                   ExtractFilePath(target).empty()
               ? ERROR_FILE_NOT_FOUND
               : ERROR_PATH_NOT_FOUND;
}

// The access a new file beside `target` takes before it is put in place: the group and permission
// bits of `target` when that exists (those of `mostBits` alone), else, with `folderGroup`, the group
// of its folder (TakeAccessOf).
int TakeAccessBeside(int fd, const std::string& target, bool folderGroup, mode_t mostBits) {
    struct stat model {};
    if (::stat(target.c_str(), &model) == 0) {
        model.st_mode &= ~(07777 & ~mostBits);
        return TakeAccessOf(fd, model);
    }
    if (!folderGroup) return 0;
    const std::string folder = ExtractFileDir(target);
    return ::stat(folder.empty() ? "." : folder.c_str(), &model) == 0 ? TakeAccessOf(fd, model, 0) : 0;
}

// Writes `content` into a new file beside `target` and flushes it: 0 and its name in `tmp`, or the
// Windows error code with nothing left behind. The new file takes the access of `target` or its
// folder (TakeAccessBeside), its bits at most `mode`.
DWORD WriteBeside(const std::string& target, std::string_view content, mode_t mode, bool folderGroup,
                  std::string& tmp) {
    int fd = CreateFileBeside(target, tmp, mode & 0666);
    if (fd < 0) return ErrorOf(target);
    const auto fail = [&] {
        const DWORD err = WinErrorFromErrno(errno);
        ::close(fd);
        RemoveName(tmp);
        return err;
    };
    if (TakeAccessBeside(fd, target, folderGroup, mode) != 0) {
        ::close(fd);
        RemoveName(tmp);
        return static_cast<DWORD>(ERROR_FILE_ACCESS_NOT_SET);  // named as such, not as the call's errno
    }
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return fail();
        }
        done += static_cast<size_t>(n);
    }
    if (RepeatInterrupted([&] { return ::fsync(fd); }) != 0) return fail();
    if (::close(fd) != 0) {
        const DWORD err = WinErrorFromErrno(errno);
        RemoveName(tmp);
        return err;
    }
    return 0;
}

DWORD Replace(const std::string& path, std::string_view content, const std::function<void()>& beforeRename,
              mode_t mostBits, bool folderFlushAnswered) {
    const std::string target = ResolvePath(path);
    std::string tmp;
    if (const DWORD error = WriteBeside(target, content, mostBits, false, tmp)) return error;
    if (beforeRename) beforeRename();
    if (RenameName(tmp, target) != 0) {
        const DWORD err = WinErrorFromErrno(errno);
        RemoveName(tmp);
        return err;
    }
    // Where only the content matters, a folder that cannot be flushed loses nothing written.
    const DWORD synced = SyncFolder(target);
    return folderFlushAnswered ? synced : 0;
}

DWORD Create(const std::string& path, std::string_view content, mode_t mode, bool folderGroup,
             bool folderFlushAnswered) {
    if (!FindExistingPath(path).empty()) return ERROR_FILE_EXISTS;
    std::string tmp;
    if (const DWORD error = WriteBeside(path, content, mode, folderGroup, tmp)) return error;
    // Put in place only while the name is free: a file another process made meanwhile stays.
    if (const int failure = RenameNoReplace(tmp, path)) {
        RemoveName(tmp);
        return failure == EEXIST ? static_cast<DWORD>(ERROR_FILE_EXISTS) : WinErrorFromErrno(failure);
    }
    const DWORD synced = SyncFolder(path);
    return folderFlushAnswered ? synced : 0;
}

}  // namespace

int CreateFileBeside(const std::string& target, std::string& tmpName, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = ExtractFilePath(target);
    const std::string name = ExtractFileName(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpName = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        int fd = RepeatInterrupted([&] { return ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    int failure = RepeatInterrupted([&] {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    }) == 0 ? 0 : errno;
    if (failure != EINVAL && failure != ENOSYS) return failure;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name as well.
    failure = RepeatInterrupted([&] { return ::link(from.c_str(), to.c_str()); }) == 0 ? 0 : errno;
    if (failure == 0) {
        RemoveName(from);
        return 0;
    }
    if (failure != EPERM && failure != EOPNOTSUPP) return failure;
    // Nor hard links (some network shares): the name is tested just before a plain rename.
    if (!FindExistingPath(to).empty()) return EEXIST;
    return RenameName(from, to);
}

DWORD SyncFolder(const std::string& path) {
    const std::string folder = ExtractFileDir(path);
    int fd = RepeatInterrupted(
        [&] { return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return WinErrorFromErrno(errno);
    const DWORD error = RepeatInterrupted([&] { return ::fsync(fd); }) == 0 ? 0 : WinErrorFromErrno(errno);
    const int failure = errno;
    ::close(fd);
    errno = failure;  // callers read the flush's errno
    return error;
}

DWORD ReplaceFileContent(const std::string& path, std::string_view content,
                         const std::function<void()>& beforeRename, mode_t mostBits) {
    return Replace(path, content, beforeRename, mostBits, false);
}

DWORD ReplaceFileContentDurably(const std::string& path, std::string_view content, mode_t mostBits) {
    return Replace(path, content, nullptr, mostBits, true);
}

DWORD CreateFileContent(const std::string& path, std::string_view content, mode_t mode, bool folderGroup) {
    return Create(path, content, mode, folderGroup, false);
}

DWORD CreateFileContentDurably(const std::string& path, std::string_view content, mode_t mode, bool folderGroup) {
    return Create(path, content, mode, folderGroup, true);
}
