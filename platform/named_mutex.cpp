/*
 * Represents a named mutex by a lock on the first byte of a file, so the name's existence depends
 * on the lock and not on the file, which stays behind after closing. Create first tries the
 * exclusive lock, which succeeds only when nobody else holds one, and then settles on a shared
 * lock that lasts until Close.
 */
#include "platform/named_mutex.h"

#include "platform/special_folders.h"
#include "platform/win_error.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// A probe holds the exclusive lock only for an instant; a racing creator retries this often.
constexpr int kLockRetries = 50;
// With 50 attempts, Create gives up after about 100 ms.
constexpr auto kLockRetryPause = std::chrono::milliseconds(2);

bool SetLock(int fd, short type) {
    // Zeroing matters: the OFD lock commands require l_pid to be 0.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // OFD locks belong to the open file description, so two handles within one process conflict
    // just as those of two processes do.
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

// The source is set to -1 so that only one object closes the descriptor.
TNamedMutex::TNamedMutex(TNamedMutex&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }

TNamedMutex& TNamedMutex::operator=(TNamedMutex&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = other.FFd;
        other.FFd = -1;
    }
    return *this;
}

TNamedMutex::~TNamedMutex() { Close(); }

std::string TNamedMutex::FileNameFor(std::string_view name) {
    std::string safe;
    safe.reserve(name.size());
    // "Global\App" becomes "Global_App", which keeps the name a single path component.
    for (char c : name) safe += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    if (safe == "." || safe == "..") safe = "_";
    return RuntimeDirectory() + "/nim-mutex-" + safe;
}

bool TNamedMutex::Create(std::string_view name, bool& alreadyExisted) {
    Close();
    alreadyExisted = false;
    // Opened for reading and writing because a shared lock needs read access and an exclusive one
    // write access. O_CLOEXEC keeps an executed program from inheriting the descriptor and with it
    // the lock.
    int fd = ::open(FileNameFor(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    for (int attempt = 0; attempt < kLockRetries; ++attempt) {
        // Sole holder: the exclusive lock is free. Keep a shared one from then on (an atomic change).
        if (SetLock(fd, F_WRLCK)) {
            SetLock(fd, F_RDLCK);
            FFd = fd;
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        if (SetLock(fd, F_RDLCK)) {
            alreadyExisted = true;
            FFd = fd;
            // Still a success: the caller holds a handle, and the code only reports the earlier
            // holder.
            SetLastError(ERROR_ALREADY_EXISTS);
            return true;
        }
        std::this_thread::sleep_for(kLockRetryPause);
    }
    ::close(fd);
    SetLastError(ERROR_LOCK_VIOLATION);
    return false;
}

void TNamedMutex::Close() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

// The probe's own handle is released by its destructor on return. A failed Create also gives
// false.
bool NamedMutexExists(std::string_view name) {
    TNamedMutex probe;
    bool existed = false;
    return probe.Create(name, existed) && existed;
}
