/*
 * Takes or releases a byte range of a stream's file in nested rounds: a try polls the range until
 * its wait has passed, a pass repeats tries with a sleep between them, and passes go on as long as
 * the lock-wait handler's user wants them. The handler and the control file's users both come from
 * the installed lock-wait services. When a pass fails, the system error, the folder and its other
 * users are joined into the text shown.
 */
#include "foundation/LockingStream.h"

#include "foundation/LockWaitServices.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "platform/delphi_format.h"
#include "platform/file_lock.h"
#include "platform/host.h"
#include "platform/paths.h"

#include <algorithm>
#include <chrono>
#include <thread>

TLockStreamTimings LockStreamTimings;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFirstPollMs = 1;
constexpr int kMaxPollMs = 2;  // short: a waiter that sleeps long loses the lock to processes taking it in a row

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Tries to lock the range until `waitMs` have passed, polling with growing pauses: 0 or the error.
DWORD LockWithin(int fd, int64_t offset, int64_t length, int waitMs) {
    // The first attempt comes before the deadline check, so a wait of 0 still makes one try. Only
    // a lock violation is polled; another error returns at once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    int pause = kFirstPollMs;
    for (;;) {
        const DWORD error = LockFileRange(fd, offset, length);
        if (error != ERROR_LOCK_VIOLATION) return error;
        const auto now = Clock::now();
        if (now >= deadline) return error;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // The sleep is cut to the time left but stays at least 1 ms, since a rest below a
        // millisecond rounds to 0 and would spin.
        SleepMs(static_cast<int>(std::min<int64_t>(pause, std::max<int64_t>(left, 1))));
        pause = std::min(pause * 2, kMaxPollMs);
    }
}

// One pass of tries: 0 on the first success, else the last error.
DWORD OnePass(int fd, int64_t offset, int64_t length, bool lock) {
    // One copy keeps the settings the same for the whole pass. With the defaults a range that
    // stays taken costs about 12.3 seconds: four waits of 3000 ms and three sleeps of 100 ms.
    const TLockStreamTimings t = LockStreamTimings;
    DWORD error = ERROR_LOCK_VIOLATION;
    for (int i = 0; i < std::max(t.Tries, 1); ++i) {
        if (i > 0) SleepMs(t.RetrySleepMs);
        // Other errors than a violation also lead to the next try here. Unlocking has no polling
        // of its own.
        error = lock ? LockWithin(fd, offset, length, t.TryWaitMs) : UnlockFileRange(fd, offset, length);
        if (error == ERROR_SUCCESS) return error;
    }
    return error;
}

std::string FailureText(DWORD error, const std::string& fileName) {
    const std::string folder = ExtractFilePath(fileName);
    const std::string users = LockUsersOfFolder(folder);
    // The line for the users is left out when nobody else is listed, so the question never shows
    // an empty list.
    const std::string pattern = users.empty()
                                    ? cLoadStr(kLockTextFolder) + "\r\n" + cLoadStr(kLockTextQuestion)
                                    : cLoadStr(kLockTextFolder) + "\r\n" + cLoadStr(kLockTextUsers) + "\r\n" +
                                          cLoadStr(kLockTextQuestion);
    std::string detail;
    try {
        detail = Format(pattern, {folder, users});
    } catch (const EConvertError&) {
        detail = pattern;  // a host text with a specifier that does not fit: shown as it is
    }
    return SysErrorMessage(error) + "\r\n" + detail;
}

}  // namespace

int DoLockingStream(TFileStream& stream, const std::string& fileName, int32_t offset, int32_t length, bool lock) {
    if (stream.LocksItself()) return kLockStreamDone;
    ILockWaitServices* services = LockWaitServices();
    // One handler serves all passes of this call, so its closing SendWaitingDone is sent once,
    // after the loop.
    const std::shared_ptr<ILockWaitHandler> handler = services ? services->CreateWaitingForLockHandler() : nullptr;
    // The offset is the unsigned 32-bit value Windows takes.
    const int64_t start = static_cast<uint32_t>(offset);
    const int64_t count = std::max<int32_t>(length, 0);

    int result = kLockStreamDone;
    for (int pass = 1;; ++pass) {
        const DWORD error = OnePass(stream.Handle(), start, count, lock);
        bool again = false;
        if (error != ERROR_SUCCESS) {
            result = kLockStreamFailed;
            if (!SilentLockFailure) {
                const std::string text = FailureText(error, fileName);
                // With MaxPasses 10, failures of passes 1 to 9 ask the user; the tenth goes to the
                // message box and leaves `again` false, which ends the loop.
                if (handler && pass < LockStreamTimings.MaxPasses) {
                    handler->SendWaiting(text, kLockStreamCaption, true);
                    again = !handler->GetWaitingCanceled();
                } else {
                    MessageBox(0, text, kLockStreamCaption, MB_OK | MB_ICONERROR);
                }
            }
        } else {
            // Clears the failure that an earlier pass may have left in `result`.
            result = kLockStreamDone;
        }
        if (handler) handler->SendBusy();
        if (!again) break;
    }
    if (handler) handler->SendWaitingDone();
    return result;
}

std::string LockUsersOfFolder(const std::string& folder) {
    ILockWaitServices* services = LockWaitServices();
    const std::string current = CurrentUserName();
    if (!services || current.empty()) return {};
    std::string users;
    for (const std::string& line : services->ControlFileUsers(folder)) {
        const std::string name = GetDelimitedField(line, 2, '|');
        // The comparison is exact, so a name that differs from the current one only in case is
        // listed.
        if (name.empty() || name == "Standard User" || name == current) continue;
        if (!users.empty()) users += ", ";
        users += name;
    }
    return users;
}
