#pragma once
// A temporary folder on a file system that reaches a device, for tests whose injected fault needs a
// real flush: for files in memory (tmpfs, ramfs) the kernel makes no fsync, since there is no device
// to reach, so a failing fsync is never called there. Tests of such faults make their files below
// DiskTempRoot() and skip, saying why, when the machine has no such folder:
//
//   void SetUp() override { SKIP_WITHOUT_DISK_TEMP_ROOT(); ... }

#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

// A folder this process may write whose files lie on a file system that is not in memory.
inline bool IsDiskFolder(const std::string& folder) {
    if (folder.empty() || ::access(folder.c_str(), W_OK | X_OK) != 0) return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool inMemory = InMemoryFileSystem(fd);
    ::close(fd);
    return !inMemory;
}

// The first of $TMPDIR, /var/tmp and the build folder that is such a folder; "" when none is.
inline const std::string& DiskTempRoot() {
    static const std::string root = [] {
        const char* tmpdir = std::getenv("TMPDIR");
        for (const std::string& folder : {std::string(tmpdir ? tmpdir : ""), std::string("/var/tmp"),
#ifdef NIM_BINARY_DIR
                                         std::string(NIM_BINARY_DIR)
#else
                                         std::string()
#endif
             })
            if (IsDiskFolder(folder)) return folder;
        return std::string();
    }();
    return root;
}

inline constexpr const char* kNoDiskTempRoot =
    "needs a folder on a disk file system for its fsync fault (the kernel makes no fsync for files in "
    "memory), and $TMPDIR, /var/tmp and the build folder are all in memory or not writable";

}  // namespace testsupport

// Skips the running test (in its body or SetUp) when there is no DiskTempRoot().
#define SKIP_WITHOUT_DISK_TEMP_ROOT()                                                              \
    do {                                                                                           \
        if (::testsupport::DiskTempRoot().empty()) GTEST_SKIP() << ::testsupport::kNoDiskTempRoot; \
    } while (false)
