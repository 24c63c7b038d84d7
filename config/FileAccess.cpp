#include "config/FileAccess.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// The bits of a generic mask that only its own right carries (the synchronize and read-control
// bits are shared by all of them).
constexpr uint32_t kReadOnlyBits = FILE_GENERIC_READ & ~FILE_GENERIC_EXECUTE & ~FILE_GENERIC_WRITE;
constexpr uint32_t kWriteOnlyBits = FILE_GENERIC_WRITE & ~FILE_GENERIC_READ & ~FILE_GENERIC_EXECUTE;
constexpr uint32_t kExecuteOnlyBits = FILE_GENERIC_EXECUTE & ~FILE_GENERIC_READ & ~FILE_GENERIC_WRITE;

}  // namespace

bool IsWindowsNT() { return true; }

bool CheckFileAccess(const std::string& path, uint32_t desired, uint32_t& granted) {
    const std::string existing = FindExistingPath(path);
    if (existing.empty()) return false;
    int mode = 0;
    if (desired & kReadOnlyBits) mode |= R_OK;
    if (desired & kWriteOnlyBits) mode |= W_OK;
    if (desired & kExecuteOnlyBits) mode |= X_OK;
    if (mode == 0) mode = F_OK;
    granted = faccessat(AT_FDCWD, existing.c_str(), mode, AT_EACCESS) == 0 ? desired : 0;
    return true;
}

uint32_t GetGrantedFileAccess(const std::string& path, uint32_t defaultAccess) {
    uint32_t granted = 0;
    return CheckFileAccess(path, defaultAccess, granted) ? granted : defaultAccess;
}
