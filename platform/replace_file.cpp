#include "platform/replace_file.h"

#include "platform/paths.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates a new file "<folder>.<name>.<pid>-<n>.tmp" exclusively; the name is free once created.
int CreateBeside(const std::string& target, std::string& tmpName) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = ExtractFilePath(target);
    const std::string name = ExtractFileName(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpName = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        int fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

DWORD ErrorOf(const std::string& target) {
    if (errno != ENOENT) return WinErrorFromErrno(errno);
    return DirectoryExists(ExcludeTrailingPathDelimiter(ExtractFilePath(target))) ||
                   ExtractFilePath(target).empty()
               ? ERROR_FILE_NOT_FOUND
               : ERROR_PATH_NOT_FOUND;
}

// The rename itself on disk: 0 or the error of the folder's flush.
DWORD SyncFolder(const std::string& target) {
    const std::string folder = ExtractFileDir(target);
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return WinErrorFromErrno(errno);
    const DWORD error = ::fsync(fd) == 0 ? 0 : WinErrorFromErrno(errno);
    ::close(fd);
    return error;
}

DWORD Replace(const std::string& path, std::string_view content, const std::function<void()>& beforeRename,
              bool folderFlushAnswered) {
    const std::string target = ResolvePath(path);
    std::string tmp;
    int fd = CreateBeside(target, tmp);
    if (fd < 0) return ErrorOf(target);
    const auto fail = [&] {
        const DWORD err = WinErrorFromErrno(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    };
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) return fail();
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
    if (::fsync(fd) != 0) return fail();
    if (::close(fd) != 0) {
        const DWORD err = WinErrorFromErrno(errno);
        ::unlink(tmp.c_str());
        return err;
    }
    if (beforeRename) beforeRename();
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const DWORD err = WinErrorFromErrno(errno);
        ::unlink(tmp.c_str());
        return err;
    }
    // Where only the content matters, a folder that cannot be flushed loses nothing written.
    const DWORD synced = SyncFolder(target);
    return folderFlushAnswered ? synced : 0;
}

}  // namespace

DWORD ReplaceFileContent(const std::string& path, std::string_view content,
                         const std::function<void()>& beforeRename) {
    return Replace(path, content, beforeRename, false);
}

DWORD ReplaceFileContentDurably(const std::string& path, std::string_view content) {
    return Replace(path, content, nullptr, true);
}
