/*
 * Holds a byte-range lock on a settings file while its text is read and replaced. The constructor
 * opens the file, locks it and checks that the name still leads to the locked file, starting again
 * if not. On success FStream owns the open file; otherwise it stays null and FError says why.
 * ReadText and Replace depend on that stream, and Release or the destructor gives up the lock.
 */
#include "config/SettingsFileLock.h"

#include "foundation/LockingStream.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>

namespace {

// The open file is still the one the name leads to (not replaced or deleted meanwhile).
bool StillNamed(int fd, const std::string& name) {
    // Device and inode together identify a file, so a new file under the same name is noticed.
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::stat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// An empty file still locks one byte, and a size above 2147483647 is capped to fit the 32-bit
// length.
int32_t LockLength(int64_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(size, 1, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TSettingsFileLock::TSettingsFileLock(const std::string& fileName) : FFileName(ResolvePath(fileName)) {
    // Another process may replace the file while this one waits; each replacement costs one more
    // try, and the tries end as those of a shared open do.
    for (int attempt = 0; attempt < kSharedFileAttempts; ++attempt) {
        std::unique_ptr<TFileStream> stream;
        try {
            stream = std::make_unique<TFileStream>(FFileName, FileAccess::ReadWrite, FileShare::ReadWrite);
        } catch (const EFOpenError& e) {
            FError = e.Code;
            return;
        }
        const int32_t length = LockLength(stream->Size());
        if (DoLockingStream(*stream, FFileName, 0, length, true) != kLockStreamDone) {
            FError = ERROR_LOCK_VIOLATION;
            return;
        }
        if (StillNamed(stream->Handle(), FFileName)) {
            FStream = std::move(stream);
            // Kept because the unlock must cover the same range, even if the file's size changes
            // later.
            FLength = length;
            FError = ERROR_SUCCESS;
            return;
        }
        DoLockingStream(*stream, FFileName, 0, length, false);
    }
    FError = ERROR_SHARING_VIOLATION;
}

TSettingsFileLock::~TSettingsFileLock() { Release(); }

void TSettingsFileLock::Release() {
    if (!FStream) return;
    // Unlocks before the reset closes the handle; a second call finds no stream and does nothing.
    DoLockingStream(*FStream, FFileName, 0, FLength, false);
    FStream.reset();
}

std::string TSettingsFileLock::ReadText() {
    if (!FStream) throw EReadError(kStreamReadError);
    FStream->SetPosition(0);
    std::string text(static_cast<size_t>(FStream->Size()), '\0');
    FStream->ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return text;
}

DWORD TSettingsFileLock::Replace(std::string_view text) {
    // After Release FError is still ERROR_SUCCESS, so ERROR_INVALID_HANDLE is returned instead of
    // a false success.
    if (!FStream) return FError == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : FError;
    return ReplaceFileContent(FFileName, text);
}
