#pragma once
// The whole-file lock under which a project's settings file is read, changed and rewritten by one
// process at a time: counters are drawn and settings saved under it. The lock covers the bytes from
// 0 to the file's size when it was locked (at least one byte, so that an empty file is locked too),
// as the other processes lock it.
//
// A rewrite writes the new text beside the file and renames it over, so a crash leaves the old
// text or the new one. A process that waited for the lock on the replaced file finds it replaced
// once it holds the lock, and locks the new one instead.

#include "platform/streams.h"
#include "platform/win_error.h"

#include <memory>
#include <string>
#include <string_view>

class TSettingsFileLock {
public:
    // Opens the existing file `fileName` (read and write, shared with all) and locks it whole,
    // waiting and asking as the locking service does. Locked() tells whether that succeeded.
    explicit TSettingsFileLock(const std::string& fileName);
    ~TSettingsFileLock();
    TSettingsFileLock(const TSettingsFileLock&) = delete;
    TSettingsFileLock& operator=(const TSettingsFileLock&) = delete;

    bool Locked() const { return FStream != nullptr; }
    // ERROR_SUCCESS while locked; else why the file could not be opened or locked.
    DWORD Error() const { return FError; }
    // The whole content of the locked file. Raises EReadError when it cannot be read.
    std::string ReadText();
    // Replaces the content of the locked file (beside, flushed, renamed over): 0 or the error,
    // with the old content untouched on error. The lock is held until the object goes.
    DWORD Replace(std::string_view text);

private:
    void Release();

    std::string FFileName;
    std::unique_ptr<TFileStream> FStream;
    int32_t FLength = 0;
    DWORD FError = ERROR_SUCCESS;
};
