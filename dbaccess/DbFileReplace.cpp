#include "dbaccess/DbFileReplace.h"

#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SyncFolder(const std::string& base) {
    const std::string folder = ExtractFilePath(base);
    return SyncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string MarkerName(const std::string& tempBase) { return tempBase + kReplaceMarkerSuffix; }

// Step 3 and 4: a file already moved is passed over, so the step can run again after a crash.
bool FinishRenames(const std::string& tempBase, const std::string& base) {
    for (const char* part : {"1", "0"}) {
        const std::string from = tempBase + part;
        if (Exists(from) && ::rename(from.c_str(), (base + part).c_str()) != 0) return false;
    }
    if (!SyncFolder(base)) return false;
    if (::unlink(MarkerName(tempBase).c_str()) != 0 && errno != ENOENT) return false;
    return SyncFolder(base);
}

}  // namespace

std::string TempDbBase(const std::string& base) {
    const size_t dot = base.rfind(".Y");
    const std::string letter = dot == std::string::npos ? std::string() : base.substr(dot + 2);
    return ExtractFilePath(base) + kTempDbName + ".Y" + letter;
}

namespace {

// Runs `action` while no other handle has `path` open (and none can open it), or at once when there
// is no such file.
DWORD WhileUnused(const std::string& path, const std::function<DWORD()>& action) {
    if (!Exists(path)) return action();
    return RunOnUnusedFile(path, [&](const std::string&) { return action(); });
}

}  // namespace

TReplaceResult ReplaceDbFiles(const std::string& tempBase, const std::string& base) {
    for (const char* part : {"0", "1"})
        if (!SyncPath(tempBase + part, O_RDONLY)) return TReplaceResult::Failed;
    bool committed = false;
    const DWORD rc = WhileUnused(base + "0", [&] {
        return WhileUnused(base + "1", [&]() -> DWORD {
            if (ReplaceFileContent(MarkerName(tempBase), ExtractFileName(base)) != 0 || !SyncFolder(base)) {
                ::unlink(MarkerName(tempBase).c_str());
                return ERROR_WRITE_FAULT;
            }
            committed = true;
            return FinishRenames(tempBase, base) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
        });
    });
    if (rc == ERROR_SUCCESS) return TReplaceResult::Replaced;
    if (committed) return TReplaceResult::Committed;
    return rc == ERROR_SHARING_VIOLATION ? TReplaceResult::InUse : TReplaceResult::Failed;
}

bool RecoverDbFiles(const std::string& base) {
    const std::string tempBase = TempDbBase(base);
    std::ifstream in(MarkerName(tempBase), std::ios::binary);
    if (!in) return true;
    const std::string target{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    if (target != ExtractFileName(base)) return true;  // another database's replacement
    return FinishRenames(tempBase, base);
}
